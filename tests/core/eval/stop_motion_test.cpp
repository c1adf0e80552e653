/*
 * Covers the time offset that holds a layer on every k-th frame, the names built for inputs
 * sampled at another time, and the replaceable planner callback. heldOffset reads the layer time,
 * frame rate and optional hold from an effect and returns the distance in seconds back to the held
 * frame, as zero or a negative number. The planner is state shared by the whole process, so the
 * test that sets it also clears it.
 */
#include "core/eval/stop_motion.h"

#include "core/eval/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace oxle::core {
namespace {

SceneEffect stopMotion(double layerTime, double fps, std::optional<Value> hold = std::nullopt) {
    SceneEffect effect;
    effect.effect = "oxle.stopMotion";
    effect.layerTime = layerTime;
    effect.frameRate = fps;
    // Without a hold the parameter is left out altogether, which is how the default of 2 frames
    // gets tested.
    if (hold) effect.params.emplace_back("stopMotion.hold", *hold);
    return effect;
}

TEST(StopMotion, HoldsEveryKthFrame) {
    struct Case {
        const char* label;
        double time;
        double fps;
        std::optional<Value> hold;
        double offset;
    };
    // The offset is minus the frame number modulo the hold, divided by the rate. Before the start
    // the held frame is still the earlier one: -0.1 s at 10 fps is frame -1, hold 4 goes back to
    // frame -4, and the offset is -0.3. 4.1 * 30 lands just under 123 in doubles, so truncating it
    // would give frame 122 and an offset of 0.
    const Case cases[] = {
        {"default hold, frame 5", 5.0 / 30, 30, std::nullopt, -1.0 / 30},
        {"default hold, frame 6", 6.0 / 30, 30, std::nullopt, 0},
        {"hold 3, frame 2", 2.0 / 30, 30, Value{3.0}, -2.0 / 30},
        {"hold 3, frame 3", 3.0 / 30, 30, Value{3.0}, 0},
        {"hold 0 acts as 1", 7.0 / 30, 30, Value{0.0}, 0},
        {"hold -3 acts as 1", 7.0 / 30, 30, Value{-3.0}, 0},
        {"hold 0.4 acts as 1", 7.0 / 30, 30, Value{0.4}, 0},
        {"hold 2.5 acts as 3", 4.0 / 30, 30, Value{2.5}, -1.0 / 30},
        {"hold 1000 acts as 240", 239.0 / 30, 30, Value{1000.0}, -239.0 / 30},
        {"hold NaN acts as the default", 5.0 / 30, 30, Value{std::nan("")}, -1.0 / 30},
        {"text hold acts as the default", 5.0 / 30, 30, Value{std::string("3")}, -1.0 / 30},
        {"rate 0 counts as 30", 5.0 / 30, 0, std::nullopt, -1.0 / 30},
        {"negative rate counts as 30", 5.0 / 30, -24, std::nullopt, -1.0 / 30},
        {"before the layer's start", -0.1, 10, Value{4.0}, -0.3},
        {"4.1 s is frame 123", 4.1, 30, Value{2.0}, -1.0 / 30},
        {"time not finite", std::nan(""), 30, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_NEAR(stop_motion::heldOffset(stopMotion(c.time, c.fps, c.hold)), c.offset, 1e-12);
    }
}

TEST(Datamosh, SettingNamesCarryTheSignedOffset) {
    EXPECT_EQ(datamosh::settingAt(-0.25, "dataMosh.strength"), "@time:-0.250000/dataMosh.strength");
    EXPECT_EQ(datamosh::settingAt(0.5, "x"), "@time:+0.500000/x");
    // Zero takes the plus sign, and six decimals are kept whatever the size of the number.
    EXPECT_EQ(temporalInputName(0), "@time:+0.000000");
    EXPECT_EQ(temporalInputName(-1.0 / 30), "@time:-0.033333");
    EXPECT_EQ(temporalInputName(1234.5), "@time:+1234.500000");
    EXPECT_EQ(datamosh::kFrame, "@mosh.frame");
    EXPECT_EQ(datamosh::kRevision, "@mosh.revision");
}

TEST(Datamosh, PlannerIsEmptyUntilSetAndCanBeCleared) {
    // This holds as long as no earlier test in the same process leaves a planner set.
    EXPECT_FALSE(datamosh::planner());
    datamosh::setPlanner([](const SceneEffect& e) { return std::vector<double>{-e.layerTime}; });
    ASSERT_TRUE(datamosh::planner());
    SceneEffect effect;
    effect.layerTime = 2;
    EXPECT_EQ(datamosh::planner()(effect), std::vector<double>{-2.0});
    datamosh::setPlanner({});
    EXPECT_FALSE(datamosh::planner());
}

}  // namespace
}  // namespace oxle::core
