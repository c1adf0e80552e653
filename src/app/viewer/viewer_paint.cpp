// The viewer's paint pass: the stale tool states ended, the resolution
// chosen, the picture taken from the preview cache or the live render and
// drawn at the zoom (pixel-exact, enlarged or reduced), the transparency
// grid, the guides and the outlines of the selected and focused layers.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <variant>

#include "app/state/app_state.h"
#include "app/state/device_picture.h"
#include "app/state/preview.h"
#include "app/viewer/viewer_magnifier.h"
#include "app/viewer/viewer_panel.h"
#include "app/viewer/viewer_points.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene_eval.h"
#include "ui/button.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

constexpr ui::Color kGridLight = 0xffededed;
constexpr ui::Color kGridDark = 0xffd2d2d2;
constexpr float kGridCell = 16;
constexpr ui::Color kGuideHalo = 0x38000000;
constexpr ui::Color kNullOutline = 0xcce0707a;
constexpr std::array<float, 2> kGuideDashes{5, 4};

using viewer_points::toPoint;

// Rectangles that do not meet give an inverted result, such as left 20 and right 10, so test
// isEmpty() before using it.
ui::Rect intersection(const ui::Rect& a, const ui::Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// A stamp of the device picture's content, so an unchanged one is not read back again.
std::uint64_t stampOf(const Preview& preview, bool live) {
    // Live stamps are odd and cached ones even, so the two kinds never match: 3 live results give
    // 7. The cached stamp mixes the key's hash with composition, resolution and frame; the
    // unsigned product may wrap.
    if (live) return preview.liveResults * 2 + 1;
    const render::FrameKey& k = preview.shownKey;
    std::uint64_t h = k.hash;
    for (const std::uint64_t v : {std::uint64_t(k.comp), std::uint64_t(k.resolution), std::uint64_t(k.frame)}) {
        h = (h ^ v) * 0x100000001b3ull;
    }
    return h * 2;
}

// A guide stroked twice: the dark halo, then the line in its colour.
void guideLine(ui::Painter& p, ui::Point a, ui::Point b, ui::Color color, bool dashed) {
    ui::Stroke halo{.width = 3};
    ui::Stroke line{.width = 1};
    if (dashed) halo.dashes = line.dashes = kGuideDashes;
    p.strokeLine(a, b, kGuideHalo, halo);
    p.strokeLine(a, b, color, line);
}

void guideRect(ui::Painter& p, ui::Point a, ui::Point b, ui::Color color, bool dashed) {
    // The points a and b are opposite corners; listing the four in order around the box lets the
    // closed polyline draw its sides and not its diagonals.
    const std::array<ui::Point, 4> corners{a, ui::Point{b.x, a.y}, b, ui::Point{a.x, b.y}};
    ui::Stroke halo{.width = 3};
    ui::Stroke line{.width = 1};
    if (dashed) halo.dashes = line.dashes = kGuideDashes;
    p.polyline(corners, kGuideHalo, halo, true);
    p.polyline(corners, color, line, true);
}

}  // namespace

// Called early in paint(), before anything is drawn, so handles of a tool or layer that was left
// do not appear for one more frame.
void ViewerPanel::endStaleToolStates() {
    // Points already placed are finished into a path when the tool changes, not thrown away.
    if (!app.pathPoints.empty() && app.tool != 7) finishPen();
    if (app.maskDrawLayer.value != 0 && (app.tool != 7 || app.maskDrawLayer != app.focusedLayer)) app.stopMaskDraw();
    // Path editing lasts while its layer is focused, tool 0 is active and the layer still has a
    // path in focus; losing one of these ends it.
    if (app.pathEditLayer.value != 0 &&
        (app.pathEditLayer != app.focusedLayer || app.tool != 0 || !app.pathFocus(app.focusedLayer).first)) {
        app.pathEditLayer = {};
    }
}

