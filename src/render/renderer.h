// The 2D renderer: turns one evaluated composition frame into a picture in
// the work format (RGBA float, premultiplied, linear sRGB). It draws layers
// with the float canvas, runs their effects on pooled work textures through
// its own effect registry, hands runs of 3D layers to its 3D engine and
// keeps the caches and pools that make repeated frames cheap.
//
// Thread rule: a Renderer belongs to the thread that constructs and uses it
// and has no lock; only its video prefetcher runs a thread of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "analysis/cut_detection.h"
#include "canvas/canvas.h"
#include "canvas/image.h"
#include "core/eval/scene.h"
#include "effects/effect.h"
#include "gpu/context.h"
#include "gpu/surface.h"
#include "media/image.h"
#include "media/video_reader.h"
#include "render/bridge/engine3d.h"
#include "render/svg_drawing.h"

#include "render/video_prefetch.h"
#include "render/view.h"

namespace oxle::effects {
class OpticalFlow;
class BallRenderer;
}  // namespace oxle::effects

namespace oxle::render {

class YuvConverter;
namespace rigging {
struct State;
}

// The two source frames a video layer shows and the weight of the second
// (0: the first alone).
struct FramePair {
    std::int64_t first = 0;
    std::int64_t second = 0;
    double t = 0;
};

// The frames of a layer at its source frame and fraction, through the
// distinct pictures of the analysis when duplicates are skipped, never
// blending across a cut; `frameCount` 0 when unknown.
FramePair framePairOf(const core::SceneLayer& layer, const ai::FootageAnalysis* analysis, std::int64_t frameCount);
// How many decoded frames of this kind and size a video source keeps.
int frameCapacity(const media::Image& image);
// The bytes an uploaded frame's pixels hold.
std::uint64_t uploadedBytes(const canvas::Image& image);

// Layer pictures kept by the Renderers that draw the frames of one export,
// so that a picture one of them kept the others draw too instead of making
// and keeping their own. A picture stays only while a Renderer keeps it.
// Thread rule: any thread; one mutex guards it.
class SharedPictures {
public:
    // The picture kept under the key, or a null texture.
    gpu::Texture find(std::uint64_t key);
    // Keeps the picture under the key unless one is kept there already; the
    // picture kept.
    gpu::Texture add(std::uint64_t key, const gpu::Texture& picture);
    void clear();

private:
    // Lets go of the pictures no Renderer keeps any more; with the lock held.
    void dropUnkept();

    std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, gpu::Texture>> pictures_;
};

class Renderer {
public:
    struct WorkTexture {
        gpu::Texture texture;
        bool inUse = false;
        double lastUsed = 0;          // effects::nowSeconds
        std::uint64_t lastStart = 0;  // startFrame count of the last use
    };
    struct NestedSurface {
        std::shared_ptr<gpu::PaintSurface> surface;
        bool inUse = false;
    };
    // A layer's picture after its effects, kept while the layer only moves:
    // `key` names its content, raster scale and size (see keptPictureKey). A
    // key is first only noted; its picture is kept when it comes again.
    struct KeptPicture {
        std::uint64_t key = 0;
        gpu::Texture texture;         // null while only noted
        std::uint64_t lastStart = 0;  // startFrame count of the last use
        double lastUsed = 0;          // effects::nowSeconds
    };
    // One video file being read: its reader (null when the file could not
    // be opened, so it is not tried again) and its uploaded frames, least
    // recently used first in `order`.
    struct VideoSource {
        std::unique_ptr<media::VideoReader> reader;
        std::map<std::int64_t, canvas::Image> frames;
        std::deque<std::int64_t> order;
        double lastUsed = 0;
    };

    explicit Renderer(gpu::Context& context);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The frame drawn at the view's size into the renderer's own target; a
    // null picture when no target could be made. The picture reads the
    // target in place, so it holds until the next render.
    canvas::Image render(const core::SceneFrame& frame, const View& view);
    // Draws the frame into the caller's surface; the flags then describe it.
    void renderInto(const gpu::PaintSurface& surface, const core::SceneFrame& frame, const View& view);
    // Clears the surface and draws the layer stack and the background.
    void drawFrame(const gpu::PaintSurface& surface, const core::SceneFrame& frame, const View& view);
    // The view to draw with when backdrop-reading layer styles need pixels
    // beyond the target, and in `placement` where the target lies in it.
    View overscan(const core::SceneFrame& frame, const View& view, canvas::IRect& placement) const;

