/*
 * Works out how each character of an animated text layer looks at a given time, and holds the
 * defaults, presets and comma-separated form of the settings behind it. textUnits cuts the text
 * into characters with word and line numbers, and characterStates gives each character its base
 * colour and then applies the in side and the out side to the same states. For each side a
 * character gets an order, a delay and a progress, which inAmount or outAmount turns into a share
 * of the parameter's offset. Parameter numbers index the settings, the name tables and the stored
 * columns alike, so they have to stay in step.
 */
#include "core/model/text_animator.h"

#include "core/model/char_styles.h"
#include "core/model/project.h"
#include "core/model/text_records.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace oxle::core::oxta {

Side defaultSide(bool out) {
    Side side;
    // The out side has no follower by default, so switching on its parameters has no effect until
    // one is chosen.
    side.follower = out ? FollowNone : FollowLetter;
    side.delay = 2;
    side.delayPer = 1;
    side.spoken = false;
    for (std::size_t i = 0; i < kParamCount; ++i) {
        ParamSettings& p = side.params[i];
        p = ParamSettings{};
        p.value = i == ParamBlur ? 10 : 0;
        // These are the same three parameters that clamped() names; curveNames offers them no
        // elastic curve, so they must not default to one.
        const bool linear = i == ParamOpacity || i == ParamColor || i == ParamBlur;
        p.curve = linear ? CurveLinear : (out ? CurveEase : CurveElastic);
    }
    return side;
}

Setup defaultSetup() { return Setup{defaultSide(false), defaultSide(true)}; }

Setup setupOf(const Layer& layer) { return layer.textAnimator ? *layer.textAnimator : defaultSetup(); }

namespace {

// Indexed by parameter number, as is kParamTitles below, so both tables need the same order.
constexpr std::string_view kParamKeys[kParamCount] = {"opacity", "x",    "y",     "size", "rotX",
                                                      "rotY",    "rotZ", "color", "blur", "z"};
constexpr std::string_view kParamTitles[kParamCount] = {"Opacity",    "X Position", "Y Position", "Size", "X Rotation",
                                                        "Y Rotation", "Z Rotation", "Color",      "Blur", "Z Position"};

bool validIndex(std::int32_t i) { return i >= 0 && i < static_cast<std::int32_t>(kParamCount); }

}  // namespace

// A number outside the table gives an empty view.
std::string_view paramKey(std::int32_t index) { return validIndex(index) ? kParamKeys[index] : std::string_view{}; }

std::string_view paramTitle(std::int32_t index) { return validIndex(index) ? kParamTitles[index] : std::string_view{}; }

const std::vector<std::int32_t>& paramOrder() {
    // Index 9, Z Position, is placed right after Y Position here, while its number stays last.
    static const std::vector<std::int32_t> order{0, 1, 2, 9, 3, 4, 5, 6, 7, 8};
    return order;
}

bool needsThreeD(std::int32_t index) { return index == ParamZ; }

// For these parameters the amount stays within 0 to 1, so they never overshoot their target, and
// only the linear and ease curves are offered.
bool clamped(std::int32_t index) { return index == ParamOpacity || index == ParamColor || index == ParamBlur; }

const std::vector<std::string>& followerNames() {
    // The position in this list is the follower's number; sideFromCsv accepts 0 to 7, matching
    // these eight names.
    static const std::vector<std::string> names{
        "Letter", "Word", "Line", "Random Letter", "Random Word", "In and Out Letter", "Out and In Letter", "None"};
    return names;
}

// Curve numbers start at 1, and readParam takes the size of the returned list as the highest
// number it accepts. Lengthening a list therefore widens what stored text may hold.
const std::vector<std::string>& curveNames(bool out, std::int32_t index) {
    static const std::vector<std::string> inTwo{"Linear", "Ease Out"};
    static const std::vector<std::string> inThree{"Linear", "Ease Out", "Ease Out Elastic"};
    static const std::vector<std::string> outTwo{"Linear", "Ease In"};
    static const std::vector<std::string> outThree{"Linear", "Ease In", "Ease In Elastic"};
    if (clamped(index)) return out ? outTwo : inTwo;
    return out ? outThree : inThree;
}

