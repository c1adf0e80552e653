// The document's edits between the model and the physics simulation and the
// rigging effect: baking simulated motion into keys, keeping joint-line
// layers in step with their joints, laying out rope lines, and adding and
// removing rig pins.
#include "core/document/document.h"

#include "core/document/document_internal.h"
#include "core/eval/layer_size.h"
#include "core/eval/layer_transform.h"
#include "core/eval/physics.h"
#include "core/model/physics_model.h"
#include "core/catalogue/rig_pins.h"
#include "core/model/text_animator.h"
#include "core/eval/text_hooks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>

namespace oxle::core {

namespace document_detail {

// The values hold dims numbers per sample, one sample after another, and the shorter of the two
// lists sets the sample count. A span between two kept samples is split at its worst sample until
// linear interpolation stays within the tolerance; the result is the kept indices in ascending
// order, first and last included. With times 0, 1, 2, values 0, 5, 4 and tolerance 0.1, the line
// gives 2 at time 1, an error of 3, so all three stay.
std::vector<std::size_t> thinKeys(const std::vector<double>& values, std::size_t dims,
                                  const std::vector<double>& seconds, double tolerance) {
    const std::size_t n = dims == 0 ? 0 : std::min(values.size() / dims, seconds.size());
    if (n == 0) return {};
    std::vector<bool> kept(n, false);
    kept.front() = true;
    kept.back() = true;
    // Spans still to simplify; an explicit stack so that long bakes cannot
    // exhaust the call stack.
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, n - 1}};
    while (!spans.empty()) {
        const auto [lo, hi] = spans.back();
        spans.pop_back();
        // Neighbouring samples have nothing between them to test, which is what ends the
        // splitting.
        if (lo + 1 >= hi) continue;
        const double span = seconds[hi] - seconds[lo];
        // Starting inside the span makes every split fall strictly between lo and hi, so both
        // halves are shorter and the loop must end.
        std::size_t worst = lo + 1;
        double worstError = -1;
        for (std::size_t i = lo + 1; i < hi; ++i) {
            // Samples at one time (a zero span) are measured against the span's start.
            const double u = span != 0 ? (seconds[i] - seconds[lo]) / span : 0;
            double e = 0;
            for (std::size_t c = 0; c < dims; ++c) {
                const double a = values[lo * dims + c];
                const double b = values[hi * dims + c];
                // The error is taken at the sample's own time, not to the nearest point of the
                // line, so a change of speed along a straight path keeps its keys too.
                const double d = values[i * dims + c] - (a + u * (b - a));
                e += d * d;
            }
            if (e > worstError) {
                worstError = e;
                worst = i;
            }
        }
        // The error sums squares over the components, so its root is a plain distance and one
        // tolerance covers x and y together.
        if (std::sqrt(worstError) <= tolerance) continue;
        kept[worst] = true;
        spans.emplace_back(worst, hi);
        spans.emplace_back(lo, worst);
    }
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < n; ++i) {
        if (kept[i]) indices.push_back(i);
    }
    return indices;
}

// A percentage under 100 cannot make the rope shorter than the gap, and the extra share plus 2
// units leaves some slack at any setting. A distance of 200 at 150 percent gives 300 * 1.015 + 2 =
// 306.5; at 50 percent it gives 205.
double ropeLength(double distance, double percent) { return std::max(distance, distance * percent / 100) * 1.015 + 2; }

namespace {

Vec2 quadraticAt(Vec2 a, Vec2 control, Vec2 b, double t) {
    const double s = 1 - t;
    return Vec2{s * s * a.x + 2 * s * t * control.x + t * t * b.x, s * s * a.y + 2 * s * t * control.y + t * t * b.y};
}

// A quadratic curve reaches only half of its control point's offset, so a sag of 40 moves the
// middle of the curve by 20 in y.
Vec2 sagControl(Vec2 a, Vec2 b, double sag) { return Vec2{(a.x + b.x) / 2, (a.y + b.y) / 2 + sag}; }

}  // namespace