    // Pooled pictures, handed out at most once per frame and free again at
    // the start of the next. Null when none can be made.
    std::shared_ptr<gpu::PaintSurface> nestedSurface(int width, int height);
    gpu::Texture acquireWork(int width, int height);

    // Frees GPU memory unused for a while; the bytes released.
    std::uint64_t releaseIdle(double idleSeconds);
    // A point between frames, for releaseUnusedSince.
    struct FrameMark {
        std::uint64_t starts = 0;  // startFrame calls before it
        double effectsTime = 0;    // effects::nowSeconds
    };
    FrameMark frameMark() const;
    // Frees the work pictures, kept layer pictures and effect textures that
    // no frame started after the mark used, and hands the memory back to the
    // system; the bytes released. An export calls it after each frame with
    // the mark from before the frame ahead of it: what only its first frames
    // needed, such as the effects of a layer whose picture is kept since,
    // would otherwise be held to the end.
    std::uint64_t releaseUnusedSince(const FrameMark& mark);
    void clearFootageCache();
    // Keeps at most `frames` decoded frames of each video, the latest used
    // (an export, which goes forward, has no use for older ones); the bytes
    // released.
    std::uint64_t trimVideoFrames(std::size_t frames);
    VideoPrefetch::Stats prefetchStats() const;
    // Bounds how many frames of each video are decoded ahead (0: the
    // prefetcher's own bound).
    void setVideoReadAhead(std::uint64_t frames) { videoPrefetch().setMostAhead(frames); }
    // Takes its video frames from a prefetcher shared with other renderers
    // (an export's lanes, which draw alternate frames), so that each is
    // decoded once; null goes back to its own.
    void shareVideoPrefetch(std::shared_ptr<VideoPrefetch> shared) { sharedPrefetch_ = std::move(shared); }
    // Keeps layer pictures with other renderers drawing the same frames (an
    // export's lanes); null: only its own.
    void sharePictures(std::shared_ptr<SharedPictures> shared) { sharedPictures_ = std::move(shared); }

    // After a frame: every source delivered its final pixels.
    bool frameComplete() const { return frameComplete_; }
    // After a frame: an effect delivered a placeholder.
    bool frameIncomplete() const { return frameIncomplete_; }
    // The view of the frame being drawn.
    const View& currentView() const { return currentView_; }

    // The first n layers of the frame into the surface, whose picture the
    // caller has cleared; the stack is split at the topmost transformed
    // adjustment layer, which works in its own composition-aligned space.
    void drawStack(const gpu::PaintSurface& surface, const core::SceneFrame& frame, int n, const View& view);
    // Layers first to last - 1 in order: adjustment layers applied in place,
    // runs of 3D layers drawn as one picture each.
    void drawRange(const gpu::PaintSurface& surface, const core::SceneFrame& frame, int first, int last,
                   const View& view);
    // With `effects` set, the adjustment layer's effects run on the picture
    // below (the image, or the surface itself when the image is null) and the
    // result is crossfaded in at the opacity; without, the image is
    // crossfaded in unchanged. Only the composition's outline changes.
    void applyAdjustment(const gpu::PaintSurface& surface, const core::SceneFrame& frame, const core::SceneLayer& layer,
                         const View& view, const canvas::Image& image, double opacity, bool effects);
    // Whether a nested composition layer may be drawn straight into its
    // parent's canvas, which keeps its vector layers sharp at any zoom.
    bool collapsible(const core::SceneLayer& layer) const;
    // The layers of a collapsible nested composition into the canvas.
    void drawCollapsed(canvas::Canvas& canvas, const core::SceneLayer& layer, const View& view);
    // How far, in layer units, the layer's pixels may reach beyond its
    // content rectangle.
    double layerReach(const core::SceneLayer& layer) const;
    // The average of the frames rendered with the view (motion blur); null
    // when a frame cannot be rendered. The flags then describe all of them.
    canvas::Image renderAveraged(const std::vector<core::SceneFrame>& frames, const View& view);
    // A run of 3D layers of a composition on the flat 2.5D engine, as planes.
    void drawFlat3D(canvas::Canvas& canvas, const std::vector<const core::SceneLayer*>& run,
                    const core::SceneFrame& frame, const View& view);
    // The particles of a particle layer of such a run, one by one.
    void drawFlatParticles(canvas::Canvas& canvas, const core::SceneLayer& layer, const core::SceneFrame& frame,
                           const View& view);

