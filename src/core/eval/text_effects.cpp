/*
 * Applies a layer's text effects to its per-character states: offsets, rotations, size, colour and
 * opacity. applyTextEffects makes sure units and states exist, measures the resting layout once
 * with place, then runs the enabled effects in list order, each through a Pass over the same
 * states and the same Placement. Changes therefore pile up in the states, while positions are read
 * from the resting layout and not from what an earlier effect did. Random values come from the
 * stateless text_hash functions, so equal seed, index and channel give equal values in any frame.
 * The reach is taken last, from the final states.
 */
#include "core/eval/text_effects.h"

#include "core/catalogue/effect_catalogue.h"
#include "core/model/gradient.h"
#include "core/model/layer_kinds.h"
#include "core/model/modifier_math.h"
#include "core/model/text_animator.h"
#include "core/eval/comp_helpers.h"
#include "core/eval/layer_size.h"
#include "core/eval/layer_transform.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene_readers.h"
#include "core/eval/text_hooks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {

namespace text_hash {

// Scatters the bits of a key; multiplication wraps on purpose. Each step can be undone, so two
// different keys give two different results. Changing a constant changes every random value that
// text effects and the scramble draw.
std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A plain weighted sum that wraps around, so neighbouring indices give evenly spaced keys; it
// takes mix to make them look unrelated.
std::uint64_t key(std::uint64_t seed, std::uint64_t n, std::uint64_t channel) {
    return seed * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL + n * 0xBF58476D1CE4E5B9ULL +
           channel * 0x94D049BB133111EBULL;
}

// Keeps the top 53 bits, as many as a double holds exactly. The result lies in 0 up to but not
// including 1, which callers rely on when they turn it into an index or a range.
double unit(std::uint64_t seed, std::uint64_t n, std::uint64_t channel) {
    constexpr double kTwoToMinus53 = 1.0 / 9007199254740992.0;
    return static_cast<double>(mix(key(seed, n, channel)) >> 11) * kTwoToMinus53;
}

std::uint64_t count(double v) {
    // 2^64, the first double past the largest unsigned 64-bit value.
    constexpr double kPastTop = 18446744073709551616.0;
    const double r = std::round(v);
    // Written as a negation so that NaN also ends up as 0, like negative numbers. The test below
    // has to come before the cast, which is undefined from 2^64 on.
    if (!(r > 0)) return 0;
    if (r >= kPastTop) return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(r);
}

// Lets two effects with the same seed setting draw different values: seed 5 gives 7924 for
// instance 1 and 15843 for instance 2. Large sums wrap around.
std::uint64_t seedSum(double seed, ObjectId instance) {
    constexpr std::uint64_t kInstanceSpread = 7919;
    return count(seed) + instance.value * kInstanceSpread;
}

}  // namespace text_hash

// With ascent 80, descent 20, line height 120 and three lines the block is 80 + 20 + 2 * 120 = 340
// high.
double textBlockHeight(const TextMetrics& m) {
    // A measurer that reports no lines for an empty text still gives a block
    // one line high, never a negative one.
    return m.ascent + m.descent + m.lineHeight * std::max(m.lines - 1, 0);
}

namespace {

// This effect and the scramble have no pass in applyTextEffects, so a layer with just these two is
// spared the layout work.
constexpr std::string_view kVoiceover = "oxle.aiVoiceover";
constexpr std::string_view kScrambleEffect = "oxle.textScramble";
constexpr double kDegrees = 180.0 / std::numbers::pi;
constexpr double kRadians = std::numbers::pi / 180.0;

// A parameter of a text effect at t as a number: doubles, integers and
// flags; anything else, a missing parameter and NaN read as 0.
double number(const EffectInstance& e, std::string_view match, Time t) {
    const Property* p = e.param(match);
    if (!p) return 0;
    const double v = numberOf(scopedValue(*p, t)).value_or(0);
    return std::isnan(v) ? 0 : v;
}

// A rectangle in layout coordinates, y growing downwards. merge expects x0 <= x1 and y0 <= y1 on
// both sides.
struct Box {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;