// Finds by bisection the control point offset at which the curve from a to b has the given length.
// The curve never gets shorter as the offset grows, so each round can halve the interval that
// holds the answer. Length is measured as the sum of short chords.
double ropeSag(Vec2 a, Vec2 b, double length) {
    constexpr int kRounds = 40;
    constexpr int kChords = 64;
    const double d = std::hypot(b.x - a.x, b.y - a.y);
    // A rope with next to no slack is drawn straight. The negated test also sends a length that is
    // not a number here.
    if (!(length > d + 0.5)) return 0;
    double lo = 0;
    // This upper bound is long enough for any pair of ends: the middle of the curve then lies a
    // full length away from the middle of the chord, so the way there and back is at least twice
    // the length.
    double hi = 2 * length;
    for (int round = 0; round < kRounds; ++round) {
        const double g = (lo + hi) / 2;
        const Vec2 control = sagControl(a, b, g);
        double curve = 0;
        Vec2 previous = a;
        for (int j = 1; j <= kChords; ++j) {
            const Vec2 p = quadraticAt(a, control, b, static_cast<double>(j) / kChords);
            curve += std::hypot(p.x - previous.x, p.y - previous.y);
            previous = p;
        }
        (curve < length ? lo : hi) = g;
    }
    // The lower bound only moves to offsets whose curve was still too short, so the result does
    // not overshoot the length.
    return lo;
}

}  // namespace document_detail

namespace {

using document_detail::thinKeys;

// Limits that thinnedKeys hands to thinKeys: a distance for positions, an angle for rotations.
// Larger values drop more keys and let the baked motion stray further from the samples.
constexpr double kPositionTolerance = 0.25;
constexpr double kRotationTolerance = 0.1;
constexpr std::int32_t kMaxRigPins = 64;

// The composition frames a layer spans, its out frame included.
std::vector<Time> layerFrames(const CompData& comp, const Layer& layer) {
    const std::int64_t num = comp.frameRate.num;
    const std::int64_t den = comp.frameRate.den;
    if (num <= 0 || den <= 0) return {};
    const double fps = static_cast<double>(num) / static_cast<double>(den);
    // The small margin here and below keeps a time that lies on a frame, but comes out a hair off
    // in floating point, from being rounded to the neighbouring frame.
    const auto lastFrame = static_cast<std::int64_t>(std::floor(toSeconds(comp.duration) * fps + 0.000000001));
    // A layer that starts between two frames begins at the later one, and one that starts before
    // the composition begins at frame 0. At 25 frames per second an in time of 0.1 seconds is
    // frame 2.5, so sampling starts at frame 3.
    const auto first =
        std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(toSeconds(layer.in) * fps - 0.000000001)), 0);
    const auto last = std::min<std::int64_t>(
        static_cast<std::int64_t>(std::ceil(fps * toSeconds(layer.out) - 0.000000001)), lastFrame);
    std::vector<Time> frames;
    // Each time is worked out from its frame number instead of adding a step, so rounding cannot
    // pile up over a long layer. Multiplying before dividing keeps fractional frame rates exact to
    // the tick.
    for (std::int64_t k = first; k <= last; ++k) frames.push_back(Time{k * kTicksPerSecond * den / num});
    return frames;
}

// The inverse of the layer's flat placement: composition space to layer space.
Mat3 flatWorldInverse(const Project& project, ObjectId comp, ObjectId layer, Time t) {
    const Mat4 w = layerWorld(project, comp, layer, t);
    Mat3 flat;
    // Keeps the x and y rows and leaves out the z column, so depth has no part in the mapping.
    flat.m = {w.m[0], w.m[1], w.m[3], w.m[4], w.m[5], w.m[7], 0, 0, 1};
    return flat.inverted();
}

Keyframe linearKey(Time t, Value v) {
    Keyframe key;
    key.t = t;
    key.v = std::move(v);
    key.out = Interpolation::Linear;
    return key;
}

