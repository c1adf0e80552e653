/*
 * Pins the built-in expression reference from three sides: the order and category of its entries,
 * the exact wording of chosen rows, and whether each example evaluates. The first two tests read
 * the table alone; the last feeds its examples to the engine through the ExprProject fixture.
 * Entry order is part of what is checked, so adding an entry means changing the expected list and
 * the count, and also the fixed index of loopOut if the new entry comes before it.
 */
#include "expr/reference.h"

#include "expr_project.h"

#include <cstring>
#include <vector>

namespace oxle::expr::testing {
namespace {

TEST(Reference, EveryEntryStandsInItsCategory) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"Time & Value",
         {"time", "value", "thisProperty", "velocity", "speed", "valueAtTime", "velocityAtTime", "speedAtTime",
          "posterizeTime", "colorDepth"}},
        {"Keyframes", {"numKeys", "key", "nearestKey"}},
        {"Wiggle, Smooth & Loop",
         {"wiggle", "temporalWiggle", "smooth", "loopOut", "loopIn", "loopOutDuration", "loopInDuration"}},
        {"Interpolation", {"linear", "ease", "easeIn", "easeOut"}},
        {"Random & Noise", {"random", "gaussRandom", "seedRandom", "noise"}},
        {"Layer",
         {"thisLayer", "index", "name", "inPoint", "outPoint", "startTime", "width", "height", "hasParent", "parent",
          "transform", "text", "audioLevels", "active", "enabled", "effect", "layer"}},
        {"Transform",
         {"position", "anchorPoint", "scale", "rotation", "zRotation", "xRotation", "yRotation", "zPosition", "opacity",
          "pointOfInterest"}},
        {"Comp",
         {"thisComp", "comp", "numLayers", "duration", "frameDuration", "width", "height", "name", "bgColor",
          "pixelAspect", "displayStartTime"}},
        {"Space", {"toComp", "fromComp", "toWorld", "fromWorld", "sourceRectAtTime"}},
        {"Vector Math",
         {"add", "sub", "mul", "div", "dot", "cross", "length", "normalize", "clamp", "lookAt", "degreesToRadians",
          "radiansToDegrees"}},
        {"Color", {"rgbToHsl", "hslToRgb", "hexToRgb"}},
        {"Time Conversion", {"timeToFrames", "framesToTime", "timeToTimecode", "timeToCurrentFormat"}},
        {"Expression Controls",
         {"Slider Control", "Checkbox Control", "Angle Control", "Point Control", "Color Control"}},
    };
    std::vector<std::string> categories;
    // A name alone is no key: width, height and name stand under both Layer and Comp. Flattening
    // the list to category and name pairs, in order, lets one index walk it beside the table.
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [category, names] : expected) {
        categories.push_back(category);
        for (const std::string& n : names) entries.emplace_back(category, n);
    }
    EXPECT_EQ(referenceCategories(), categories);
    // Both sizes are asserted, not just expected, because the loop below indexes the table by the
    // length of the list; a shorter table would be read past its end.
    ASSERT_EQ(reference().size(), 95u);
    ASSERT_EQ(entries.size(), 95u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Doc& d = reference()[i];
        SCOPED_TRACE(d.name);
        EXPECT_EQ(d.category, entries[i].first);
        EXPECT_EQ(d.name, entries[i].second);
        // No entry may leave one of these texts empty, and strlen requires that none of them is
        // null.
        EXPECT_GT(std::strlen(d.syntax), 0u);
        EXPECT_GT(std::strlen(d.description), 0u);
        EXPECT_GT(std::strlen(d.example), 0u);
    }
    // Built once.
    EXPECT_EQ(&reference(), &reference());
    // Comparing addresses, not contents, shows that two calls return the same object.
    EXPECT_EQ(&referenceCategories(), &referenceCategories());
}