    Vec2 centre() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
    void merge(const Box& o) {
        x0 = std::min(x0, o.x0);
        y0 = std::min(y0, o.y0);
        x1 = std::max(x1, o.x1);
        y1 = std::max(y1, o.y1);
    }
};

// The first box is stored as it is; merging it into a default Box would stretch the result to take
// in the point 0, 0.
void mergeInto(std::map<std::int32_t, Box>& boxes, std::int32_t index, const Box& b) {
    const auto [it, added] = boxes.try_emplace(index, b);
    if (!added) it->second.merge(b);
}

// Where the characters sit: the working tables of one call.
struct Placement {
    // Empty entries exist only while place is running; it gives each character a box before it
    // returns.
    std::vector<std::optional<Box>> box;
    // The baseline of the character's first glyph; 0 for a character without one.
    std::vector<double> baseline;
    // Built from glyphs whatever the grouping, because randomTransform turns words around these
    // centres even when the animator works on single characters.
    std::map<std::int32_t, Box> wordBox;
    std::vector<Vec2> ownCentre;
    // The centre of the word or line a character moves with. It equals ownCentre without grouping,
    // or when the character's group has no box.
    std::vector<Vec2> groupCentre;
    // The range starts reversed so that the first box sets both ends.
    double minX = 1e30;
    double maxX = -1e30;
    bool placed = false;  // at least one glyph was placed

    double width() const { return maxX - minX; }
    double centreX() const { return (minX + maxX) / 2; }
};

// Assigns each laid-out glyph to a character by byte offset, collects boxes per character, word
// and group, then fills in characters that got no glyph. The search needs units.chars in ascending
// order of offset.
Placement place(const TextStyle& style, const oxta::TextUnits& units, std::int32_t grouping) {
    const std::vector<oxta::UnitChar>& chars = units.chars;
    const std::size_t n = chars.size();
    Placement pl;
    pl.box.resize(n);
    pl.baseline.assign(n, 0);
    std::map<std::int32_t, Box> groupBox;
    const bool grouped = grouping == 1 || grouping == 2;
    auto groupOf = [grouping](const oxta::UnitChar& c) { return grouping == 2 ? c.line : c.word; };

    if (n > 0) {
        for (const GlyphBox& g : layoutGlyphs(style)) {
            // The last character starting at or before the glyph's byte.
            const auto after =
                std::upper_bound(chars.begin(), chars.end(), g.index, [](std::int64_t index, const oxta::UnitChar& c) {
                    // A negative index sorts before every character and so falls to character 0.
                    // Without this test the cast would turn -1 into a huge offset and pick the
                    // last character.
                    return index < 0 || static_cast<std::uint64_t>(index) < c.offset;
                });
            // With characters at bytes 0, 1 and 3, a glyph at byte 2 finds offset 3 as the first
            // one past it and goes to character 1.
            const std::size_t i = after == chars.begin() ? 0 : static_cast<std::size_t>(after - chars.begin()) - 1;
            // A glyph without ink gets a box of no height on its baseline, as wide as its advance,
            // so it still counts towards the width. The min and max put swapped edges in the order
            // merge needs.
            const Box r = g.inked ? Box{std::min(g.left, g.right), std::min(g.top, g.bottom), std::max(g.left, g.right),
                                        std::max(g.top, g.bottom)}
                                  : Box{g.x, g.baseline, g.x + g.advance, g.baseline};
            // Only a character's first glyph sets its own box and baseline; further glyphs still
            // widen the word, the group and the overall range.
            if (!pl.box[i]) {
                pl.box[i] = r;
                pl.baseline[i] = g.baseline;
            }
            if (chars[i].word >= 0) mergeInto(pl.wordBox, chars[i].word, r);
            if (grouped && groupOf(chars[i]) >= 0) mergeInto(groupBox, groupOf(chars[i]), r);
            pl.minX = std::min(pl.minX, r.x0);
            pl.maxX = std::max(pl.maxX, r.x1);
            pl.placed = true;
        }
    }
    // Characters without a glyph get a cell placed by their index: at text size 100, s is 60 and
    // character 2 covers x from 120 to 180. Such cells widen the range but leave placed false and
    // enter no word or group box.
    const double s = 0.6 * largestTextSize(style);
    for (std::size_t i = 0; i < n; ++i) {
        if (pl.box[i]) continue;
        const double fi = static_cast<double>(i);
        pl.box[i] = Box{s * fi, -s, s * (fi + 1), 0};
        pl.minX = std::min(pl.minX, s * fi);
        pl.maxX = std::max(pl.maxX, s * (fi + 1));
    }
    pl.ownCentre.resize(n);
    pl.groupCentre.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        pl.ownCentre[i] = pl.box[i]->centre();
        pl.groupCentre[i] = pl.ownCentre[i];
        if (!grouped || groupOf(chars[i]) < 0) continue;
        if (const auto it = groupBox.find(groupOf(chars[i])); it != groupBox.end()) {
            pl.groupCentre[i] = it->second.centre();
        }
    }
    // With no characters the range is still reversed; width() becomes 0 instead of a huge negative
    // number.
    if (pl.minX > pl.maxX) pl.minX = pl.maxX = 0;
    return pl;
}

