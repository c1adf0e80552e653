/*
 * Takes an evaluated frame from the public render calls down to the layer stack, and owns the
 * pools and kept pictures those calls reuse. `render` and `renderAveraged` pick a target,
 * `renderInto` decides whether to draw wider than it, and `drawFrameInto` resets the per-frame
 * flags around `drawFrame`. The counter `starts_`, moved on by `startFrame`, dates each use of a
 * pooled or kept picture; the release functions compare it, or the clock, with cutoffs.
 * `SharedPictures` lets several renderers hold one copy of a kept picture and has its own lock,
 * while the renderer's own state has none.
 */
#include "render/renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/parallel.h"
#include "canvas/path_measure.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/physics.h"
#include "effects/ball_renderer.h"
#include "effects/optical_flow.h"
#include "effects/texture_pool.h"
#include "gpu/texel.h"
#include "gpu/textures.h"
#include "render/compositing.h"
#include "render/render_hooks.h"
#include "render/text/font_library.h"
#include "render/yuv_converter.h"

namespace oxle::render {

namespace {

// Neither pool bound is a hard limit: going past it only drops entries that are not in use, so a
// frame needing more still gets them.
constexpr int kMaxPooledWork = 16;
constexpr int kMaxPooledNested = 12;
// Kept layer pictures: those not used for this many startFrame calls go (a
// frame makes one or two), and at most this many keys, pictures and bytes of
// pictures are held.
constexpr std::uint64_t kKeptStarts = 8;
constexpr std::size_t kMaxKeptKeys = 32;
constexpr std::size_t kMaxKeptPictures = 8;
constexpr std::uint64_t kMaxKeptBytes = std::uint64_t{256} << 20;
constexpr const char* kKeptLabel = "kept-layer";
constexpr std::int64_t kCopyRows = 32;
constexpr const char* kWorkLabel = "layer-work";
constexpr const char* kSurfaceLabel = "render-surface";
constexpr int kMaxOverscan = 4096;
// Four 32-bit floats per pixel.
constexpr std::uint64_t kWorkBytesPerPixel = 16;
constexpr std::uint64_t kFlowFieldBytesPerPixel = 4;
// Multiples of the idle time given to `releaseIdle`: with 1 second, work pictures go after 5
// seconds unused, and flow pictures and video sources after 20.
constexpr double kWorkIdleFactor = 5;
constexpr double kCacheIdleFactor = 20;
constexpr int kMaxFlattenPoints = 4000;
constexpr int kMinFlattenPoints = 8;

// Atomic because it is one value for the whole process, while renderers may live on different
// threads.
std::atomic<double> extraRoom{0.0};

// A new surface in the work format; empty when the device refuses.
gpu::PaintSurface makeSurface(gpu::Context& context, int width, int height) {
    // A zero or negative size is raised to 1, so the surface can be larger than asked;
    // `nestedSurface` compares the sizes afterwards for that reason.
    gpu::Texture texture = gpu::createWorkTexture(context, std::max(width, 1), std::max(height, 1), kSurfaceLabel);
    return gpu::wrapAsSurface(context, texture);
}

// Widened before multiplying, so that the product is formed in 64 bits.
std::uint64_t pixelsOf(const gpu::Texture& t) { return std::uint64_t(t.width()) * t.height(); }

bool sameSize(const gpu::Texture& t, int width, int height) {
    return t && int(t.width()) == width && int(t.height()) == height;
}

// Points along each contour of a path, closed, as polygons.
std::vector<core::physics::Outline> flattenToPolygons(const canvas::Path& path) {
    std::vector<core::physics::Outline> polygons;
    for (const canvas::ContourMeasure& contour : canvas::measureContours(path, true, 1)) {
        const double length = contour.length();
        // One point for every two units of length: 100 units give 50 points. Beyond 8000 units the
        // cap holds and the spacing grows, so 10000 units give 4000 points 2.5 apart. Short
        // contours still get 8.
        int n = std::min(int(length * 0.5), kMaxFlattenPoints);
        if (n < 9) n = kMinFlattenPoints;
        core::physics::Outline polygon;
        for (int i = 0; i < n; ++i) {
            // `i` stays below `n`, so the contour's end, which is its start again, is not added
            // twice.
            if (const auto pt = contour.posTan(length * i / n)) polygon.push_back({pt->position.x, pt->position.y});
        }
        // Fewer than three points enclose no area.
        if (polygon.size() >= 3) polygons.push_back(std::move(polygon));
    }
    return polygons;
}

std::vector<core::physics::GlyphOutline> glyphOutlinesOf(const core::TextStyle& style) {
    std::vector<core::physics::GlyphOutline> out;
    const std::shared_ptr<const FontLibrary::Shaped> shaped = FontLibrary::get().shape(style);
    if (!shaped) return out;
    for (const Glyph& glyph : shaped->glyphs) {
        if (glyph.path.empty()) continue;
        canvas::Path path;
        path.addPath(outlinePath(glyph.path), canvas::Matrix::translate(glyph.x, glyph.y));
        // The glyph's own index goes along, because blank glyphs are skipped and the position in
        // `out` would not match the text.
        out.push_back({glyph.index, flattenToPolygons(path)});
    }
    return out;
}

}  // namespace

// Members are initialized in the order the class declares them, so the 3D engine is built before
// `context_` is set; the initializers therefore use the parameter, not the member.
Renderer::Renderer(gpu::Context& context)
    : engine3d_(std::make_unique<Engine3D>(context)),
      videoPrefetch_(std::make_unique<VideoPrefetch>()),
      context_(context),
      registry_(std::make_unique<effects::Registry>(context)) {
    installRenderHooks();
    // The physics simulation would ask for these; no simulation runs here,
    // and the outline of SVG footage is not drawn yet, so it stays empty.
    core::physics::setOutlineHook(
        [](const core::Project&, const core::Layer&) { return std::vector<core::physics::Outline>{}; });
    core::physics::setGlyphHook(glyphOutlinesOf);
}

// Defined here, where the classes that the header only declares are complete: the `unique_ptr`
// members need that to delete them.
Renderer::~Renderer() = default;

void Renderer::setExtraRoomForTests(double units) { extraRoom.store(units); }

double Renderer::extraRoomForTests() { return extraRoom.load(); }

void Renderer::setClockForTests(std::function<double()> clock) { clock_ = std::move(clock); }

void Renderer::setEngine3DForTests(std::unique_ptr<Engine3D> engine) { engine3d_ = std::move(engine); }

// The effect registry does not follow this clock. Times handed to it must come from
// `effects::nowSeconds`, which is why the release functions carry a separate effects cutoff.
double Renderer::now() const { return clock_ ? clock_() : effects::nowSeconds(); }

// Makes every pooled picture available again, so nothing taken from the pools in the previous
// frame may still be read after this call.
void Renderer::startFrame() {
    for (WorkTexture& w : workTextures_) w.inUse = false;
    for (NestedSurface& n : nestedSurfaces_) n.inUse = false;
    ++starts_;
    // A picture last used at start 2 survives up to start 10 and goes at start 11.
    std::erase_if(keptPictures_, [&](const KeptPicture& k) { return k.lastStart + kKeptStarts < starts_; });
}

// Unkept entries go first, so a picture that every renderer has let go is not found, even when its
// key was still listed.
gpu::Texture SharedPictures::find(std::uint64_t key) {
    std::lock_guard lock(mutex_);
    dropUnkept();
    for (const auto& [k, picture] : pictures_)
        if (k == key) return picture;
    return {};
}

gpu::Texture SharedPictures::add(std::uint64_t key, const gpu::Texture& picture) {
    std::lock_guard lock(mutex_);
    dropUnkept();
    // The first picture under a key wins. The caller must go on with the returned one, or it would
    // hold a second copy of the same pixels.
    for (const auto& [k, held] : pictures_)
        if (k == key) return held;
    pictures_.emplace_back(key, picture);
    return picture;
}

void SharedPictures::clear() {
    std::lock_guard lock(mutex_);
    pictures_.clear();
}

void SharedPictures::dropUnkept() {
    // An entry goes when this list holds the last handle to its texture. The callers already hold
    // the mutex, which cannot be locked twice, so it is not taken here.
    std::erase_if(pictures_, [](const auto& p) { return p.second.soleHandle(); });
}

// Three answers: a picture to draw; null with `noted` true, when the key was met before and
// `keepPicture` is worth calling; null with `noted` false on a first sighting. Pass `noted` in as
// false, since the full-table return does not write it. The pointer leads into `keptPictures_` and
// holds only until that vector next changes.
const gpu::Texture* Renderer::keptPicture(std::uint64_t key, bool& noted) {
    for (KeptPicture& k : keptPictures_) {
        if (k.key != key) continue;
        // Both dates are renewed: the count serves `startFrame` and the choice of what gives way,
        // the clock serves `releaseIdle`.
        k.lastStart = starts_;
        k.lastUsed = now();
        noted = true;
        // Another renderer of the same frames may have kept it meanwhile.
        if (!k.texture && sharedPictures_) k.texture = sharedPictures_->find(key);
        return k.texture ? &k.texture : nullptr;
    }
    if (keptPictures_.size() >= kMaxKeptKeys) {
        // The least recently used key gives way, unless every key was met in
        // this frame: the new one is then not noted.
        const auto oldest =
            std::min_element(keptPictures_.begin(), keptPictures_.end(),
                             [](const KeptPicture& a, const KeptPicture& b) { return a.lastStart < b.lastStart; });
        // If even the smallest date is the current start, all keys belong to this frame.
        if (oldest->lastStart >= starts_) return nullptr;
        keptPictures_.erase(oldest);
    }
    // Another renderer of the same frames may have kept it already.
    gpu::Texture shared = sharedPictures_ ? sharedPictures_->find(key) : gpu::Texture{};
    noted = bool(shared);
    // A key without a picture is entered too; finding that entry next time is what makes the key
    // count as noted.
    keptPictures_.push_back({key, std::move(shared), starts_, now()});
    return noted ? &keptPictures_.back().texture : nullptr;
}

// Copies the pixels instead of holding the handle, because a pooled work picture is written over
// in a later frame.
bool Renderer::keepPicture(std::uint64_t key, const gpu::Texture& picture) {
    const auto it =
        std::find_if(keptPictures_.begin(), keptPictures_.end(), [&](const KeptPicture& k) { return k.key == key; });
    if (it == keptPictures_.end() || !picture) return false;
    // At 1920 x 1080 a picture takes 33,177,600 bytes, so eight fit into 256 MiB; at 3840 x 2160
    // it takes 132,710,400 and only two fit.
    const std::uint64_t bytes = pixelsOf(picture) * kWorkBytesPerPixel;
    // Checked before the loop, so that a picture which could never fit does not push the others
    // out first.
    if (bytes > kMaxKeptBytes) return false;
    // The least recently used pictures make room, but never those drawn in
    // this frame: they would be drawn afresh and kept again in the next one,
    // turn by turn. Without room the picture is not kept.
    for (;;) {
        // Counted afresh in each pass, since the pass before may have let a picture go. Each pass
        // frees one or leaves, so the loop ends.
        std::size_t held = 0;
        std::uint64_t heldBytes = 0;
        KeptPicture* oldest = nullptr;
        for (KeptPicture& k : keptPictures_) {
            if (!k.texture) continue;
            ++held;
            heldBytes += pixelsOf(k.texture) * kWorkBytesPerPixel;
            if (k.lastStart < starts_ && (!oldest || k.lastStart < oldest->lastStart)) oldest = &k;
        }
        if (held < kMaxKeptPictures && heldBytes + bytes <= kMaxKeptBytes) break;
        if (!oldest) return false;
        // Only the texture goes. The key stays noted, so its picture can be kept again the next
        // time it is met.
        oldest->texture = {};
    }
    gpu::Texture copy =
        gpu::createWorkTextureForOverwrite(context_, int(picture.width()), int(picture.height()), kKeptLabel);
    // The row copy below relies on both textures having the same size.
    if (!copy || copy.width() != picture.width() || copy.height() != picture.height()) return false;
    const std::size_t rowBytes = picture.rowPitch();
    base::parallelFor({0, std::int64_t(picture.height())}, kCopyRows, [&](base::IndexRange r) {
        for (std::int64_t y = r.begin; y < r.end; ++y)
            std::memcpy(copy.row<std::byte>(std::uint32_t(y)), picture.row<std::byte>(std::uint32_t(y)), rowBytes);
    });
    // Two renderers may make the same picture at once: both draw the first.
    it->texture = sharedPictures_ ? sharedPictures_->add(key, copy) : std::move(copy);
    return true;
}

canvas::Image Renderer::render(const core::SceneFrame& frame, const View& view) {
    // `renderInto` starts the frame once more, so a call here moves `starts_` on by two, and an
    // unused kept picture lasts four further frames instead of eight.
    startFrame();
    const int w = std::max(view.width, 1), h = std::max(view.height, 1);
    // The target is reused while the size stays the same, so the next render overwrites the
    // picture returned by this one.
    if (!renderTarget_ || !sameSize(renderTarget_.texture, w, h)) {
        renderTarget_ = makeSurface(context_, w, h);
        if (!renderTarget_) return {};
    }
    renderInto(renderTarget_, frame, view);
    return canvas::imageOf(gpu::wrapAsImage(context_, renderTarget_.texture));
}

// Adds the frames up at equal weight: with four frames each counts 0.25, so an opaque pixel
// covered in just one of them ends with alpha 0.25.
canvas::Image Renderer::renderAveraged(const std::vector<core::SceneFrame>& frames, const View& view) {
    if (frames.empty()) return {};
    if (frames.size() == 1) return render(frames.front(), view);
    const int w = std::max(view.width, 1), h = std::max(view.height, 1);
    if (!averagingSurface_ || !sameSize(averagingSurface_.texture, w, h)) {
        averagingSurface_ = makeSurface(context_, w, h);
        if (!averagingSurface_) return {};
    }
    canvas::Canvas canvas(canvas::pixmapOf(averagingSurface_));
    canvas.clear({0, 0, 0, 0});
    canvas::Paint paint;
    paint.blender = canvas::modeBlender(canvas::BlendMode::Plus);
    paint.color.a = float(1.0 / double(frames.size()));
    bool complete = true, incomplete = false;
    for (const core::SceneFrame& frame : frames) {
        // Each image reads `renderTarget_` in place and must be drawn before the next `render`
        // replaces its pixels. The flags are gathered here for the same reason, as every render
        // resets them.
        const canvas::Image image = render(frame, view);
        if (!image) return {};
        complete = complete && frameComplete_;
        incomplete = incomplete || frameIncomplete_;
        canvas.drawImage(image, 0, 0, {canvas::FilterMode::Nearest}, &paint);
    }
    // The average is complete only if all frames were, and incomplete as soon as one was.
    frameComplete_ = complete;
    frameIncomplete_ = incomplete;
    return canvas::imageOf(gpu::wrapAsImage(context_, averagingSurface_.texture));
}

void Renderer::drawFrameInto(const gpu::PaintSurface& surface, const core::SceneFrame& frame, const View& view) {
    currentView_ = view;
    nestDepth_ = 0;
    frameComplete_ = true;
    // The result is thrown away: the call takes off a mark left from earlier drawing, which would
    // otherwise be charged to this frame.
    effects::takeFrameIncomplete();
    drawFrame(surface, frame, view);
    frameIncomplete_ = effects::takeFrameIncomplete();
    // A placeholder rules out completeness, but not the reverse: a frame can lack final pixels
    // without any effect having reported one.
    if (frameIncomplete_) frameComplete_ = false;
}

void Renderer::renderInto(const gpu::PaintSurface& surface, const core::SceneFrame& frame, const View& view) {
    startFrame();
    const canvas::Pixmap target = canvas::pixmapOf(surface);
    if (!target) return;
    // Widening is tried only when the surface matches the view, since `placement` is measured in
    // the view's pixels.
    if (target.width == view.width && target.height == view.height) {
        canvas::IRect placement;
        const View wide = overscan(frame, view, placement);
        if (wide.width != view.width || wide.height != view.height) {
            // If no wide surface can be had, the frame is drawn straight into the target below,
            // without the extra surroundings.
            if (const std::shared_ptr<gpu::PaintSurface> nested = nestedSurface(wide.width, wide.height)) {
                drawFrameInto(*nested, frame, wide);
                // `drawFrameInto` left the wide view here; callers expect the one they passed.
                currentView_ = view;
                canvas::Canvas canvas(target);
                canvas.clear({0, 0, 0, 0});
                canvas::Paint source;
                source.blender = canvas::modeBlender(canvas::BlendMode::Src);
                source.antiAlias = false;
                // The wider picture moved so that the placement lands on the
                // target; nearest sampling keeps the pixels exact.
                canvas.drawImage(canvas::imageOf(gpu::wrapAsImage(context_, nested->texture)), -placement.left,
                                 -placement.top, {canvas::FilterMode::Nearest}, &source);
                return;
            }
        }
    }
    drawFrameInto(surface, frame, view);
}

void Renderer::drawFrame(const gpu::PaintSurface& surface, const core::SceneFrame& frame, const View& view) {
    const canvas::Pixmap target = canvas::pixmapOf(surface);
    if (!target) return;
    canvas::Canvas(target).clear({0, 0, 0, 0});
    // The layers are drawn on a transparent surface and the background is added afterwards, so
    // whatever reads the picture during the stack does not find the background colour in it.
    drawStack(surface, frame, int(frame.layers.size()), view);
    if (view.drawBackground) {
        canvas::Canvas canvas(target);
        // The matrix limits the background to the composition's rectangle; the surface around it
        // stays transparent.
        canvas.setMatrix(matrixOf(view.transform));
        canvas::Paint paint;
        paint.color = colorOf(frame.background);
        paint.blender = canvas::gammaUnder();
        canvas.drawRect({0, 0, double(frame.width), double(frame.height)}, paint);
    }
}

// Finds the largest reach of the backdrop-reading layer styles, turns it into target pixels, and
// widens the view by that much on each side, but not past the composition's edge.
View Renderer::overscan(const core::SceneFrame& frame, const View& view, canvas::IRect& placement) const {
    placement = {0, 0, view.width, view.height};
    double reach = 0;
    for (const core::SceneLayer& layer : frame.layers) {
        for (const core::SceneEffect& e : layer.effects) {
            effects::Effect* effect = registry_->find(e.effect);
            if (!effect) continue;
            const core::EffectDesc* desc = core::findEffect(e.effect);
            if (!desc || desc->kind != core::EffectKind::LayerStyle || !effect->wantsBackdrop()) continue;
            const auto& m = layer.matrix.m;
            // The square root of the area scale gives one factor for uneven scaling: 2 by 8 gives
            // 4. The lower bound keeps it at 0.001 for a layer flattened to nothing.
            const double s = std::sqrt(std::max(std::abs(m[0] * m[4] - m[1] * m[3]), 1e-6));
            reach = std::max(reach, s * effect->padding(e, 1.0));
        }
    }
    if (!(reach > 0)) return view;
    const auto& t = view.transform;
    const double viewScale = std::sqrt(std::max(std::abs(t[0] * t[3] - t[1] * t[2]), 1e-6));
    // Clamped while still a double, so that a huge reach cannot overflow the int.
    const int pad = int(std::min(std::ceil(reach * viewScale), double(kMaxOverscan)));
    const canvas::Rect comp = matrixOf(t).mapRect({0, 0, double(frame.width), double(frame.height)});
    const canvas::IRect c{saturateToInt(std::floor(comp.left)), saturateToInt(std::floor(comp.top)),
                          saturateToInt(std::ceil(comp.right)), saturateToInt(std::ceil(comp.bottom))};
    const canvas::IRect grown{saturateToInt(-double(pad)), saturateToInt(-double(pad)),
                              saturateToInt(double(view.width) + pad), saturateToInt(double(view.height) + pad)};
    const canvas::IRect wanted = canvas::intersect(grown, c);
    if (wanted.isEmpty()) return view;
    // Joined with the target, so the wide view contains it whole even where the composition covers
    // less.
    const canvas::IRect u{std::min(wanted.left, 0), std::min(wanted.top, 0), std::max(wanted.right, view.width),
                          std::max(wanted.bottom, view.height)};
    if (u == placement) return view;
    View wide = view;
    wide.width = u.right - u.left;
    wide.height = u.bottom - u.top;
    // Moves the drawing by the pixels added at the left and top. For an 800 x 600 view inside a
    // much larger composition and a pad of 100, `u` is (-100, -100, 900, 700), the wide view is
    // 1000 x 800, the shift is +100 both ways, and `placement` is (100, 100, 900, 700).
    wide.transform[4] -= u.left;
    wide.transform[5] -= u.top;
    placement = {-u.left, -u.top, view.width - u.left, view.height - u.top};
    return wide;
}

// A reused picture still holds its old pixels, so the caller must write whatever it goes on to
// read.
gpu::Texture Renderer::acquireWork(int width, int height) {
    for (WorkTexture& w : workTextures_) {
        if (!w.inUse && sameSize(w.texture, width, height)) {
            w.inUse = true;
            w.lastUsed = now();
            w.lastStart = starts_;
            return w.texture;
        }
    }
    gpu::Texture texture = gpu::createWorkTexture(context_, width, height, kWorkLabel);
    if (!texture) return {};
    // Entered as in use before the pool is trimmed, so the trim cannot take the new picture.
    workTextures_.push_back({texture, true, now(), starts_});
    if (workTextures_.size() > kMaxPooledWork)
        std::erase_if(workTextures_, [](const WorkTexture& w) { return !w.inUse; });
    return texture;
}

// Surfaces come back uncleared. They carry no date and the release functions pass them by; the
// pool shrinks only through the trim here.
std::shared_ptr<gpu::PaintSurface> Renderer::nestedSurface(int width, int height) {
    for (NestedSurface& n : nestedSurfaces_) {
        if (!n.inUse && sameSize(n.surface->texture, width, height)) {
            n.inUse = true;
            return n.surface;
        }
    }
    if (nestedSurfaces_.size() > kMaxPooledNested)
        std::erase_if(nestedSurfaces_, [](const NestedSurface& n) { return !n.inUse; });
    gpu::PaintSurface surface = makeSurface(context_, width, height);
    // Also turns down a zero size, for which `makeSurface` would have made a surface one pixel
    // wide or high.
    if (!surface || !sameSize(surface.texture, width, height)) return nullptr;
    auto shared = std::make_shared<gpu::PaintSurface>(std::move(surface));
    nestedSurfaces_.push_back({shared, true});
    return shared;
}

// A picture goes only if both the time and the count allow it. Each caller opens one of the two
// fully: `releaseIdle` passes the largest count and decides by time, `releaseUnusedSince` passes
// infinity and decides by count.
std::uint64_t Renderer::releaseWorkUnused(double cutoff, std::uint64_t startCutoff, double effectsCutoff) {
    std::uint64_t bytes = registry_->releaseUnusedSince(effectsCutoff);
    std::erase_if(workTextures_, [&](const WorkTexture& w) {
        // Pictures marked in use stay whatever the cutoffs say.
        if (w.inUse || w.lastUsed > cutoff || w.lastStart >= startCutoff) return false;
        bytes += pixelsOf(w.texture) * kWorkBytesPerPixel;
        return true;
    });
    if (spareFrame_ && spareFrameKept_ <= cutoff && spareFrameStart_ < startCutoff) {
        bytes += pixelsOf(spareFrame_) * std::uint64_t(gpu::bytesPerTexel(spareFrame_.format()));
        spareFrame_ = {};
    }
    std::erase_if(keptPictures_, [&](const KeptPicture& k) {
        if (k.lastUsed > cutoff || k.lastStart >= startCutoff) return false;
        // Keys that were only noted go as well, but free no texture memory.
        if (k.texture) bytes += pixelsOf(k.texture) * kWorkBytesPerPixel;
        return true;
    });
    return bytes;
}

// Reads the effects' clock rather than `now()`, because the time is compared with dates in the
// effect registry.
Renderer::FrameMark Renderer::frameMark() const { return {starts_, effects::nowSeconds()}; }

std::uint64_t Renderer::releaseUnusedSince(const FrameMark& mark) {
    // The frames after the mark counted from mark.starts + 1 on.
    const std::uint64_t bytes =
        releaseWorkUnused(std::numeric_limits<double>::infinity(), mark.starts + 1, mark.effectsTime);
    if (bytes > 0) context_.device().releaseRecycled(0);
    return bytes;
}

std::uint64_t Renderer::releaseIdle(double idleSeconds) {
    const double t = now();
    const double workCutoff = t - kWorkIdleFactor * idleSeconds;
    std::uint64_t bytes = releaseWorkUnused(workCutoff, std::numeric_limits<std::uint64_t>::max(),
                                            effects::nowSeconds() - kWorkIdleFactor * idleSeconds);
    engine3d_->releaseIdle(t, idleSeconds);
    const double cacheCutoff = t - kCacheIdleFactor * idleSeconds;
    // One date covers all flow data, so it goes together; the key queues must be emptied along
    // with the maps they list.
    if (lastFlowUse_ <= cacheCutoff && (!flowImages_.empty() || !flowFields_.empty())) {
        for (const auto& [key, image] : flowImages_)
            bytes += std::uint64_t(image.width()) * image.height() * kWorkBytesPerPixel;
        for (const auto& [key, field] : flowFields_) bytes += pixelsOf(field) * kFlowFieldBytesPerPixel;
        flowImages_.clear();
        flowImageKeys_.clear();
        flowFields_.clear();
        flowFieldKeys_.clear();
        opticalFlow_.reset();
    }
    for (auto it = videoSources_.begin(); it != videoSources_.end();) {
        if (it->second.lastUsed > cacheCutoff) {
            ++it;
            continue;
        }
        for (const auto& [frame, image] : it->second.frames) bytes += uploadedBytes(image);
        // Must come before the erase, which ends the life of `it->first`. With a shared prefetcher
        // this reaches the one the other renderers use too.
        videoPrefetch().forget(it->first);
        it = videoSources_.erase(it);
    }
    // What was freed above went to the device's recycled texel memory, where
    // it would stay a little longer: hand it back now (counted above).
    context_.device().releaseRecycled(0);
    // The canvas's layer pictures are main memory, outside the count.
    canvas::releaseSpareLayers(kWorkIdleFactor * idleSeconds);
    return bytes;
}

// Forgets failed files as well, so they are tried again.
void Renderer::clearFootageCache() {
    stills_.clear();
    stillAlphaMasks_.clear();
    mipCopies_.clear();
    failedPaths_.clear();
    failureReasons_.clear();
    svgs_.clear();
    proxyAnswers_.clear();
    videoSources_.clear();
    videoPrefetch().clear();
    // Kept layer pictures may show the old footage.
    keptPictures_.clear();
    // With zero idle time both cutoffs are the present moment, so this also drops the flow
    // pictures, which were made from the old footage.
    releaseIdle(0);
}

// Only uploaded frames go; the sources and their open readers stay, so reading can continue.
std::uint64_t Renderer::trimVideoFrames(std::size_t frames) {
    std::uint64_t bytes = 0;
    for (auto& [path, source] : videoSources_) bytes += evictVideoFrames(source, frames);
    return bytes;
}

// While a prefetcher is shared, these are its counters for all renderers using it.
VideoPrefetch::Stats Renderer::prefetchStats() const { return videoPrefetch().stats(); }

}  // namespace oxle::render