// applyPreset looks for parts of these names, such as "Words", " Up" and a leading "Elastic", so
// rewording one can change what it does.
const std::vector<std::string>& presetNames(bool out) {
    static const std::vector<std::string> in{"Default",
                                             "Reset",
                                             "Fade In Letter",
                                             "Fade In Words",
                                             "Fade In Words Up",
                                             "Fade In Words Down",
                                             "Elastic In Words Up",
                                             "Elastic In Words Down"};
    static const std::vector<std::string> outNames{"Default",
                                                   "Reset",
                                                   "Fade Out Letter",
                                                   "Fade Out Words",
                                                   "Fade Out Words Up",
                                                   "Fade Out Words Down",
                                                   "Elastic Out Words Up",
                                                   "Elastic Out Words Down"};
    return out ? outNames : in;
}

void applyPreset(Setup& setup, bool out, std::string_view name) {
    constexpr double kRise = 0.14;  // composition heights a word rises or falls
    // Choosing Default, or no name, leaves the current settings as they are, unlike Reset.
    if (name.empty() || name == "Default") return;
    Side& side = out ? setup.out : setup.in;
    // The spoken choice outlives the reset, since it is not part of a preset.
    const bool spoken = side.spoken;
    side = defaultSide(out);
    side.spoken = spoken;
    if (name == "Reset") return;

    side.params[ParamOpacity].on = true;
    // A name with none of the known parts still ends up as a plain letter fade.
    side.follower = name.find("Words") != std::string_view::npos ? FollowWord : FollowLetter;
    const bool up = name.find(" Up") != std::string_view::npos;
    const bool down = !up && name.find(" Down") != std::string_view::npos;
    if (up || down) {
        ParamSettings& y = side.params[ParamY];
        y.on = true;
        // ParamY is subtracted in applySide, which decides these signs. At a height of 1000, an in
        // side going up has -0.14 and runs from y +140 to 0, while an out side going up has 0.14
        // and runs from 0 to -140. Both move toward smaller y.
        y.value = (up != out) ? -kRise : kRise;
        y.curve = name.starts_with("Elastic") ? CurveElastic : CurveEase;
        y.frequency = 10;
    }
}