    // One layer with its opacity, blend mode and track matte; depth counts
    // matte nesting (0 at the top, 1 for effect inputs).
    void drawComposited(canvas::Canvas& canvas, const core::SceneLayer& layer, const View& view, int depth);
    // The layer's source and effect chain, drawn with the paint.
    void drawLayer(canvas::Canvas& canvas, const core::SceneLayer& layer, const canvas::Paint& paint, const View& view);
    // The pictures of an effect's layer inputs by parameter id; `matrix` maps
    // composition space to the texture's pixels.
    effects::InputMap renderInputs(const core::SceneEffect& effect, const canvas::Matrix& matrix, int width, int height,
                                   const View& view);
    // The layer's source in layer space, with its copies; `scale` is target
    // pixels per layer unit.
    void drawSource(canvas::Canvas& canvas, const core::SceneLayer& layer, const canvas::Paint& paint, double scale);
    // One instance by scene kind; `copy` is set when the copy's tint is
    // applied while drawing.
    void drawSourceOnce(canvas::Canvas& canvas, const core::SceneLayer& layer, const canvas::Paint& paint, double scale,
                        const core::SceneCopy* copy);

    // A still footage file as a mipmapped picture, decoded once; null when
    // the file cannot be decoded (not retried until clearFootageCache).
    canvas::Image footage(const std::string& path);
    // Draws the image at (0, 0); a strongly reduced draw samples a mipmapped
    // copy, kept for later draws when `rememberMipmaps` is set.
    void drawBitmap(canvas::Canvas& canvas, const canvas::Image& image, const canvas::Paint* paint,
                    bool rememberMipmaps);
    // A decoded picture (RGBA8, RGBA16 or YUV planes) as a picture without
    // mipmaps: opaque 8-bit YUV planes as the converter's straight 8-bit sRGB
    // picture, the rest as a work picture; null when it cannot be converted.
    // Written into `spareFrame_` when it has the picture's size and format.
    canvas::Image upload(const media::Image& image);
    // Keeps the texture of a frame the cache lets go for the next upload
    // when nothing else holds it.
    void keepSpareFrame(canvas::Image frame);
    // Lets the least recently used frames of a video go until at most `keep`
    // are left; the bytes let go.
    std::uint64_t evictVideoFrames(VideoSource& source, std::size_t keep);
    // The uploaded frame of a video file, decoded now or taken from the
    // prefetcher (when `prefetch` is set, which also tells it the playhead);
    // null when the file cannot be opened or the frame decoded.
    canvas::Image videoFrame(const std::string& path, std::int64_t frame, bool prefetch,
                             const VideoPrefetch::Clip& clip);
    // Opens the readers of videos that playback will soon reach and has the
    // prefetcher decode their first frames.
    void warmVideos(const std::vector<core::UpcomingVideo>& videos);
    // The file to read for a footage: its proxy when the view uses proxies
    // and one exists there (asked once per proxy path), else the footage.
    std::string videoSource(const std::string& footagePath, const std::string& proxyPath);
    // The frames a video layer shows and their blend, with the footage
    // analysis the layer needs (waited for in a final render).
    FramePair framePair(const core::SceneLayer& layer);
    // The in-between picture at t from frame `first` to `second` by optical
    // flow, kept for the 12 most recent (file, pair, t in thousandths); null
    // when either frame is missing or their sizes differ.
    canvas::Image flowFrame(const std::string& path, std::int64_t first, std::int64_t second, double t,
                            const VideoPrefetch::Clip& clip);
    // Generated in-between frames; this build has no engine for them.
    canvas::Image aiFrame(const std::string& path, std::int64_t first, std::int64_t second, double t);
    const std::map<std::string, VideoSource>& videoSources() const { return videoSources_; }
    std::size_t flowFrames() const { return flowImages_.size(); }
    // How video files are opened; media::VideoReader::open unless a test
    // sets another (an empty function restores it).
    using VideoOpener = std::function<std::unique_ptr<media::VideoReader>(const std::string& path)>;
    void setVideoOpenerForTests(VideoOpener opener);

