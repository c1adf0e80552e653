// The physics diagram over the picture: the reach and direction of every
// force effect, and every joint as a line between its two anchors with a
// marker of its kind. Only drawn; the settings are edited elsewhere.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "app/viewer/viewer_panel.h"
#include "core/eval/availability.h"
#include "core/eval/scene.h"
#include "core/model/physics_model.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

using Stroke = ViewerPanel::DiagramStroke;

constexpr double kPi = std::numbers::pi;
// The current frame is a floating-point quotient, so it can land a hair below a whole number. With
// this slack, a joint set to break at frame 30 is already gone when the computed frame is
// 29.9999999.
constexpr double kBreakSlack = 1e-6;  // frames
constexpr double kLeastRing = 2;      // view pixels of a reach ring worth drawing
constexpr double kDashStep = 5;       // view pixels of ring per dash
// At 5 pixels per dash the lower bound holds for rings under 60 pixels of radius and the upper
// bound from 900 pixels on. A huge radius at high zoom therefore cannot add an unbounded number of
// strokes.
constexpr int kFewestDashes = 12, kMostDashes = 180;
constexpr double kStraightSpring = 12;  // view pixels up to which a spring is a straight line
constexpr double kJointDash = 4, kJointDashStep = 8;

// The colours of an item of the focused layer and of any other.
struct Colours {
    ui::theme::Color halo;
    ui::theme::Color line;
};
constexpr Colours kFocused{0xC0000000, 0xFFFFFFFF};
constexpr Colours kOther{0x8A000000, 0xA8FFFFFF};

core::Vec2 add(core::Vec2 a, core::Vec2 b) { return {a.x + b.x, a.y + b.y}; }
core::Vec2 scaled(core::Vec2 a, double s) { return {a.x * s, a.y * s}; }
core::Vec2 polar(core::Vec2 c, double angle, double r) {
    return {c.x + r * std::cos(angle), c.y + r * std::sin(angle)};
}

// The settings of one effect at a time, read as the keyframes give them.
class Settings {
public:
    // Keeps a reference to the effect, so a Settings must not outlive the effect it was made for.
    Settings(const core::EffectInstance& effect, core::Time t) : effect_(effect), t_(t) {}
    std::optional<core::Value> value(const char* name) const {
        // A null name is accepted and reads like a missing property, because some entries of a
        // joint's name table are tested for null by the caller too.
        const core::Property* p = name ? effect_.param(name) : nullptr;
        if (!p) return std::nullopt;
        return p->valueAt(t_);
    }
    std::optional<core::Vec2> vec2(const char* name) const {
        const std::optional<core::Value> v = value(name);
        if (const core::Vec2* p = v ? std::get_if<core::Vec2>(&*v) : nullptr) return *p;
        return std::nullopt;
    }
    // Integer values are widened to double, so callers need not know which of the two a property
    // stores. A value of another type, a bool included, reads as absent.
    std::optional<double> number(const char* name) const {
        const std::optional<core::Value> v = value(name);
        if (!v) return std::nullopt;
        if (const double* d = std::get_if<double>(&*v)) return *d;
        if (const std::int64_t* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
        return std::nullopt;
    }
    bool flag(const char* name) const {
        const std::optional<core::Value> v = value(name);
        const bool* b = v ? std::get_if<bool>(&*v) : nullptr;
        // A missing property or one that is not a bool counts as off.
        return b && *b;
    }

private:
    const core::EffectInstance& effect_;
    core::Time t_;
};

// Appends strokes to a vector owned by the caller, which must outlive it. The order of the calls
// is the order of painting, so later shapes cover earlier ones.
class Diagram {
public:
    explicit Diagram(std::vector<Stroke>& out) : out_(out) {}

    void line(std::vector<core::Vec2> points, const Colours& c, float halo, float width, bool closed = false) {
        out_.push_back({Stroke::Line, std::move(points), closed, 0, halo, width, c.halo, c.line});
    }
    void circle(core::Vec2 centre, double radius, const Colours& c, float halo, float width) {
        out_.push_back({Stroke::Circle, {centre}, false, radius, halo, width, c.halo, c.line});
    }
    void dot(core::Vec2 centre, double radius, const Colours& c) {
        // A dot has zero halo and line widths because paintJoints fills it in the line colour
        // alone and never reaches the two stroke passes.
        out_.push_back({Stroke::Dot, {centre}, false, radius, 0, 0, 0, c.line});
    }
    void square(core::Vec2 centre, double side, const Colours& c, float halo, float width) {
        const double h = side / 2;
        line({{centre.x - h, centre.y - h},
              {centre.x + h, centre.y - h},
              {centre.x + h, centre.y + h},
              {centre.x - h, centre.y + h}},
             c, halo, width, true);
    }

private:
    std::vector<Stroke>& out_;
};

// The reach ring: half of each of its n steps is a straight dash.
void reachRing(Diagram& d, core::Vec2 centre, double r, const Colours& c) {
    // A radius of 100 gives 20 steps of 18 degrees, each with a dash spanning 9 degrees. A radius
    // of 30 would give 6 and is raised to 12.
    const int n = std::clamp(static_cast<int>(std::floor(r / kDashStep)), kFewestDashes, kMostDashes);
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n;
        d.line({polar(centre, a, r), polar(centre, a + kPi / n, r)}, c, 3, 1.2f);
    }
}