// Saves the animation that precedes a bake, so that the new keys can be appended to it. A key
// exactly at t is left out because the first baked key takes that time, and a missing property
// gives an empty list.
std::vector<Keyframe> keysBefore(const Property* property, Time t) {
    std::vector<Keyframe> keys;
    if (property == nullptr) return keys;
    for (const Keyframe& key : property->keys) {
        if (key.t < t) keys.push_back(key);
    }
    return keys;
}

// Thinned position keys (x, y pairs) or rotation keys at the given times.
std::vector<Keyframe> thinnedKeys(const std::vector<double>& values, std::size_t dims,
                                  const std::vector<double>& seconds, const std::vector<Time>& times) {
    const double tolerance = dims == 2 ? kPositionTolerance : kRotationTolerance;
    std::vector<Keyframe> keys;
    for (const std::size_t i : thinKeys(values, dims, seconds, tolerance)) {
        // The indices ascend, so the first one past the end of the times means that the rest are
        // past it as well.
        if (i >= times.size()) break;
        keys.push_back(dims == 2 ? linearKey(times[i], Vec2{values[2 * i], values[2 * i + 1]})
                                 : linearKey(times[i], values[i]));
    }
    return keys;
}

// One sampled body. The entries of times and poses match by index, a pose is x, y and rotation,
// and first is the earliest frame that had a pose.
struct Baked {
    ObjectId layer;
    Time first;
    std::vector<Time> times;
    std::vector<std::array<double, 3>> poses;
};

// One sampled rope, with its whole shape at each sampled time, already in layer space.
struct RopeBaked {
    ObjectId layer;
    Time first;
    std::vector<std::pair<Time, Path>> samples;
};

// One letter's motion. The sampling adds one entry per frame to seconds and rotations and two to
// positions, so index i means the same frame in all of them and in the frames of the owning Text.
struct Letter {
    std::uint64_t unit = 0;
    Vec2 rest;
    std::vector<double> seconds;
    std::vector<double> positions;  // x, y pairs
    std::vector<double> rotations;
};

struct Text {
    ObjectId layer;
    std::vector<Letter> letters;
    std::vector<Time> frames;
};

// Whether any layer outside the list still takes part in the simulation as a moving body.
bool othersStayDynamic(const CompData& comp, const std::vector<ObjectId>& listed) {
    for (const Layer& l : comp.layers) {
        if (!l.physics || std::find(listed.begin(), listed.end(), l.id) != listed.end()) continue;
        const Property* body = nullptr;
        // The body type is searched for in three property lists, and the first match counts.
        for (const auto* list : {&l.transform, &l.contents, &l.material}) {
            for (const Property& p : *list) {
                if (p.match == "physics.bodyType") {
                    body = &p;
                    break;
                }
            }
            if (body != nullptr) break;
        }
        const std::int64_t* type = body != nullptr ? std::get_if<std::int64_t>(&body->value) : nullptr;
        // Only a stored integer other than 0 takes a layer out of the moving ones; a missing
        // property or a value of another type counts as moving.
        if (type == nullptr || *type == 0) return true;
    }
    return false;
}

// Sets and clears the joint-sync flag on every way out of the sync.
class JointSyncGuard {
public:
    explicit JointSyncGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~JointSyncGuard() { flag_ = false; }
    JointSyncGuard(const JointSyncGuard&) = delete;
    JointSyncGuard& operator=(const JointSyncGuard&) = delete;

private:
    bool& flag_;
};

struct Joint {
    ObjectId layer;
    ObjectId effect;
    bool rope = false;
};

}  // namespace

bool Document::physicsBakeable(const Project&, const Layer& layer) { return layer.physics; }