// What every effect pass sees.
struct Pass {
    const EffectInstance& effect;
    Time t;
    double elapsed;  // seconds since the layer's in point
    const oxta::TextUnits& units;
    const Placement& pl;
    // As long as units.chars and the per-character tables of pl, so passes index all of them with
    // the same i. A pass changes entries but must not resize the list.
    std::vector<oxta::CharState>& states;

    double param(std::string_view match) const { return number(effect, match, t); }
};

void flicker(const Pass& p) {
    constexpr std::uint64_t kStepSpread = 977;
    const double amount = std::clamp(p.param("textFlicker.amount") / 100, 0.0, 1.0);
    const double speed = p.param("textFlicker.speed");
    // At speed 8, 0.3 s after the in point gives floor(2.4), step 2. Each step shifts the seed, so
    // all characters get new values together and hold them for 1/8 s.
    const std::uint64_t step = speed > 0 ? text_hash::count(std::floor(std::max(speed * p.elapsed, 0.0))) : 0;
    const std::uint64_t seed = text_hash::seedSum(p.param("textFlicker.seed"), p.effect.id) + step * kStepSpread;
    for (std::size_t i = 0; i < p.states.size(); ++i) {
        // Multiplying keeps the opacity set by the animator or an earlier effect: amount 0.5
        // leaves more than half of it, up to the whole.
        p.states[i].opacity *= 1 - amount * text_hash::unit(seed, i, text_hash::Flicker);
    }
}

void randomColour(const Pass& p) {
    std::vector<GradientStop> stops;
    if (const Property* colours = p.effect.param("textColor.colors")) {
        const Value v = scopedValue(*colours, p.t);
        if (const auto* text = std::get_if<std::string>(&v)) stops = parseGradient(*text);
    }
    const double amount = std::clamp(p.param("textColor.amount") / 100, 0.0, 1.0);
    const bool across = p.param("textColor.mode") == 1;
    const std::uint64_t seed = text_hash::seedSum(p.param("textColor.seed"), p.effect.id);
    const double width = p.pl.width();
    for (std::size_t i = 0; i < p.states.size(); ++i) {
        double position = text_hash::unit(seed, i, text_hash::Colour);
        // Replaces the random position by the place along the text: in a text 200 wide, a
        // character centred 50 from the left edge samples the gradient at 0.25.
        if (across) position = width > 0 ? (p.pl.ownCentre[i].x - p.pl.minX) / width : 0;
        const Color c = sampleGradient(stops, position, GradientSpace::Rgb);
        Color& s = p.states[i].color;
        // Moves each channel part of the way: red 0.2 towards 0.8 at amount 0.5 becomes 0.5.
        s.r += (c.r - s.r) * amount;
        s.g += (c.g - s.g) * amount;
        s.b += (c.b - s.b) * amount;
    }
}