// With the preview enabled outside the space view, the cached frame comes first, then the last
// live picture. Otherwise a live render is requested and the last cached picture fills in until
// one exists. An empty Picture means there is nothing to show.
ViewerPanel::Picture ViewerPanel::framePicture(const core::SceneFrame& scene, std::int32_t level) {
    Preview* preview = app.preview.get();
    if (!preview) return {};
    const double left = viewRect.left, top = viewRect.top;
    // Reads a device image back when its texture or stamp differs from the last one, or when no
    // picture is held. The result is kept in picture.image, so repaints of an unchanged frame
    // reuse it.
    const auto read = [&](const gpu::Image& device, bool live) {
        const std::uint64_t stamp = stampOf(*preview, live);
        if (!(device.texture == pictureTexture_) || stamp != pictureStamp_ || !picture.image) {
            picture.image = uiImageOf(device, app.gpu);
            // The halved levels were made from the old picture and must go with it; the new
            // generation makes drawKeptPicture redraw its copy.
            levels_.clear();
            ++pictureGeneration_;
            pictureTexture_ = device.texture;
            pictureStamp_ = stamp;
        }
        return picture.image;
    };
    // A cached picture covers the composition from its corner, so pan alone places it. At zoom 1
    // and scale 0.5, a picture 960 pixels wide is drawn 1920 units wide.
    const auto cached = [&](const gpu::Image& device, double scale) {
        Picture shown;
        shown.image = read(device, false);
        shown.cacheScale = scale > 0 ? scale : 1;
        shown.frame = preview->shownKey.frame;
        const double factor = zoom / shown.cacheScale;
        shown.placement = ui::Rect::fromXYWH(static_cast<float>(left + pan.x), static_cast<float>(top + pan.y),
                                             static_cast<float>(shown.image.width() * factor),
                                             static_cast<float>(shown.image.height() * factor));
        return shown;
    };
    const auto live = [&](const gpu::Image& device, const Preview::LiveInfo& info, std::int32_t at) {
        Picture shown;
        shown.image = read(device, true);
        shown.live = true;
        shown.level = at;
        shown.frame = info.frame;
        // Kept above zero because this zoom is divided by here and in pictureScale.
        shown.zoom0 = std::max(info.zoom, 1e-9);
        shown.renderScale0 = info.renderScale > 0 ? info.renderScale : 1;
        // A live picture may have been rendered for an earlier zoom and pan, so it is moved and
        // stretched to the present ones. Rendered at zoom 1 with render scale 2 and shown at zoom
        // 2, moved is 2 and factor 1. With zoom and pan unchanged it starts at the view's corner.
        const double moved = zoom / shown.zoom0;
        const double factor = moved / shown.renderScale0;
        shown.placement = ui::Rect::fromXYWH(
            static_cast<float>(left + pan.x - info.panX * moved), static_cast<float>(top + pan.y - info.panY * moved),
            static_cast<float>(shown.image.width() * factor), static_cast<float>(shown.image.height() * factor));
        return shown;
    };

    if (preview->enabled && !spaceView()) {
        const gpu::Image device = preview->image(scene);
        if (device) return cached(device, preview->shownScale);
        if (preview->liveShown) return live(preview->liveShown, preview->liveInfo, level);
        return {};
    }

    const LiveTarget target = liveTarget(level);
    // The pan and scale handed over are the ones the view was built with, which may differ from
    // the panel's own after snapping.
    const Preview::LiveResult result =
        preview->liveImage(scene, target.view, zoom, target.pan.x, target.pan.y, target.scale);
    if (result.image) return live(result.image, result.info, target.level);
    if (preview->shownImage) return cached(preview->shownImage, preview->shownScale);
    return {};
}