    // The SVG drawing of a footage file, loaded on first use; null when the
    // file could not be read (not retried until clearFootageCache).
    const SvgDrawing* svg(const std::string& path);
    // The files that could not be loaded, one entry per failed attempt.
    const std::vector<std::string>& failedPaths() const { return failedPaths_; }
    // Why the latest attempt at a failed file failed; empty when not told.
    std::string failureReason(const std::string& path) const;
    // How many mipmapped copies of reduced draws are held.
    std::size_t mipmapCopies() const { return mipCopies_.size(); }

    // The solved rig of a layer with rig pins; null without pins and, as
    // built, always.
    std::shared_ptr<const rigging::State> rigState(const core::SceneLayer& layer);
    // The nested frame drawn at `scale` pixels per unit, shifted by `offset`
    // pixels (one pixel of room is added for a shift), without its
    // background; null when no surface could be had. The picture reads a
    // pooled surface in place, so it holds until the next frame.
    canvas::Image renderPrecomp(const core::SceneFrame& frame, double scale, core::Vec2 offset);

    effects::Registry& registry() { return *registry_; }
    const std::vector<WorkTexture>& workTextures() const { return workTextures_; }
    const std::vector<NestedSurface>& nestedSurfaces() const { return nestedSurfaces_; }
    const std::vector<KeptPicture>& keptPictures() const { return keptPictures_; }
    const gpu::PaintSurface& renderTarget() const { return renderTarget_; }

    // A flat picture ("card") of the layer in its own coordinates at `scale`
    // pixels per unit, with room for its overhang and effects; the scale is
    // lowered until the card fits 4096 pixels. Its pixel (u, v) covers the
    // layer point (x - margin + u / scale, y - margin + v / scale) for the
    // scale used (the picture's width over the rectangle's plus margins).
    // With `withMatte` the layer's track matte is applied. {null, 0} when no
    // picture can be made.
    Engine3D::Card renderCard(const core::SceneLayer& layer, double scale, bool withMatte);
    // The 2D outline of the layer with all its copies, in layer space.
    static canvas::Path layerOutline(const core::SceneLayer& layer);
    // The outline of one instance: the text's glyphs where they are drawn,
    // or the shape trimmed, with its stroke's area when stroked.
    static canvas::Path layerOutlineOnce(const core::SceneLayer& layer);

    // A process-wide extra margin, in pixels, added to every 3D card's
    // rounded margin; 0 unless a test sets it.
    static void setExtraRoomForTests(double units);
    static double extraRoomForTests();
    // The clock of idle bookkeeping; effects::nowSeconds unless a test sets
    // another (an empty function restores it).
    void setClockForTests(std::function<double()> clock);
    // Replaces the 3D engine, for tests that record what reaches it.
    void setEngine3DForTests(std::unique_ptr<Engine3D> engine);
    // Whether layer pictures are kept from frame to frame (on unless a test
    // or benchmark turns it off to compare).
    void setKeepingForTests(bool on) { keeping_ = on; }
    // The 3D engine, which also lends the flat 2.5D engine its rasterizer's lens blur.
    Engine3D* engine3d() { return engine3d_.get(); }

private:
    double now() const;
    void startFrame();
    // Frees the work pictures, the spare video frame and the kept pictures
    // last used at or before `cutoff` (this renderer's clock) in a frame
    // started before `startCutoff` (a startFrame count), and the effect
    // textures last used before `effectsCutoff` (the effects' clock); the
    // bytes.
    std::uint64_t releaseWorkUnused(double cutoff, std::uint64_t startCutoff, double effectsCutoff);
    void drawFrameInto(const gpu::PaintSurface& surface, const core::SceneFrame& frame, const View& view);
    // Draws the collected run of 3D layers (if any) and empties it.
    void flushRun(const gpu::PaintSurface& surface, canvas::Canvas& canvas, std::vector<const core::SceneLayer*>& run,
                  const core::SceneFrame& frame, const View& view, double viewScale);
    // What the 3D engine may ask for while it draws a run whose first layer
    // is layer `first` of the frame into the surface; valid while the
    // arguments live. The picture beneath is offered only above layer 0.
    Engine3D::Callbacks runCallbacks(const gpu::PaintSurface& surface, const core::SceneFrame& frame, int first,
                                     const View& view, int renderWidth, int renderHeight);
    // The matte of the layer over the whole composition at the size, as
    // alpha (inverted for the inverted modes); null without a matte.
    canvas::Image mattePicture(const core::SceneLayer& layer, const core::SceneFrame& frame, int width, int height);
    // The coloured parts of an SVG footage layer; empty for other layers.
    std::vector<Engine3D::Part> layerParts(const core::SceneLayer& layer);
    // The surface as drawn so far, over the composition area at the render
    // size (width rounded up to 16), upside down; null when none is made.
    gpu::Texture pictureBeneath(const gpu::PaintSurface& surface, const core::SceneFrame& frame, const View& view,
                                int renderWidth, int renderHeight);
    // A nested composition layer rendered at the raster scale and placed.
    // A footage layer: its still, SVG drawing or video frame.
    void drawFootage(canvas::Canvas& canvas, const core::SceneLayer& layer, const canvas::Paint& paint);
    void drawPrecomp(canvas::Canvas& canvas, const core::SceneLayer& layer, const canvas::Paint& paint, double scale);
    // With a window (fullWidth above 0) the textures hold that part of the
    // padded picture.
    void encodeEffect(effects::Effect& effect, const core::SceneEffect& sceneEffect, double scale, gpu::Texture& source,
                      gpu::Texture& destination, const effects::InputMap& inputs,
                      const effects::WorkWindow& window = {});
    // The kept picture of the key, or null; `noted` tells whether the key
    // was seen before (a key seen for the first time is noted now, unless
    // every key held was met in this frame).
    const gpu::Texture* keptPicture(std::uint64_t key, bool& noted);
    // Keeps a copy of the picture under a key noted before; false when the
    // key was not noted (its first sighting), when only pictures drawn in
    // this frame could make room, or when no texture could be had.
    bool keepPicture(std::uint64_t key, const gpu::Texture& picture);