namespace {

void appendNumber(std::string& out, double v) {
    char buf[64];
    // Six significant digits are kept, so 0.1234567 is stored as 0.123457, and the decimal sign is
    // a point in any locale.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    out.append(buf, r.ptr);
}

void appendInt(std::string& out, std::int64_t v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The fields of one comma-separated line, read in order. A field that is
// missing, holds no number or holds a number that is not finite gives nothing.
class CsvFields {
public:
    // Only a view is kept, so the text must outlive the reader.
    explicit CsvFields(std::string_view text) : rest_(text), more_(true) {}

    // Each call uses up one field whether or not it holds a number, so a bad field does not shift
    // the ones after it.
    std::optional<double> next() {
        if (!more_) return std::nullopt;
        const std::size_t comma = rest_.find(',');
        std::string_view field = rest_.substr(0, comma);
        // The last field has no comma after it. Reading it ends the line, and later calls give
        // nothing.
        if (comma == std::string_view::npos) {
            more_ = false;
        } else {
            rest_.remove_prefix(comma + 1);
        }
        while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
        // std::from_chars does not accept a leading plus sign.
        if (!field.empty() && field.front() == '+') field.remove_prefix(1);
        double v = 0;
        const auto r = std::from_chars(field.data(), field.data() + field.size(), v);
        // Characters after the number are ignored, so "12px" reads as 12. The finite test is
        // needed because from_chars also reads "inf" and "nan".
        if (r.ec != std::errc{} || !std::isfinite(v)) return std::nullopt;
        return v;
    }

private:
    std::string_view rest_;
    bool more_;
};

// The integer part of a field, when it lies within [lo, hi].
std::optional<std::int32_t> integerIn(std::optional<double> v, double lo, double hi) {
    if (!v) return std::nullopt;
    // The fraction is cut before the range test, so 7.9 passes an upper limit of 7.
    const double t = std::trunc(*v);
    if (t < lo || t > hi) return std::nullopt;
    return static_cast<std::int32_t>(t);
}

// Writes six columns, each with its comma in front: on, value, curve, damping, frequency,
// duration. readParam must take them in this order.
void writeParam(std::string& out, const ParamSettings& p) {
    out += p.on ? ",1" : ",0";
    out += ',';
    appendNumber(out, p.value);
    out += ',';
    appendInt(out, p.curve);
    out += ',';
    appendNumber(out, p.damping);
    out += ',';
    appendNumber(out, p.frequency);
    out += ',';
    appendNumber(out, p.duration);
}

void readParam(CsvFields& fields, ParamSettings& p, bool out, std::int32_t index) {
    const auto on = fields.next();
    // A missing flag turns the parameter off, whereas the other fields keep the value already in p
    // when theirs is missing.
    p.on = on && *on == 1;
    if (const auto v = fields.next()) p.value = *v;
    const auto offered = static_cast<double>(curveNames(out, index).size());
    // A curve this parameter does not offer is dropped: 3 is accepted for a position but not for
    // opacity, which has two curves.
    if (const auto c = integerIn(fields.next(), 1, offered)) p.curve = *c;
    if (const auto v = fields.next()) p.damping = *v;
    if (const auto v = fields.next()) p.frequency = *v;
    // Durations under one frame, zero and negative ones included, are read as 60.
    if (const auto v = fields.next()) p.duration = *v < 1 ? 60 : *v;
}

}  // namespace

// Both sides have the same number of columns. The out side has a fixed 0 as its fourth, and the in
// side has the spoken flag after the colour instead. The Z group comes last, behind the colour.
std::string sideToCsv(const Side& side, bool out) {
    std::string s;
    appendInt(s, side.follower);
    s += ',';
    appendNumber(s, side.delay);
    s += ',';
    appendInt(s, side.delayPer);
    if (out) s += ",0";
    for (std::int32_t i = 0; i < ParamZ; ++i) writeParam(s, side.params[static_cast<std::size_t>(i)]);
    const Color& c = side.params[ParamColor].color;
    for (double channel : {c.r, c.g, c.b}) {
        s += ',';
        appendNumber(s, channel);
    }
    if (!out) s += side.spoken ? ",1" : ",0";
    writeParam(s, side.params[ParamZ]);
    return s;
}

Side sideFromCsv(std::string_view text, bool out) {
    Side side = defaultSide(out);
    CsvFields fields(text);
    // A missing or out-of-range follower becomes FollowLetter on both sides, so for the out side
    // this differs from defaultSide.
    side.follower = integerIn(fields.next(), 0, 7).value_or(FollowLetter);
    if (const auto v = fields.next()) side.delay = *v;
    // Any nonzero whole part counts as 1, and 0.5 is cut to 0.
    if (const auto v = fields.next()) side.delayPer = std::trunc(*v) != 0 ? 1 : 0;
    // Skips the fixed column that sideToCsv writes for the out side, so that the parameters line
    // up.
    if (out) fields.next();
    for (std::int32_t i = 0; i < ParamZ; ++i) readParam(fields, side.params[static_cast<std::size_t>(i)], out, i);
    Color& c = side.params[ParamColor].color;
    for (double* channel : {&c.r, &c.g, &c.b}) {
        if (const auto v = fields.next()) *channel = *v;
    }
    if (!out) {
        const auto spoken = fields.next();
        side.spoken = spoken && *spoken == 1;
    }
    // Text that ends before this group leaves Z off with its default settings.
    readParam(fields, side.params[ParamZ], out, ParamZ);
    return side;
}

// A side does something only with both a follower and at least one parameter switched on.
bool active(const Side& side) {
    if (side.follower == FollowNone) return false;
    return std::any_of(side.params.begin(), side.params.end(), [](const ParamSettings& p) { return p.on; });
}

bool active(const Setup& setup) { return active(setup.in) || active(setup.out); }

bool hasAnimator(const Layer& layer) {
    return layer.kind == LayerKind::Text && layer.textAnimator && active(*layer.textAnimator);
}

TextUnits textUnits(std::string_view text) {
    TextUnits units;
    // Counts characters other than blanks and line breaks, so a word's start is the number of
    // letters before it. "Hi there you" gives the word starts 0, 2 and 7.
    std::int32_t letters = 0;
    std::int32_t word = -1;
    std::int32_t line = 0;
    bool inWord = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        // The high bits of the UTF-8 lead byte give the length of the sequence. A byte that starts
        // no valid sequence counts as a character of one byte.
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
        }
        const std::uint64_t offset = i;
        // The limit keeps a sequence cut off at the end of the text from moving past it.
        i = std::min(i + length, text.size());