// Works out the size and transform of the live render. The results depend on each other: pan and
// scale in the target must be those used in view.transform, or the picture would be placed
// wrongly.
ViewerPanel::LiveTarget ViewerPanel::liveTarget(std::int32_t level) const {
    LiveTarget target;
    const double density = pixelDensity();
    const double viewWidth = viewRect.width(), viewHeight = viewRect.height();
    const double s = resolutionScale(level);
    // The second argument is the number of pixels the render would have at the asked level: 800 x
    // 600 at density 2 and scale 0.5 gives 480000. Without a preview the level is just held within
    // 0 to 3.
    target.level = app.preview
                       ? app.preview->adaptiveResolution(level, s * s * viewWidth * viewHeight * density * density)
                       : std::clamp(level, 0, 3);
    const double scale = resolutionScale(target.level);
    // Render pixels per view unit: the resolution scale times the display's density.
    double r = scale * density;
    core::Vec2 p = pan;
    std::int32_t extra = 0;
    // Once a composition pixel covers more than one device pixel, rendering at device density adds
    // no composition pixels, so r falls to scale / zoom. At zoom 4 and scale 1, r is 0.25 and a
    // view 800 wide needs 200 pixels plus the extra one. The small margin keeps rounding noise at
    // exactly 1:1 out of this branch.
    if (app.compPixels && !spaceView() && zoom > 0 && density * zoom > 1.000000001) {
        r = scale / zoom;
        // Snaps the pan to whole render pixels so the composition's pixels line up with the
        // render's: with r = 0.25, a pan of 10 is 2.5 pixels, rounded to 3, which makes it 12.
        p = {std::round(pan.x * r) / r, std::round(pan.y * r) / r};
        // One more column and row cover the right and bottom edges when the snapped pan moves the
        // picture left or up.
        extra = 1;
    }
    render::View& view = target.view;
    view.width = std::max(static_cast<std::int32_t>(std::ceil(viewWidth * r)) + extra, 1);
    view.height = std::max(static_cast<std::int32_t>(std::ceil(viewHeight * r)) + extra, 1);
    core::Vec2 shift = p;
    // The space view's origin is in composition units, so it is multiplied by the zoom before it
    // joins the pan.
    if (spaceView()) {
        const core::Vec2 origin = spaceOrigin();
        shift = {p.x + zoom * origin.x, p.y + zoom * origin.y};
    }
    view.transform = {r * zoom, 0, 0, r * zoom, r * shift.x, r * shift.y};
    view.resolution = scale;
    // With the transparency grid on, the background must stay out of the render or it would hide
    // the squares; the space view shows no grid.
    view.drawBackground = !app.transparencyGrid || spaceView();
    view.useProxies = app.useProxies;
    target.pan = p;
    target.scale = r;
    return target;
}
void ViewerPanel::noteFrame(const Picture& shown, bool requested, std::int64_t frame) {
    ++frameStats.passes;
    if (!shown) {
        ++frameStats.withoutPicture;
        return;
    }
    if (requested) ++frameStats.requestedShown;
    // Counts a frame once however often it is repainted, and reports it to the preview just once
    // during live playback.
    if (frame != frameStats.lastFrame) {
        ++frameStats.frameChanges;
        if (requested) ++frameStats.requestedFrameChanges;
        frameStats.lastFrame = frame;
        Preview* preview = app.preview.get();
        if (preview && app.playing && !preview->enabled) preview->noteLiveFrameShown(now());
    }
}

// Gives device pixels per picture pixel, which decides how drawPicture filters. At density 2 and
// zoom 1, a cached picture of scale 0.5 gives 4, and a live one rendered at zoom 1 with render
// scale 2 gives 1. A rotated or skewed canvas has no single axis scale, so the density stands in.
double ViewerPanel::pictureScale(const ui::Painter& painter, const Picture& shown) const {
    const ui::Painter::DeviceMatrix m = painter.deviceMatrix();
    const bool scalesOnly = m.yx == 0 && m.xy == 0;
    const double canvasScale = scalesOnly ? m.xx : pixelDensity();
    return canvasScale * (shown.live ? (zoom / shown.zoom0) / shown.renderScale0 : zoom / shown.cacheScale);
}

// Level 0 is the picture itself and level n has been halved n times. Levels are made on demand and
// kept until the picture changes; asking beyond the smallest returns the smallest. The reference
// holds until levels_ grows or is cleared.
const ui::Image& ViewerPanel::pictureLevel(int n) {
    if (n <= 0 || !picture.image) return picture.image;
    while (static_cast<int>(levels_.size()) < n) {
        const ui::Image& from = levels_.empty() ? picture.image : levels_.back();
        if (from.width() <= 1 && from.height() <= 1) break;
        // Rounds up so no side reaches zero: 5 x 3 becomes 3 x 2, then 2 x 1, then 1 x 1.
        const int w = std::max(1, (from.width() + 1) / 2), h = std::max(1, (from.height() + 1) / 2);
        ui::Canvas half(w, h);
        ui::Painter(half).image(from, {0, 0, float(w), float(h)}, ui::Sampling::Smooth);
        const std::uint8_t* rows = half.pixels();
        levels_.push_back(ui::Image::fromPixels({rows, half.rowBytes() * std::size_t(h)}, w, h, half.rowBytes()));
    }
    if (levels_.empty()) return picture.image;
    return levels_[std::size_t(std::min<int>(n, static_cast<int>(levels_.size()))) - 1];
}

