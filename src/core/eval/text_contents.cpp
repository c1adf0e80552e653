/*
 * Builds the text block of a scene layer and later moves its letters to where the physics
 * simulation has them. fillText works in a fixed order: style, displayed text, scramble, then
 * measuring, so that size and ascent belong to the text actually shown; the animator's states
 * follow, and the text effects come last because they change those states. letterPoses is a
 * separate step that needs the finished layer matrix and reuses the character states if there are
 * any. Both widen text.reach, and neither lowers it.
 */
#include "core/eval/text_contents.h"

#include "base/ascii.h"
#include "core/eval/physics.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene_readers.h"
#include "core/eval/text_effects.h"
#include "core/eval/text_hooks.h"
#include "core/eval/timer_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

namespace oxle::core {

namespace {

constexpr std::string_view kScramble = "oxle.textScramble";

constexpr std::array<std::string_view, 5> kScrambleSets{
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "0123456789", "#$%&*+-=?@!<>/\\|~^", "01",
};

// Bytes the scramble walks past without counting them as letters.
bool skipped(unsigned char b) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so the two bytes C3 A9 count as one letter,
    // through the lead byte C3.
    constexpr unsigned char kContinuationMask = 0xC0;
    constexpr unsigned char kContinuation = 0x80;
    return b == ' ' || b == '\n' || (b & kContinuationMask) == kContinuation;
}

// A scramble parameter: numbers and menu indices; anything else, a missing
// parameter and NaN read as 0.
double scrambleNumber(const EffectInstance& e, std::string_view match, Time te) {
    const Property* p = e.param(match);
    if (!p) return 0;
    const Value v = scopedValue(*p, te);
    double d = 0;
    if (const auto* x = std::get_if<double>(&v)) d = *x;
    if (const auto* i = std::get_if<std::int64_t>(&v)) d = static_cast<double>(*i);
    return std::isnan(d) ? 0 : d;
}

ScrambleSettings scrambleSettings(const EffectInstance& e, const Layer& layer, Time te) {
    auto param = [&e, te](std::string_view name) { return scrambleNumber(e, name, te); };
    ScrambleSettings s;
    s.progress = std::clamp(param("textScramble.progress") / 100, 0.0, 1.0);
    // Fractions are cut off before the clamp, so 1.9 picks set 1 and 7 picks set 4. scrambleNumber
    // has already turned NaN into 0, which keeps the cast defined.
    s.characters = static_cast<std::int32_t>(std::clamp(std::trunc(param("textScramble.characters")), 0.0, 4.0));
    s.randomOrder = param("textScramble.order") == 1;
    const double speed = param("textScramble.speed");
    // At speed 10, a time 0.37 s after the in point gives floor(3.7), step 3. Before the in point
    // the product is negative and the step is 0, as it is for a speed of 0 or less.
    if (speed > 0) s.step = text_hash::count(std::floor(std::max(speed * toSeconds(te - layer.in), 0.0)));
    s.base = text_hash::seedSum(param("textScramble.seed"), e.id);
    return s;
}

// The 1-based position of the layer in the composition's list, the last
// match winning; 1 when it is not there.
std::int32_t layerIndex(const CompData& comp, const Layer& layer) {
    std::int32_t index = 1;
    for (std::size_t i = 0; i < comp.layers.size(); ++i) {
        if (comp.layers[i].id == layer.id) index = static_cast<std::int32_t>(i + 1);
    }
    return index;
}

}  // namespace

void scrambleText(std::string& text, const ScrambleSettings& settings) {
    constexpr std::uint64_t kStepSpread = 131;
    const double p = std::clamp(settings.progress, 0.0, 1.0);
    if (p >= 1) return;
    const std::string_view set = kScrambleSets[static_cast<std::size_t>(std::clamp(settings.characters, 0, 4))];

    std::uint64_t n = 0;
    for (const char c : text) n += skipped(static_cast<unsigned char>(c)) ? 0 : 1;
    n = std::max<std::uint64_t>(n, 1);

    // The step enters the seed of the replacement characters but not that of the reveal order. The
    // pattern can thus change with every step while a letter that is revealed stays so as progress
    // grows.
    const std::uint64_t charSeed = settings.base + settings.step * kStepSpread;
    std::uint64_t k = 0;
    for (char& c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (skipped(b)) continue;
        // Left to right, letter k of n is revealed at the middle of its share: with n = 4 the
        // thresholds are 0.125, 0.375, 0.625 and 0.875, so progress 0.5 shows two letters.
        const double reveal = settings.randomOrder ? text_hash::unit(settings.base, k, text_hash::ScrambleReveal)
                                                   : (static_cast<double>(k) + 0.5) / static_cast<double>(n);
        // Advanced before the test below, so kept letters count too and the draws of later letters
        // do not depend on progress.
        ++k;
        // A multi-byte character (or a stray byte of one) is never replaced,
        // so no character is ever cut in two.
        constexpr unsigned char kFirstNonAscii = 0x80;
        if (b >= kFirstNonAscii || reveal <= p) continue;
        const double u = text_hash::unit(charSeed, k, text_hash::ScrambleChar);
        // For the 26 letters, u = 0.5 gives index 13, an N.
        const auto index = static_cast<std::size_t>(std::floor(u * static_cast<double>(set.size()))) % set.size();
        char chosen = set[index];
        if (c >= 'a' && c <= 'z') chosen = base::lowerAscii(chosen);
        c = chosen;
    }
}

