// The built-in effects of the category text effects and expression controls.
// None of them is a filter and none has a slider-range or condition row: the
// Timer's conditions belong to its own descriptors.
#include "core/catalogue/builtin/categories.h"

#include "core/model/captions.h"
#include "core/catalogue/param_builders.h"

#include <string>
#include <utility>

namespace oxle::core::builtin {

namespace {

using namespace builders;

// A double holds whole numbers exactly far beyond this limit, and near 10^12 its neighbouring
// values are about 0.0001 apart, so the Counter rows with two decimals still fit.
constexpr double kTimerMax = 1000000000000.0;  // the Timer's values lie within +-10^12

// A parameter with only a default: no range, no number format, no flags.
EffectParamDesc bare(std::string_view id, std::string_view label, Value value) {
    // Fields not set here keep whatever EffectParamDesc gives them by default. The value arrives
    // by copy and is moved on, and its type matters: 0.0 stores a number, false a truth value, and
    // Vec2 and Color their own kinds.
    EffectParamDesc p;
    p.id = id;
    p.label = label;
    p.defaultValue = std::move(value);
    return p;
}

// Gives every text effect of this file the same category, kind and flag, so that callers supply
// only id, name and rows.
EffectDesc textEffect(const char* id, const char* name, std::vector<EffectParamDesc> params) {
    return describe(id, name, "Text", EffectKind::Text, false, std::move(params));
}

// Fills the descriptor field by field around exactly one parameter. Unlike textEffect it sets the
// kind to Effect, although both sorts end up in the same Category object.
EffectDesc control(const char* id, const char* name, EffectParamDesc param) {
    EffectDesc e;
    e.id = id;
    e.name = name;
    e.category = "Expression Controls";
    e.params.push_back(std::move(param));
    e.isFilter = false;
    e.kind = EffectKind::Effect;
    return e;
}

// Random Letter and Random Words: one amount for all three axes beside the
// per-axis amounts, for rotation and translation, then size and seed.
std::vector<EffectParamDesc> randomTransform(const std::string& prefix) {
    // Adds no separator, so the prefix must bring its own dot: "randomLetter." and "seed" give
    // randomLetter.seed. Holding prefix by reference is enough because the lambda is used only
    // inside this function.
    auto id = [&prefix](const char* name) { return prefix + name; };
    // Both effects get these ten rows, and a change here reaches both; only the prefix keeps their
    // ids apart. Every default is 0. Rotation spans ten full turns either way, 3600 degrees.
    return {
        withUnit(num(id("rotation"), "Rotation XYZ", 0, -3600, 3600, 1), "°"),
        withUnit(num(id("rotationX"), "Rotation X", 0, -3600, 3600, 1), "°"),
        withUnit(num(id("rotationY"), "Rotation Y", 0, -3600, 3600, 1), "°"),
        withUnit(num(id("rotationZ"), "Rotation Z", 0, -3600, 3600, 1), "°"),
        num(id("translation"), "Translation XYZ", 0, -100000, 100000, 1),
        num(id("translationX"), "Translation X", 0, -100000, 100000, 1),
        num(id("translationY"), "Translation Y", 0, -100000, 100000, 1),
        num(id("translationZ"), "Translation Z", 0, -100000, 100000, 1),
        withUnit(num(id("size"), "Size", 0, -100, 100, 1), " %"),
        num(id("seed"), "Seed", 0, 0, 100000, 0),
    };
}

// Wavelength starts its range at 1, which keeps out zero and negative lengths, while amplitude,
// phase and speed accept both signs.
std::vector<EffectParamDesc> waveParams() {
    // Made outside the list because dragStep has to be set on a finished row; 0.01 matches the
    // last of its two decimals.
    EffectParamDesc speed = num("textWave.speed", "Speed", 0, -100, 100, 2);
    speed.dragStep = 0.01;
    return {
        pick("textWave.axis", "Direction", {"Up / Down", "Sideways", "Depth", "Turn"}, 0),
        num("textWave.amplitude", "Amplitude", 30, -100000, 100000, 1),
        num("textWave.wavelength", "Wavelength", 300, 1, 100000, 1),
        withUnit(num("textWave.phase", "Phase", 0, -1000000, 1000000, 1), "°"),
        std::move(speed),
    };
}

// The Timer shows one family of rows per type ("Timer" 0, "Counter" 1); the
// animation ("Run" 0, "Start to End" 1, "Value" 2) picks rows within it.
std::vector<EffectParamDesc> timerParams() {
    constexpr const char* kFormat = "Format";
    // Timer and Counter keep separate ids under equal labels, such as start and countStart for
    // Start, so each type has its own default and decimals. For Counter with Start to End, the
    // list comes down to Start, End, Progress, the three number rows and the rows without a
    // condition. Stop At needs Run and a ticked Stop as well. Decimals for a Timer are offered for
    // formats 0, 1, 2 and 5, which leaves out the two ending in FF. These conditions count option
    // positions, so reordering a pick changes what they mean.
    return {
        pick("textTimer.type", "Type", {"Timer", "Counter"}, 0),
        pick("textTimer.animation", "Animation", {"Run", "Start to End", "Value"}, 0),
        shownWhen(pick("textTimer.unit", "Unit", {"Milliseconds", "Seconds", "Minutes", "Hours", "Days"}, 1),
                  "textTimer.type=0"),
        shownWhen(num("textTimer.start", "Start", 0, -kTimerMax, kTimerMax, 0),
                  "textTimer.type=0&textTimer.animation=0|1"),
        shownWhen(num("textTimer.end", "End", 60, -kTimerMax, kTimerMax, 0), "textTimer.type=0&textTimer.animation=1"),
        shownWhen(num("textTimer.value", "Value", 0, -kTimerMax, kTimerMax, 0),
                  "textTimer.type=0&textTimer.animation=2"),
        shownWhen(num("textTimer.countStart", "Start", 0, -kTimerMax, kTimerMax, 2),
                  "textTimer.type=1&textTimer.animation=0|1"),
        shownWhen(num("textTimer.countEnd", "End", 100, -kTimerMax, kTimerMax, 2),
                  "textTimer.type=1&textTimer.animation=1"),
        shownWhen(num("textTimer.countValue", "Value", 0, -kTimerMax, kTimerMax, 2),
                  "textTimer.type=1&textTimer.animation=2"),
        shownWhen(pick("textTimer.direction", "Direction", {"Count Up", "Count Down"}, 0), "textTimer.animation=0"),
        shownWhen(withUnit(num("textTimer.speed", "Speed", 1, 0, 1000000, 2), "×"),
                  "textTimer.type=0&textTimer.animation=0"),
        shownWhen(num("textTimer.countSpeed", "Per Second", 10, 0, kTimerMax, 2),
                  "textTimer.type=1&textTimer.animation=0"),
        shownWhen(check("textTimer.stop", "Stop", false), "textTimer.animation=0"),
        shownWhen(num("textTimer.stopAt", "Stop At", 60, -kTimerMax, kTimerMax, 0),
                  "textTimer.type=0&textTimer.animation=0&textTimer.stop"),
        shownWhen(num("textTimer.countStopAt", "Stop At", 100, -kTimerMax, kTimerMax, 2),
                  "textTimer.type=1&textTimer.animation=0&textTimer.stop"),
        shownWhen(withUnit(num("textTimer.progress", "Progress", 0, -1000, 1000, 1), " %"), "textTimer.animation=1"),
        shownWhen(pick("textTimer.format", "Format",
                       {"MM:SS", "HH:MM:SS", "SS", "MM:SS:FF", "HH:MM:SS:FF", "D:HH:MM:SS"}, 0, kFormat),
                  "textTimer.type=0"),
        shownWhen(num("textTimer.fraction", "Decimals", 0, 0, 3, 0, kFormat),
                  "textTimer.type=0&textTimer.format=0|1|2|5"),
        shownWhen(check("textTimer.leadingZeros", "Leading Zeros", true, kFormat), "textTimer.type=0"),
        // "1 000,5" separates thousands with a plain space.
        shownWhen(pick("textTimer.numberFormat", "Number Format",
                       {"1000.5", "1,000.5", "1.000,5", "1 000,5", "1'000.5", "1000,5"}, 1, kFormat),
                  "textTimer.type=1"),
        shownWhen(num("textTimer.decimals", "Decimals", 0, 0, 6, 0, kFormat), "textTimer.type=1"),
        shownWhen(num("textTimer.minDigits", "Min Digits", 0, 0, 15, 0, kFormat), "textTimer.type=1"),
        check("textTimer.plus", "Plus Sign", false, kFormat),
        text("textTimer.prefix", "Prefix", "", kFormat),
        text("textTimer.suffix", "Suffix", "", kFormat),
        check("textTimer.tabular", "Tabular Digits", true, kFormat),
    };
}

// The family row gets picker kind 1 and the style row kind 2, as in the Tracer. The style row
// points to its family by id, so the text in fontParam must stay equal to the id given to the
// first row.
std::vector<EffectParamDesc> fontMorphParams() {
    EffectParamDesc font = text("textFontMorph.font", "Font", "Times New Roman");
    font.fontPicker = 1;
    EffectParamDesc style = text("textFontMorph.style", "Style", "Regular");
    style.fontPicker = 2;
    style.fontParam = "textFontMorph.font";
    return {
        std::move(font),
        std::move(style),
        withUnit(num("textFontMorph.progress", "Progress", 0, 0, 100, 1), " %"),
    };
}

}  // namespace

// Text effects come first and the expression controls last, in the order of the calls. Only
// effects is filled; ranges and conditions stay as Category creates them.
Category textControls() {
    Category c;
    c.effects.push_back(textEffect("oxle.textRandomLetter", "Random Letter", randomTransform("randomLetter.")));
    c.effects.push_back(textEffect("oxle.textRandomWords", "Random Words", randomTransform("randomWords.")));
    c.effects.push_back(textEffect("oxle.textWave", "Wave", waveParams()));
    c.effects.push_back(textEffect("oxle.textArc", "Arc",
                                   {
                                       pick("textArc.axis", "Axis", {"Z Axis", "Y Axis"}, 0),
                                       withUnit(num("textArc.bend", "Bend", 90, -360, 360, 1), "°"),
                                   }));
    // The path is chosen through a layer parameter, and Offset runs to 1000 percent in both
    // directions.
    c.effects.push_back(textEffect("oxle.textOnPath", "Text on Path",
                                   {
                                       layerParam("textPath.layer", "Path"),
                                       withUnit(num("textPath.offset", "Offset", 0, -1000, 1000, 1), " %"),
                                   }));
    // The default gradient has five stops separated by semicolons, each starting with its
    // position: 0, 0.25, 0.5, 0.75 and 1. The compiler joins the two string pieces without
    // anything between them, so the semicolon closing the first piece is needed; without it the
    // fourth stop's last 1 and the fifth's first 1 would run together as 11.
    c.effects.push_back(
        textEffect("oxle.textRandomColor", "Random Color",
                   {
                       pick("textColor.mode", "Mode", {"Random", "Across"}, 0),
                       gradientBar("textColor.colors", "Colors",
                                   "0 1 0.231 0.188 1;0.25 1 0.8 0 1;0.5 0.204 0.78 0.349 1;0.75 0 0.478 1 1;"
                                   "1 0.686 0.322 0.871 1"),
                       withUnit(num("textColor.amount", "Amount", 100, 0, 100, 0), " %"),
                       num("textColor.seed", "Seed", 0, 0, 100000, 0),
                   }));
    c.effects.push_back(textEffect("oxle.textFlicker", "Text Flicker",
                                   {
                                       withUnit(num("textFlicker.amount", "Amount", 70, 0, 100, 0), " %"),
                                       num("textFlicker.speed", "Speed", 8, 0, 120, 1),
                                       num("textFlicker.seed", "Seed", 0, 0, 100000, 0),
                                   }));
    // Progress starts at its maximum of 100, and Characters starts at index 1, Letters & Digits.
    c.effects.push_back(textEffect("oxle.textScramble", "Scramble",
                                   {
                                       withUnit(num("textScramble.progress", "Progress", 100, 0, 100, 1), " %"),
                                       pick("textScramble.characters", "Characters",
                                            {"Letters", "Letters & Digits", "Digits", "Symbols", "Binary"}, 1),
                                       pick("textScramble.order", "Order", {"Left to Right", "Random"}, 0),
                                       num("textScramble.speed", "Speed", 15, 0, 120, 1),
                                       num("textScramble.seed", "Seed", 0, 0, 100000, 0),
                                   }));
    c.effects.push_back(textEffect("oxle.textTimer", "Timer", timerParams()));
    c.effects.push_back(textEffect("oxle.textFontMorph", "Font Morph", fontMorphParams()));
    // The voices come from a function call and not from a list written here; the default 0 is the
    // first name it returns. Speed is a percentage from half to double, with 100 in its default
    // place.
    c.effects.push_back(textEffect("oxle.aiVoiceover", "AI Voiceover",
                                   {
                                       pick("voiceover.voice", "Voice", voiceoverVoiceNames(), 0),
                                       withUnit(num("voiceover.speed", "Speed", 100, 50, 200, 0), " %"),
                                   }));

    // Expressions read these by the effect's name and the parameter's label.
    c.effects.push_back(control("oxle.sliderControl", "Slider Control", bare("slider", "Slider", 0.0)));
    // The label is part of what expressions use to find the value, so changing "Checkbox" would
    // break expressions that read it, just as a new effect name would.
    c.effects.push_back(control("oxle.checkboxControl", "Checkbox Control", bare("checkbox", "Checkbox", false)));
    // Holds a plain number like the Slider Control; in this code the two differ only in ids, names
    // and labels.
    c.effects.push_back(control("oxle.angleControl", "Angle Control", bare("angle", "Angle", 0.0)));
    c.effects.push_back(control("oxle.pointControl", "Point Control", bare("point", "Point", Vec2{0, 0})));
    // The default is opaque red, given as red, green, blue and alpha from 0 to 1.
    c.effects.push_back(control("oxle.colorControl", "Color Control", bare("color", "Color", Color{1, 0, 0, 1})));
    return c;
}

}  // namespace oxle::core::builtin