// Expects shown to be the panel's current picture, because the halved levels come from
// picture.image; paint() assigns it beforehand.
void ViewerPanel::drawPicture(ui::Painter& painter, const Picture& shown) {
    const ui::Painter::DeviceMatrix m = painter.deviceMatrix();
    const bool scalesOnly = m.yx == 0 && m.xy == 0;
    const double s = pictureScale(painter, shown);
    // At one picture pixel per device pixel the image is copied without filtering, which keeps it
    // sharp. This needs an unrotated canvas with equal scales on both axes.
    if (std::fabs(s - 1) < 1e-4 && scalesOnly && std::fabs(m.xx - m.yy) < 1e-4) {
        painter.imageAtDevicePixels(shown.image, {shown.placement.left, shown.placement.top});
    } else if (s > 1.0001) {
        // Without the magnifier, enlarged pixels as hard squares.
        if (!drawMagnified(painter, shown, s)) painter.image(shown.image, shown.placement, ui::Sampling::Nearest);
    } else if (!shown.live) {
        // Reduced from the halved level at or just above the shown size,
        // filtered linearly from there.
        const int level = s > 0 ? static_cast<int>(std::floor(std::log2(1 / s))) : 0;
        painter.image(pictureLevel(level), shown.placement, ui::Sampling::Linear);
    } else {
        // Live pictures are replaced too often to be worth halving, so they are filtered directly:
        // linear at level 0, nearest at the coarser ones.
        painter.image(shown.image, shown.placement, shown.level == 0 ? ui::Sampling::Linear : ui::Sampling::Nearest);
    }
}

// False means nothing was drawn and the caller must fall back to plain squares. True also covers a
// picture wholly outside the clip, where there is nothing to draw.
bool ViewerPanel::drawMagnified(ui::Painter& painter, const Picture& shown, double magnify) {
    gpu::Context* context = app.gpu;
    const ui::Painter::DeviceMatrix m = painter.deviceMatrix();
    if (!context || m.yx != 0 || m.xy != 0 || !(m.xx > 0) || !(m.yy > 0)) return false;
    if (magnifierContext_ != context) {
        // Made on the first enlarged draw and kept; a device without the
        // kernel is not asked again.
        magnifier_ = Magnifier::create(*context);
        magnifierContext_ = context;
    }
    if (!magnifier_ || !shown.image) return false;
    const ui::Rect& at = shown.placement;
    const ui::Rect visible = intersection(at, painter.clipBounds());
    if (visible.isEmpty() || !(at.width() > 0) || !(at.height() > 0)) return true;
    MagnifierTarget target;
    target.left = m.x0 + m.xx * at.left;
    target.top = m.y0 + m.yy * at.top;
    // Device pixels per picture pixel, taken per axis from the placement, while magnify carries
    // the single scale that drawPicture decided by.
    target.scaleX = m.xx * at.width() / shown.image.width();
    target.scaleY = m.yy * at.height() / shown.image.height();
    target.magnify = magnify;
    // The visible part is widened to whole device pixels: from 10.4 to 20.2 it starts at 10 and is
    // 11 wide. Limiting the target to it keeps the result near the view's size at deep zooms.
    target.x = static_cast<int>(std::floor(m.x0 + m.xx * visible.left));
    target.y = static_cast<int>(std::floor(m.y0 + m.yy * visible.top));
    target.width = static_cast<int>(std::ceil(m.x0 + m.xx * visible.right)) - target.x;
    target.height = static_cast<int>(std::ceil(m.y0 + m.yy * visible.bottom)) - target.y;
    const ui::Image filled = magnifier_->draw(shown.image, target);
    if (!filled) return false;
    // The whole device corner is turned back into canvas units, so the result lands on exactly the
    // pixels it was computed for.
    painter.imageAtDevicePixels(
        filled, {static_cast<float>((target.x - m.x0) / m.xx), static_cast<float>((target.y - m.y0) / m.yy)});
    return true;
}