        if (lead == ' ' || lead == '\t') {
            inWord = false;
            // Blanks get an entry of their own and take a turn in the letter modes, but the word
            // number -1 leaves them out of the word modes.
            units.chars.push_back(UnitChar{offset, true, -1, line});
        } else if (lead == '\n') {
            units.lineStarts.push_back(letters);
            ++line;
            inWord = false;
        } else if (lead == '\r') {
            // A carriage return gives no character and no new line, so "\r\n" counts as a single
            // break.
            inWord = false;
        } else {
            if (!inWord) {
                units.wordStarts.push_back(letters);
                ++word;
            }
            inWord = true;
            ++letters;
            units.chars.push_back(UnitChar{offset, false, word, line});
        }
    }
    // The word number starts at -1 and the line number at 0, so empty text has no words but one
    // line.
    units.words = static_cast<std::uint32_t>(word + 1);
    units.lines = static_cast<std::uint32_t>(line + 1);
    return units;
}

// Gives the share of the offset still left at progress t, where 0 is the character's start and 1
// the end of the duration. A result of 1 is the full offset and 0 is the resting look.
double inAmount(double t, std::int32_t curve, double damping, double frequency, bool isClamped) {
    if (t <= 0) return 1;
    if (isClamped) {
        if (t >= 1) return 0;
        // With damping near zero the division below would approach 0 / 0, so the curve becomes the
        // straight line it tends to.
        if (curve == CurveLinear || damping < 0.0001) return 1 - t;
        const double floor = std::exp(-damping);
        // Taking off the floor and rescaling makes the curve run from exactly 1 to exactly 0. With
        // damping 5, t = 0.5 gives (0.0821 - 0.0067) / 0.9933, about 0.076.
        return (std::exp(-damping * t) - floor) / (1 - floor);
    }
    // This curve is not rescaled: with damping 5 about 0.0067 of the offset is left at t = 1, and
    // it keeps fading after that.
    if (curve == CurveEase) return std::exp(-damping * t);
    if (curve == CurveLinear) return std::max(1 - t, 0.0);
    // The cosine takes the amount below zero, which carries the character past its resting place.
    // At frequency 10 the first crossing comes at t of about 0.157.
    return std::exp(-damping * t) * std::cos(frequency * t);
}

// The mirror of inAmount in time: the share grows toward 1 as t nears 1, and the full offset then
// stays.
double outAmount(double t, std::int32_t curve, double damping, double frequency, bool isClamped) {
    if (isClamped) {
        if (t <= 0) return 0;
        if (t >= 1) return 1;
        if (curve == CurveLinear || damping < 0.0001) return t;
        const double floor = std::exp(-damping);
        return (std::exp(-damping * (1 - t)) - floor) / (1 - floor);
    }
    if (curve == CurveLinear) return std::clamp(t, 0.0, 1.0);
    // Time left until the end, in durations. It stops at 0, so the amount holds at 1 after the
    // end; before the start it exceeds 1, and the eased amount is small but not zero.
    const double s = std::max(1 - t, 0.0);
    if (curve == CurveEase) return std::exp(-damping * s);
    return std::exp(-damping * s) * std::cos(frequency * s);
}