// Samples the simulation first and edits afterwards, because the keys and physics settings written
// below belong to the same project that the samples are taken from. The result adds up letters,
// ropes and bodies: a text baked into 5 letters, one rope and two bodies give 8.
std::int32_t Document::bakePhysics(ObjectId comp, const std::vector<ObjectId>& layers) {
    const CompData* data = project.comp(comp);
    if (data == nullptr) return 0;
    std::vector<Baked> bodies;
    std::vector<RopeBaked> ropes;
    {
        physics::Scope scope(project, comp);
        for (const ObjectId id : layers) {
            const Layer* l = project.layer(comp, id);
            // Text that is simulated letter by letter has no single pose to bake; bakeTextPhysics
            // handles it.
            if (l == nullptr || !l->physics || physics::lettersApart(*l)) continue;
            const std::vector<Time> frames = layerFrames(*data, *l);
            if (physics::isRope(*l)) {
                RopeBaked rope{id, Time{}, {}};
                for (const Time t : frames) {
                    const auto points = physics::ropePoints(id, t);
                    // Frames without a result are skipped, so the bake starts at the first frame
                    // that has one and keys before it are kept.
                    if (!points) continue;
                    if (rope.samples.empty()) rope.first = t;
                    // The simulated points are in composition space while the path is stored in
                    // layer space, and the layer may itself move, so the inverse is taken anew for
                    // each frame.
                    rope.samples.emplace_back(t, physics::ropePath(*points, flatWorldInverse(project, comp, id, t)));
                }
                if (!rope.samples.empty()) ropes.push_back(std::move(rope));
            } else {
                Baked body{id, Time{}, {}, {}};
                for (const Time t : frames) {
                    const auto pose = physics::pose(id, t);
                    if (!pose) continue;
                    if (body.times.empty()) body.first = t;
                    body.times.push_back(t);
                    body.poses.push_back({pose->x, pose->y, pose->rotation});
                }
                if (!body.times.empty()) bodies.push_back(std::move(body));
            }
        }
    }
    // Decided before any edit. The letter layers that the text bake adds are not in the list and
    // would otherwise be examined as well.
    const bool othersDynamic = othersStayDynamic(*data, layers);

    AutoTransaction transaction(*this, "Bake Physics");
    std::int32_t count = bakeTextPhysics(comp, layers, othersDynamic);

    for (RopeBaked& rope : ropes) {
        const Layer* l = project.layer(comp, rope.layer);
        const Property* path = l != nullptr ? l->contentsProperty("shape.path") : nullptr;
        if (path == nullptr) continue;
        std::vector<Keyframe> keys = keysBefore(path, rope.first);
        // Ropes get a key for every sampled frame; thinning works on plain numbers and is not
        // applied to paths.
        for (auto& [t, shape] : rope.samples) keys.push_back(linearKey(t, std::move(shape)));
        setKeyframes(PropertyRef{comp, rope.layer, ObjectId{}, "shape.path"}, std::move(keys), rope.first);
        setLayerPhysics(comp, rope.layer, false);
        ++count;
    }

    for (const Baked& body : bodies) {
        std::vector<double> seconds;
        std::vector<double> positions;
        std::vector<double> rotations;
        for (std::size_t i = 0; i < body.times.size(); ++i) {
            seconds.push_back(toSeconds(body.times[i]));
            positions.push_back(body.poses[i][0]);
            positions.push_back(body.poses[i][1]);
            rotations.push_back(body.poses[i][2]);
        }
        // Position and rotation are thinned apart from each other, so their keys may fall on
        // different frames. The layer is looked up again each time because the edit before it may
        // have replaced the data.
        for (const auto& [match, values, dims] : {std::tuple{"transform.position", &positions, std::size_t{2}},
                                                  std::tuple{"transform.rotation", &rotations, std::size_t{1}}}) {
            const Layer* l = project.layer(comp, body.layer);
            const Property* property = l != nullptr ? l->transformProperty(match) : nullptr;
            if (property == nullptr) continue;
            std::vector<Keyframe> keys = keysBefore(property, body.first);
            for (Keyframe& key : thinnedKeys(*values, dims, seconds, body.times)) keys.push_back(std::move(key));
            setKeyframes(PropertyRef{comp, body.layer, ObjectId{}, match}, std::move(keys), body.first);
        }
    }
    for (const Baked& body : bodies) {
        // While other layers still move, a baked body stays in the simulation with body type 1,
        // which othersStayDynamic does not count as moving. Otherwise its physics is switched off.
        if (othersDynamic) {
            setValue(PropertyRef{comp, body.layer, ObjectId{}, "physics.bodyType"}, Value{std::int64_t{1}}, Time{});
        } else {
            setLayerPhysics(comp, body.layer, false);
        }
    }
    return count + static_cast<std::int32_t>(bodies.size());
}