// A null description or example in a row means that text isn't compared, so such a row pins the
// syntax only. Category and name together pick the entry.
TEST(Reference, RowsGivenInFull) {
    struct Row {
        const char* category;
        const char* name;
        const char* syntax;
        const char* description;
        const char* example;
    } rows[] = {
        {"Time & Value", "value", "value",
         "The property's own value at this moment - its keyframes, before the expression.", "value + [0, 20]"},
        {"Time & Value", "colorDepth", "colorDepth", "Bits per colour channel the comp works in (Oxle Zenthary: 32).",
         "colorDepth"},
        {"Interpolation", "linear", "linear(t, tMin, tMax, value1, value2)  \u00b7  linear(t, value1, value2)",
         "Maps t from tMin\u2026tMax onto value1\u2026value2 in a straight line, held at the ends (without tMin / "
         "tMax: t from 0 to 1). Works on numbers and arrays.",
         "linear(time, 0, 2, 0, 360)"},
        {"Layer", "index", "index", "The layer's number in the timeline (from 1, at the top).", "index * 0.1"},
        {"Vector Math", "clamp", "clamp(value, min, max)",
         "The value held within min \u2026 max (arrays: each number).", "clamp(value, 0, 100)"},
        {"Wiggle, Smooth & Loop", "wiggle", "wiggle(freq, amount, octaves = 1, ampMult = 0.5, t = time)",
         "Random, smooth shaking around the value: freq times a second, up to amount units. More octaves add finer "
         "detail.",
         "wiggle(2, 30)"},
        {"Wiggle, Smooth & Loop", "smooth", "smooth(width = 0.2, samples = 5, t = time)", nullptr, nullptr},
        {"Wiggle, Smooth & Loop", "loopOut", "loopOut(type = \"cycle\", numKeyframes = 0)", nullptr, nullptr},
        {"Wiggle, Smooth & Loop", "loopInDuration", "loopInDuration(type = \"cycle\", duration = 0)", nullptr, nullptr},
        {"Vector Math", "length", "length(a)  \u00b7  length(a, b)", nullptr, nullptr},
        {"Layer", "active", "layer.active", nullptr, nullptr},
        {"Layer", "text", "text.sourceText", nullptr, nullptr},
        {"Layer", "layer", "thisComp.layer(nameOrIndex)", nullptr, nullptr},
        {"Comp", "numLayers", "thisComp.numLayers", nullptr, nullptr},
        {"Expression Controls", "Slider Control", "effect(\"Slider Control\")(\"Slider\")", nullptr, nullptr},
        {"Expression Controls", "Color Control", "effect(\"Color Control\")(\"Color\")", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Stays null when no entry matches, and the assert then ends the test before it is
        // dereferenced.
        const Doc* found = nullptr;
        for (const Doc& d : reference())
            if (std::strcmp(d.category, row.category) == 0 && std::strcmp(d.name, row.name) == 0) found = &d;
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->syntax, row.syntax);
        if (row.description) { EXPECT_STREQ(found->description, row.description); }
        if (row.example) { EXPECT_STREQ(found->example, row.example); }
    }
    // The loopOut entry names its four types.
    const Doc& loopOut = reference()[16];
    // Index 16 follows from the order: 10 entries of Time & Value, 3 of Keyframes, then wiggle,
    // temporalWiggle and smooth at 13 to 15. Asserting the name keeps a shifted table from being
    // searched for the wrong words.
    ASSERT_STREQ(loopOut.name, "loopOut");
    // numKeyframes is the argument, not a type, but the description has to mention it as well.
    for (const char* type : {"cycle", "pingpong", "offset", "continue", "numKeyframes"})
        EXPECT_NE(std::strstr(loopOut.description, type), nullptr) << type;
}

// Every example is an expression that runs: on a keyed text property of a
// text layer with a parent and the five controls, it evaluates without error.
TEST_F(ExprProject, EveryReferenceExampleRuns) {
    for (const Doc& d : reference()) {
        SCOPED_TRACE(std::string(d.category) + " / " + d.name + ": " + d.example);
        Result r = run("t.text", d.example, 0.5);
        // An empty error alone isn't enough; the example must also leave a value.
        EXPECT_EQ(r.error, "");
        EXPECT_TRUE(r.value);
    }
}

}  // namespace
}  // namespace oxle::expr::testing
