// The colour warper of the colour corrector: a polar mesh of points over a
// hue and saturation disc, each point moving the hues and saturations near
// it; its disc picture, painting, presses and point drags, the mesh
// resampling and the picker that finds a viewer colour's point.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/panels/color_grade_panel.h"
#include "app/state/app_state.h"
#include "base/parallel.h"
#include "color/aces2.h"
#include "color/color.h"
#include "color/grade.h"
#include "ui/canvas.h"
#include "ui/painter.h"
#include "ui/theme.h"

namespace oxle::app {

namespace {

// Degrees in one radian: angles from atan2 are multiplied by it, and angles bound for cos or sin
// are divided by it.
constexpr double kDegrees = 180 / std::numbers::pi;
// These constants are 0xAARRGGBB, so the mesh lines (0xB0) and the halo (0xC0) let the disc show
// through while the points are opaque.
constexpr ui::theme::Color kMeshColor = 0xB0E6E6E6;
constexpr ui::theme::Color kHaloColor = 0xC0000000;
constexpr ui::theme::Color kSelectedColor = 0xFFF04A3E;
constexpr ui::theme::Color kPointColor = 0xFFFFFFFF;
constexpr ui::theme::Color kCentreColor = 0xFF202020;
// The 8 px reach squared, so that warpHit can compare squared distances without a root.
constexpr float kHitRadiusSquared = 64;

ui::Point centreOf(const ui::Rect& r) { return {r.centerX(), r.centerY()}; }

// A stored point: the hue offset in tenths of a degree, the scale in
// thousandths, halves away from zero.
core::grade::WarpPoint rounded(double offset, double scale) {
    // For example, an offset of 12.34 is stored as 12.3 and a scale of 0.98765 as 0.988.
    return {std::round(offset * 10) / 10, std::round(scale * 1000) / 1000};
}

// Exact comparison works because rounded() turns a nearly unmoved point into exactly 0 and 1: an
// offset of 0.04 becomes 0, a scale of 1.0004 becomes 1.
bool neutral(const core::grade::WarpPoint& w) { return w.h == 0 && w.s == 1; }

std::uint8_t byteOf(double v) { return static_cast<std::uint8_t>(std::lround(v)); }

}  // namespace

// ---- Geometry ----

ui::Point ColorGradePanel::warpPointAt(int index, const core::grade::Grade& g) const {
    // Points are stored ring by ring from the innermost, so index = ring * hues + column. With 6
    // hues, 4 rings and d = 100, index 8 is ring 1, column 2: its home is 120 degrees at radius
    // 50, and a stored offset of 10 and scale of 1.2 show it at 130 degrees and radius 60. Screen
    // y grows downwards, hence the minus before the sine.
    const ui::Point w = centreOf(warperRect);
    const double d = warperRect.width() / 2 - 12;
    const int m = g.warpMesh.hues, n = g.warpMesh.rings;
    // An empty mesh or an index without a stored point gives the disc's centre, which also avoids
    // a division by zero below.
    if (m <= 0 || n <= 0 || index < 0 || static_cast<std::size_t>(index) >= g.warp.size()) return w;
    const int k = index / m, j = index % m;
    const core::grade::WarpPoint& point = g.warp[static_cast<std::size_t>(index)];
    const double angle = (point.h + 360.0 * j / m) / kDegrees;
    const double radius = d * (k + 1) / n * point.s;
    return {static_cast<float>(w.x + radius * std::cos(angle)), static_cast<float>(w.y - radius * std::sin(angle))};
}

int ColorGradePanel::warpHit(ui::Point p, const core::grade::Grade& g) const {
    // Takes the smaller of the stored points and the mesh size, with negative sizes as zero,
    // because warpPointAt would put an index without a point at the centre, where it could be hit.
    const std::size_t count =
        std::min(g.warp.size(), static_cast<std::size_t>(std::max(g.warpMesh.hues, 0) * std::max(g.warpMesh.rings, 0)));
    int best = -1;
    float bestDistance = kHitRadiusSquared;
    for (std::size_t i = 0; i < count; ++i) {
        const ui::Point at = warpPointAt(static_cast<int>(i), g);
        const float dx = at.x - p.x, dy = at.y - p.y;
        const float distance = dx * dx + dy * dy;
        // The strict comparison keeps the lower index on a tie, and a point exactly 8 px away is
        // not hit.
        if (distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

ui::Point ColorGradePanel::warpPlace(double hue, double saturation, int rows) const {
    // Inverts the rings' saturation scale: finds the two rings whose warpScale values enclose the
    // saturation and interpolates linearly between them. With 4 rows, a saturation halfway between
    // warpScale(0.25) and warpScale(0.5) gives u = 1.5, a radius of 0.375 d. This is the unwarped
    // place; stored offsets and scales play no part.
    const ui::Point w = centreOf(warperRect);
    const double d = warperRect.width() / 2 - 12;
    const int n = std::max(rows, 1);
    // Starting at the last ring puts a saturation beyond all of the rings on the disc's edge.
    double u = n;
    for (int k = 0; k < n; ++k) {
        const double hi = color::warpScale(static_cast<double>(k + 1) / n);
        if (saturation <= hi) {
            const double lo = k == 0 ? 0.0 : color::warpScale(static_cast<double>(k) / n);
            u = k + (saturation - lo) / (hi - lo);
            break;
        }
    }
    const double radius = std::min(u / n, 1.08) * d;
    const double angle = hue / kDegrees;
    return {static_cast<float>(w.x + radius * std::cos(angle)), static_cast<float>(w.y - radius * std::sin(angle))};
}

// ---- The disc picture ----

void ColorGradePanel::rebuildDisc(std::int32_t tone, float radius) {
    // The cache fields stay as they were, so a later paint tries again.
    if (!app.gpu) return;
    const int side = std::max(static_cast<int>(2 * radius), 32);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4, 0);
    // Each row writes only its own slice of the buffer, so the rows can be filled in parallel
    // without a lock.
    base::parallelFor({0, side}, 8, [&](base::IndexRange rows) {
        for (std::int64_t i = rows.begin; i < rows.end; ++i) {
            std::uint8_t* out = bgra.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(side) * 4;
            for (int j = 0; j < side; ++j, out += 4) {
                // Samples at pixel centres and maps the square to -1..1 with y upwards; at side
                // 200 the first column is x = -0.995 and the last 0.995.
                const double x = (j + 0.5) / side * 2 - 1;
                const double y = 1 - (static_cast<double>(i) + 0.5) / side * 2;
                const double q = std::hypot(x, y);
                // Pixels left out here keep the buffer's zeros, which are fully transparent.
                if (q > 1.04) continue;
                double hue = std::atan2(y, x) * kDegrees;
                if (hue < 0) hue += 360;
                // Needed after the addition above: a tiny negative angle plus 360 can round to
                // exactly 360.
                if (hue >= 360) hue -= 360;
                // The colourfulness follows the same warpScale as warpPlace and probeWarper, so
                // the colour under a ring has that ring's saturation. The cap at 1 gives the soft
                // rim the edge's colour.
                const color::aces2::Float3 scene = color::aces2::fromJMh(
                    {45.0f, static_cast<float>(45 * color::warpScale(std::min(q, 1.0))), static_cast<float>(hue)});
                color::Rgb display{};
                // Uses the tone mapping chosen in the grade, which is why the picture has to be
                // rebuilt when that choice changes. probeWarper branches on the same value with
                // the inverse transforms.
                if (tone == 1) {
                    display = color::classicForward({scene[0], scene[1], scene[2]});
                } else {
                    const color::aces2::Float3 shown = color::aces2::forward(scene);
                    display = {shown[0], shown[1], shown[2]};
                }
                // Coverage of the soft rim: 1 up to q = 1, 0.5 at 1.02 and 0 at 1.04.
                const double e = std::clamp((1.04 - q) / 0.04, 0.0, 1.0);
                double level[3];
                for (int c = 0; c < 3; ++c) {
                    // The clamp comes before the power because a negative base with a fractional
                    // exponent is NaN. The factor 0.55 holds the brightest channel at about 140 of
                    // 255, darker than the white points drawn on top.
                    level[c] =
                        std::pow(std::clamp(display[static_cast<std::size_t>(c)], 0.0, 1.0), 1 / 2.4) * 255 * 0.55;
                }
                // Premultiplied RGBA, laid out as Cairo's BGRA.
                out[0] = byteOf(level[2] * e);
                out[1] = byteOf(level[1] * e);
                out[2] = byteOf(level[0] * e);
                out[3] = byteOf(255 * e);
            }
        }
    });
    discImage =
        std::make_shared<const ui::Image>(ui::Image::fromPixels(bgra, side, side, static_cast<std::size_t>(side) * 4));
    // The tone and radius the picture was made for; paintWarper compares them to decide on a
    // rebuild.
    discTone = tone;
    discRadius = radius;
}

// ---- Painting ----

void ColorGradePanel::paintWarper(ui::Painter& p) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const bool any = !targets().empty();
    const core::grade::Grade g = current();

    p.text("Reset", warperResetRect, ui::Font::Small,
           !any                                         ? colors.textDisabled
           : ui::rectContains(warperResetRect, pointer) ? colors.text
                                                        : colors.text3,
           ui::Align::Right);
    // Both flags are needed: an eyedropper running without the before-grade flag leaves the brush
    // unlit.
    const bool picking = app.eyedropperPick && app.eyedropperBeforeGrade;
    p.icon(ui::Icon::Brush, pickerRect,
           !any                                    ? colors.textDisabled
           : picking                               ? colors.accent
           : ui::rectContains(pickerRect, pointer) ? colors.text
                                                   : colors.text3,
           14);

    // Comes after the Reset text and the brush, which are painted even when the disc has no room.
    if (warperRect.isEmpty()) return;
    const ui::Point w = centreOf(warperRect);
    const float d = warperRect.width() / 2 - 12;
    // Computing the disc costs colour transforms per pixel, so it is redone only for a new tone
    // mapping or radius. The exact float comparison holds because the stored radius is this same
    // expression's earlier result.
    if (!discImage || discTone != g.toneMapping || discRadius != d) rebuildDisc(g.toneMapping, d);
    p.circle(w, d + 12, colors.raised);
    if (discImage && *discImage) {
        p.image(*discImage, {w.x - 1.04f * d, w.y - 1.04f * d, w.x + 1.04f * d, w.y + 1.04f * d}, ui::Sampling::Linear,
                any ? 1.0f : 0.35f);
    }

    const int m = g.warpMesh.hues, n = g.warpMesh.rings;
    // The loops below index the points directly, so a grade with fewer points than hues * rings
    // draws no mesh at all.
    const bool meshComplete = m > 0 && n > 0 && g.warp.size() >= static_cast<std::size_t>(m * n);
    if (meshComplete) {
        const ui::theme::Color lineColor = any ? kMeshColor : colors.textDisabled;
        for (int k = 0; k < n; ++k) {
            // Each point draws two lines: one to the next column of its ring and one inwards to
            // the same column of the ring before, or to the centre from ring 0. The modulo closes
            // the ring: with 6 hues, column 5 joins column 0.
            for (int j = 0; j < m; ++j) {
                const ui::Point a = warpPointAt(k * m + j, g);
                const ui::Point b = warpPointAt(k * m + (j + 1) % m, g);
                p.strokeLine(a, b, lineColor, {.width = k == n - 1 ? 1.4f : 1.0f});
                const ui::Point inner = k == 0 ? w : warpPointAt((k - 1) * m + j, g);
                p.strokeLine(inner, a, lineColor, {.width = 1});
            }
        }
        // No hover test during a drag, so points passed on the way do not light up.
        const int hover = dragKind == 0 ? warpHit(pointer, g) : -1;
        for (int i = 0; i < m * n; ++i) {
            const core::grade::WarpPoint& point = g.warp[static_cast<std::size_t>(i)];
            const ui::Point at = warpPointAt(i, g);
            // Points that have been moved are drawn larger than neutral ones.
            float radius = neutral(point) ? 2.5f : 3.5f;
            const bool selected = i == selectedPoint;
            const bool active = (dragKind == 4 && dragPoint == i) || (dragKind == 0 && hover == i);
            bool halo = false;
            if (active) {
                radius = selected ? 5.0f : 4.5f;
                halo = true;
            }
            // Comes after the hover case so that the selected point has the same size whether or
            // not the pointer is on it.
            if (selected) {
                radius = 5;
                halo = true;
            }
            // Drawn before the point, which then covers all but a 1.5 px rim of it.
            if (halo) p.circle(at, radius + 1.5f, kHaloColor);
            p.circle(at, radius, !any ? colors.textDisabled : selected ? kSelectedColor : kPointColor);
        }
    }
    p.circle(w, 3, any ? kCentreColor : colors.textDisabled);

    // The arms run from 4 to 11 px and cross the 7 px circle, leaving the middle open so the
    // colour below stays visible.
    if (probeShown && any) {
        const ui::Point c = warpPlace(probeHue, probeSaturation, n);
        p.strokeCircle(c, 7, kPointColor, 1.5f);
        const ui::Stroke segment{.width = 1.2f};
        p.strokeLine({c.x - 11, c.y}, {c.x - 4, c.y}, kPointColor, segment);
        p.strokeLine({c.x + 4, c.y}, {c.x + 11, c.y}, kPointColor, segment);
        p.strokeLine({c.x, c.y - 11}, {c.x, c.y - 4}, kPointColor, segment);
        p.strokeLine({c.x, c.y + 4}, {c.x, c.y + 11}, kPointColor, segment);
    }
}

// ---- Presses and drags ----

bool ColorGradePanel::pressWarper(const ui::MouseEvent& event) {
    const ui::Point at{event.x, event.y};
    // The hit test uses the first target's mesh, the one that is painted.
    const int hit = warpHit(at, current());
    if (hit < 0) return false;
    if (event.clicks == 2) {
        change(
            [hit](core::grade::Grade& g) {
                // The edit runs on every target, and another layer may have a smaller mesh than
                // the one that was hit, so the index is checked in each grade.
                if (static_cast<std::size_t>(hit) < g.warp.size()) g.warp[static_cast<std::size_t>(hit)] = {};
            },
            "Color Warper");
    } else {
        // A single press only arms the drag and selects the point; the document is not edited
        // here. The selection is separate from dragPoint, so it can outlast the drag.
        dragKind = 4;
        dragPoint = selectedPoint = hit;
        pressPoint = at;
        dragMoved = false;
    }
    return true;
}

void ColorGradePanel::dragWarpPoint() {
    // Places the point at the pointer itself, not relative to the press, so `pointer` must be up
    // to date before the call.
    const core::grade::Grade g = current();
    const int m = g.warpMesh.hues, n = g.warpMesh.rings;
    const int i = dragPoint;
    // Checked again on every move because the grade is read afresh and its mesh may differ from
    // the one that was pressed.
    if (m <= 0 || n <= 0 || i < 0 || static_cast<std::size_t>(i) >= g.warp.size()) return;
    const int k = i / m, j = i % m;
    const ui::Point w = centreOf(warperRect);
    const double d = warperRect.width() / 2 - 12;
    const double angle = std::atan2(w.y - pointer.y, pointer.x - w.x) * kDegrees;
    // remainder() gives the shorter way round, from -180 to 180. With 6 hues, column 5 has its
    // home at 300 degrees; a pointer at -40 degrees gives -340, which becomes +20. The offset is
    // then held to 60 degrees either way.
    const double offset = std::clamp(std::remainder(angle - 360.0 * j / m, 360.0), -60.0, 60.0);
    const double ring = d * (k + 1) / n;
    // The scale is relative to the point's own ring: with d = 100 and 4 rings, ring 1 has radius
    // 50, so a pointer 60 px out gives 1.2. It stops at twice the ring's radius.
    const double scale = std::clamp(std::hypot(pointer.x - w.x, pointer.y - w.y) / ring, 0.0, 2.0);
    const core::grade::WarpPoint point = rounded(offset, scale);
    change(
        [i, point](core::grade::Grade& e) {
            // Every target with this index gets the same absolute offset and scale, whatever it
            // held before.
            if (static_cast<std::size_t>(i) < e.warp.size()) e.warp[static_cast<std::size_t>(i)] = point;
        },
        "Color Corrector");
}

void ColorGradePanel::resampleMesh(std::int32_t columns, std::int32_t rows) {
    change(
        [columns, rows](core::grade::Grade& g) {
            // Each target is resampled from its own mesh and points, so layers with different
            // warps keep their differences while all get the new size.
            color::WarpMesh mesh;
            mesh.cols = g.warpMesh.hues;
            mesh.rows = g.warpMesh.rings;
            // Makes sure that the mesh holds the grade's points and nothing it may have been
            // constructed with.
            mesh.points.clear();
            for (const core::grade::WarpPoint& w : g.warp) mesh.points.push_back({w.h, w.s});
            const color::WarpMesh out = color::resampleWarp(mesh, columns, rows);
            // Size and points are replaced within one edit, because index = ring * hues + column
            // is only right when they match.
            g.warpMesh = {out.cols, out.rows};
            g.warp.clear();
            for (const color::WarpPoint& w : out.points) g.warp.push_back(rounded(w.shift, w.factor));
        },
        "Color Warper Mesh");
}

// ---- The picker ----

void ColorGradePanel::startWarperPicker() {
    const std::vector<core::ObjectId> list = targets();
    if (list.empty()) return;
    // The callbacks hold a raw `this` and may run after the panel is gone. They must capture the
    // token weakly: a shared copy would keep it alive and the check could never fail.
    const std::weak_ptr<int> alive = alive_;
    // The first callback probes the colour and reports it, the second probes silently, and the
    // last takes the crosshair and the selection away.
    app.startEyedropper(
        [this, alive](core::Color c) {
            if (alive.expired()) return;
            probeWarper(c);
            app.say("Color Warper: point selected - drag it to move that colour");
        },
        "a colour for the Color Warper", list.front(), true,
        [this, alive](core::Color c) {
            if (!alive.expired()) probeWarper(c);
        },
        [this, alive] {
            if (alive.expired()) return;
            probeShown = false;
            selectedPoint = -1;
        });
}

void ColorGradePanel::probeWarper(const core::Color& colour) {
    const core::grade::Grade g = current();
    // Undoes the 1/2.4 display encoding. Negative channels are raised to 0 first, as their
    // fractional power would be NaN.
    const double linear[3] = {std::pow(std::max(colour.r, 0.0), 2.4), std::pow(std::max(colour.g, 0.0), 2.4),
                              std::pow(std::max(colour.b, 0.0), 2.4)};
    color::aces2::Float3 scene{};
    // Inverts the same tone mapping that rebuildDisc applies, so that the crosshair lands in the
    // disc's matching hue and saturation.
    if (g.toneMapping == 1) {
        const color::Rgb s = color::classicInverse({linear[0], linear[1], linear[2]});
        scene = {static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2])};
    } else {
        scene = color::aces2::inverse(
            {static_cast<float>(linear[0]), static_cast<float>(linear[1]), static_cast<float>(linear[2])});
    }
    const color::aces2::Float3 jmh = color::aces2::toJMh(scene);
    probeHue = jmh[2];
    probeSaturation = color::warpSaturation(jmh[0], jmh[1]);
    // Set before the mesh check: the crosshair needs only the hue and saturation, while selecting
    // a point needs a mesh.
    probeShown = true;

    const int m = g.warpMesh.hues, n = g.warpMesh.rings;
    if (m <= 0 || n <= 0) return;
    // Finds the ring nearest in saturation, not in pixels. The strict comparison keeps the inner
    // ring on a tie.
    int ring = 0;
    double nearest = std::fabs(color::warpScale(1.0 / n) - probeSaturation);
    for (int k = 1; k < n; ++k) {
        const double distance = std::fabs(color::warpScale(static_cast<double>(k + 1) / n) - probeSaturation);
        if (distance < nearest) {
            nearest = distance;
            ring = k;
        }
    }
    // Rounds to the nearest column's home hue, ignoring stored offsets. With 6 hues, 100 degrees
    // gives column 2, and 340 degrees gives 6, which wraps to column 0.
    const long column = std::lround(probeHue / (360.0 / m));
    // Adding m before the second modulo keeps the column non-negative even for a negative hue.
    selectedPoint = ring * m + static_cast<int>(((column % m) + m) % m);
}

}  // namespace oxle::app
