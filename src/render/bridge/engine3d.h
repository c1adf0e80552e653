// The 3D engine of a Renderer: draws a run of 3D layers of a frame into one
// picture, asking the renderer for layer cards, mattes, outlines, glyphs,
// parts and the picture beneath the run through callbacks that are valid only
// during the call. render assembles the run into one 3D scene (extruded
// text, shapes and SVG parts, models, primitives and tubes as meshes,
// particles as splats, flat layers as textured cards, ball-scatter layers
// drawn over it) and gives the last picture again while nothing changed.
// Tests put a recording engine in its place.
//
// The bridge starts building its GPU rasterizer on a thread of its own when
// it is made; native() collects it. renderScene turns an assembled 3D scene
// into an RGBA32F work picture, on the GPU when the rasterizer keeps the
// frame, else on the CPU with particle splats, a down-scale and an overlay.
//
// Thread rule: belongs to the thread of its Renderer; the creation thread
// only builds the rasterizer and hands it over. The static set-up functions
// reach process-wide state with its own locks.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "canvas/image.h"
#include "canvas/path.h"
#include "core/eval/scene.h"
#include "gpu/context.h"
#include "gpu/image.h"

namespace ox3d {
struct Material;
struct MatSlotCfg;
struct Mesh;
struct Scene;
struct Texture;
}  // namespace ox3d

namespace oxle::effects {
class BallRenderer;
struct BallLayer;
}  // namespace oxle::effects

namespace oxle::canvas {
class Canvas;
}

namespace oxle::render {

class RasterWgpu;
namespace engine3d_detail {
struct Assembly;
}

// Registers the core's lister of a model file's materials.
void installModelMaterials();
// Whether the glTF file at the path gives a model with triangles to draw;
// false, with why in `error`, for a missing, unreadable, empty, damaged or
// cut-short file. A good model stays loaded for the layer that draws it; a
// bad one is read again next time, so a mended file is seen.
bool probeModel(const std::string& path, std::string* error = nullptr);

class Engine3D {
public:
    struct Card {
        canvas::Image picture;
        double margin = 0;  // layer units added on every side of the layer's rectangle
    };
    struct Glyph {
        canvas::Path outline;  // glyph-local
        core::Mat4 placement;  // into layer space
        double opacity = 1;
        core::Color color;
    };
    struct Part {
        canvas::Path path;  // layer coordinates
        core::Color color;
    };
    // Any member may be empty; the engine tests each before calling it.
    struct Callbacks {
        std::function<Card(const core::SceneLayer&, double scale)> card;
        std::function<canvas::Image(const core::SceneLayer&, int width, int height)> matte;
        std::function<canvas::Path(const core::SceneLayer&)> outline;
        std::function<std::vector<Glyph>(const core::SceneLayer&)> glyphs;
        std::function<std::vector<Part>(const core::SceneLayer&)> parts;
        std::function<std::uint64_t()> backdropKey;
        std::function<gpu::Texture()> backdrop;
    };

    // A flat layer's texture as a card of the 3D scene.
    struct CardTex {
        std::string key;
        std::string texKey;      // key in the 3D texture cache; empty when none
        double margin = 0;       // of the picture, layer units
        std::int32_t width = 0;  // picture size in pixels
        std::int32_t height = 0;
        bool hasAlpha = false;    // some pixel of the CPU copy is not opaque
        double lastUsed = 0;      // nowSeconds of the last request
        std::uint64_t gpuId = 0;  // id in the GPU rasterizer's card store; 0: none
    };
    // One particle drawn over the 3D picture; rows count from the bottom.
    struct Splat {
        float x = 0, y = 0;
        float radiusX = 0, radiusY = 0;
        float depth = 0;
        float softness = 0;  // soft edge as a fraction of the radius
        float color[3] = {0, 0, 0};
        float opacity = 1;
        std::shared_ptr<const ox3d::Texture> texture;  // null: a plain disc
        float glowSize = 0;
        float glowStrength = 0;  // 0 or less: no glow
        int glowGroup = -1;      // written by renderScene
    };
    // Draws on the finished picture: (canvas, picture width, height, depth
    // of the render size with rows bottom-up or null, render width, height).
    using Overlay = std::function<void(canvas::Canvas&, int, int, const float*, int, int)>;

