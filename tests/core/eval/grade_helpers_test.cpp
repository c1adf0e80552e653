/*
 * Checks the rules that decide whether a layer's colour grade applies: which layers can carry one,
 * when a grade counts as untouched, which input profile is resolved, and when the result is
 * active. The fixture builds a small project whose items the test layers refer to by id. Bypass is
 * a switch outside the layers and the project, so it outlives a test unless it is reset.
 */
#include "core/eval/grade_helpers.h"

#include <gtest/gtest.h>

namespace oxle::core::grade {
namespace {

// Gives each test a fresh project and restores the bypass switch afterwards.
class GradeHelpers : public ::testing::Test {
protected:
    // The ids here are what `footage` takes: 1 is log video, 2 is video without a profile, 3 is
    // sound only and 4 is a composition.
    void SetUp() override {
        FootageData log;
        log.video = true;
        log.colorProfile = "slog3";
        FootageData rec709;
        rec709.video = true;
        FootageData soundFile;
        soundFile.audio = true;
        soundFile.audioOnly = true;
        project.items = {{ObjectId{1}, "log", {}, log},
                         {ObjectId{2}, "709", {}, rec709},
                         {ObjectId{3}, "sound", {}, soundFile},
                         {ObjectId{4}, "comp", {}, CompData{}}};
    }
    // Runs even when a test ends early on a failure, so a bypass left on can't leak into the next
    // test.
    void TearDown() override { setBypass(false); }

    // Doesn't check the id, so tests can also build footage layers that point to a composition (4)
    // or to nothing (99).
    static Layer footage(std::uint64_t source) {
        Layer l;
        l.kind = LayerKind::Footage;
        l.source = ObjectId{source};
        return l;
    }

    Project project;
};

TEST_F(GradeHelpers, UntouchedIgnoresInputToneMappingAndMeshSize) {
    Grade g;
    EXPECT_TRUE(g.untouched());
    EXPECT_TRUE(g.warpStill());
    g.input = "slog3";
    g.toneMapping = 1;
    // The mesh size and the number of points go together: 8 * 2 = 16.
    g.warpMesh = {8, 2};
    g.warp.assign(16, WarpPoint{});
    EXPECT_TRUE(g.untouched());
    // An empty point list counts as still, too.
    g.warp.clear();
    EXPECT_TRUE(g.warpStill());
    EXPECT_TRUE(g.untouched());

    // Starts from a new grade on each call, so each check sees exactly one change.
    const auto changed = [](auto change) {
        Grade x;
        change(x);
        return !x.untouched();
    };
    EXPECT_TRUE(changed([](Grade& x) { x.exposure = 0.1; }));
    EXPECT_TRUE(changed([](Grade& x) { x.pivot = 0.41358840249244; }));
    EXPECT_TRUE(changed([](Grade& x) { x.whitePoint = 0.99; }));
    EXPECT_TRUE(changed([](Grade& x) { x.gain.master = 0.01; }));
    EXPECT_TRUE(changed([](Grade& x) { x.lift.y = -0.01; }));
    EXPECT_TRUE(changed([](Grade& x) { x.warp[5].s = 1.5; }));
    Grade warped;
    warped.warp[0].h = 0.1;
    EXPECT_FALSE(warped.warpStill());
}

TEST_F(GradeHelpers, WhoCanBeGraded) {
    Layer adjustmentSolid;
    adjustmentSolid.kind = LayerKind::Solid;
    adjustmentSolid.adjustment = true;
    Layer adjustmentComp;
    adjustmentComp.kind = LayerKind::Comp;
    adjustmentComp.source = ObjectId{4};
    adjustmentComp.adjustment = true;
    // The source has a picture, but the layer uses only its sound, and that alone rules out
    // grading.
    Layer soundStream = footage(2);
    soundStream.streams = StreamsSound;
    Layer text;
    text.kind = LayerKind::Text;

    EXPECT_TRUE(canGrade(project, footage(1)));
    EXPECT_TRUE(canGrade(project, adjustmentSolid));
    EXPECT_FALSE(canGrade(project, adjustmentComp));
    EXPECT_FALSE(canGrade(project, footage(3)));
    EXPECT_FALSE(canGrade(project, soundStream));
    EXPECT_FALSE(canGrade(project, footage(4)));
    EXPECT_FALSE(canGrade(project, footage(99)));
    EXPECT_FALSE(canGrade(project, text));
}

// A layer is active when its grade changes something or its input needs converting, so log footage
// is active even without a grade of its own.
TEST_F(GradeHelpers, ActiveOnLogAndRec709Footage) {
    const Layer logLayer = footage(1);
    const Layer plain = footage(2);
    const Grade none = effective(logLayer);
    EXPECT_EQ(none.input, "auto");
    EXPECT_EQ(none.toneMapping, 0);
    EXPECT_EQ(none.warp.size(), 24u);
    EXPECT_TRUE(none.untouched());
    // "auto" takes the profile from the source item.
    EXPECT_EQ(resolvedInput(project, logLayer, none), "slog3");
    EXPECT_TRUE(active(project, logLayer));
    EXPECT_FALSE(active(project, plain));

    // Setting the input to Rec.709 on log footage: untouched and inactive.
    Layer forced = logLayer;
    // The grade is optional and has to be created before a field can be set.
    forced.grade = Grade{};
    forced.grade->input = "rec709";
    EXPECT_TRUE(effective(forced).untouched());
    EXPECT_FALSE(active(project, forced));

    Layer graded = plain;
    graded.grade = Grade{};
    graded.grade->saturation = 1.2;
    EXPECT_TRUE(active(project, graded));

    Layer adjustment;
    adjustment.kind = LayerKind::Solid;
    adjustment.adjustment = true;
    adjustment.grade = Grade{};
    adjustment.grade->input = "slog3";
    // An adjustment layer has no footage to convert: its input setting is ignored, and the
    // otherwise untouched grade leaves it inactive.
    EXPECT_EQ(resolvedInput(project, adjustment, *adjustment.grade), "rec709");
    EXPECT_FALSE(active(project, adjustment));

    Layer soundGraded = footage(3);
    // Even a grade with a real change has no effect on a source without a picture.
    soundGraded.grade = graded.grade;
    EXPECT_FALSE(active(project, soundGraded));
}

TEST_F(GradeHelpers, BypassKeepsOnlyInputToneMappingAndMesh) {
    Layer l = footage(2);
    Grade g;
    g.input = "slog3";
    g.toneMapping = 1;
    g.exposure = 2;
    g.gamma = {0.1, 0.2, 0.3};
    g.warpMesh = {3, 2};
    g.warp.assign(6, WarpPoint{0.5, 0.5});
    l.grade = g;

    EXPECT_FALSE(bypassed());
    EXPECT_EQ(effective(l), g);
    setBypass(true);
    EXPECT_TRUE(bypassed());
    const Grade off = effective(l);
    EXPECT_TRUE(off.untouched());
    EXPECT_EQ(off.input, "slog3");
    EXPECT_EQ(off.toneMapping, 1);
    EXPECT_EQ(off.warpMesh, (WarpMesh{3, 2}));
    // The points are reset, not removed: a 3 by 2 mesh still gets its 6 points.
    EXPECT_EQ(off.warp, std::vector<WarpPoint>(6));
    // The input transform of a log source still runs.
    EXPECT_TRUE(active(project, l));
    setBypass(false);
    // Bypass alters only what `effective` returns. The grade stored in the layer survives and
    // comes back in full.
    EXPECT_EQ(effective(l), g);
}

}  // namespace
}  // namespace oxle::core::grade