// Keeps the grid and picture as one ready image, so repaints that change just what lies above them
// need a single copy. False means the canvas does not suit it and nothing was drawn; paint() then
// draws the parts directly.
bool ViewerPanel::drawKeptPicture(ui::Painter& painter, std::uint32_t background) {
    const ui::Painter::DeviceMatrix m = painter.deviceMatrix();
    if (m.yx != 0 || m.xy != 0 || !(m.xx > 0) || !(m.yy > 0)) return false;
    const auto deviceX = [&](double x) { return m.x0 + m.xx * x; };
    const auto deviceY = [&](double y) { return m.y0 + m.yy * y; };
    const auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-4; };
    // On whole device pixels the view's edges cover no pixel in part, so the
    // copy, clipped to the view once, needs no second clip when it is drawn.
    if (!whole(deviceX(viewRect.left)) || !whole(deviceX(viewRect.right)) || !whole(deviceY(viewRect.top)) ||
        !whole(deviceY(viewRect.bottom))) {
        return false;
    }
    const core::CompData* comp = app.project.comp(app.activeComp);
    const bool grid = app.transparencyGrid && comp;
    // The copy needs to span just the picture and, with the grid on, the composition's area, cut
    // to the view; the rest is plain background.
    ui::Rect cover = picture.placement;
    if (grid) {
        const ui::Rect area =
            ui::Rect::fromXYWH(viewRect.left + pan.x, viewRect.top + pan.y, zoom * comp->width, zoom * comp->height);
        cover = {std::min(cover.left, area.left), std::min(cover.top, area.top), std::max(cover.right, area.right),
                 std::max(cover.bottom, area.bottom)};
    }
    cover = intersection(cover, viewRect);
    if (cover.isEmpty()) {
        kept_ = {};
        keptKey_ = {};
        painter.fillRect(viewRect, background);
        return true;  // neither shows in the view
    }
    // Rounded outward to whole device pixels, so partly covered edge pixels are inside the copy.
    const int x0 = static_cast<int>(std::floor(deviceX(cover.left))),
              y0 = static_cast<int>(std::floor(deviceY(cover.top)));
    const int x1 = static_cast<int>(std::ceil(deviceX(cover.right))),
              y1 = static_cast<int>(std::ceil(deviceY(cover.bottom)));
    const ui::Rect& at = picture.placement;
    // Holds what the copied drawing depends on: picture, placement, view, canvas matrix, zoom and
    // pan, composition size, grid and device. Anything new that influences paintGrid or
    // drawPicture must be added here, or an outdated copy would stay on screen.
    const KeptKey key{
        pictureGeneration_,
        picture.image.surface(),
        {at.left, at.top, at.right, at.bottom, viewRect.left, viewRect.top, viewRect.right, viewRect.bottom},
        {m.xx, m.yy, m.x0, m.y0},
        {zoom, pan.x, pan.y, picture.cacheScale, picture.zoom0, picture.renderScale0, comp ? double(comp->width) : 0,
         comp ? double(comp->height) : 0},
        picture.level,
        picture.live,
        grid,
        app.gpu};
    if (!kept_ || !(key == keptKey_)) {
        // The same drawing as on the canvas, into a copy whose origin is the
        // device pixel (x0, y0).
        ui::Canvas copy(std::max(1, x1 - x0), std::max(1, y1 - y0));
        {
            // The inner block ends this painter before the copy's pixels are read below.
            ui::Painter into(copy);
            // Scaling is applied to points before this shift. With the canvas origin at 100 and x0
            // at 130 the shift is -30, so device pixel 130 becomes column 0 of the copy.
            into.translate(static_cast<float>(m.x0 - x0), static_cast<float>(m.y0 - y0));
            into.scale(static_cast<float>(m.xx), static_cast<float>(m.yy));
            into.clipRect(viewRect);
            if (grid) paintGrid(into);
            drawPicture(into, picture);
        }
        const std::uint8_t* rows = copy.pixels();
        // Opaque throughout, or inside the one-pixel rim a picture's or the
        // grid's edge off whole pixels leaves partly covered.
        const auto opaque = [&](int inset) {
            for (int y = inset; y < copy.height() - inset; ++y) {
                const std::uint8_t* row = rows + copy.rowBytes() * std::size_t(y);
                for (int x = inset; x < copy.width() - inset; ++x) {
                    if (row[x * 4 + 3] != 0xff) return false;  // premultiplied 0xAARRGGBB: alpha is the top byte
                }
            }
            return true;
        };
        // The inset is 0 when each pixel is opaque, 1 when just the outer rim is not, and -1 when
        // transparency lies further in and needs the background beneath it.
        keptInset_ = opaque(1) ? (opaque(0) ? 0 : 1) : -1;
        kept_ = ui::Image::fromPixels({rows, copy.rowBytes() * std::size_t(copy.height())}, copy.width(), copy.height(),
                                      copy.rowBytes());
        keptKey_ = key;
        keptAt_ = {x0, y0};
    }
    // The background only where the copy's opaque part leaves the view
    // showing: under an opaque pixel it would not show.
    const auto userX = [&](int x) { return static_cast<float>((x - m.x0) / m.xx); };
    const auto userY = [&](int y) { return static_cast<float>((y - m.y0) / m.yy); };
    // With transparency inside the copy the background has to lie under all of it, so the whole
    // view is filled.
    if (keptInset_ < 0) {
        painter.fillRect(viewRect, background);
    } else {
        const int i = keptInset_;
        // The opaque part without its rim, in canvas units. The four bands around it also run
        // under the rim, so its half-covered pixels blend with the background. If the opaque part
        // fills the view, the bands are empty and nothing is filled.
        const ui::Rect solid{userX(keptAt_[0] + i), userY(keptAt_[1] + i), userX(keptAt_[0] + kept_.width() - i),
                             userY(keptAt_[1] + kept_.height() - i)};
        const ui::Rect& v = viewRect;
        for (const ui::Rect& band :
             {ui::Rect{v.left, v.top, v.right, solid.top}, ui::Rect{v.left, solid.bottom, v.right, v.bottom},
              ui::Rect{v.left, solid.top, solid.left, solid.bottom},
              ui::Rect{solid.right, solid.top, v.right, solid.bottom}}) {
            if (band.width() > 0 && band.height() > 0) painter.fillRect(band, background);
        }
    }
    painter.imageAtDevicePixels(kept_, {userX(keptAt_[0]), userY(keptAt_[1])});
    return true;
}

