/*
 * Sends the grade, physics and AI status commands through call() and checks the answers together
 * with what they leave in the document. Values go in through "grade.set" or straight into a layer,
 * come back through "grade.get" or layer(), and stepNames() tells which undo steps the edits made.
 */
#include "added_commands_fixture.h"

namespace oxle::script::test {
namespace {

class WorkingHost : public FakeHost {
public:
    std::string backgroundWork() const override { return "AI Captions 40 %"; }
};

TEST_F(AddedCommandsTest, GradeResetKeepsTheInputAndTakesNewKeys) {
    call(
        "grade.set",
        on(kClip, {{"grade",
                    {{"input", "log3"}, {"toneMapping", "Classic"}, {"hue", 30}, {"lift", {{"x", 0.5}, {"y", -2}}}}}}));
    // The reset comes before the members given with it: hue falls from 30 to 0 while exposure
    // still ends at 1. The input is left out of the reset, so "log3" survives.
    const json reset = call("grade.set", on(kClip, {{"reset", true}, {"grade", {{"exposure", 1}}}}));
    EXPECT_EQ(reset, 1);
    const json g = call("grade.get", on(kClip));
    EXPECT_EQ(g["input"], "log3");
    EXPECT_EQ(g["toneMapping"], "ACES 2.0");
    EXPECT_EQ(g["exposure"], 1);
    EXPECT_EQ(g["hue"], 0);
    EXPECT_EQ(g["lift"], (json{{"x", 0}, {"y", 0}, {"master", 0}}));
    EXPECT_EQ(stepNames(), (std::vector<std::string>{"Color Corrector", "Color Corrector"}));
}

TEST_F(AddedCommandsTest, GradeReportsClassicForAnyLargerStoredToneMapping) {
    core::grade::Grade stored;
    // Stored directly, because "grade.set" takes a tone mapping by name and this needs a bare
    // number.
    stored.toneMapping = 5;
    stored.warp[0].h = 0.3;
    document.project.layer(kComp, kAdjust)->grade = stored;
    EXPECT_EQ(call("grade.get", on(kAdjust))["toneMapping"], "Classic");
    // Reset brings the warp mesh back to neutral too.
    call("grade.set", on(kAdjust, {{"reset", true}}));
    EXPECT_EQ(layer(kAdjust).grade->warp[0].h, 0.0);
    EXPECT_EQ(layer(kAdjust).grade->toneMapping, 0);
}

TEST_F(AddedCommandsTest, PhysicsSwitchesOnceEachWay) {
    call("physics.set", on(kSolidLayer, {{"on", true}}));
    EXPECT_TRUE(layer(kSolidLayer).physics);
    // Asking for the state a layer already has is refused and leaves no step, so just two names
    // are listed at the end.
    EXPECT_EQ(refusalWith("physics.set", on(kSolidLayer, {{"on", true}})), "couldn't switch physics");
    // Nothing is simulated in this build, so baking finds no motion to keep.
    EXPECT_EQ(call("physics.bake", {{"comp", kComp.value}, {"layers", {kSolidLayer.value, kLayer.value}}}), 0);
    call("physics.set", on(kSolidLayer, {{"on", false}}));
    EXPECT_EQ(stepNames(), (std::vector<std::string>{"Physics On", "Physics Off"}));
}

TEST_F(AddedCommandsTest, StatusIsTheHostsReport) {
    WorkingHost working;
    api.host = &working;
    EXPECT_EQ(call("ai.status"), "AI Captions 40 %");
}

}  // namespace
}  // namespace oxle::script::test