    // Starts building the GPU rasterizer on its own thread when nativeRaster().
    explicit Engine3D(gpu::Context& context);
    virtual ~Engine3D();
    Engine3D(const Engine3D&) = delete;
    Engine3D& operator=(const Engine3D&) = delete;

    // The run's picture rendered at the render size and delivered at the
    // display size, or a null picture.
    virtual canvas::Image render(const std::vector<const core::SceneLayer*>& run, const core::SceneFrame& frame,
                                 int renderWidth, int renderHeight, bool interactive, const Callbacks& callbacks,
                                 int displayWidth, int displayHeight);
    // A flat layer's plane for lensBlur: the reciprocal of its camera depth
    // is ix (x + 0.5) + iy (y + 0.5) + i0 at pixel centre (x, y); amount and
    // radius are in pixels of the picture; mode 0 blurs both sides of the
    // focus, 1 only behind, 2 only in front.
    struct LensBlur {
        float ix = 0, iy = 0, i0 = 0;
        float focus = 0;
        float amount = 0;
        float maxRadius = 0;
        std::int32_t mode = 0;
    };
    // The flat 2.5D engine's lens blur of a picture of width x height texels
    // on the GPU rasterizer, into `destination`; false when there is no
    // usable rasterizer or the blur failed, and the caller blurs otherwise.
    bool lensBlur(const gpu::Texture& source, int width, int height, const LensBlur& lens,
                  const gpu::Texture& destination);

    // Whether the last picture is still being refined.
    virtual bool progressive() const { return progressive_; }
    // The usable GPU rasterizer, built here when none is pending; null for
    // good once it turned out not ready or its creation failed.
    RasterWgpu* native();
    // Drops cards idle 20, ball buffers 5, models and textures 180 periods of
    // `idle` seconds before `now` (the models and textures on the 3D cache clock).
    void releaseIdle(double now, double idle);

    // The scene rendered at width x height, returned at most maxWidth x
    // maxHeight (0 or less: no bound) as a premultiplied work picture; null
    // when it could not be rendered.
    gpu::Image renderScene(const ox3d::Scene& scene, int width, int height, bool draft, int maxWidth, int maxHeight,
                           std::vector<Splat>* splats, const Overlay* overlay);

    // Whether the GPU rasterizer may be used: on unless "OXLE_NATIVE_RASTER"
    // is exactly "0"; decided once per process.
    static bool nativeRaster();
    // Material presets are extracted into dir + "materials/".
    static void setCacheDir(const std::string& dir);
    // The folder of environment images and presets; a separator is added.
    static void setAssetsDir(const std::string& dir);
    static std::vector<std::string> hdriNames();
    static std::vector<std::string> materialPresetNames();

private:
    // The cached card of `id` for `key`, drawn by `producer` when the key
    // changed; null when no picture could be made.
    const CardTex* cardTexture(const std::string& key, std::uint64_t id, const std::function<Card()>& producer);
    // The card of a layer's own picture at `scale`.
    const CardTex* layerCard(engine3d_detail::Assembly& run, const core::SceneLayer& layer, double scale,
                             std::uint64_t id);
    // A flat layer as a textured quad, with its track matte.
    void addFlatCard(engine3d_detail::Assembly& run, const core::SceneLayer& layer);
    // Draws the run's ball layers over the finished picture.
    void ballOverlay(const engine3d_detail::Assembly& run, canvas::Canvas& canvas, int width, int height,
                     const float* depth, int depthWidth, int depthHeight);
    // The mesh under key in the shared mesh cache, made by `make` on a miss;
    // the cache is emptied whole once it holds 257 meshes.
    std::shared_ptr<const ox3d::Mesh> sharedMesh(const std::string& key,
                                                 const std::function<std::shared_ptr<const ox3d::Mesh>()>& make);