// Turns each letter of the listed texts into a layer of its own with baked position and rotation
// keys, then removes the text layer. As in bakePhysics, all sampling ends before the first edit.
// Returns the number of letter layers made.
std::int32_t Document::bakeTextPhysics(ObjectId comp, const std::vector<ObjectId>& layers, bool othersDynamic) {
    const CompData* data = project.comp(comp);
    if (data == nullptr || layers.empty()) return 0;
    std::vector<Text> texts;
    {
        physics::Scope scope(project, comp);
        for (const ObjectId id : layers) {
            const Layer* l = project.layer(comp, id);
            if (l == nullptr || !physics::lettersApart(*l) || !l->physics) continue;
            Text text{id, {}, {}};
            for (const physics::Letter& letter : physics::letters(project, *l)) {
                text.letters.push_back(Letter{letter.unit, letter.rest, {}, {}, {}});
            }
            if (text.letters.empty()) continue;
            for (const Time t : layerFrames(*data, *l)) {
                text.frames.push_back(t);
                const Mat4 m = layerWorld(project, comp, id, t);
                for (Letter& letter : text.letters) {
                    double x = 0;
                    double y = 0;
                    double r = 0;
                    if (const auto pose = physics::letterPose(id, letter.unit, t)) {
                        x = pose->x;
                        y = pose->y;
                        r = pose->rotation;
                    } else {
                        // A letter without a pose at this frame rides along with its layer: its
                        // rest point goes through the layer's world matrix. Skipping the frame
                        // instead would put its samples out of step with the shared frame list.
                        x = m.m[3] + m.m[0] * letter.rest.x + m.m[1] * letter.rest.y;
                        y = m.m[7] + m.m[4] * letter.rest.x + m.m[5] * letter.rest.y;
                        r = std::atan2(m.m[4], m.m[0]) * 180 / std::numbers::pi;
                    }
                    // Keep the turn continuous with the previous sample.
                    if (!letter.rotations.empty()) {
                        const double r0 = letter.rotations.back();
                        // Takes the shortest way round from the last angle. After 170 degrees, a
                        // reading of -175 differs by -345, whose remainder is 15, so 185 is stored
                        // and the keys do not spin back through a full turn.
                        r = r0 + std::remainder(r - r0, 360.0);
                    }
                    letter.seconds.push_back(toSeconds(t));
                    letter.positions.push_back(x);
                    letter.positions.push_back(y);
                    letter.rotations.push_back(r);
                }
            }
            if (!text.frames.empty()) texts.push_back(std::move(text));
        }
    }

    std::int32_t count = 0;
    for (const Text& text : texts) {
        const Layer* found = project.layer(comp, text.layer);
        if (found == nullptr) continue;
        // The name is copied because the layers added below may invalidate the found pointer.
        const std::string layerName = found->name;
        const std::string source = textStyleAt(*found, found->in).text;
        const oxta::TextUnits units = oxta::textUnits(source);
        for (const Letter& letter : text.letters) {
            if (letter.unit >= units.chars.size()) continue;
            const std::uint64_t begin = std::min<std::uint64_t>(units.chars[letter.unit].offset, source.size());
            // A piece runs up to the start of the next unit, and the last one to the end of the
            // text. The offsets are clamped so that substr cannot be asked to start past the end.
            const std::uint64_t end = letter.unit + 1 < units.chars.size()
                                          ? std::min<std::uint64_t>(units.chars[letter.unit + 1].offset, source.size())
                                          : source.size();
            const std::string piece = source.substr(begin, end > begin ? end - begin : 0);
            const ObjectId made = copyTextPiece(comp, text.layer, source, begin, end, layerName + " " + piece);
            if (made.value == 0) continue;
            removeTextAnimator(comp, {made});

            Vec2 anchor;
            if (const Layer* l = project.layer(comp, made)) {
                // The anchor comes from the new layer's own layout, since a letter standing alone
                // need not rest where it did within the whole text. With the anchor on the rest
                // point, the position and rotation keys move the letter about the same point that
                // was sampled.
                const auto own = physics::letters(project, *l);
                if (!own.empty()) anchor = own.front().rest;
            }
            const PropertyRef anchorRef{comp, made, ObjectId{}, "transform.anchorPoint"};
            // Animation is switched off first so that the value holds for the whole layer instead
            // of becoming a key at time zero.
            setAnimated(anchorRef, false, Time{});
            setValue(anchorRef, Value{anchor}, Time{});

            setKeyframes(PropertyRef{comp, made, ObjectId{}, "transform.position"},
                         thinnedKeys(letter.positions, 2, letter.seconds, text.frames), text.frames.front());
            setKeyframes(PropertyRef{comp, made, ObjectId{}, "transform.rotation"},
                         thinnedKeys(letter.rotations, 1, letter.seconds, text.frames), text.frames.front());
            if (othersDynamic) {
                setValue(PropertyRef{comp, made, ObjectId{}, "physics.bodyType"}, Value{std::int64_t{1}}, Time{});
            } else {
                setLayerPhysics(comp, made, false);
            }
            ++count;
        }
        // The text layer goes last, since copyTextPiece is given its id for each letter.
        removeLayer(comp, text.layer);
    }
    return count;
}