namespace {

// Frames from the layer's in point to a composition time.
double framesSinceIn(const Layer& layer, Time t, double fps) {
    // Negative before the in point. The difference is taken in whole ticks before the conversion
    // to double.
    return fps * static_cast<double>((t - layer.in).ticks) / static_cast<double>(kTicksPerSecond);
}

// The order of the random modes: a fixed shuffle of 0..n-1 made from the
// seed with a Park-Miller generator. Documents depend on this exact order.
void shuffleFromSeed(std::vector<std::int32_t>& p, std::size_t n, std::int32_t seed) {
    constexpr std::int64_t kModulus = 2147483647;
    p.resize(n);
    for (std::size_t j = 0; j < n; ++j) p[j] = static_cast<std::int32_t>(j);
    if (n <= 1) return;
    // The 64-bit type holds this product and the later one by 16807 for the full range of a 32-bit
    // seed.
    std::int64_t s = static_cast<std::int64_t>(seed) * 7919 + 12345;
    for (std::size_t m = n; m >= 2; --m) {
        s = s * 16807 % kModulus;
        if (s < 0) s += kModulus;  // only negative seeds reach this
        const auto r =
            static_cast<std::size_t>(std::floor(static_cast<double>(s) / 2147483647.0 * static_cast<double>(m)));
        // A Fisher-Yates shuffle from the end. With seed 0 and n = 5, the first s is 207482415,
        // about 0.097 of the modulus, so r = 0 and the last entry swaps with the first. The limit
        // to m - 1 keeps the index inside the part not yet settled.
        std::swap(p[m - 1], p[std::min(r, m - 1)]);
    }
}

// Expects one state per entry of units.chars at the same index, and changes the states in place. f
// is the current time in frames since the in point.
void applySide(const Side& side, bool out, const Layer& layer, const TextUnits& units, double f, double fps,
               Vec2 compSize, std::vector<std::int32_t>& perm, std::int32_t seed, std::vector<CharState>& states) {
    if (side.follower == FollowNone) return;
    if (std::none_of(side.params.begin(), side.params.end(), [](const ParamSettings& p) { return p.on; })) return;

    const std::int32_t mode = side.follower;
    const bool wordMode = mode == FollowWord || mode == FollowRandomWord;
    // n counts the units that move as one: characters, words or lines.
    std::size_t n = units.chars.size();
    if (wordMode) n = units.words;
    if (mode == FollowLine) n = units.lines;

    const bool randomMode = mode == FollowRandomLetter || mode == FollowRandomWord;
    // Both sides share perm. The shuffle depends only on n and the seed, so the out side can reuse
    // it when its unit count is the same and needs a new one otherwise.
    if (randomMode && perm.size() != n) shuffleFromSeed(perm, n, seed);

    const double nd = static_cast<double>(n);
    const std::size_t count = units.chars.size();
    // An order of -1 marks a character this side leaves alone, and the loops below skip it.
    std::vector<double> order(count, -1);
    for (std::size_t k = 0; k < count; ++k) {
        const UnitChar& ch = units.chars[k];
        std::int64_t u = static_cast<std::int64_t>(k);
        if (wordMode) u = ch.word;
        if (mode == FollowLine) u = ch.line;
        if (u < 0 || static_cast<std::uint64_t>(u) >= n) continue;  // spaces in word modes
        const auto idx = static_cast<std::size_t>(u);
        const double ud = static_cast<double>(u);
        if (randomMode) {
            order[k] = perm[idx];
        } else if (mode == FollowInAndOutLetter) {
            // Distance from the middle: five characters get 2, 1, 0, 1, 2, so the centre moves
            // first.
            order[k] = std::abs(ud + 1 - (nd + 1) / 2);
        } else if (mode == FollowOutAndInLetter) {
            // The same distance turned round: five characters get 0, 1, 2, 1, 0, so the ends move
            // first.
            order[k] = (nd - 1) / 2 - std::abs(ud + 1 - (nd + 1) / 2);
        } else if (mode == FollowWord && side.delayPer == 1 && idx < units.wordStarts.size()) {
            // The word waits for the letters before it instead of the words before it. For "Hi
            // there you" and a delay of 2 the words start at frames 0, 4 and 14, where counting
            // words gives 0, 2 and 4.
            order[k] = units.wordStarts[idx];
        } else if (mode == FollowLine && side.delayPer == 1 && idx < units.lineStarts.size()) {
            order[k] = units.lineStarts[idx];
        } else {
            order[k] = ud;
        }
    }

    std::vector<double> delay(count, 0);
    const bool spoken = !out && mode == FollowWord && side.spoken && !layer.spokenWords.empty();
    const std::vector<Time>& spokenWords = layer.spokenWords;
    for (std::size_t k = 0; k < count; ++k) {
        if (order[k] < 0) continue;
        delay[k] = side.delay * order[k];
        if (!spoken) continue;
        const auto w = static_cast<std::size_t>(units.chars[k].word);
        if (w < spokenWords.size()) {
            // Spoken times count from layer.start, while delays count from the in point, so the
            // time is shifted before the conversion.
            delay[k] = framesSinceIn(layer, layer.start + spokenWords[w], fps);
        } else {
            const std::size_t last = spokenWords.size() - 1;
            const double lastOrder = side.delayPer == 1 && last < units.wordStarts.size() ? units.wordStarts[last]
                                                                                          : static_cast<double>(last);
            // Words beyond the last spoken time go on from it at the usual delay. If the last one
            // starts at frame 40 and words are counted with a delay of 2, the next starts at 42.
            delay[k] = side.delay * (order[k] - lastOrder) + framesSinceIn(layer, layer.start + spokenWords[last], fps);
        }
    }

    double startFrame = 0;
    if (out) {
        double maxDelay = 0;
        for (std::size_t k = 0; k < count; ++k) {
            if (order[k] >= 0) maxDelay = std::max(maxDelay, delay[k]);
        }
        double maxDuration = 0;
        for (const ParamSettings& p : side.params) {
            if (p.on) maxDuration = std::max(maxDuration, p.duration);
        }
        // Counted back from the out point so that the slowest character finishes on the last
        // frame. With 100 frames, a longest delay of 20 and a duration of 30, the start is 49, and
        // frame 99 gives that character (99 - 49 - 20) / 30 = 1. On a layer too short for this the
        // start is held at 0.
        startFrame = std::max(framesSinceIn(layer, layer.out, fps) - 1 - maxDelay - maxDuration, 0.0);
    }

    for (std::int32_t i = 0; i < static_cast<std::int32_t>(kParamCount); ++i) {
        const ParamSettings& p = side.params[static_cast<std::size_t>(i)];
        // Depth is left out on a layer that is not three-dimensional, even when the parameter is
        // on.
        if (!p.on || (i == ParamZ && !layer.threeD)) continue;
        const double v = p.value;
        for (std::size_t k = 0; k < count; ++k) {
            if (order[k] < 0) continue;
            // The lower limit avoids a division by zero and turns a zero duration into a
            // near-instant jump.
            const double progress = (f - startFrame - delay[k]) / std::max(p.duration, 0.0001);
            const double u = out ? outAmount(progress, p.curve, p.damping, p.frequency, clamped(i))
                                 : inAmount(progress, p.curve, p.damping, p.frequency, clamped(i));
            CharState& st = states[k];
            switch (i) {
                // The value is a percentage reached at full amount. For 20 and u = 0.5 the factor
                // is (100 - 40) / 100 = 0.6. Multiplying lets the two sides combine.
                case ParamOpacity: st.opacity *= (100 + (v - 100) * u) / 100; break;
                // Position values are fractions of the composition's size, so a setup looks alike
                // at other resolutions.
                case ParamX: st.x += compSize.x * v * u; break;
                case ParamY: st.y -= compSize.y * v * u; break;
                // Here the value is a factor, not a percentage: 0 shrinks to nothing and 1 changes
                // nothing. A negative u from the elastic curve overshoots, so value 0 with u =
                // -0.2 gives 1.2.
                case ParamSize: st.size *= (100 + (100 * v - 100) * u) / 100; break;
                case ParamRotX: st.rotX += v * u; break;
                case ParamRotY: st.rotY += v * u; break;
                case ParamRotZ: st.rotZ += v * u; break;
                case ParamColor: {
                    const double w = std::clamp(u, 0.0, 1.0);
                    // Mixes from the colour already in the state, so the out side starts from what
                    // the in side left.
                    st.color.r += (p.color.r - st.color.r) * w;
                    st.color.g += (p.color.g - st.color.g) * w;
                    st.color.b += (p.color.b - st.color.b) * w;
                    break;
                }
                case ParamBlur: st.blur += v * u; break;
                // compSize has no depth, so the width serves as the scale.
                case ParamZ: st.z += compSize.x * v * u; break;
                default: break;
            }
        }
    }
}

}  // namespace