void randomTransform(const Pass& p, bool words) {
    // Without placed glyphs there are no word boxes, hence no centres to turn words around.
    if (words && !p.pl.placed) return;
    const std::string prefix = words ? "randomWords." : "randomLetter.";
    auto param = [&p, &prefix](const char* name) { return p.param(prefix + name); };
    const double rotation = param("rotation");
    const double translation = param("translation");
    // The general setting adds to each axis: rotation 10 with rotationX 20 allows -30 to 30
    // degrees around X.
    const double rX = rotation + param("rotationX");
    const double rY = rotation + param("rotationY");
    const double rZ = rotation + param("rotationZ");
    const double tX = translation + param("translationX");
    const double tY = translation + param("translationY");
    const double tZ = translation + param("translationZ");
    const double k = param("size") / 100;
    const std::uint64_t seed = text_hash::seedSum(param("seed"), p.effect.id);

    for (std::size_t i = 0; i < p.states.size(); ++i) {
        const std::int32_t word = p.units.chars[i].word;
        if (words && word < 0) continue;
        // All characters of a word use the word's number, draw the same values and so move as one
        // piece.
        const std::uint64_t n = words ? static_cast<std::uint64_t>(word) : i;
        auto r = [seed, n](std::uint64_t channel) { return 2 * text_hash::unit(seed, n, channel) - 1; };
        const double ax = rX * r(text_hash::RotX);
        const double ay = rY * r(text_hash::RotY);
        const double az = rZ * r(text_hash::RotZ);
        // Size 50 gives factors from 0.5 to 1.5. Settings above 100 could go below 0, which would
        // mirror the character, so the factor stops at 0.
        const double scale = std::max(1 + k * r(text_hash::Size), 0.0);
        oxta::CharState& s = p.states[i];
        if (words) {
            const auto box = p.pl.wordBox.find(word);
            const Vec2 wc = box == p.pl.wordBox.end() ? Vec2{} : box->second.centre();
            // The arm from the word's centre to the centre of this character or its group.
            // Rotation and size in a state do not shift that centre, so the word would come apart
            // unless the end of the turned arm is worked out here.
            const double dx = p.pl.groupCentre[i].x - wc.x;
            const double dy = p.pl.groupCentre[i].y - wc.y;
            const double sx = std::sin(ax * kRadians), cx = std::cos(ax * kRadians);
            const double sy = std::sin(ay * kRadians), cy = std::cos(ay * kRadians);
            const double sz = std::sin(az * kRadians), cz = std::cos(az * kRadians);
            // Turns and scales the arm. With az = 90, the other angles 0 and scale 1, an arm of
            // 10, 0 becomes 0, 10; as states hold displacements, the old arm is subtracted and the
            // character moves by -10, 10.
            const double qx = scale * (cy * cz * dx - cy * sz * dy);
            const double qy = scale * ((sz * cx + cz * sx * sy) * dx + (cz * cx - sz * sx * sy) * dy);
            const double qz = scale * ((cz * cx * sy - sz * sx) * dx - (cz * sx + sz * cx * sy) * dy);
            s.x += qx - dx;
            s.y += qy - dy;
            s.z += qz;
        }
        s.x += tX * r(text_hash::MoveX);
        s.y += tY * r(text_hash::MoveY);
        s.z += tZ * r(text_hash::MoveZ);
        s.rotX += ax;
        s.rotY += ay;
        s.rotZ += az;
        s.size *= scale;
    }
}

void arc(const Pass& p) {
    constexpr double kTiny = 1e-6;
    const double theta = std::clamp(p.param("textArc.bend"), -360.0, 360.0) * kRadians;
    const double width = p.pl.width();
    // An angle near 0 would make the radius grow without bound, so such text simply stays
    // straight.
    if (std::abs(theta) < kTiny || width < kTiny || p.states.empty()) return;
    // Chosen so that the arc is as long as the text is wide: a width of 314 bent by 180 degrees
    // gives a radius of about 100. A negative bend makes the radius negative, and the same
    // formulas then curve the other way.
    const double radius = width / theta;
    const double centreX = p.pl.centreX();
    const bool yAxis = p.param("textArc.axis") == 1;
    for (std::size_t i = 0; i < p.states.size(); ++i) {
        const double gx = p.pl.groupCentre[i].x;
        // Zero at the middle of the text, which therefore stays in place, and half the bend at
        // either edge: 90 degrees at the right edge for a bend of 180.
        const double a = (gx - centreX) / radius;
        oxta::CharState& s = p.states[i];
        s.x += centreX + radius * std::sin(a) - gx;
        if (yAxis) {
            s.z += radius * (1 - std::cos(a));
            s.rotY += a * kDegrees;
        } else {
            s.y += radius * (1 - std::cos(a));
            s.rotZ += a * kDegrees;
        }
    }
}