std::int32_t animatorGrouping(const oxta::Setup& setup) {
    std::int32_t grouping = 0;
    for (const oxta::Side* side : {&setup.out, &setup.in}) {
        const auto& params = side->params;
        const bool shapes = params[oxta::ParamSize].on || params[oxta::ParamRotX].on || params[oxta::ParamRotY].on ||
                            params[oxta::ParamRotZ].on;
        if (!oxta::active(*side) || !shapes) continue;
        const std::int32_t f = side->follower;
        grouping = f == oxta::FollowWord || f == oxta::FollowRandomWord ? 1 : f == oxta::FollowLine ? 2 : 0;
    }
    return grouping;
}

void fillText(const Project& project, const CompData& comp, const Layer& layer, Time te, const SceneCamera& camera,
              SceneLayer& out) {
    SceneText& text = out.text.edit();
    text.style = textStyleAt(layer, te);
    const double fps =
        comp.frameRate.den != 0 ? static_cast<double>(comp.frameRate.num) / static_cast<double>(comp.frameRate.den) : 0;
    displayedText(
        layer, te, fps, [te](const Property& p) { return scopedValue(p, te); }, text.style);
    // Several scrambles run in list order, each on the text the one before it left.
    for (const EffectInstance& e : layer.effects) {
        if (e.effect == kScramble && isEnabledTextEffect(e))
            scrambleText(text.style.text, scrambleSettings(e, layer, te));
    }
    // Has to be set before makeTextStates, which hands it to the animator as the characters'
    // colour.
    text.color = contentAt<Color>(layer, "text.color", te);

    const TextMetrics m = measureText(text.style);
    text.ascent = m.ascent;
    const double height = textBlockHeight(m);
    out.size = {m.width, height};

    if (oxta::hasAnimator(layer)) {
        makeTextStates(comp, layer, te, layerIndex(comp, layer), text);
        text.animatorSide = animatorGrouping(oxta::setupOf(layer));
        const double extent = std::max(height, m.width);
        const double turned = 2 * largestTextSize(text.style);
        for (const oxta::CharState& s : text.chars) {
            // Sums how far a character may leave its resting place: size 1.5 in a block 400 wide
            // adds 0.5 * 400 = 200. Sizes up to 1 add nothing, and any rotation adds a flat
            // allowance.
            const double reach = std::abs(s.x) + std::abs(s.y) + std::abs(s.z) + 3 * s.blur +
                                 std::max(std::abs(s.size) - 1, 0.0) * extent +
                                 (std::abs(s.rotX) + std::abs(s.rotY) + std::abs(s.rotZ) > 0 ? turned : 0);
            text.reach = std::max(text.reach, reach);
        }
        if (camera.zoom > 1) text.cameraZoom = camera.zoom;
    }
    applyTextEffects(project, comp, layer, te, camera, m, out);
}

void letterPoses(const CompData& comp, const Layer& layer, Time te, SceneLayer& out) {
    if (out.kind != SceneKind::text || !layer.physics) return;
    const Mat3& matrix = out.matrix;
    // The code below reads the matrix as a flat one, taking a single rotation angle for the whole
    // layer, so the last row has to be 0, 0, 1.
    if (matrix.m[6] != 0 || matrix.m[7] != 0 || matrix.m[8] != 1) return;
    SceneText& text = out.text.edit();
    if (!text.units) makeTextStates(comp, layer, te, 1, text);
    const Mat3 inverse = matrix.inverted();
    // The direction of the layer's own x axis: a layer turned by 30 degrees gives 30. It is
    // subtracted from the pose because drawing through the layer matrix adds it again.
    const double angle = std::atan2(matrix.m[3], matrix.m[0]) * 180 / std::numbers::pi;
    const double turned = 2 * largestTextSize(text.style);
    bool posed = false;
    // Stops at the shorter list: applyTextEffects, which evens out the two, returns early for
    // physics layers.
    const std::size_t count = std::min(text.units->chars.size(), text.chars.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<physics::LetterPose> pose = physics::letterPose(layer.id, i, te);
        if (!pose) continue;
        const Vec2 p = inverse.map({pose->x, pose->y});
        oxta::CharState& s = text.chars[i];
        // Replaces the animator's x, y and rotZ rather than adding to them; z, the other rotations
        // and the size stay as they were.
        s.x = p.x - pose->rest.x;
        s.y = p.y - pose->rest.y;
        s.rotZ = pose->rotation - angle;
        text.reach = std::max(text.reach, std::abs(s.x) + std::abs(s.y) + turned);
        posed = true;
    }
    // Posed letters move one by one, so grouping by word or line is dropped once a single letter
    // has a pose.
    if (posed) text.animatorSide = 0;
}

}  // namespace oxle::core
