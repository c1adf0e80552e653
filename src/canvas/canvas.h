// The float canvas: draws paths, images, gradients, per-pixel passes and
// vertex meshes into a linear premultiplied RGBA float picture (a work
// texture's surface or any float buffer), with a matrix and clip stack, save
// and restore, layers composited with opacity, a colour filter and a blender,
// and Gaussian mask blurs. Cairo provides the anti-aliased coverage; every
// colour operation is float.
//
// Thread rule: a Canvas belongs to one thread. Its per-pixel work runs on the
// shared parallelFor pool; the target must not be touched by anyone else
// while the canvas draws.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "canvas/blend.h"
#include "canvas/color_filter.h"
#include "canvas/coverage.h"
#include "canvas/geometry.h"
#include "canvas/path.h"
#include "canvas/path_ops.h"
#include "canvas/shader.h"
#include "gpu/device.h"

namespace oxle::canvas {

// A writable float picture: four floats per pixel, rows rowFloats apart.
struct Pixmap {
    float* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::int64_t rowFloats = 0;
    explicit operator bool() const { return pixels != nullptr && width > 0 && height > 0; }
    Float4* row(int y) const { return reinterpret_cast<Float4*>(pixels + y * rowFloats); }
    ImageView view() const { return ImageView::ofFloats(pixels, width, height, rowFloats); }
};
// The texels of an RGBA32Float texture; an empty pixmap for other formats.
Pixmap pixmapOf(const gpu::Texture& texture);
// The texture of a surface to draw into.
inline Pixmap pixmapOf(const gpu::PaintSurface& surface) { return pixmapOf(surface.texture); }
inline Pixmap pixmapOf(Bitmap& bitmap) {
    return {bitmap.pixels.data(), bitmap.width, bitmap.height, std::int64_t{bitmap.width} * 4};
}

enum class PaintStyle : std::uint8_t { Fill, Stroke, StrokeAndFill };

// What a paint's image filter does to everything the paint draws before it
// is composited: a Gaussian blur (pixels outside the drawing count as
// transparent), then a colour filter.
struct ImageFilter {
    double sigmaX = 0;  // local units; the blur follows the matrix
    double sigmaY = 0;
    std::shared_ptr<const ColorFilter> colorFilter;  // after the blur; may be null
};

struct Paint {
    Color4f color{0, 0, 0, 1};  // straight alpha; with a shader only its alpha counts
    PaintStyle style = PaintStyle::Fill;
    StrokeStyle stroke;
    std::vector<double> dashIntervals;  // on, off, on, off ... (empty: solid)
    double dashPhase = 0;
    bool antiAlias = true;
    std::shared_ptr<const Shader> shader;
    // After the shader and the paint's alpha, before coverage and blending.
    std::shared_ptr<const ColorFilter> colorFilter;
    Blender blender;
    // When set, blends in place of `blender`.
    std::shared_ptr<const PixelBlender> pixelBlender;
    // Coverage scales the source before it is blended, as a layer holding
    // only this draw would composite, instead of mixing the blended result
    // in by coverage. For blenders that leave the destination unchanged
    // under transparent pixels (source-over, the sRGB-encoded layer modes).
    bool coverageAsAlpha = false;
    double blurSigma = 0;  // Gaussian mask blur in local units; it follows the matrix
    // Draws go through a layer that this filters; on a saved layer, filters
    // the layer when it is restored.
    std::shared_ptr<const ImageFilter> imageFilter;
};

enum class ClipOp : std::uint8_t { Intersect, Difference };

// Triangles (three indices each; without indices, three positions each)
// with one colour per position, straight alpha, interpolated premultiplied
// and perspective-correct. No anti-aliasing.
struct Vertices {
    std::vector<Point> positions;
    std::vector<Color4f> colors;
    std::vector<std::uint32_t> indices;
};

struct CanvasOptions {
    // Every pixel through the plain per-pixel reference loops, serially: the
    // results the fast paths are checked against.
    bool reference = false;
};

// Frees the layer pictures finished canvases keep for the next ones when
// none was left there for `idleSeconds`; the bytes freed. Safe on any thread.
std::uint64_t releaseSpareLayers(double idleSeconds);

class Canvas {
public:
    explicit Canvas(Pixmap target, CanvasOptions options = {});
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas();

    // Saves matrix and clip; saveLayer also starts an offscreen picture,
    // bounded by `bounds` (local units) when given and, without an image
    // filter, by the layer it is saved within, that restore composites
    // with the paint's image filter, alpha, colour filter and blender
    // (default: source-over at full alpha). A layer with a blur reaches as far
    // beyond the bounds and the clip as the blur spreads.
    // Both return the save count before the call.
    int save();
    int saveLayer(const Rect* bounds, const Paint* paint);
    // Does nothing when nothing is saved.
    void restore();
    void restoreToCount(int count);
    int saveCount() const;

    void translate(double dx, double dy) { concat(Matrix::translate(dx, dy)); }
    void scale(double sx, double sy) { concat(Matrix::scale(sx, sy)); }
    void rotate(double degrees) { concat(Matrix::rotateDegrees(degrees)); }
    void concat(const Matrix& matrix);
    void setMatrix(const Matrix& matrix);
    const Matrix& totalMatrix() const;

    void clipRect(const Rect& rect, ClipOp op = ClipOp::Intersect, bool antiAlias = true);
    void clipPath(const Path& path, ClipOp op = ClipOp::Intersect, bool antiAlias = true);
    // Device pixels that drawing may still touch.
    IRect deviceClipBounds() const;

    // Replaces every pixel inside the clip with the colour.
    void clear(Color4f color);
    void drawPaint(const Paint& paint);
    void drawRect(const Rect& rect, const Paint& paint);
    void drawPath(const Path& path, const Paint& paint);
    // The image with its top-left corner at (x, y) in local units; its edge
    // texels extend to the edge of the drawn rectangle.
    void drawImage(const Image& image, double x, double y, const Sampling& sampling, const Paint* paint = nullptr);
    void drawImageRect(const Image& image, const Rect& dst, const Sampling& sampling, const Paint* paint = nullptr);
    void drawVertices(const Vertices& vertices, const Paint& paint);

    Pixmap target() const { return target_; }

private:
    struct Clip;
    struct State;
    struct Layer;
    struct Target;
    Target currentTarget() const;
    // Clears the part of the top layer's picture within `area` that was not
    // cleared yet, before drawing reads or writes it there.
    void prepare(const IRect& area);
    void drawCoverage(const Paint& paint, const IRect& bounds, bool fullCoverage);
    // Blurs the mask drawn reduced by `factor` at the full-size sigma and
    // brings it back to full size over `drawn` into the blurred coverage.
    void blurReducedMask(double sigma, int factor, const IRect& drawn);
    // Draws through a layer that applies the paint's image filter; false when
    // the paint has none.
    template <class Draw>
    bool drawFiltered(const Paint& paint, Draw&& draw);
    void filterLayer(Layer& layer);
    void applyClipMask(const Path& devicePath, ClipOp op, bool antiAlias);

    Pixmap target_;
    CanvasOptions options_;
    std::vector<State> states_;
    std::vector<std::unique_ptr<Layer>> layers_;
    std::vector<Bitmap> spareLayers_;
    std::unique_ptr<State> current_;
    Mask mask_;
    std::vector<float> blurred_;  // blurred coverage of blurredBounds_, rows packed
    IRect blurredBounds_;
    std::vector<float> reducedMask_;
    std::vector<float> blurScratch_;
    Bitmap filtered_;
};

}  // namespace oxle::canvas