void ViewerPanel::paintGrid(ui::Painter& painter) {
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (!comp) return;
    const ui::Rect area =
        ui::Rect::fromXYWH(viewRect.left + pan.x, viewRect.top + pan.y, zoom * comp->width, zoom * comp->height);
    const ui::Rect visible = intersection(area, viewRect);
    if (visible.isEmpty()) return;
    painter.fillRect(visible, kGridLight);
    // The squares start at the composition's corner; the board starts at the
    // last corner of a light square before the visible part, so a deep zoom
    // paints no more than it shows.
    const float pair = 2 * kGridCell;
    // Steps by light and dark pairs so the colours keep their phase: 100 units into the area,
    // floor(100 / 32) * 32 starts the board at 96. Starting at the visible edge would make the
    // squares slide with the pan.
    const float dx = std::floor((visible.left - area.left) / pair) * pair;
    const float dy = std::floor((visible.top - area.top) / pair) * pair;
    painter.save();
    // The board may begin left of or above the visible part, so it is clipped to it; save and
    // restore keep that clip from what is drawn next.
    painter.clipRect(visible);
    painter.checkerboard({area.left + dx, area.top + dy, visible.right, visible.bottom}, kGridCell, kGridLight,
                         kGridDark);
    painter.restore();
}

void ViewerPanel::paintGuides(ui::Painter& painter) {
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (!guides() || spaceView() || !comp) return;
    const double x0 = viewRect.left + pan.x, y0 = viewRect.top + pan.y;
    const double w = zoom * comp->width, h = zoom * comp->height;
    // Puts a line on the middle of a unit, so a stroke one wide fills one row instead of half of
    // two: 100.7 becomes 100.5.
    const auto at = [](double v) { return static_cast<float>(std::floor(v) + 0.5); };
    const float left = at(x0), right = at(x0 + w), top = at(y0), bottom = at(y0 + h);
    for (const double f : {1.0 / 3, 2.0 / 3}) {
        guideLine(painter, {at(x0 + w * f), top}, {at(x0 + w * f), bottom}, 0x80ffffff, true);
        guideLine(painter, {left, at(y0 + h * f)}, {right, at(y0 + h * f)}, 0x80ffffff, true);
    }
    // Two frames leave margins of 5 and 10 percent on each side, the outer solid and the inner
    // dashed. A composition 1000 wide has the outer one from 50 to 950.
    guideRect(painter, {at(x0 + 0.05 * w), at(y0 + 0.05 * h)}, {at(x0 + 0.95 * w), at(y0 + 0.95 * h)}, 0xa0ffffff,
              false);
    guideRect(painter, {at(x0 + 0.1 * w), at(y0 + 0.1 * h)}, {at(x0 + 0.9 * w), at(y0 + 0.9 * h)}, 0xa0ffffff, true);
    const ui::Color accent = ui::theme::colors().accent;
    // Replaces the accent's alpha with a fixed one, so the cross lets some of the picture through
    // whatever the theme.
    const ui::Color cross = (accent & 0x00ffffffu) | 0xd0000000u;
    const ui::Point centre{at(x0 + w / 2), at(y0 + h / 2)};
    guideLine(painter, {centre.x, top}, {centre.x, bottom}, cross, false);
    guideLine(painter, {left, centre.y}, {right, centre.y}, cross, false);
    painter.strokeCircle(centre, 6, accent, 1);
}

