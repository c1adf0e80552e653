/*
 * Turns effect parameters and a time into the text a layer shows. displayedText asks shownText for
 * the timer; shownText reads the parameters into Settings through the evaluator, works out the
 * current value and some candidate values, and passes them to format. That function separates the
 * sign from the magnitude and gives the magnitude to counterText or clockText. Both round once to
 * a whole total and only then divide it into fields, so a carry reaches the higher fields: 59.999
 * with two decimals becomes 60.00, not 59.100.
 */
#include "core/eval/timer_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace oxle::core {

namespace timer {

namespace {

constexpr std::string_view kTimerEffect = "oxle.textTimer";
constexpr std::string_view kFontMorphEffect = "oxle.textFontMorph";

// Seconds per clock start unit: milliseconds, seconds, minutes, hours, days.
constexpr std::array<double, 5> kUnits{0.001, 1, 60, 3600, 86400};
// Counter separators by number format.
constexpr std::array<std::string_view, 6> kGroup{"", ",", ".", " ", "'", ""};
constexpr std::array<std::string_view, 6> kPoint{".", ".", ",", ",", ".", ","};

// Counter values are limited before rounding; clock totals likewise, so
// every whole number stays exact in a double and fits a 64-bit integer.
constexpr double kLargest = 9e15;
// Padding beyond the digits a limited value can have would only waste memory.
constexpr std::int32_t kMaxMinDigits = 64;

// A double as a 32-bit integer, truncated; NaN gives 0 and the ends saturate.
std::int32_t toInt(double v) {
    // NaN has to be caught first: clamp would let it through, and converting it to an integer is
    // undefined.
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(v, lo, hi));
}

std::string decimal(std::int64_t v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string padded(std::int64_t v, std::size_t width) {
    std::string s = decimal(v);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
}

// Expects a value that is not negative. With two decimals and number format 1, 1234.5 becomes n =
// 123450, which splits into 1234 and 50 and reads "1,234.50".
std::string counterText(const Settings& st, double a) {
    const std::int32_t d = std::clamp(st.decimals, 0, 6);
    std::int64_t scale = 1;
    for (std::int32_t i = 0; i < d; ++i) scale *= 10;
    // The limit applies to the scaled value, so the largest number shown shrinks as decimals are
    // added: with six decimals it is 9e9.
    const auto n = static_cast<std::int64_t>(std::round(std::min(a * static_cast<double>(scale), kLargest)));
    const auto minDigits = static_cast<std::size_t>(std::clamp(st.minDigits, 1, kMaxMinDigits));
    std::string digits = padded(n / scale, minDigits);

    const std::size_t nf = static_cast<std::size_t>(std::clamp(st.numberFormat, 0, 5));
    const std::string_view group = kGroup[nf];
    std::string out;
    if (group.empty()) {
        out = digits;
    } else {
        for (std::size_t i = 0; i < digits.size(); ++i) {
            // A separator goes before a digit when a multiple of three digits remains: "1234567"
            // is split at i = 1 and i = 4. Padding zeros are grouped as well.
            if (i > 0 && (digits.size() - i) % 3 == 0) out += group;
            out += digits[i];
        }
    }
    if (d > 0) {
        out += kPoint[nf];
        out += padded(n % scale, static_cast<std::size_t>(d));
    }
    return out;
}

std::int64_t roundedTotal(double x, bool up) {
    // The 1e-6 absorbs floating-point error around whole totals, so 2.9999999 still rounds down to
    // 3 and 3.0000001 still rounds up to 3.
    const double total = up ? std::ceil(x - 1e-6) : std::floor(x + 1e-6);
    return static_cast<std::int64_t>(std::clamp(total, -kLargest, kLargest));
}

// Expects a value that is not negative. In format 3 at 30 fps, 90.5 seconds make a total of 2715
// frames, which gives 90 whole seconds and 15 frames: "01:30:15".
std::string clockText(const Settings& st, double a, double fps) {
    std::string tail;
    std::int64_t s = 0;
    if (st.format == 3 || st.format == 4) {
        const double rounded = std::isfinite(fps) ? std::round(fps) : 1;
        // Fractional rates are rounded, so 29.97 counts 30 frames to the second, and the lower
        // bound of 1 keeps the divisions below from dividing by zero.
        const auto f = static_cast<std::int64_t>(std::clamp(rounded, 1.0, 1e9));
        const std::int64_t total = roundedTotal(a * static_cast<double>(f), st.countDown);
        tail = ":";
        tail += padded(total % f, f > 99 ? 3 : 2);
        s = total / f;
    } else {
        // The clock's fraction stops at thousandths; q and the padding width below must agree on
        // that limit.
        const std::int64_t q = st.decimals < 1 ? 1 : st.decimals == 1 ? 10 : st.decimals == 2 ? 100 : 1000;
        const std::int64_t total = roundedTotal(a * static_cast<double>(q), st.countDown);
        s = total / q;
        if (st.decimals >= 1) {
            tail = ".";
            tail += padded(total % q, static_cast<std::size_t>(std::min(st.decimals, 3)));
        }
    }
    const std::size_t w = st.leadingZeros ? 2 : 1;
    std::string body;
    // The leading field is not wrapped, so it keeps growing: 90 minutes in MM:SS read "90:00". In
    // format 5 the days are never padded, whatever leadingZeros says.
    switch (st.format) {
        case 1:
        case 4: body = padded(s / 3600, w) + ":" + padded(s / 60 % 60, 2) + ":" + padded(s % 60, 2); break;
        case 2: body = padded(s, w); break;
        case 5:
            body = decimal(s / 86400) + ":" + padded(s / 3600 % 24, 2) + ":" + padded(s / 60 % 60, 2) + ":" +
                   padded(s % 60, 2);
            break;
        default: body = padded(s / 60, w) + ":" + padded(s % 60, 2); break;
    }
    return body + tail;
}

// Tests the finished number rather than the value, so -0.2 shown as "00:00" gets no minus sign.
bool showsDigit(std::string_view number) { return number.find_first_not_of("0.,: '") != std::string_view::npos; }

// Reads a parameter as a number: a double as it is, an integer converted, a
// bool as 0 or 1; a missing parameter or another kind of value gives `fallback`.
double number(const EffectInstance& fx, std::string_view id, double fallback, const PropertyEvaluator& evaluate) {
    const Property* p = fx.param(id);
    if (p == nullptr) return fallback;
    const Value v = evaluate(*p);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    return fallback;
}

std::string text(const EffectInstance& fx, std::string_view id, const PropertyEvaluator& evaluate) {
    const Property* p = fx.param(id);
    if (p == nullptr) return {};
    const Value v = evaluate(*p);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

double keyNumber(const Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    return 0;
}

}  // namespace

std::string format(const Settings& settings, double value, double fps) {
    if (!std::isfinite(value)) value = 0;
    const double a = std::abs(value);
    const std::string number = settings.type == 1 ? counterText(settings, a) : clockText(settings, a, fps);
    std::string_view sign;
    if (showsDigit(number)) {
        if (value < 0) {
            sign = "-";
        } else if (value > 0 && settings.plus) {
            sign = "+";
        }
    }
    std::string out = settings.prefix;
    out += sign;
    out += number;
    out += settings.suffix;
    return out;
}

// The first enabled Timer effect in the list decides and later ones are ignored. One value is
// shown, while the candidates collected along the way serve only to find the widest text.
std::optional<Shown> shownText(const Layer& layer, Time t, double fps, const PropertyEvaluator& evaluate) {
    const auto it = std::find_if(layer.effects.begin(), layer.effects.end(),
                                 [](const EffectInstance& fx) { return fx.enabled && fx.effect == kTimerEffect; });
    if (it == layer.effects.end()) return std::nullopt;
    const EffectInstance& fx = *it;
    auto num = [&](std::string_view id, double fallback) { return number(fx, id, fallback, evaluate); };

    Settings st;
    st.type = toInt(num("textTimer.type", 0));
    const bool counter = st.type == 1;
    st.format = toInt(num("textTimer.format", 0));
    // Rounding before the truncating conversion makes an animated 1.9999 count as 2 digits.
    st.decimals = toInt(std::round(num(counter ? "textTimer.decimals" : "textTimer.fraction", 0)));
    st.leadingZeros = num("textTimer.leadingZeros", 1) != 0;
    st.numberFormat = toInt(num("textTimer.numberFormat", 1));
    st.minDigits = toInt(std::round(num("textTimer.minDigits", 0)));
    st.plus = num("textTimer.plus", 0) != 0;
    st.prefix = text(fx, "textTimer.prefix", evaluate);
    st.suffix = text(fx, "textTimer.suffix", evaluate);
    const double animation = num("textTimer.animation", 0);

    double scale = 1;
    double start = 0;
    if (counter) {
        start = num("textTimer.countStart", 0);
    } else {
        // The clamp keeps the index inside kUnits. Unit 2 with a start of 5 gives 300 seconds;
        // counters keep a scale of 1.
        const std::int32_t unit = std::clamp(toInt(num("textTimer.unit", 1)), 0, 4);
        scale = kUnits[static_cast<std::size_t>(unit)];
        start = scale * num("textTimer.start", 0);
    }
    std::vector<double> candidates{start};
    double shown = start;

    if (animation == 1) {
        const double end = scale * (counter ? num("textTimer.countEnd", 100) : num("textTimer.end", 60));
        const double progress = num("textTimer.progress", 0);
        candidates.push_back(end);
        st.countDown = end < start;
        // Progress is a percentage and is not limited, so it may overshoot either end. A clock
        // from 10 to 0 at 25 has the value 7.5 and, counting down, shows 8 seconds.
        shown = start + (end - start) * progress / 100;
    } else if (animation == 0) {
        const bool down = num("textTimer.direction", 0) == 1;
        const double speed = counter ? num("textTimer.countSpeed", 10) : num("textTimer.speed", 1);
        // A negative speed counts as zero, so only the direction parameter decides which way the
        // value runs.
        const double rate = down ? -std::max(speed, 0.0) : std::max(speed, 0.0);
        const bool stop = num("textTimer.stop", 0) != 0;
        const double stopAt = scale * (counter ? num("textTimer.countStopAt", 60) : num("textTimer.stopAt", 60));
        auto valueAt = [&](Time when) {
            const double seconds = std::max(toSeconds(when - layer.in), 0.0);
            double v = start + rate * seconds;
            // Holds the value at the stop once reached: counting up from 0 at 1 per second with a
            // stop at 60, it still shows 60 after 75 seconds. A start already past the stop shows
            // the stop at once.
            if (stop) v = down ? std::max(v, stopAt) : std::min(v, stopAt);
            return v;
        };
        shown = valueAt(t);
        // The value only ever moves one way, so the start and the value at the layer's end bound
        // everything shown between them.
        candidates.push_back(valueAt(layer.out));
        st.countDown = down;
    } else {
        const char* id = counter ? "textTimer.countValue" : "textTimer.value";
        shown = scale * num(id, 0);
        // The start parameter plays no part in this mode, so it is dropped from the candidates;
        // the keyframe values stand in for the range instead.
        candidates.assign(1, shown);
        if (const Property* p = fx.param(id)) {
            for (const Keyframe& key : p->keys) candidates.push_back(scale * keyNumber(key.v));
        }
    }
    candidates.push_back(shown);

    Shown result;
    for (double c : candidates) {
        std::string s = format(st, c, fps);
        // Width is judged by length in bytes, and the earliest candidate wins a tie.
        if (s.size() > result.widestText.size()) result.widestText = std::move(s);
    }
    // Makes candidates that differ only in their digits give the same text. Digits in the prefix
    // and suffix are replaced too.
    for (char& c : result.widestText) {
        if (c >= '0' && c <= '9') c = '0';
    }
    Settings shownSettings = st;
    // format rounds the magnitude, so the direction is swapped below zero to keep rounding the
    // signed value the same way. Counting down, 2.5 shows as 3 and -2.5 as -2.
    if (shown < 0) shownSettings.countDown = !shownSettings.countDown;
    result.text = format(shownSettings, shown, fps);
    result.tabularDigits = num("textTimer.tabular", 1) != 0;
    return result;
}

}  // namespace timer

void displayedText(const Layer& layer, Time t, double fps, const PropertyEvaluator& evaluate, TextStyle& style) {
    if (auto shown = timer::shownText(layer, t, fps, evaluate)) {
        std::vector<StyleRun> runs;
        // Runs are byte ranges of the source text and mean nothing in the timer's text. Only a
        // first run at byte 0 survives, stretched over the whole new text; its length must be read
        // before the text is moved away below.
        if (!style.charStyles.empty() && style.charStyles.front().begin == 0 && !shown->text.empty()) {
            runs.push_back(StyleRun{0, shown->text.size(), style.charStyles.front().charStyle});
        }
        style.text = std::move(shown->text);
        style.charStyles = std::move(runs);
        style.tabularDigits = shown->tabularDigits;
        style.widestText = shown->tabularDigits ? std::move(shown->widestText) : std::string();
    }

    for (const EffectInstance& fx : layer.effects) {
        if (!fx.enabled || fx.effect != timer::kFontMorphEffect) continue;
        auto valueOf = [&](std::string_view id) -> std::optional<Value> {
            const Property* p = fx.param(id);
            if (p == nullptr) return std::nullopt;
            return evaluate(*p);
        };
        const std::optional<Value> font = valueOf("textFontMorph.font");
        const std::optional<Value> face = valueOf("textFontMorph.style");
        const std::optional<Value> amount = valueOf("textFontMorph.progress");
        double progress = 0;
        if (amount) {
            if (const auto* d = std::get_if<double>(&*amount)) progress = *d / 100;
        }
        progress = std::clamp(progress, 0.0, 1.0);
        const auto* fontName = font ? std::get_if<std::string>(&*font) : nullptr;
        // Written as a negation so that a NaN progress, which clamp passes through, is skipped
        // along with zero.
        if (!(progress > 0) || fontName == nullptr) continue;
        const auto* faceName = face ? std::get_if<std::string>(&*face) : nullptr;
        // Morphs are appended in effect order to those the style already has.
        style.morphs.push_back(TextStyle::Morph{*fontName, faceName != nullptr ? *faceName : "Regular", progress});
    }
}

}  // namespace oxle::core