// Matches line layers to joints in three passes: collect the joints that ask for a line, remove
// lines whose joint is gone or already has one, then create or update one line per joint. A layer
// belongs to a joint through lineOf and lineEffect together, as one layer can carry several
// joints.
void Document::syncJointLines(ObjectId comp) {
    // The edits made here could start another sync, so a nested call returns at once.
    if (syncingJoints) return;
    JointSyncGuard guard(syncingJoints);
    const CompData* data = project.comp(comp);
    if (data == nullptr) return;

    std::vector<Joint> joints;
    for (const Layer& l : data->layers) {
        for (const EffectInstance& effect : l.effects) {
            const physics::JointNames* names = physics::jointNames(effect.effect);
            if (names == nullptr || names->line == nullptr) continue;
            const Property* line = effect.param(names->line);
            const std::int64_t* index = line != nullptr ? std::get_if<std::int64_t>(&line->value) : nullptr;
            if (index == nullptr || *index == 0) continue;
            // Only a rope joint whose line setting is 2 gets a simulated rope; any other nonzero
            // setting gives a plain line.
            joints.push_back(Joint{l.id, effect.id, effect.effect == "oxle.physicsRope" && *index == 2});
        }
    }
    const auto hasJoint = [&joints](ObjectId layer, ObjectId effect) {
        return std::any_of(joints.begin(), joints.end(),
                           [&](const Joint& j) { return j.layer == layer && j.effect == effect; });
    };

    std::vector<ObjectId> stale;
    std::vector<std::pair<ObjectId, ObjectId>> served;
    for (const Layer& l : data->layers) {
        if (l.lineOf.value == 0) continue;
        const std::pair pair{l.lineOf, l.lineEffect};
        // When two layers claim the same joint, the first in layer order stays and the later one
        // is removed.
        if (!hasJoint(l.lineOf, l.lineEffect) || std::find(served.begin(), served.end(), pair) != served.end()) {
            stale.push_back(l.id);
        } else {
            served.push_back(pair);
        }
    }
    // Removal waits until the loop over the layers is done, because it changes the list being
    // walked.
    for (const ObjectId id : stale) removeLayer(comp, id);

    for (const Joint& joint : joints) {
        const CompData* now = project.comp(comp);
        if (now == nullptr) return;
        ObjectId line;
        for (const Layer& l : now->layers) {
            if (l.lineOf == joint.layer && l.lineEffect == joint.effect) line = l.id;
        }
        const Layer* jointLayer = project.layer(comp, joint.layer);
        const EffectInstance* instance = jointLayer != nullptr ? jointLayer->effect(joint.effect) : nullptr;
        if (instance == nullptr) continue;
        if (line.value == 0) {
            Path path;
            // Without known ends the line still gets two distinct points, from (0, 0) to (1, 0),
            // so that the layer can be created.
            const auto ends = jointEnds(*now, *jointLayer, *instance, jointLayer->in);
            const Vec2 a = ends ? ends->first : Vec2{0, 0};
            const Vec2 b = ends ? ends->second : Vec2{1, 0};
            path.v = {PathVertex{a.x, a.y, 0, 0, 0, 0, 0}, PathVertex{b.x, b.y, 0, 0, 0, 0, 0}};
            path.closed = false;
            const char* kind = instance->effect == "oxle.physicsRope"     ? " Rope"
                               : instance->effect == "oxle.physicsSpring" ? " Spring"
                                                                          : " Weld";
            const std::string name = jointLayer->name + kind + " Line";
            line = addPathLayer(comp, name, std::move(path), project.layerIndex(comp, joint.layer) + 1);
            if (line.value == 0) continue;
            // These two ids are what the next sync finds the line by; without them it would add
            // another line each time.
            mutateLayer(comp, line, [&joint](Layer& l) {
                l.lineOf = joint.layer;
                l.lineEffect = joint.effect;
                return true;
            });
            // Adding a layer can move the layers in memory, so both pointers are fetched again
            // before use.
            jointLayer = project.layer(comp, joint.layer);
            instance = jointLayer != nullptr ? jointLayer->effect(joint.effect) : nullptr;
            if (instance == nullptr) continue;
        }
        if (joint.rope) {
            // Copies are passed on because laying out the rope edits the project, and references
            // into it might not survive that.
            const Layer jointCopy = *jointLayer;
            const EffectInstance effectCopy = *instance;
            // A line that was a rope earlier and is now plain leaves the simulation here.
            layOutRopeLine(comp, line, jointCopy, effectCopy);
        } else if (const Layer* l = project.layer(comp, line); l != nullptr && l->physics) {
            mutateLayer(comp, line, [](Layer& target) {
                target.physics = false;
                return true;
            });
        }
    }
}

