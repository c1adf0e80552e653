/*
 * Answers how large items and layers are, builds the outlines of path and star layers, and
 * completes footage layers that show an SVG still. layerSize branches on the layer kind; most
 * branches read the contents list through contentsAt, which yields nothing for a missing property,
 * and each helper then picks its own fallback for missing or mistyped values. Path kinds are
 * measured from the same layerPath that supplies their outline. ensureSvgGeometry is the one
 * function here that changes a layer, and it relies on the order of its steps.
 */
#include "core/eval/layer_size.h"

#include "base/ascii.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/materials.h"
#include "core/eval/option_tables.h"
#include "core/model/path_helpers.h"
#include "core/eval/property_eval.h"
#include "core/eval/text_hooks.h"
#include "core/eval/timer_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <variant>
#include <vector>

namespace oxle::core {

namespace {

constexpr double kPi = std::numbers::pi;

// The value of the contents property at t, or nothing when the layer lacks it.
std::optional<Value> contentsAt(const Layer& layer, std::string_view id, Time t) {
    const Property* p = layer.contentsProperty(id);
    if (!p) return std::nullopt;
    return scopedValue(*p, t);
}

Vec2 vecAt(const Layer& layer, std::string_view id, Time t) {
    const auto v = contentsAt(layer, id, t);
    if (!v) return {};
    const auto* vec = std::get_if<Vec2>(&*v);
    return vec ? *vec : Vec2{};
}

// A number of a size table: max(v, 0) of a stored double (NaN counts as 0),
// the default for a missing property or a value of another type.
double sizeNumber(const Layer& layer, std::string_view id, Time t, double fallback) {
    const auto v = contentsAt(layer, id, t);
    if (!v) return fallback;
    const auto* d = std::get_if<double>(&*v);
    if (!d) return fallback;
    return *d > 0 ? *d : 0;
}

// The style is completed with the text shown at t before it is measured. No composition is passed
// in, so the frame rate is a fixed 30, whatever the composition runs at. With an ascent of 40, a
// descent of 10 and a line height of 60, three lines are 40 + 10 + 2 * 60 = 170 high.
Vec2 textSize(const Layer& layer, Time t) {
    TextStyle style = textStyleAt(layer, t);
    constexpr double kMeasureFps = 30;
    displayedText(
        layer, t, kMeasureFps, [t](const Property& p) { return p.valueAt(t); }, style);
    const TextMetrics m = measureText(style);
    // A text that measures no line at all is one line high, never less.
    const double extraLines = m.lines > 1 ? static_cast<double>(m.lines - 1) : 0;
    return {m.width, m.ascent + m.descent + m.lineHeight * extraLines};
}

Vec2 primitiveSize(const Layer& layer, Time t) {
    std::int64_t shape = 0;
    if (const auto v = contentsAt(layer, "geometry.shape", t)) {
        // A damaged file may store another type; the layer then shows a cube.
        if (const auto* index = std::get_if<std::int64_t>(&*v)) shape = *index;
    }
    const double w = sizeNumber(layer, "geometry.width", t, 400);
    const double h = sizeNumber(layer, "geometry.height", t, 400);
    const double r = sizeNumber(layer, "geometry.radius", t, 200);
    // The index decides which settings count, so a stored setting that the shape does not use has
    // no effect on the size. With a radius of 200 and a tube radius of 70, index 4 measures 2 *
    // (200 + 70) = 540 on both sides.
    switch (shape) {
        case 0:
        case 6: return {w, h};
        case 1: return {2 * r, 2 * r};
        case 4: {
            const double tube = sizeNumber(layer, "geometry.tubeRadius", t, 70);
            return {2 * (r + tube), 2 * (r + tube)};
        }
        // The height never drops below the diameter: a radius of 200 with a height of 300 gives
        // 400 by 400.
        case 5: return {2 * r, std::max(h, 2 * r)};
        default: return {2 * r, h};
    }
}

// Zero, negative and NaN sizes take the default of 600 here, unlike sizeNumber, which turns them
// into 0.
Vec2 modelSize(const Layer& layer, Time t) {
    constexpr double kDefaultModelSize = 600;
    double s = kDefaultModelSize;
    if (const auto v = contentsAt(layer, "model.size", t)) {
        // A value of another type takes the default instead of failing.
        if (const auto* d = std::get_if<double>(&*v); d && *d > 0) s = *d;
    }
    return {s, s};
}

// A star setting: 0 when missing, the stored double, or the default for a
// value of another type.
double starSetting(const Layer& layer, std::string_view id, Time t, double fallback) {
    const auto v = contentsAt(layer, id, t);
    if (!v) return 0;
    const auto* d = std::get_if<double>(&*v);
    return d ? *d : fallback;
}

// NaN fails the first comparison and gives 0, which std::clamp would not do.
double clamp01(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
Vec2 operator-(Vec2 a) { return {-a.x, -a.y}; }
double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
double length(Vec2 a) { return std::hypot(a.x, a.y); }

// The in and out handles are offsets from the point, not positions of their own.
PathVertex vertex(Vec2 p, Vec2 in, Vec2 out) { return {p.x, p.y, in.x, in.y, out.x, out.y, 0}; }

bool near(const PathVertex& a, const PathVertex& b) {
    constexpr double kMerge = 1e-7;
    return std::abs(a.x - b.x) < kMerge && std::abs(a.y - b.y) < kMerge;
}

}  // namespace

Vec2 itemSize(const Item& item) {
    if (const auto* c = std::get_if<CompData>(&item.data))
        return {static_cast<double>(c->width), static_cast<double>(c->height)};
    if (const auto* f = std::get_if<FootageData>(&item.data))
        return {static_cast<double>(f->width), static_cast<double>(f->height)};
    if (const auto* s = std::get_if<SolidData>(&item.data))
        return {static_cast<double>(s->width), static_cast<double>(s->height)};
    return {};
}

// A layer whose source item is gone measures (0, 0). A star reports its stored size, not the
// extent of its outline: a sharp five-pointed star of 100 by 100 has its lowest corner at 50 *
// sin(54°) = 40.5 below the centre, so it is drawn about 90.5 high.
Vec2 layerSize(const Project& project, const Layer& layer, Time t) {
    switch (layer.kind) {
        case LayerKind::Footage:
        case LayerKind::Comp: {
            const Item* item = project.item(layer.source);
            return item ? itemSize(*item) : Vec2{};
        }
        case LayerKind::Solid: return vecAt(layer, "solid.size", t);
        case LayerKind::Null: return {100, 100};
        case LayerKind::Rectangle:
        case LayerKind::Ellipse:
        case LayerKind::Star: return vecAt(layer, "shape.size", t);
        case LayerKind::Text: return textSize(layer, t);
        case LayerKind::Shape:
        case LayerKind::Polyline3d: {
            const PathBounds b = pathBounds(layerPath(layer, t));
            if (b.empty) return {};
            return {b.max.x - b.min.x, b.max.y - b.min.y};
        }
        case LayerKind::Camera:
        case LayerKind::Light: return {};
        case LayerKind::Model: return modelSize(layer, t);
        case LayerKind::Primitive: return primitiveSize(layer, t);
        case LayerKind::Particles:
            return {sizeNumber(layer, "particles.space.width", t, 1920),
                    sizeNumber(layer, "particles.space.height", t, 1080)};
    }
    return {};
}

Path layerPath(const Layer& layer, Time t) {
    const auto v = contentsAt(layer, "shape.path", t);
    if (!v) return {};
    const auto* path = std::get_if<Path>(&*v);
    if (!path) return {};
    // Smoothing needs a stored true; a missing setting or one of another type leaves the path as
    // it is.
    if (const auto smooth = contentsAt(layer, "shape.smooth", t)) {
        if (const auto* on = std::get_if<bool>(&*smooth); on && *on) return smoothed(*path);
    }
    return *path;
}

// Places 2n corners on an ellipse that fits the size, replaces each rounded corner by one or two
// Bezier arcs, then merges vertices that fall together. Even corners are the points and odd ones
// the notches, and the roundness lambda depends on that parity.
Path starPath(const Layer& layer, Time t) {
    constexpr int kMaxPoints = 200;
    constexpr int kMinPoints = 3;
    const Vec2 size = vecAt(layer, "shape.size", t);
    const double halfW = size.x / 2;
    const double halfH = size.y / 2;

    // Rounded half away from zero and limited in double, so NaN and huge
    // values never reach an integer conversion.
    const double points = std::round(starSetting(layer, "shape.starPoints", t, 5));
    // NaN fails both comparisons and leaves 3. A missing setting arrives as 0 and also gives 3;
    // 6.5 rounds to 7 and 1000 is held at 200.
    int n = kMinPoints;
    if (points > kMaxPoints) n = kMaxPoints;
    else if (points > kMinPoints) n = static_cast<int>(points);

    const double innerRadius = starSetting(layer, "shape.starInnerRadius", t, 50);
    const double q = innerRadius > 0 ? std::min(innerRadius, 100.0) / 100 : 0;
    const double ro = clamp01(starSetting(layer, "shape.starOuterRound", t, 0) / 100);
    const double ri = clamp01(starSetting(layer, "shape.starInnerRound", t, 0) / 100);

    const int corners = 2 * n;
    std::vector<Vec2> p(static_cast<std::size_t>(corners));
    for (int i = 0; i < corners; ++i) {
        // Starts at the top, as y grows downwards, and steps by half a point: five points give
        // corners every 36 degrees.
        const double theta = -kPi / 2 + i * kPi / n;
        const double k = i % 2 == 0 ? 1 : q;
        p[static_cast<std::size_t>(i)] = {k * halfW * std::cos(theta), k * halfH * std::sin(theta)};
    }
    const auto roundness = [&](int j) { return j % 2 == 0 ? ro : ri; };

    std::vector<PathVertex> work;
    work.reserve(static_cast<std::size_t>(corners) * 3);
    for (int i = 0; i < corners; ++i) {
        const int prev = (i + corners - 1) % corners;
        const int next = (i + 1) % corners;
        const Vec2 pi = p[static_cast<std::size_t>(i)];
        const Vec2 pp = p[static_cast<std::size_t>(prev)];
        const Vec2 pn = p[static_cast<std::size_t>(next)];
        const double lin = length(pp - pi);
        const double lout = length(pn - pi);
        const double s = roundness(i);
        // The length taken off both edges at this corner. On an edge of length L whose ends have
        // roundness a and b, the two cuts add up to L * (a + b - a * b), which is at most L, so
        // neighbouring arcs never overlap. With both at 1, each takes half the edge and the arcs
        // meet in the middle.
        const double cut = std::min(lin * s * (1 - roundness(prev) / 2), lout * s * (1 - roundness(next) / 2));
        constexpr double kTiny = 1e-9;
        // Written as negated comparisons so that NaN also ends up as a sharp corner; it also keeps
        // the divisions by lin and lout below away from zero.
        if (!(cut >= kTiny) || !(lin >= kTiny) || !(lout >= kTiny)) {
            work.push_back(vertex(pi, {}, {}));
            continue;
        }
        const Vec2 uin = (pp - pi) * (1 / lin);
        const Vec2 uout = (pn - pi) * (1 / lout);
        const double d = std::clamp(dot(uin, uout), -1.0, 1.0);
        // The angle by which the outline turns here, which is also the sweep of the arc that
        // replaces the corner.
        const double phi = kPi - std::acos(d);
        if (phi <= kPi / 2) {
            // The handle length of a circular arc as a share of the cut. A right angle gives 4/3 *
            // tan(22.5°) / tan(45°) = 0.552. For a tiny turn the quotient of tangents tends to
            // 1/2, hence 2/3 in place of a division of two values near zero.
            const double c = phi < 1e-6 ? 2.0 / 3.0 : (4.0 / 3.0) * std::tan(phi / 4) / std::tan(phi / 2);
            const double h = cut * c;
            work.push_back(vertex(pi + uin * cut, {}, -uin * h));
            work.push_back(vertex(pi + uout * cut, -uout * h, {}));
        } else {
            // A sweep above 90 degrees is split at its middle, since one cubic would stray visibly
            // from the circle. rho is the radius that touches both edges at the cut, and each half
            // sweeps phi / 2, which is why the handles use phi / 8.
            const double rho = cut / std::tan(phi / 2);
            const double k = (4.0 / 3.0) * std::tan(phi / 8) * rho;
            const Vec2 bisect = uin + uout;
            const Vec2 b = bisect * (1 / length(bisect));
            const Vec2 across = uout - uin;
            const Vec2 m = across * (1 / length(across));
            work.push_back(vertex(pi + uin * cut, {}, -uin * k));
            // The arc's middle lies on the bisector: the circle's centre is sqrt(cut² + rho²) from
            // the corner, and the arc is rho nearer.
            work.push_back(vertex(pi + b * (std::sqrt(cut * cut + rho * rho) - rho), -m * k, m * k));
            work.push_back(vertex(pi + uout * cut, -uout * k, {}));
        }
    }

    Path out;
    out.closed = true;
    for (const PathVertex& v : work) {
        // Where two arcs meet, the kept vertex holds the in handle of the first and takes the out
        // handle of the second, so both curves keep their shape.
        if (!out.v.empty() && near(out.v.back(), v)) {
            out.v.back().outX = v.outX;
            out.v.back().outY = v.outY;
        } else {
            out.v.push_back(v);
        }
    }
    // The same merge across the closing seam, where the first vertex takes the last one's in
    // handle. The size test leaves a star of zero size with a single vertex.
    while (out.v.size() >= 2 && near(out.v.back(), out.v.front())) {
        out.v.front().inX = out.v.back().inX;
        out.v.front().inY = out.v.back().inY;
        out.v.pop_back();
    }
    return out;
}

bool isGeometryProperty(std::string_view id) { return id.starts_with("geometry."); }

bool isGradientProperty(std::string_view id) {
    if (id == "material.gradient" || id == "shape.strokeGradient" || id == "particles.color.gradient") return true;
    const EffectParamDesc* param = findEffectParam(id);
    return param && param->gradient;
}

bool isSvgStyleProperty(std::string_view id) { return id == "shape.fillColor"; }

bool isSvgPath(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    // Only the text after the last dot counts: "logo.min.SVG" matches, while a bare "svg" has no
    // dot and does not.
    return base::equalsIgnoringAsciiCase(path.substr(dot + 1), "svg");
}

void ensureSvgGeometry(const Project& project, Layer& layer) {
    if (layer.kind != LayerKind::Footage) return;
    const Item* item = project.item(layer.source);
    if (!item) return;
    const auto* footage = std::get_if<FootageData>(&item->data);
    if (!footage || footage->video || !isSvgPath(footage->path)) return;

    const auto append = [&layer](const std::vector<Property>& list) {
        layer.contents.insert(layer.contents.end(), list.begin(), list.end());
    };
    // One property stands for its whole list here and in the two tests below: a layer that has it
    // gets none of that list's other entries.
    if (!layer.contentsProperty("svg.originalColor")) append(svgStyleOptions());
    constexpr std::array<std::string_view, 5> kUnused{"shape.fill", "shape.stroke", "shape.softEdge",
                                                      "shape.strokeColor", "shape.strokeWidth"};
    // Runs after the style options are appended, so any of these names that arrive with them go
    // too. "shape.fillColor" is not listed and stays, as it recolours the SVG.
    std::erase_if(layer.contents, [&](const Property& p) {
        return std::find(kUnused.begin(), kUnused.end(), p.match) != kUnused.end();
    });
    if (!layer.contentsProperty("geometry.depth")) append(geometryOptions());
    if (!layer.contentsProperty("physics.bodyType")) append(physicsOptions());
    if (layer.material.empty()) layer.material = defaultMaterial(layer.kind);
    addEdgeMaterial(layer);
}

}  // namespace oxle::core