    // The objects of the layers that are meshes of their own; each appends
    // its key pieces to the run's key.
    void addOutline(engine3d_detail::Assembly& run, const core::SceneLayer& layer);
    void addSvgParts(engine3d_detail::Assembly& run, const core::SceneLayer& layer, const std::vector<Part>& parts);
    void addText(engine3d_detail::Assembly& run, const core::SceneLayer& layer);
    void addModel(engine3d_detail::Assembly& run, const core::SceneLayer& layer);
    void addPrimitive(engine3d_detail::Assembly& run, const core::SceneLayer& layer);
    void addTube(engine3d_detail::Assembly& run, const core::SceneLayer& layer);
    // The particles of the layer as splats of the run.
    void addParticles(engine3d_detail::Assembly& run, const core::SceneLayer& layer);
    // An extruded mesh of the layer placed by `placement` within the layer,
    // with the face slot and the layer's edge and deformers.
    void addExtruded(engine3d_detail::Assembly& run, const core::SceneLayer& layer,
                     std::shared_ptr<const ox3d::Mesh> mesh, const core::Mat4& placement, const ox3d::MatSlotCfg& face);
    // A mesh in layer pixels with the layer's "Shape" material.
    void addShapeObject(engine3d_detail::Assembly& run, const core::SceneLayer& layer,
                        std::shared_ptr<const ox3d::Mesh> mesh);
    // The preset of sm on m, and the picture of its layer when its surface
    // shows one; the picture's key pieces go to key.
    void layerMaterial(engine3d_detail::Assembly& run, ox3d::Material& m, const core::SceneMaterial& sm,
                       std::string& key);
    // The slot of an extruded face of colour and opacity in the layer's material.
    ox3d::MatSlotCfg colorSlot(engine3d_detail::Assembly& run, const core::SceneLayer& layer, const core::Color& colour,
                               double opacity);

    gpu::Context& context_;
    std::map<std::uint64_t, CardTex> cards_;
    gpu::PaintSurface readback_;
    std::map<std::string, std::shared_ptr<const ox3d::Mesh>> meshes_;
    std::unique_ptr<effects::BallRenderer> balls_;
    std::unique_ptr<RasterWgpu> raster_;
    std::future<std::unique_ptr<RasterWgpu>> rasterPending_;
    bool rasterBroken_ = false;  // the creation threw: no rasterizer for good
    gpu::Texture uploadTexture_;
    std::string lastKey_;
    gpu::Image lastImage_;
    bool progressive_ = false;

    friend struct Engine3DTestAccess;
};

// A ball-scatter layer as the ball renderer takes it: its card copied into a
// texture of its own, placed as the camera sees it, with its settings.
// Empty when the layer has no ball scatter, the card no picture, or its
// "ball-card" texture cannot be made.
std::optional<effects::BallLayer> ballLayerOf(gpu::Context& context, const core::SceneLayer& layer,
                                              const Engine3D::Card& card, const core::SceneCamera& camera);

// The splat drawing and down-scale of the CPU route, for tests.
namespace engine3d_detail {
// Gives each splat its glow group (at most 8; further keys share group 7)
// and fills the groups' sizes and strengths.
void assignSplatGlow(std::vector<Engine3D::Splat>& splats, std::vector<float>& sizes, std::vector<float>& strengths);
// Sorts the splats far to near and draws them over picture (rows bottom-up)
// where depth is farther; adds their glow when glow is given.
void drawSplats(float* picture, const float* depth, int width, int height, std::vector<Engine3D::Splat>& splats,
                float* glow);
// Box filter with exact area weights, all four channels alike.
void areaDownsample(const float* src, int srcWidth, int srcHeight, float* dst, int dstWidth, int dstHeight);
// The pool of frame-sized float buffers: exact-size reuse, at most 4 kept
// and 160 MiB, the newest always.
struct PixelBuffer {
    std::uint64_t count = 0;
    std::unique_ptr<float[]> data;
};
PixelBuffer takePixels(std::uint64_t count);
void givePixels(PixelBuffer buffer);
std::size_t pooledBuffers();
void clearPixelPool();
// The two timing lines.
std::string gpuTimingLine(int width, int height, double engineMs, double gatherMs, double shadowMs, double setupMs,
                          double tileMs, double uploadMs);
std::string cpuTimingLine(int width, int height, double engineMs, double gatherMs, double shadowMs, double setupMs,
                          double tileMs, bool onGpu, double shrinkMs, double uploadMs);
}  // namespace engine3d_detail

}  // namespace oxle::render