// Uses the scene handed in rather than evaluating one, so in the space view the outlines follow
// the camera the picture was rendered with.
void ViewerPanel::paintLayerOutlines(ui::Painter& painter, const core::SceneFrame& scene) {
    const core::Affine2 toView = sceneToView();
    // Maps the layer's box through its own matrix first and then to the view. The corners run
    // around the box, so neighbours in the array share an edge.
    const auto corners = [&](const core::SceneLayer& layer) {
        const double x = layer.origin.x, y = layer.origin.y, w = layer.size.x, h = layer.size.y;
        const std::array<core::Vec2, 4> local{core::Vec2{x, y}, core::Vec2{x + w, y}, core::Vec2{x + w, y + h},
                                              core::Vec2{x, y + h}};
        std::array<ui::Point, 4> out{};
        for (std::size_t i = 0; i < 4; ++i) out[i] = toPoint(toView.map(layer.matrix.map(local[i])));
        return out;
    };
    // Null layers get an outline when selected. The focused one is skipped here because it gets
    // the accent box below.
    for (const core::SceneLayer& layer : scene.layers) {
        if (layer.kind != core::SceneKind::null || layer.id == app.focusedLayer) continue;
        if (std::find(app.selectedLayers.begin(), app.selectedLayers.end(), layer.id) == app.selectedLayers.end()) {
            continue;
        }
        const std::array<ui::Point, 4> c = corners(layer);
        for (std::size_t i = 0; i < 4; ++i) painter.line(c[i], c[(i + 1) % 4], kNullOutline, 1);
    }

    if (app.focusedLayer.value == 0) return;
    // The focused layer can be absent from the evaluated scene, in which case no box is drawn.
    const auto focused = std::find_if(scene.layers.begin(), scene.layers.end(),
                                      [&](const core::SceneLayer& l) { return l.id == app.focusedLayer; });
    if (focused == scene.layers.end()) return;
    const core::Layer* model = app.project.layer(app.activeComp, app.focusedLayer);
    // While a shape's path is being edited, the box and its handles would be in the way of the
    // path's own points.
    if (model && model->kind == core::LayerKind::Shape && app.pathEditing() && app.pathEditLayer == app.focusedLayer &&
        app.pathFocus(app.focusedLayer).first) {
        return;
    }
    const ui::Color accent = ui::theme::colors().accent;
    const std::array<ui::Point, 4> c = corners(*focused);
    const ui::Stroke box{.width = 1.5f};
    painter.polyline(c, accent, box, true);
    for (const ui::Point& corner : c) {
        // The handle is sized in view units after mapping, so it stays 8 x 8 at each zoom.
        const ui::Rect square{corner.x - 4, corner.y - 4, corner.x + 4, corner.y + 4};
        painter.fillRect(square, 0xffffffff);
        const std::array<ui::Point, 4> edge{ui::Point{square.left, square.top}, ui::Point{square.right, square.top},
                                            ui::Point{square.right, square.bottom},
                                            ui::Point{square.left, square.bottom}};
        painter.polyline(edge, accent, box, true);
    }
    const core::Value anchor =
        core::propertyValue(app.project, {app.activeComp, app.focusedLayer, {}, "transform.anchorPoint"}, app.time());
    // The circle is drawn just when the anchor evaluates to a two-dimensional point; another value
    // type is passed over.
    if (const core::Vec2* a = std::get_if<core::Vec2>(&anchor)) {
        painter.strokeCircle(toPoint(toView.map(focused->matrix.map(*a))), 6, accent, 1.5f);
    }
}