    std::map<std::string, std::pair<std::pair<int, int>, std::vector<std::uint8_t>>> stillAlphaMasks_;
    std::unique_ptr<Engine3D> engine3d_;
    gpu::Texture bokehTextures_[2];
    std::unique_ptr<effects::BallRenderer> ballRenderer_;
    gpu::PaintSurface averagingSurface_;
    std::map<std::string, bool> proxyAnswers_;
    std::map<std::string, canvas::Image> flowImages_;
    std::deque<std::string> flowImageKeys_;
    double lastFlowUse_ = 0;
    std::map<std::string, gpu::Texture> flowFields_;
    std::deque<std::string> flowFieldKeys_;
    std::map<std::string, VideoSource> videoSources_;
    VideoPrefetch& videoPrefetch() const { return sharedPrefetch_ ? *sharedPrefetch_ : *videoPrefetch_; }
    std::unique_ptr<VideoPrefetch> videoPrefetch_;
    std::shared_ptr<VideoPrefetch> sharedPrefetch_;   // while it draws with others
    std::shared_ptr<SharedPictures> sharedPictures_;  // the same
    std::unique_ptr<YuvConverter> yuvConverter_;
    // A video frame's texture the cache let go: the next upload of its size
    // writes every texel of it instead of mapping fresh memory.
    gpu::Texture spareFrame_;
    double spareFrameKept_ = 0;          // effects::nowSeconds
    std::uint64_t spareFrameStart_ = 0;  // startFrame count when kept
    std::unique_ptr<effects::OpticalFlow> opticalFlow_;
    VideoOpener openVideo_;
    gpu::Context& context_;
    std::unique_ptr<effects::Registry> registry_;
    gpu::PaintSurface renderTarget_;
    std::map<std::string, canvas::Image> stills_;
    std::deque<std::pair<std::uint64_t, canvas::Image>> mipCopies_;
    std::vector<std::string> failedPaths_;
    std::map<std::string, std::string> failureReasons_;
    std::map<std::string, std::shared_ptr<SvgDrawing>> svgs_;
    std::vector<WorkTexture> workTextures_;
    std::vector<NestedSurface> nestedSurfaces_;
    std::vector<KeptPicture> keptPictures_;
    std::uint64_t starts_ = 0;  // startFrame calls so far
    std::int32_t nestDepth_ = 0;
    bool keeping_ = true;
    bool frameComplete_ = true;
    bool frameIncomplete_ = false;
    View currentView_;
    std::function<double()> clock_;
};

}  // namespace oxle::render