// An explosion is eight plain spokes and ignores the outward flag. Any other force gets four
// diagonal spokes with arrowheads, whose direction the flag decides.
void forceGlyph(Diagram& d, core::Vec2 centre, bool explosion, bool outward, const Colours& c) {
    const int spokes = explosion ? 8 : 4;
    const double start = explosion ? 0 : kPi / 4, inner = explosion ? 4 : 5, outer = explosion ? 11 : 12;
    for (int i = 0; i < spokes; ++i) {
        const double a = start + 2 * kPi * i / spokes;
        d.line({polar(centre, a, inner), polar(centre, a, outer)}, c, 3.2f, 1.3f);
        if (explosion) continue;
        // Two strokes from the tip to either side of the spoke at radius 8.5.
        const core::Vec2 tip = polar(centre, a, outward ? 12 : 5), base = polar(centre, a, 8.5);
        // A vector of length 2.5 at right angles to the spoke; adding it and its negative gives
        // the two barbs.
        const core::Vec2 side{-std::sin(a) * 2.5, std::cos(a) * 2.5};
        d.line({tip, add(base, side)}, c, 3.2f, 1.3f);
        d.line({tip, add(base, scaled(side, -1))}, c, 3.2f, 1.3f);
    }
}

}  // namespace

// Builds a zigzag between two view points, with straight leads over the first and last 12 percent
// and the teeth spread over the 76 percent between. For a = (0, 0) and b = (100, 0) there are 10
// teeth of height 6, the first two at (15.8, 6) and (23.4, -6), and 14 points in all.
std::vector<core::Vec2> jointSpring(core::Vec2 a, core::Vec2 b) {
    const core::Vec2 d{b.x - a.x, b.y - a.y};
    const double length = std::hypot(d.x, d.y);
    // This also keeps coincident points from reaching the division by length below, and the
    // negated comparison sends a NaN length the same way.
    if (!(length > kStraightSpring)) return {a, b};
    const int n = std::clamp(static_cast<int>(std::floor(length / 10)), 4, 16);
    const core::Vec2 normal{-d.y / length, d.x / length};
    // Teeth grow with the spring up to a length of 75 pixels and stay 6 pixels high beyond it.
    const double amplitude = std::min(0.08 * length, 6.0);
    std::vector<core::Vec2> points{a, add(a, scaled(d, 0.12))};
    for (int i = 0; i < n; ++i) {
        // The half step puts each tooth in the middle of its share of the span, so the first and
        // last keep an equal distance from the leads.
        const double t = (i + 0.5) * 0.76 / n + 0.12;
        points.push_back(add(add(a, scaled(d, t)), scaled(normal, i % 2 == 0 ? amplitude : -amplitude)));
    }
    points.push_back(add(a, scaled(d, 0.88)));
    points.push_back(b);
    return points;
}

