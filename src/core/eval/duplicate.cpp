/*
 * Expands one parameter list into the finished list of copies. read() looks the parameters up once
 * and brings them into usable ranges, so the layout functions after it can divide, raise to powers
 * and convert to integers without checking again. For each copy, places() derives an eased, offset
 * step, hands it to the linear, radial or grid layout for a matrix, then adds fade, time shift and
 * tint. applyJitter() comes last because it modifies the finished matrix and opacity. No state
 * outlives a call, so equal parameters give equal places.
 */
#include "core/eval/duplicate.h"

#include "core/model/gradient.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string_view>
#include <variant>

namespace oxle::core::duplicate {

namespace {

using Params = std::vector<std::pair<std::string, Value>>;

// Offsets beyond this many steps are held there: far enough to leave any
// picture, near enough to keep the step count an integer.
constexpr double kMaxSteps = 1e9;
// Step counts up to this are applied one by one; longer runs by squaring.
constexpr std::int64_t kStepByStep = 1024;

const Value* find(const Params& params, std::string_view id) {
    for (const auto& [key, value] : params) {
        if (key == id) return &value;
    }
    return nullptr;
}

// A number parameter: a double, a bool as 0 or 1, an integer. NaN (an
// expression's doing) counts as missing.
double number(const Params& params, std::string_view id, double fallback) {
    // A value of a type other than the three below leaves n at the fallback, the same result as a
    // missing id.
    const Value* v = find(params, id);
    if (!v) return fallback;
    double n = fallback;
    if (const auto* d = std::get_if<double>(v)) n = *d;
    else if (const auto* b = std::get_if<bool>(v)) n = *b ? 1.0 : 0.0;
    else if (const auto* i = std::get_if<std::int64_t>(v)) n = static_cast<double>(*i);
    return std::isnan(n) ? fallback : n;
}

// Unlike number(), this converts nothing: a value that holds another alternative than T gives the
// fallback.
template <typename T>
T exact(const Params& params, std::string_view id, T fallback) {
    const Value* v = find(params, id);
    const T* t = v ? std::get_if<T>(v) : nullptr;
    return t ? *t : fallback;
}

// The last text among the entries with that id.
std::optional<std::string> lastText(const Params& params, std::string_view id) {
    std::optional<std::string> text;
    for (const auto& [key, value] : params) {
        if (key != id) continue;
        if (const auto* s = std::get_if<std::string>(&value)) text = *s;
    }
    return text;
}

// Half away from zero, saturated to the range of a 64-bit integer.
std::int64_t roundSaturated(double v) {
    // Just under the 64-bit maximum of about 9.223e18, so the cast is defined even for infinite
    // input. The gap also leaves room for gridPlace() to add the copy count to a huge column count
    // without overflow.
    constexpr double kLimit = 9.2e18;
    return static_cast<std::int64_t>(std::round(std::clamp(v, -kLimit, kLimit)));
}

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// About the anchor a: p -> a + k R(degrees) (p - a).
Affine2 turnAbout(Vec2 a, double degrees, double k) {
    const double r = radians(degrees);
    Affine2 m{k * std::cos(r), k * std::sin(r), -k * std::sin(r), k * std::cos(r), 0, 0};
    // The translation is whatever brings a back onto itself after the turn and scale, so the
    // anchor is the fixed point.
    m.tx = a.x - (m.a * a.x + m.c * a.y);
    m.ty = a.y - (m.b * a.x + m.d * a.y);
    return m;
}

// Adds to the translation directly, so the shift happens after m and is neither turned nor scaled
// by it.
Affine2 moved(Affine2 m, Vec2 by) {
    m.tx += by.x;
    m.ty += by.y;
    return m;
}

// step applied n times after m.
Affine2 repeated(const Affine2& step, std::int64_t n, Affine2 m) {
    if (n <= kStepByStep) {
        for (std::int64_t k = 0; k < n; ++k) m = step * m;
        return m;
    }
    // Square and multiply: power holds step^1, step^2, step^4 and so on, and the set bits of n
    // pick which ones to apply. Powers of one matrix commute, so taking the low bits first is
    // fine. For n = 1025 only step^1 and step^1024 are applied, in 11 rounds.
    Affine2 power = step;
    while (n > 0) {
        if (n & 1) m = power * m;
        power = power * power;
        n >>= 1;
    }
    return m;
}

// The 64-bit mixing step of the jitter.
std::uint64_t mix64(std::uint64_t z) {
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ULL;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return z;
}

// A number in -1..1 for the key and an addend.
double jitter(std::uint64_t key, std::uint64_t addend) {
    constexpr double kTwoTo53 = 9007199254740992.0;
    // The shift leaves 53 bits, which a double holds exactly. Dividing by 2^53 gives 0 up to but
    // not including 1, so the result can be -1 but never quite 1.
    return static_cast<double>(mix64(key + addend) >> 11) / kTwoTo53 * 2 - 1;
}

struct Settings {
    int copies = 3;
    double offset = 0;
    double arrangement = 0;
    Vec2 position{100, 0};
    double radius = 200;
    double startAngle = 0;
    double sweep = 360;
    bool orient = true;
    std::int64_t columns = 3;
    Vec2 spacing{100, 100};
    double composite = 0;
    double timeOffset = 0;
    Vec2 anchor;
    double stepScale = 1;  // k0
    double rotation = 0;
    double startOpacity = 1;
    double endOpacity = 1;
    double colorMode = 0;
    Color startColor{1, 1, 1, 1};
    Color endColor{1, 1, 1, 1};
    std::vector<GradientStop> gradient;
    std::int32_t colorBlend = 0;
    Vec2 randomPosition;
    double randomRotation = 0;
    double randomScale = 0;
    double randomOpacity = 0;  // 0..1
    std::int64_t seed = 1;
    double easing = 0;
    double easingPower = 1;  // p
};

double percent(const Params& params, std::string_view id, double fallback) {
    return std::clamp(number(params, id, fallback), 0.0, 100.0) / 100.0;
}

Settings read(const Params& p) {
    constexpr double kMinStepScale = 0.000001;
    Settings s;
    // Clamped before the cast, so a negative count becomes 0 and a huge one kMaxCopies. A count of
    // 2.5 rounds to 3.
    s.copies = static_cast<int>(std::clamp(std::round(number(p, "duplicate.copies", 3)), 0.0, double{kMaxCopies}));
    s.offset = std::clamp(number(p, "duplicate.offset", 0), -kMaxSteps, kMaxSteps);
    s.arrangement = number(p, "duplicate.arrangement", 0);
    s.position = exact(p, "duplicate.position", Vec2{100, 0});
    s.radius = number(p, "duplicate.radius", 200);
    s.startAngle = number(p, "duplicate.startAngle", 0);
    s.sweep = number(p, "duplicate.sweep", 360);
    s.orient = number(p, "duplicate.orient", 1) != 0;
    // At least 1, because gridPlace() divides by the column count.
    s.columns = std::max<std::int64_t>(roundSaturated(number(p, "duplicate.columns", 3)), 1);
    s.spacing = exact(p, "duplicate.spacing", Vec2{100, 100});
    s.composite = number(p, "duplicate.composite", 0);
    s.timeOffset = number(p, "duplicate.timeOffset", 0);
    s.anchor = exact(p, "duplicate.anchor", Vec2{});
    // Kept above zero because steps can be negative: a scale of 0 would leave linearPlace() no
    // inverse to step back with, and raising 0 to a negative power is infinite.
    s.stepScale = std::max(std::max(number(p, "duplicate.scale", 100), 0.0) / 100.0, kMinStepScale);
    s.rotation = number(p, "duplicate.rotation", 0);
    s.startOpacity = percent(p, "duplicate.startOpacity", 100);
    s.endOpacity = percent(p, "duplicate.endOpacity", 100);
    s.colorMode = number(p, "duplicate.colorMode", 0);
    s.startColor = exact(p, "duplicate.startColor", Color{1, 1, 1, 1});
    s.endColor = exact(p, "duplicate.endColor", Color{1, 1, 1, 1});
    // Without any text the gradient stays empty, and places() then leaves the copies untinted in
    // color mode 2.
    if (const auto text = lastText(p, "duplicate.gradient")) s.gradient = parseGradient(*text);
    using Int32 = std::numeric_limits<std::int32_t>;
    s.colorBlend = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(roundSaturated(number(p, "duplicate.colorBlend", 0)), Int32::min(), Int32::max()));
    s.randomPosition = exact(p, "duplicate.randomPosition", Vec2{});
    s.randomRotation = number(p, "duplicate.randomRotation", 0);
    s.randomScale = number(p, "duplicate.randomScale", 0);
    s.randomOpacity = percent(p, "duplicate.randomOpacity", 0);
    s.seed = roundSaturated(number(p, "duplicate.seed", 1));
    s.easing = number(p, "duplicate.easing", 0);
    // Maps the amount to an exponent from 1 to 4; the default of 50 gives 2.5. An amount of 0
    // gives 1, which easedStep() treats as no easing.
    s.easingPower = 1 + 3 * percent(p, "duplicate.easingAmount", 50);
    return s;
}

// The eased step of copy i.
double easedStep(const Settings& s, int i) {
    const int n = s.copies;
    const double p = s.easingPower;
    // A single copy has to leave here, since n - 1 is the divisor below.
    if (p <= 1 || n == 1 || s.easing < 1) return i;
    // Easing works on t in 0..1 and is scaled back, so the first and last copies keep steps 0 and
    // n - 1 and only those between move. With 5 copies, power 4 and easing 1, copy 2 has t = 0.5
    // and lands on step 0.0625 * 4 = 0.25.
    const double t = static_cast<double>(i) / (n - 1);
    double eased = 0;
    if (s.easing == 1) {
        eased = std::pow(t, p);
    } else if (s.easing == 2) {
        eased = 1 - std::pow(1 - t, p);
    } else {
        eased = t < 0.5 ? 0.5 * std::pow(2 * t, p) : 1 - 0.5 * std::pow(2 * (1 - t), p);
    }
    return eased * (n - 1);
}

// Each whole step applies the same turn, scale and move to the result of the previous one, so with
// a rotation the copies follow a curve. The fractional rest goes in first as a partial step. Step
// 2.5 is half the rotation, the square root of the scale and half the move, followed by two full
// steps.
Affine2 linearPlace(const Settings& s, double step) {
    const Affine2 t = moved(turnAbout(s.anchor, s.rotation, s.stepScale), s.position);
    // floor keeps f in 0..1 for negative steps too: -1.25 splits into -2 whole steps and a
    // fraction of 0.75.
    const double whole = std::floor(step);
    const double f = step - whole;
    const Affine2 partial =
        moved(turnAbout(s.anchor, s.rotation * f, std::pow(s.stepScale, f)), Vec2{s.position.x * f, s.position.y * f});
    const auto m = static_cast<std::int64_t>(whole);
    if (m > 0) return repeated(t, m, partial);
    if (m < 0) return repeated(t.inverted(), -m, partial);
    return partial;
}

Affine2 radialPlace(const Settings& s, double step) {
    // Divides by the number of copies, not by one less, so a full circle doesn't put the last copy
    // on the first: 4 copies over 360 degrees stand at 0, 90, 180 and 270.
    const double theta = s.startAngle + s.sweep / s.copies * step;
    const double turn = s.rotation * step + (s.orient ? theta : 0.0);
    const double r = radians(theta);
    // An angle of 0 gives (0, -radius) and 90 gives (radius, 0).
    return moved(turnAbout(s.anchor, turn, std::pow(s.stepScale, step)),
                 Vec2{s.radius * std::sin(r), -s.radius * std::cos(r)});
}

// The cell comes from the index i, so easing changes only the turn and scale here; the offset
// slides the whole grid sideways by columns. The grid is centred on its full extent, and an
// incomplete last row fills from its first column. With 5 copies, 3 columns and spacing 100, copy
// 4 is in column 1 of row 1, at (0, 50).
Affine2 gridPlace(const Settings& s, int i, double step) {
    const std::int64_t c = s.columns;
    const std::int64_t rows = (s.copies + c - 1) / c;
    const auto column = static_cast<double>(i % c);
    const auto row = static_cast<double>(i / c);
    const Vec2 cell{s.spacing.x * (s.offset + column - static_cast<double>(c - 1) / 2.0),
                    s.spacing.y * (row - static_cast<double>(rows - 1) / 2.0)};
    return moved(turnAbout(s.anchor, s.rotation * step, std::pow(s.stepScale, step)), cell);
}

Color mixColor(const Color& a, const Color& b, double f) {
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
}

void applyJitter(const Settings& s, int i, Place& place) {
    constexpr std::uint64_t kIndexKey = 0xbf58476d1ce4e5b9ULL;
    constexpr std::uint64_t kSeedKey = 0x9e3779b97f4a7c15ULL;
    constexpr std::uint64_t kMoveX = 0;
    constexpr std::uint64_t kMoveY = 0x94d049bb133111ebULL;
    constexpr std::uint64_t kTurn = 0x29a09376266223d6ULL;
    constexpr std::uint64_t kScale = 0xbe70dd31399335c1ULL;
    constexpr std::uint64_t kFade = 0x534126ec4cc447acULL;

    // The key depends only on index and seed, so a copy keeps its jitter from one evaluation to
    // the next. Unsigned arithmetic makes the wrap-around defined, also for negative seeds. A
    // separate addend per quantity keeps turn, scale, move and fade from sharing one random value.
    const std::uint64_t key = static_cast<std::uint64_t>(i) * kIndexKey + static_cast<std::uint64_t>(s.seed) * kSeedKey;
    const double turn = s.randomRotation * jitter(key, kTurn);
    const double scale = std::max(1 + s.randomScale / 100 * jitter(key, kScale), 0.0);
    // Multiplied on the right, so the random turn and scale act on the layer before its layout;
    // the random move below is added afterwards, along the unrotated axes.
    place.matrix = place.matrix * turnAbout(s.anchor, turn, scale);
    place.matrix.tx += s.randomPosition.x * jitter(key, kMoveX);
    place.matrix.ty += s.randomPosition.y * jitter(key, kMoveY);
    // Only ever lowers the opacity: with a random opacity of 0.5 and a jitter of 0 the factor is
    // 0.75.
    place.opacity *= 1 - s.randomOpacity * (jitter(key, kFade) + 1) / 2;
}

}  // namespace