// One pass in fixed order: fit and stale states, scene, picture, what lies over it, then the
// controls. Later drawing covers earlier, so moving a call changes what is on top.
void ViewerPanel::paint(ui::Painter& painter) {
    // The scene this paint evaluates serves it alone.
    struct SceneOfThisPaint {
        // A reference to the member, so the destructor clears paintScene_ however this function is
        // left.
        std::shared_ptr<const core::SceneFrame>& scene;
        ~SceneOfThisPaint() { scene.reset(); }
    } const sceneOfThisPaint{paintScene_};
    const ui::theme::Colors& c = ui::theme::colors();
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (comp) {
        if (const core::Item* item = app.project.item(app.activeComp)) title = "Composition \xC2\xB7 " + item->name;
    }
    // Waits for both a composition and a laid-out view, and comes before zoom and pan are used
    // below.
    if (fitPending && comp && !viewRect.isEmpty()) fit();
    endStaleToolStates();
    playButton->icon = app.playing ? ui::Icon::Pause : ui::Icon::Play;
    focusRect = drawTabRect = editTabRect = pickTabRect = styleTabRect = setupTabRect = bonesTabRect =
        animateTabRect = {};
    // Clears just the placement; the image stays because framePicture compares against it to avoid
    // another read-back.
    picture.placement = {};
    bool shown = false;

    if (!comp) {
        painter.fillRect(viewRect, c.viewerBackground);
        painter.text("No composition", viewRect, ui::Font::Body, c.text3, ui::Align::Center);
    } else {
        std::int32_t level = app.resolutionLevel;
        if (app.autoResolution) {
            level = autoResolutionNow(double(pixelDensity()) * zoom);
            // The automatic level is written back, so code that reads app.resolutionLevel sees the
            // one this paint asked for.
            app.resolutionLevel = level;
        }
        // Time, composition, revision and space view are noted beside the scene to record what it
        // was evaluated for.
        paintTime_ = app.time();
        paintComp_ = app.activeComp;
        paintRevision_ = app.changeSerial();
        paintSpaceView_ = spaceView();
        paintScene_ = std::make_shared<const core::SceneFrame>(sceneAt(paintTime_));
        const core::SceneFrame* scene = paintScene_.get();
        // Declared out here because scene may be pointed at it below and is used until the
        // overlays are done.
        core::SceneFrame seenLive;
        const Picture source = framePicture(*scene, level);
        noteFrame(source, source.frame == app.currentFrame, source.frame);
        if (!source) painter.fillRect(viewRect, c.viewerBackground);
        if (source) {
            // Must precede the drawing: the halved levels and the kept copy read this member, not
            // the local source.
            picture = source;
            shown = true;
            painter.save();
            painter.clipRect(viewRect);
            if (spaceView()) {
                painter.fillRect(viewRect, c.viewerBackground);
                // What is drawn over the picture follows the camera it was rendered with.
                const Preview* preview = app.preview.get();
                if (picture.live && preview && !(preview->liveInfo.camera.world == scene->camera.world)) {
                    seenLive = sceneAt(app.time(), &preview->liveInfo.camera);
                    scene = &seenLive;
                }
                // Called twice around the picture: this pass with true goes beneath it, the later
                // one with false above it.
                paintSpace(painter, *scene, true);
                drawPicture(painter, picture);
            } else if (!keepPictureCopy || !drawKeptPicture(painter, c.viewerBackground)) {
                painter.fillRect(viewRect, c.viewerBackground);
                if (app.transparencyGrid) paintGrid(painter);
                drawPicture(painter, picture);
            }
            paintGuides(painter);
            paintLayerOutlines(painter, *scene);
            paintMasks(painter);
            paintRig(painter);
            paintJoints(painter);
            paintPointHandles(painter);
            paintPathHandles(painter);
            paintPen(painter);
            paintCharSelection(painter);
            if (spaceView()) paintSpace(painter, *scene, false);
            paintLights(painter, *scene);
            paintTrackBox(painter);
            paintMaskPick(painter);
            // Comes last inside the clip, so plug-in overlays lie above the panel's own handles
            // and cannot draw outside the view.
            paintOverlays(painter);
            painter.restore();
        }
    }
    // The copy is released as soon as it is not in use, so it neither holds memory nor returns
    // outdated.
    if (!shown || spaceView() || !keepPictureCopy) {
        kept_ = {};
        keptKey_ = {};
    }
    // Dropping the picture also empties its image, which makes the next framePicture read the
    // device image again.
    if (!shown) picture = {};
    // Drawn outside the view's clip and on each path, so the controls remain without a composition
    // or picture.
    paintControls(painter);
    paintChildren(painter);
}

}  // namespace oxle::app
