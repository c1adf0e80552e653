/*
 * Checks the edits that deal with a text layer's content and look: splitting it into pieces,
 * styling ranges of characters, animating it, and applying grades and color presets. Splitting
 * needs to know where glyphs stand, so the fixture first installs a simple layout and measurer
 * through free functions and takes them out again after each test. Most tests then add a layer,
 * run one edit and compare both the layer and the undo history, which is emptied beforehand so
 * that only the edit under test shows in it.
 */
#include "core/document/document.h"

#include "core/file/color_preset.h"
#include "core/model/text_animator.h"
#include "core/eval/text_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::core {
namespace {

constexpr ObjectId kTextComp{1};

// A monospaced stand-in for the font subsystem: every byte but a line break
// is a glyph 10 wide, lines are 100 apart, the ascent is 80.
class DocumentText : public ::testing::Test {
protected:
    void SetUp() override {
        setGlyphLayout([](const TextStyle& style) {
            std::vector<GlyphBox> glyphs;
            double x = 0;
            double baseline = 0;
            for (std::size_t i = 0; i < style.text.size(); ++i) {
                // A line break yields no glyph but still uses up an index. In "One\nTwo" the "T"
                // therefore has index 4, with x back at 0 and a baseline of 100.
                if (style.text[i] == '\n') {
                    x = 0;
                    baseline += 100;
                    continue;
                }
                GlyphBox g;
                g.index = static_cast<std::int64_t>(i);
                g.x = x;
                g.advance = 10;
                g.baseline = baseline;
                glyphs.push_back(g);
                x += 10;
            }
            return glyphs;
        });
        // Gives the same metrics for any text, one line of 80 + 20 = 100, even when the text has a
        // line break.
        setTextMeasurer([](const TextStyle&) {
            TextMetrics m;
            m.ascent = 80;
            m.descent = 20;
            m.lineHeight = 100;
            m.lines = 1;
            return m;
        });
        CompData comp;
        doc.project.items.push_back(Item{kTextComp, "Main", ObjectId{}, comp});
        doc.project.nextId = 100;
    }
    void TearDown() override {
        // The hooks are kept outside the fixture, so without this reset the fake layout would
        // still be in place for later tests of the same program.
        setGlyphLayout({});
        setTextMeasurer({});
    }

    ObjectId text(const std::string& content) {
        const ObjectId id = doc.addTextLayer(kTextComp, "Title", content, 96, 0);
        // Adding the layer is itself an undoable edit; dropping its step lets tests count from
        // zero.
        doc.undoSteps.clear();
        return id;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Layer& l : doc.project.comp(kTextComp)->layers) out.push_back(l.name);
        return out;
    }

    Document doc;
};

// Only the size is set and the rest stays at its defaults, so expected runs can be compared as a
// whole.
CharStyle sized(double size) {
    CharStyle s;
    s.size = size;
    return s;
}

TEST_F(DocumentText, SplitsIntoWordsAndLetters) {
    const ObjectId words = text("Hello World");
    // Counts the pieces without changing the document; false asks for words and true for letters.
    ASSERT_EQ(Document::textPieces(*doc.project.layer(kTextComp, words), false), 2);
    const std::vector<ObjectId> made = doc.splitText(kTextComp, {words}, false);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(names(), (std::vector<std::string>{"Title Hello", "Title World"}));
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Split into Words");
    // The pieces replace the layer they were cut from.
    EXPECT_EQ(doc.project.layer(kTextComp, words), nullptr);

    const ObjectId letters = text("Hello World");
    // The text has 11 characters, and the space makes no piece.
    EXPECT_EQ(doc.splitText(kTextComp, {letters}, true).size(), 10u);
}

TEST_F(DocumentText, LineBreakEndsAWordAndSingleWordsAreNoCandidates) {
    const ObjectId twoLines = text("One\nTwo");
    EXPECT_EQ(Document::textPieces(*doc.project.layer(kTextComp, twoLines), false), 2);
    const ObjectId single = text("Alone");
    // One word would only give back the same layer, so the call returns no ids and records
    // nothing.
    EXPECT_TRUE(doc.splitText(kTextComp, {single}, false).empty());
    EXPECT_TRUE(doc.undoSteps.empty());

    const std::vector<ObjectId> made = doc.splitText(kTextComp, {twoLines}, false);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(doc.project.layer(kTextComp, made[0])->name, "Title One");
}

TEST_F(DocumentText, StyleRunStraddlingAWordIsCutAtTheSplit) {
    const ObjectId id = text("Hello World");
    ASSERT_TRUE(doc.setCharStyles(kTextComp, id, {StyleRun{3, 8, sized(50)}}, "Size"));
    const std::vector<ObjectId> made = doc.splitText(kTextComp, {id}, false);
    ASSERT_EQ(made.size(), 2u);
    // The run covers characters 3 to 8, end excluded. "Hello" is 0 to 5 and keeps 3 to 5. "World"
    // starts at 6, so its share, 6 to 8, becomes 0 to 2 in the new layer's own text. The space at
    // 5 belongs to neither.
    EXPECT_EQ(doc.project.layer(kTextComp, made[0])->charStyles, (std::vector<StyleRun>{StyleRun{3, 5, sized(50)}}));
    EXPECT_EQ(doc.project.layer(kTextComp, made[1])->charStyles, (std::vector<StyleRun>{StyleRun{0, 2, sized(50)}}));
}