// Gives the line layer a sagging path between the joint's ends and sets it up as a simulated rope.
// If the ends cannot be found, the layer stays as it was.
void Document::layOutRopeLine(ObjectId comp, ObjectId lineLayer, const Layer& joint, const EffectInstance& effect) {
    constexpr int kRopePoints = 32;
    const CompData* data = project.comp(comp);
    if (data == nullptr) return;
    const auto ends = jointEnds(*data, joint, effect, joint.in);
    if (!ends) return;
    const auto [a, b] = *ends;
    const double d = std::hypot(b.x - a.x, b.y - a.y);
    double percent = 100;
    if (const Property* length = effect.param("joint.rope.length")) {
        if (const double* v = std::get_if<double>(&length->value)) percent = *v;
    }
    // At the default of 100 percent, ends 200 apart give a rope length of 205, so even then the
    // line hangs a little.
    const double sag = document_detail::ropeSag(a, b, document_detail::ropeLength(d, percent));

    const Mat3 toLayer = flatWorldInverse(project, comp, lineLayer, Time{});
    // This must stay the same curve that ropeSag measures, or the path will not have the length
    // asked for. It is laid out in composition space and each of its 33 points is then mapped into
    // the layer.
    const Vec2 control{(a.x + b.x) / 2, (a.y + b.y) / 2 + sag};
    Path path;
    for (int i = 0; i <= kRopePoints; ++i) {
        const double t = static_cast<double>(i) / kRopePoints;
        const double s = 1 - t;
        const Vec2 p{s * s * a.x + 2 * s * t * control.x + t * t * b.x,
                     s * s * a.y + 2 * s * t * control.y + t * t * b.y};
        const Vec2 q = toLayer.map(p);
        path.v.push_back(PathVertex{q.x, q.y, 0, 0, 0, 0, 0});
    }
    path.closed = false;
    const PropertyRef pathRef{comp, lineLayer, ObjectId{}, "shape.path"};
    setAnimated(pathRef, false, Time{});
    setValue(pathRef, Value{std::move(path)}, Time{});

    if (const Layer* l = project.layer(comp, lineLayer); l != nullptr && !l->physics) {
        mutateLayer(comp, lineLayer, [this](Layer& target) {
            // The geometry is prepared before physics is switched on, within the same edit.
            ensureSvgGeometry(project, target);
            target.physics = true;
            return true;
        });
    }

    std::int64_t endLayer = 0;
    if (const Property* to = effect.param("joint.rope.to")) {
        if (const std::int64_t* v = std::get_if<std::int64_t>(&to->value)) endLayer = *v;
    }
    // The start is tied to the joint's own layer. The end mode is 2 with the id of the layer named
    // in the effect, or 1 with an id of 0 when none is named.
    const auto set = [this, comp, lineLayer](const char* match, Value v) {
        setValue(PropertyRef{comp, lineLayer, ObjectId{}, match}, std::move(v), Time{});
    };
    set("physics.rope", Value{true});
    set("physics.ropeStart", Value{std::int64_t{2}});
    set("physics.ropeStartLayer", Value{static_cast<std::int64_t>(joint.id.value)});
    set("physics.ropeEnd", Value{std::int64_t{endLayer != 0 ? 2 : 1}});
    set("physics.ropeEndLayer", Value{endLayer});
    if (const Property* startFrame = joint.contentsProperty("physics.startFrame"))
        set("physics.startFrame", startFrame->value);
}

