/*
 * Drives the text animator commands through the fixture's call and compares the JSON they answer
 * with. Settings get onto a layer either through textAnimator.set or by writing the model
 * directly, and textAnimator.get is the way back out, so a round trip covers name parsing on the
 * way in and name output on the way out. Calls within a test build on each other, because the
 * layer keeps what an earlier call stored and stepNames lists the steps so far.
 */
#include "added_commands_fixture.h"

#include "core/model/text_animator.h"

namespace oxle::script::test {
namespace {

TEST_F(AddedCommandsTest, TextAnimatorInfoNamesParametersInDisplayOrder) {
    const json info = call("textAnimator.info");
    EXPECT_EQ(info["followers"].size(), 8u);
    // Index 7 is the last of the 8 names. "None" is also what a follower number without a name
    // reads as, as a later test shows with 42.
    EXPECT_EQ(info["followers"][7], "None");
    std::vector<std::string> keys;
    for (const json& p : info["params"]) keys.push_back(p["key"]);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"opacity", "x", "y", "z", "size", "rotX", "rotY", "rotZ", "color", "blur"}));
    EXPECT_EQ(info["params"][0], (json{{"key", "opacity"},
                                       {"name", "Opacity"},
                                       {"curvesIn", {"Linear", "Ease Out"}},
                                       {"curvesOut", {"Linear", "Ease In"}}}));
    // Index 3 is z and index 2 is y in the order above; a parameter without a restriction has no
    // "only" key at all, rather than an empty one.
    EXPECT_EQ(info["params"][3]["only"], "3D text layers (comp widths, + away)");
    EXPECT_FALSE(info["params"][2].contains("only"));
    EXPECT_EQ(info["presetsOut"], json(core::oxta::presetNames(true)));
}

TEST_F(AddedCommandsTest, TextAnimatorSettingsRoundTripThroughGet) {
    EXPECT_EQ(call("textAnimator.get", on(kTitle))["active"], false);
    // Input is looser than output: names match in another letter case, a parameter goes by its key
    // ("color") or its display name ("Z Position"), and a curve may be a number. The answer has
    // one form for each: "Random Word", "follower", the key "z", and curve 2 as "Ease In".
    const json side = {{"follower", "random word"},
                       {"delay", 3.5},
                       {"delayPer", "FOLLOWER"},
                       {"spoken", true},
                       {"params",
                        {{"color", {{"on", true}, {"value", 1}, {"color", {0.5, 0.25, 0, 1}}, {"curve", 2}}},
                         {"Z Position", {{"damping", 2}, {"frequency", 20}, {"duration", 12}}}}}};
    EXPECT_EQ(call("textAnimator.set", on(kTitle, {{"out", side}})), 1);
    const json out = call("textAnimator.get", on(kTitle))["out"];
    EXPECT_EQ(out["follower"], "Random Word");
    EXPECT_EQ(out["delay"], 3.5);
    EXPECT_EQ(out["delayPer"], "follower");
    EXPECT_EQ(out["spoken"], true);
    // Fields left out of the input still come back, here the duration of 60; "z" likewise reports
    // "on" as false because only its other numbers were set.
    EXPECT_EQ(
        out["params"]["color"],
        (json{{"on", true}, {"value", 1.0}, {"color", {0.5, 0.25, 0, 1}}, {"curve", "Ease In"}, {"duration", 60.0}}));
    EXPECT_EQ(
        out["params"]["z"],
        (json{{"on", false}, {"value", 0}, {"curve", "Ease In"}, {"duration", 12}, {"damping", 2}, {"frequency", 20}}));

    // The same values again change nothing and leave no further step.
    EXPECT_EQ(call("textAnimator.set", on(kTitle, {{"out", side}})), 0);
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Text Animator"});

    EXPECT_EQ(call("textAnimator.remove", on(kTitle)), 1);
    EXPECT_FALSE(layer(kTitle).textAnimator.has_value());
    EXPECT_EQ(stepNames(), (std::vector<std::string>{"Text Animator", "Remove Text Animator"}));
}

TEST_F(AddedCommandsTest, TextAnimatorReadsStoredNumbersOutsideTheNames) {
    // The numbers go straight into the model to get values without a name. An unknown follower
    // falls back to "None", but an unknown curve comes back as its number in text, "-3".
    core::oxta::Setup setup;
    setup.in.follower = 42;
    setup.in.params[core::oxta::ParamOpacity].curve = -3;
    document.project.layer(kComp, kTitle)->textAnimator = setup;
    const json in = call("textAnimator.get", on(kTitle))["in"];
    EXPECT_EQ(in["follower"], "None");
    EXPECT_EQ(in["params"]["opacity"]["curve"], "-3");
}

TEST_F(AddedCommandsTest, TextAnimatorPresetSideIsOutOnlyWhenNamedSo) {
    call("textAnimator.set", on(kTitle, {{"preset", {{"side", "OUT"}, {"name", "fade out letter"}}}}));
    const json setup = call("textAnimator.get", on(kTitle));
    EXPECT_EQ(setup["out"]["params"]["opacity"]["on"], true);
    EXPECT_EQ(setup["in"]["params"]["opacity"]["on"], false);
    // An unknown side is no error: it falls back to the in side.
    call("textAnimator.set", on(kRepeats, {{"preset", {{"side", "sideways"}, {"name", "Fade In Letter"}}}}));
    EXPECT_EQ(call("textAnimator.get", on(kRepeats))["in"]["params"]["opacity"]["on"], true);
}

}  // namespace
}  // namespace oxle::script::test