// Collects the strokes in view pixels for paintJoints. Forces come in a first pass over the layers
// and joints in a second, so joints lie on top of the reach rings. The result is empty when the
// diagram is switched off, in the space view, or without an active composition.
std::vector<ViewerPanel::DiagramStroke> ViewerPanel::jointDiagram() const {
    std::vector<Stroke> strokes;
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (!app.showJoints || spaceView() || !comp) return strokes;
    const core::Time t = app.time();
    const core::FrameRate rate = comp->frameRate;
    // The time in frames of this composition, fractions kept, so that it can be compared with a
    // joint's break frame.
    const double frame = static_cast<double>(t.ticks) / static_cast<double>(core::kTicksPerSecond) *
                         (static_cast<double>(rate.num) / rate.den);

    // Only forces and joints are drawn, which most compositions have none of.
    const auto drawsSome = [](const core::Layer& layer) {
        // A force counts on any layer, a joint only on a layer with physics, matching the two
        // passes below. Testing this first spares an idle composition the evaluation of the scene.
        return std::any_of(layer.effects.begin(), layer.effects.end(), [&layer](const core::EffectInstance& e) {
            return e.enabled &&
                   (core::physics::isForceEffect(e.effect) || (layer.physics && core::physics::jointNames(e.effect)));
        });
    };
    if (std::none_of(comp->layers.begin(), comp->layers.end(), drawsSome)) return strokes;

    // Every layer's map into the view, from one evaluation of the scene.
    const std::shared_ptr<const core::SceneFrame> now = sceneNow();
    // The reference is valid only while the shared pointer above holds the frame, so both stay in
    // scope to the end of the lookups.
    const core::SceneFrame& scene = *now;
    const core::Mat3 sceneMap = core::toMat3(sceneToView());
    std::map<std::uint64_t, core::Mat3> toView;
    // The layer's matrix applies first and the scene's map to the view second; swapping the
    // factors would misplace every point.
    for (const core::SceneLayer& layer : scene.layers) toView[layer.id.value] = sceneMap * layer.matrix;
    const auto mapped = [&](const core::Layer& layer, core::Vec2 local) -> std::optional<core::Vec2> {
        const auto found = toView.find(layer.id.value);
        // A layer that is not in the evaluated scene has no entry, and its effects then draw
        // nothing that depends on its position.
        if (found == toView.end()) return std::nullopt;
        return found->second.map(local);
    };
    // A missing anchor property, or one that does not hold a Vec2, falls back to the layer's
    // origin. The result is empty only when the layer itself is not in the scene.
    const auto anchorOf = [&](const core::Layer& layer) -> std::optional<core::Vec2> {
        const core::Property* anchor = layer.transformProperty("transform.anchorPoint");
        const core::Value v = anchor ? anchor->valueAt(t) : core::Value{core::Vec2{}};
        const core::Vec2* p = std::get_if<core::Vec2>(&v);
        return mapped(layer, p ? *p : core::Vec2{});
    };
    const double zoomNow = zoom;
    Diagram d(strokes);

    for (const core::Layer& layer : comp->layers) {
        const Colours& colours = layer.id == app.focusedLayer ? kFocused : kOther;
        for (const core::EffectInstance& effect : layer.effects) {
            if (!effect.enabled || !core::physics::isForceEffect(effect.effect)) continue;
            if (core::effectUnavailable(app.project, layer, effect, t, comp)) continue;
            const bool explosion = effect.effect == "oxle.physicsExplosion";
            const Settings s(effect, t);
            const std::optional<core::Vec2> centre =
                s.vec2(explosion ? "force.explosion.center" : "force.attractor.center");
            if (!centre) continue;
            const std::optional<core::Vec2> at = mapped(layer, *centre);
            if (!at) continue;
            if (const std::optional<double> radius =
                    s.number(explosion ? "force.explosion.radius" : "force.attractor.radius")) {
                // Only the view's zoom scales the radius, while the layer's matrix has already
                // placed the centre, so the ring stays a true circle. A radius of 300 at zoom 0.5
                // is drawn at 150 pixels with 30 dashes.
                const double r = zoomNow * *radius;
                if (r > kLeastRing) reachRing(d, *at, r, colours);
            }
            // The glyph has a fixed size and is drawn even when the radius is absent or too small
            // for a ring. An absent mode compares unequal to 1 and so gives inward arrows.
            forceGlyph(d, *at, explosion, s.number("force.attractor.mode") == 1.0, colours);
        }
    }

    for (const core::Layer& layer : comp->layers) {
        if (!layer.physics || core::physics::lettersApart(layer)) continue;
        for (const core::EffectInstance& effect : layer.effects) {
            const core::physics::JointNames* names =
                effect.enabled ? core::physics::jointNames(effect.effect) : nullptr;
            if (!names) continue;
            const Settings s(effect, t);
            if (s.flag(names->breakOn)) {
                // With breaking switched on but no readable break frame, the joint stays drawn.
                const std::optional<double> breakFrame = s.number(names->breakFrame);
                if (breakFrame && frame >= *breakFrame - kBreakSlack) continue;
            }
            const std::optional<double> to = s.number(names->to);
            // Zero, a negative number, a missing value or an id that finds no layer all leave this
            // null, and the joint then ends at its target point instead of at a layer.
            const core::Layer* other =
                to && *to > 0 ? app.project.layer(app.activeComp, core::ObjectId{static_cast<std::uint64_t>(*to)})
                              : nullptr;
            // A partner layer that exists but has no physics hides the whole joint, marker
            // included.
            if (other && !other->physics) continue;

            std::optional<core::Vec2> a;
            if (const std::optional<core::Vec2> point = s.vec2(names->point)) {
                a = mapped(layer, *point);
            } else if (!names->point || !effect.param(names->point)) {
                // The anchor stands in only where the joint has no point property at all. A point
                // that exists but cannot be read or mapped leaves the start empty, and the joint
                // is skipped.
                a = anchorOf(layer);
            }
            if (!a) continue;
            // The far end may stay empty, in which case only the marker at the near end is drawn.
            std::optional<core::Vec2> b;
            if (other) {
                b = anchorOf(*other);
            } else if (const std::optional<core::Vec2> target = s.vec2(names->target)) {
                // The target is in composition coordinates, unlike the joint's own point, which
                // goes through its layer's matrix.
                b = compToView().map(*target);
            }

            // A joint belongs to both of its layers, so focusing either one highlights it.
            const bool focused = layer.id == app.focusedLayer || (other && other->id == app.focusedLayer);
            const Colours& colours = focused ? kFocused : kOther;
            const std::string_view kind = effect.effect;
            const bool spring = kind == "oxle.physicsSpring", rope = kind == "oxle.physicsRope";
            if (b) {
                const double dx = b->x - a->x, dy = b->y - a->y, length = std::hypot(dx, dy);
                if (spring || rope) {
                    d.line(spring ? jointSpring(*a, *b) : std::vector<core::Vec2>{*a, *b}, colours, 3.2f, 1.3f);
                    // The square marks an end held at a point of the composition rather than by
                    // another layer.
                    if (!other) d.square(*b, 6, colours, 3, 1.3f);
                } else if (length > kJointDash) {
                    // Dashes are 4 pixels long with gaps of 4, and the last is cut at the far end:
                    // a length of 10 gives 0 to 4 and 8 to 10. The length test above also keeps
                    // the divisions away from zero.
                    for (double along = 0; along < length; along += kJointDashStep) {
                        const double end = std::min(along + kJointDash, length);
                        d.line({{a->x + dx * along / length, a->y + dy * along / length},
                                {a->x + dx * end / length, a->y + dy * end / length}},
                               colours, 3.2f, 1.3f);
                    }
                }
            }

            if (kind == "oxle.physicsMotor") {
                d.circle(*a, 8, colours, 3.2f, 1.3f);
                d.dot(*a, 1.8, colours);
                const std::optional<double> speed = s.number("joint.motor.speed");
                // The arrowhead sits on the circle's right edge. It points towards larger y for a
                // positive, zero or missing speed and the other way for a negative one.
                const double sign = speed && *speed < 0 ? -1 : 1, x = a->x + 8;
                d.line({{x - 3.5, a->y - 3 * sign}, {x, a->y + 2.5 * sign}, {x + 3.5, a->y - 3 * sign}}, colours, 3,
                       1.3f);
            } else if (kind == "oxle.physicsWeld") {
                d.square(*a, 9, colours, 3.2f, 1.3f);
                // Half the square's side of 9 puts the diagonals' ends on its corners. Their halo
                // width of 0 makes paintJoints skip that pass, so no dark edge covers the square's
                // outline.
                d.line({{a->x - 4.5, a->y - 4.5}, {a->x + 4.5, a->y + 4.5}}, colours, 0, 1);
                d.line({{a->x + 4.5, a->y - 4.5}, {a->x - 4.5, a->y + 4.5}}, colours, 0, 1);
            } else if (kind == "oxle.physicsPin") {
                d.circle(*a, 5.5, colours, 3.2f, 1.3f);
                d.dot(*a, 1.8, colours);
            } else {
                d.dot(*a, 2.5, colours);
            }
        }
    }
    return strokes;
}