// Returns the number of the new pin, or -1 if the effect is missing or of another kind, or all
// numbers are taken.
std::int32_t Document::addRigPin(ObjectId comp, ObjectId layer, ObjectId effect, Vec2 rest, Vec2 position, Time t,
                                 std::int32_t type) {
    AutoTransaction transaction(*this, "Add Pin");
    std::int32_t pin = -1;
    const std::uint64_t before = revision;
    mutateLayer(comp, layer, [&](Layer& l) {
        EffectInstance* instance = l.effect(effect);
        if (instance == nullptr || instance->effect != "oxle.rigging") return false;
        // The lowest free number is used, so the number of a removed pin comes back into use: with
        // pins 0 and 2 present, the new one is 1.
        for (std::int32_t n = 0; n < kMaxRigPins; ++n) {
            if (instance->param(rig::pinRef(n, "position")) == nullptr) {
                pin = n;
                break;
            }
        }
        if (pin < 0) return false;
        for (Property& p : rig::pinProperties(pin, rest, static_cast<rig::PinType>(std::clamp(type, 0, 3)))) {
            instance->params.push_back(std::move(p));
        }
        return true;
    });
    // A number may have been chosen without the edit taking effect; an unchanged revision shows
    // that.
    if (pin < 0 || revision == before) return -1;
    // The pin is created at its rest point, and only then is the wanted position set at time t.
    setValue(PropertyRef{comp, layer, effect, rig::pinRef(pin, "position")}, Value{position}, t);
    return pin;
}

bool Document::removeRigPin(ObjectId comp, ObjectId layer, ObjectId effect, std::int32_t pin) {
    AutoTransaction transaction(*this, "Delete Pin");
    const std::string prefix = rig::pinRef(pin, "");
    return mutateLayer(comp, layer, [&](Layer& l) {
        EffectInstance* instance = l.effect(effect);
        if (instance == nullptr) return false;
        // Pins that have the deleted one as parent are set to -1 first. Since numbers are reused,
        // a leftover reference would later attach them to an unrelated new pin.
        for (Property& p : instance->params) {
            std::int32_t owner = 0;
            std::string setting;
            if (!rig::pinOf(p.match, owner, setting) || setting != "parent") continue;
            if (const std::int64_t* parent = std::get_if<std::int64_t>(&p.value); parent != nullptr && *parent == pin) {
                p.value = std::int64_t{-1};
            }
        }
        const std::size_t count = instance->params.size();
        std::erase_if(instance->params, [&prefix](const Property& p) { return p.match.starts_with(prefix); });
        // The edit counts as a change only if parameters were removed, so deleting a pin that does
        // not exist reports false.
        return instance->params.size() != count;
    });
}

}  // namespace oxle::core