std::vector<CharState> characterStates(const Layer& layer, const TextUnits& units, Time time, FrameRate rate,
                                       std::int32_t seed, Color textColor, Vec2 compSize,
                                       const std::vector<StyleRun>* runs) {
    std::vector<CharState> states;
    if (units.chars.empty()) return states;
    states.reserve(units.chars.size());
    // Blanks get a state too, which keeps the result's indexes equal to those of units.chars.
    for (const UnitChar& ch : units.chars) {
        CharState st;
        st.color = textColor;
        if (runs != nullptr) {
            // A colour set on the style run at the character's byte offset takes the place of the
            // layer's text colour.
            if (const auto c = charStyleAt(*runs, ch.offset).color) st.color = *c;
        }
        states.push_back(st);
    }
    // Without a setup the characters still come back with their base colours.
    if (!layer.textAnimator) return states;

    const double fps = framesPerSecond(rate);
    const double f = framesSinceIn(layer, time, fps);
    std::vector<std::int32_t> perm;
    applySide(layer.textAnimator->in, false, layer, units, f, fps, compSize, perm, seed, states);
    applySide(layer.textAnimator->out, true, layer, units, f, fps, compSize, perm, seed, states);
    for (CharState& st : states) {
        // Limits are applied after both sides, because values above 100 or below 0 can carry the
        // product out of range on the way.
        st.opacity = std::clamp(st.opacity, 0.0, 1.0);
        st.blur = std::max(st.blur, 0.0);
    }
    return states;
}

}  // namespace oxle::core::oxta