void wave(const Pass& p) {
    constexpr double kTwoPi = 2 * std::numbers::pi;
    const double axis = p.param("textWave.axis");
    const double amplitude = p.param("textWave.amplitude");
    const double wavelength = std::max(p.param("textWave.wavelength"), 1.0);
    // Speed counts waves per second. Its minus sign makes the crests travel towards larger x when
    // the speed is positive.
    const double phi = p.param("textWave.phase") * kRadians - kTwoPi * p.param("textWave.speed") * p.elapsed;
    for (std::size_t i = 0; i < p.states.size(); ++i) {
        // Uses the character's own centre even when words or lines are grouped, so letters of one
        // word still differ in phase.
        const double s = std::sin(phi + (p.pl.ownCentre[i].x - p.pl.minX) * kTwoPi / wavelength);
        oxta::CharState& c = p.states[i];
        // Subtracted because y grows downwards: a positive sine lifts the character.
        if (axis == 0) c.y -= amplitude * s;
        else if (axis == 1) c.x += amplitude * s;
        else if (axis == 2) c.z += amplitude * s;
        else if (axis == 3) c.rotZ += amplitude * s;
    }
}

void onPath(const Pass& p, const CompData& comp, const Layer& layer, const TextMetrics& metrics, Vec2 origin) {
    constexpr int kChords = 200;
    constexpr double kShortest = 1e-6;
    const Property* which = p.effect.param("textPath.layer");
    if (!which) return;
    const Value id = scopedValue(*which, p.t);
    const auto* pathId = std::get_if<std::int64_t>(&id);
    // Tested before the cast to an unsigned id, which would turn -1 into a huge number.
    if (!pathId || *pathId <= 0) return;
    const Layer* pathLayer = comp.layer(ObjectId{static_cast<std::uint64_t>(*pathId)});
    if (!pathLayer) return;
    const std::optional<Path> path = compPath(comp, *pathLayer, p.t);
    if (!path) return;

    // The sampler takes positions in percent of the path. Its length is added up from 200 straight
    // chords, so on curves it comes out slightly short.
    const PathSampler sampler(*path);
    double length = 0;
    PathSample last = sampler.at(0);
    for (int c = 1; c <= kChords; ++c) {
        const PathSample next = sampler.at(100.0 * c / kChords);
        length += std::hypot(next.x - last.x, next.y - last.y);
        last = next;
    }
    // The negated form also stops on NaN; the position formula below divides by the length.
    if (!(length >= kShortest)) return;

    const Mat3 own = flatPart(worldOf(comp, layer, p.t, 0, false));
    const Mat3 inverse = own.inverted();
    // The square root of the area scale, one factor for both directions: a layer scaled to 200 by
    // 50 percent gives sqrt(2 * 0.5) = 1. It turns layer distances into distances along the path.
    const double k = std::sqrt(std::abs(own.m[0] * own.m[4] - own.m[1] * own.m[3]));
    const double layerAngle = std::atan2(own.m[3], own.m[0]) * kDegrees;
    const double start = length * p.param("textPath.offset") / 100;
    for (std::size_t i = 0; i < p.states.size(); ++i) {
        const Vec2 gc = p.pl.groupCentre[i];
        // With length 1000, offset 10, k = 1 and a centre 150 from the text's left edge, this
        // samples (100 + 150) / 1000, or 25 percent.
        const PathSample at = sampler.at((start + k * (gc.x - p.pl.minX)) / length * 100);
        // Keeps the distance between the centre and the baseline, so the baseline follows the path
        // rather than the middle of the letters. It is laid off at a right angle to the path's
        // direction.
        const double lift = k * (gc.y - p.pl.baseline[i]);
        const double angle = at.angle * kRadians;
        const Vec2 back = inverse.map({at.x - std::sin(angle) * lift, at.y + std::cos(angle) * lift});
        oxta::CharState& s = p.states[i];
        // back is in the layer's coordinates. The resting place subtracted from it is the layer
        // origin plus the centre, with the ascent added for y because the layout counts y from a
        // baseline and not from the block's top.
        s.x += back.x - (origin.x + gc.x);
        s.y += back.y - (metrics.ascent + origin.y + gc.y);
        // The layer's own rotation is taken off because the layer matrix applies it again.
        s.rotZ += at.angle - layerAngle;
    }
}

}  // namespace