void ViewerPanel::paintJoints(ui::Painter& painter) {
    const auto toPoint = [](core::Vec2 v) { return ui::Point{static_cast<float>(v.x), static_cast<float>(v.y)}; };
    for (const Stroke& s : jointDiagram()) {
        // The first point is read as the centre right below, whatever the kind, so an empty stroke
        // has to be dropped here.
        if (s.points.empty()) continue;
        const ui::Point centre = toPoint(s.points[0]);
        const auto radius = static_cast<float>(s.radius);
        if (s.kind == Stroke::Dot) {
            painter.circle(centre, radius, s.lineColor);
            continue;
        }
        // The halo goes down first and the thinner line over it; in the opposite order the halo
        // would hide the line.
        for (const bool halo : {true, false}) {
            const float width = halo ? s.halo : s.width;
            if (width <= 0) continue;
            const ui::theme::Color color = halo ? s.haloColor : s.lineColor;
            if (s.kind == Stroke::Circle) {
                painter.strokeCircle(centre, radius, color, width);
                continue;
            }
            std::vector<ui::Point> points;
            points.reserve(s.points.size());
            for (const core::Vec2& p : s.points) points.push_back(toPoint(p));
            painter.polyline(points, color,
                             ui::Stroke{.width = width, .cap = ui::LineCap::Round, .join = ui::LineJoin::Round},
                             s.closed);
        }
    }
}

}  // namespace oxle::app