std::vector<Place> places(const Params& params, double fps) {
    const Settings s = read(params);
    const bool jittered = s.randomPosition.x != 0 || s.randomPosition.y != 0 || s.randomRotation != 0 ||
                          s.randomScale != 0 || s.randomOpacity != 0;
    std::vector<Place> out;
    out.reserve(static_cast<std::size_t>(s.copies));
    for (int i = 0; i < s.copies; ++i) {
        Place place;
        place.index = i;
        const double step = s.offset + easedStep(s, i);
        if (s.arrangement == 1) place.matrix = radialPlace(s, step);
        else if (s.arrangement == 2) place.matrix = gridPlace(s, i, step);
        else place.matrix = linearPlace(s, step);

        // Fade and tint run evenly over the index, regardless of easing and offset. A lone copy
        // takes the start values, which also avoids dividing by zero.
        const double b = s.copies < 2 ? 0.0 : static_cast<double>(i) / (s.copies - 1);
        place.opacity = s.startOpacity + (s.endOpacity - s.startOpacity) * b;
        // The parameter counts frames: 2 frames at 25 fps put copy 3 at -0.24 seconds.
        place.timeOffset = fps > 0 ? -i * s.timeOffset / fps : 0.0;
        if (s.colorMode == 1) {
            place.tinted = true;
            place.blend = s.colorBlend;
            place.tint = mixColor(s.startColor, s.endColor, b);
        } else if (s.colorMode == 2 && !s.gradient.empty()) {
            place.tinted = true;
            place.blend = s.colorBlend;
            place.tint = sampleGradient(s.gradient, b, GradientSpace::Rgb);
        }
        if (jittered) applyJitter(s, i, place);
        out.push_back(place);
    }
    // Reversed only at the end; each place keeps its own index, so tint, fade and jitter stay with
    // their copy.
    if (s.composite == 0) std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace oxle::core::duplicate