bool isEnabledTextEffect(const EffectInstance& effect) {
    if (!effect.enabled) return false;
    const EffectDesc* desc = findEffect(effect.effect);
    // An id missing from the catalogue counts as no text effect.
    return desc && desc->kind == EffectKind::Text;
}

// Reads the text, the character styles and the colour already in text, so these have to be final
// before the call.
void makeTextStates(const CompData& comp, const Layer& layer, Time t, std::int32_t seed, SceneText& text) {
    auto units = std::make_shared<const oxta::TextUnits>(oxta::textUnits(text.style.text));
    text.chars = oxta::characterStates(layer, *units, t, comp.frameRate, seed, text.color,
                                       Vec2{static_cast<double>(comp.width), static_cast<double>(comp.height)},
                                       &text.style.charStyles);
    // Moved only now, since characterStates above still reads through units.
    text.units = std::move(units);
}

void applyTextEffects(const Project& project, const CompData& comp, const Layer& layer, Time t,
                      const SceneCamera& camera, const TextMetrics& metrics, SceneLayer& out) {
    // The letters of physics layers are placed by letterPoses instead.
    if (layer.physics) return;
    const bool any = std::any_of(layer.effects.begin(), layer.effects.end(), [](const EffectInstance& e) {
        return isEnabledTextEffect(e) && e.effect != kVoiceover && e.effect != kScrambleEffect;
    });
    if (!any) return;

    SceneText& text = out.text.edit();
    // Without an animator no units have been made yet; the states made here are what the passes
    // start from.
    if (!text.units) makeTextStates(comp, layer, t, 1, text);
    // One state per character, whatever the animator made.
    text.chars.resize(text.units->chars.size());
    if (camera.zoom > 1) text.cameraZoom = camera.zoom;

    // Measured before the first pass and with the animator's grouping, so effects that use
    // groupCentre move whole words or lines when the animator does.
    const Placement pl = place(text.style, *text.units, text.animatorSide);
    const Vec2 origin = layerOrigin(project, layer, t);
    const double elapsed = toSeconds(t - layer.in);

    for (const EffectInstance& e : layer.effects) {
        if (!isEnabledTextEffect(e)) continue;
        // Holds references to text.units and text.chars, so neither may be replaced while the
        // passes run.
        const Pass pass{e, t, elapsed, *text.units, pl, text.chars};
        if (e.effect == "oxle.textFlicker") flicker(pass);
        else if (e.effect == "oxle.textRandomColor") randomColour(pass);
        else if (e.effect == "oxle.textRandomLetter") randomTransform(pass, false);
        else if (e.effect == "oxle.textRandomWords") randomTransform(pass, true);
        else if (e.effect == "oxle.textArc") arc(pass);
        else if (e.effect == "oxle.textWave") wave(pass);
        else if (e.effect == "oxle.textOnPath") onPath(pass, comp, layer, metrics, origin);
    }

    const double extent = std::max(metrics.width, textBlockHeight(metrics));
    const double turned = std::max(2 * largestTextSize(text.style), extent);
    for (const oxta::CharState& s : text.chars) {
        const double a = std::abs(s.rotX) + std::abs(s.rotY) + std::abs(s.rotZ) > 0 ? turned : 0;
        // Offsets of 30 and 10 with blur 5, size 1 and no rotation need 30 + 10 + 15 = 55. The
        // maximum keeps a larger value fillText found before the effects ran.
        text.reach = std::max(text.reach, a + std::abs(s.x) + std::abs(s.y) + std::abs(s.z) + 3 * s.blur +
                                              std::max(std::abs(s.size) - 1, 0.0) * extent);
    }
}

}  // namespace oxle::core