TEST_F(DocumentText, SimpleLayerPiecesStayWhereTheWordsStood) {
    const ObjectId id = text("ab cd");
    // Copied by value before the split, because the split removes the layer it is read from.
    const Vec2 before =
        std::get<Vec2>(doc.project.layer(kTextComp, id)->transformProperty("transform.position")->value);
    const std::vector<ObjectId> made = doc.splitText(kTextComp, {id}, false);
    ASSERT_EQ(made.size(), 2u);
    // Each piece's anchor sits at its own middle; its position is where that middle was.
    const auto point = [&](ObjectId layer, const char* match) {
        return std::get<Vec2>(doc.project.layer(kTextComp, layer)->transformProperty(match)->value);
    };
    const Vec2 first = point(made[0], "transform.position");
    const Vec2 second = point(made[1], "transform.position");
    // "ab" spans 0 to 20 and "cd" 30 to 50, so their middles are 10 and 40, which is 30 apart.
    EXPECT_DOUBLE_EQ(second.x - first.x, 30);  // "cd" starts three glyphs after "ab"
    EXPECT_DOUBLE_EQ(first.y, second.y);
    EXPECT_NE(first, before);
    // Both pieces are two glyphs wide, hence the same middle relative to their own text.
    EXPECT_EQ(point(made[0], "transform.anchorPoint"), point(made[1], "transform.anchorPoint"));
}

TEST_F(DocumentText, ChangeCharStyleWithoutRangesCoversTheLongestText) {
    const ObjectId id = text("Hi");
    const PropertyRef source{kTextComp, id, ObjectId{}, "text.source"};
    // The text now changes over time, from "Hi" to a keyframe with 11 characters.
    ASSERT_TRUE(doc.setKeyframe(source, Time{}, Value{std::string("Longer text")}));
    ASSERT_TRUE(doc.changeCharStyle(
        kTextComp, id, {}, [](CharStyle& s) { s.size = 20; }, "Size"));
    // With no ranges given, the run has to reach the end of the longest keyframe, so it is 0 to 11
    // and not 0 to 2.
    EXPECT_EQ(doc.project.layer(kTextComp, id)->charStyles, (std::vector<StyleRun>{StyleRun{0, 11, sized(20)}}));
    EXPECT_EQ(doc.undoSteps.back().name, "Size");
    // The same edit again changes nothing and records nothing.
    const std::size_t steps = doc.undoSteps.size();
    EXPECT_FALSE(doc.changeCharStyle(
        kTextComp, id, {}, [](CharStyle& s) { s.size = 20; }, "Size"));
    EXPECT_EQ(doc.undoSteps.size(), steps);
}

TEST_F(DocumentText, DefaultTextAnimatorIsNotStored) {
    const ObjectId id = text("Hi");
    // The callback leaves the setup at its defaults. The layer then stays without an animator, and
    // the result is 0 because no layer changed.
    EXPECT_EQ(doc.changeTextAnimator(
                  kTextComp, {id}, [](oxta::Setup&) {}, "Animate"),
              0);
    EXPECT_FALSE(doc.project.layer(kTextComp, id)->textAnimator.has_value());
    EXPECT_TRUE(doc.undoSteps.empty());
    oxta::Setup setup;
    oxta::applyPreset(setup, false, oxta::presetNames(false).back());
    // The unknown id 999 is skipped, so only one layer is counted.
    EXPECT_EQ(doc.applyTextAnimator(kTextComp, {id, ObjectId{999}}, setup), 1);
    EXPECT_EQ(doc.project.layer(kTextComp, id)->textAnimator, setup);
    EXPECT_EQ(doc.removeTextAnimator(kTextComp, {id}), 1);
    EXPECT_FALSE(doc.project.layer(kTextComp, id)->textAnimator.has_value());
}

TEST_F(DocumentText, GradeAndColorLooks) {
    const ObjectId id = doc.addAdjustmentLayer(kTextComp, "Look", 0);
    doc.undoSteps.clear();
    // As with the animator, a grade left at its defaults is not stored on the layer.
    EXPECT_EQ(doc.changeGrade(
                  kTextComp, {id}, [](grade::Grade&) {}, "Grade"),
              0);
    EXPECT_FALSE(doc.project.layer(kTextComp, id)->grade.has_value());
    ASSERT_EQ(doc.changeGrade(
                  kTextComp, {id}, [](grade::Grade& g) { g.input = "logc"; }, "Grade"),
              1);

    ColorPreset look;
    grade::Grade g;
    g.exposure = 1.5;
    look.grade = g;
    look.effects.push_back(EffectInstance{ObjectId{}, "oxle.gaussianBlur", {}, true, {}, {}});
    EXPECT_EQ(doc.applyColorPreset(kTextComp, {id}, look), 1);
    // Applied twice on purpose: the effect count below must still be 1, which shows that a second
    // use replaces the preset's effect instead of stacking another.
    EXPECT_EQ(doc.applyColorPreset(kTextComp, {id}, look), 1);
    const Layer& l = *doc.project.layer(kTextComp, id);
    ASSERT_EQ(l.effects.size(), 1u);
    // The preset's effect carries an empty id and gets a real one when it is placed on a layer.
    EXPECT_NE(l.effects[0].id, ObjectId{});
    ASSERT_TRUE(l.grade.has_value());
    EXPECT_EQ(l.grade->exposure, 1.5);
    // The preset brings its exposure of 1.5, but the input chosen earlier on the layer survives.
    EXPECT_EQ(l.grade->input, "logc");
    EXPECT_EQ(doc.undoSteps.back().name, "Apply CC");
}

}  // namespace
}  // namespace oxle::core
