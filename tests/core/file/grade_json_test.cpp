/*
 * Checks how animator sides and colour grades turn into JSON and back: the exact text, which
 * members are left out, how odd values are clamped or dropped, and the messages for wrong types. A
 * side is read on top of another side, which supplies whatever the JSON lacks, while a grade is
 * read on top of neutral values. Round trips that pass through dump and parse test the printed
 * numbers as well.
 */
#include "core/file/grade_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>
#include <string>

namespace oxle::core {
namespace {

using nlohmann::json;

// Takes any callable so that both readers can share it. The fixed text for a call that does not
// throw makes a missing exception show up as a mismatch.
std::string gradeJsonErrorOf(auto&& fn) {
    try {
        fn();
    } catch (const std::exception& e) { return e.what(); }
    return "(no error)";
}

oxta::Side unusualSide() {
    // Starts from defaultSide(true), while the round trip reads onto defaultSide(false), so a
    // member left out of the file cannot be filled in from the side it came from.
    oxta::Side s = oxta::defaultSide(true);
    s.follower = oxta::FollowRandomWord;
    s.delay = 3.25;
    s.delayPer = 0;
    s.spoken = true;
    for (std::size_t i = 0; i < s.params.size(); ++i) {
        oxta::ParamSettings& p = s.params[i];
        // Neighbouring entries differ, so swapped ones would be noticed: on alternates from true,
        // and value runs from -12.5 up to -3.5 over the ten entries.
        p.on = i % 2 == 0;
        p.value = -12.5 + static_cast<double>(i);
        p.color = Color{0.1, 0.2, 0.3, 0.4};
        p.curve = oxta::CurveElastic;
        p.damping = 1.5;
        p.frequency = 22;
        p.duration = 1.25;
    }
    return s;
}

TEST(SideJson, RoundTripOntoOtherDefaults) {
    const oxta::Side side = unusualSide();
    const json j = json::parse(sideToJson(side).dump());
    EXPECT_EQ(sideFromJson(j, oxta::defaultSide(false)), side);
    ASSERT_EQ(j.at("params").size(), 10u);
    // nlohmann::json sorts object members by name and prints a double with a decimal point, so the
    // frequency of 22 appears as 22.0. The curve is written as its number, 3 for CurveElastic.
    EXPECT_EQ(j.at("params")[0].dump(),
              "{\"color\":[0.1,0.2,0.3,0.4],\"curve\":3,\"damping\":1.5,\"duration\":1.25,\"frequency\":22.0,"
              "\"on\":true,\"value\":-12.5}");
}

TEST(SideJson, ClampsOnReading) {
    const oxta::Side in = oxta::defaultSide(false);
    EXPECT_EQ(sideFromJson(json::object(), in), in);
    // follower loses its fraction and is held to 0 to 7: 2.9 gives 2, 12 gives 7 and -3 gives 0.
    // 1e30 fits no 32-bit integer, so it has to be limited before it is converted. delayPer ends
    // up as 0 or 1: 5, -1 and true give 1, while 0.5 is cut to 0. A row that names one member
    // expects the default of the other.
    const struct {
        const char* text;
        std::int32_t follower;
        std::int32_t delayPer;
    } cases[] = {
        {R"({"follower": 12})", 7, 1},   {R"({"follower": -3})", 0, 1},  {R"({"follower": 2.9})", 2, 1},
        {R"({"follower": 1e30})", 7, 1}, {R"({"delayPer": 5})", 0, 1},   {R"({"delayPer": -1})", 0, 1},
        {R"({"delayPer": 0})", 0, 0},    {R"({"delayPer": 0.5})", 0, 0}, {R"({"delayPer": true})", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const oxta::Side s = sideFromJson(json::parse(c.text), in);
        EXPECT_EQ(s.follower, c.follower);
        EXPECT_EQ(s.delayPer, c.delayPer);
    }
    // Curve 0 is raised to 1 and duration 0.5 to 1.0, while the colour, absent here, comes from
    // the side passed in.
    const oxta::Side clamped =
        sideFromJson(json::parse(R"({"params": [{"curve": 0, "duration": 0.5, "on": true}]})"), in);
    EXPECT_EQ(clamped.params[0].curve, 1);
    EXPECT_EQ(clamped.params[0].duration, 1.0);
    EXPECT_EQ(clamped.params[0].color, in.params[0].color);
    EXPECT_TRUE(clamped.params[0].on);
}

TEST(SideJson, ParamsListLength) {
    const oxta::Side in = oxta::defaultSide(false);
    // Two entries more than a side has: the first ten are read as 100 to 109, and the surplus
    // causes no error.
    json twelve = json::array();
    for (int i = 0; i < 12; ++i) twelve.push_back(json{{"value", i + 100}});
    const oxta::Side many = sideFromJson(json{{"params", twelve}}, in);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(many.params[i].value, static_cast<double>(i + 100));

    // Entries are matched by position. The empty object holds the second place without changing
    // it, and entries past the end of the list stay as they were.
    const oxta::Side three =
        sideFromJson(json{{"params", json::array({json{{"on", true}}, json::object(), json{{"on", true}}})}}, in);
    EXPECT_TRUE(three.params[0].on);
    EXPECT_EQ(three.params[1], in.params[1]);
    EXPECT_TRUE(three.params[2].on);
    for (std::size_t i = 3; i < 10; ++i) EXPECT_EQ(three.params[i], in.params[i]);

    // An object in place of the list is ignored, not refused.
    EXPECT_EQ(sideFromJson(json{{"params", json{{"on", true}}}}, in), in);
}

TEST(SideJson, MalformedInputsAndTheirMessages) {
    // The messages are nlohmann::json's own, passed on unchanged, so a library version with other
    // wording fails here. The colour of two numbers fails on its missing third component, not on a
    // length check.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"[]", "[json.exception.type_error.302] type must be object, but is array"},
        {R"({"delay": "2"})", "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"spoken": 1})", "[json.exception.type_error.302] type must be boolean, but is number"},
        {R"({"follower": "Word"})", "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"params": [3]})", "[json.exception.type_error.302] type must be object, but is number"},
        {R"({"params": [{"color": [1, 2]}]})", "[json.exception.out_of_range.401] array index 2 is out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(gradeJsonErrorOf([&] { sideFromJson(json::parse(c.text), oxta::defaultSide(false)); }), c.message);
    }
}

TEST(GradeJson, NeutralGradeWritesTheNineBasicMembers) {
    EXPECT_EQ(gradeToJson(grade::Grade{}).dump(),
              "{\"contrast\":1.0,\"exposure\":0.0,\"gain\":[0.0,0.0,0.0],\"gamma\":[0.0,0.0,0.0],\"input\":\"auto\","
              "\"lift\":[0.0,0.0,0.0],\"offset\":[0.0,0.0,0.0],\"pivot\":0.4135884024924423,\"saturation\":1.0}");
    grade::Grade g;
    g.exposure = 0.5;
    // exposure is already among the nine members, so changing it adds none.
    EXPECT_EQ(gradeToJson(g).size(), 9u);
    EXPECT_EQ(gradeFromJson(json::object()), grade::Grade{});
}

TEST(GradeJson, OptionalMembersOnlyWhenNotNeutral) {
    // A case changes one member, which takes the count from nine to ten. The comparison with
    // neutral has no tolerance: a hue of -0.0001 is written, and so is a white point of
    // nextafter(1.0, 2.0), the very next double after 1. That one also needs the printed number to
    // keep full precision.
    const struct {
        const char* member;
        void (*change)(grade::Grade&);
    } cases[] = {
        {"toneMapping", [](grade::Grade& g) { g.toneMapping = 1; }},
        {"hue", [](grade::Grade& g) { g.hue = -0.0001; }},
        {"blackPoint", [](grade::Grade& g) { g.blackPoint = 0.02; }},
        {"whitePoint", [](grade::Grade& g) { g.whitePoint = std::nextafter(1.0, 2.0); }},
        {"temperature", [](grade::Grade& g) { g.temperature = 12; }},
        {"tint", [](grade::Grade& g) { g.tint = -3; }},
        {"warp", [](grade::Grade& g) { g.warp[5].s = 1.5; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        grade::Grade g;
        c.change(g);
        const json j = gradeToJson(g);
        EXPECT_EQ(j.size(), 10u);
        EXPECT_TRUE(j.contains(c.member));
        EXPECT_EQ(gradeFromJson(json::parse(j.dump())), g);
    }
}

TEST(GradeJson, FullRoundTrip) {
    grade::Grade g;
    g.input = "acescct";
    g.toneMapping = 1;
    g.exposure = -1.5;
    g.contrast = 1.2;
    g.pivot = 0.5;
    g.saturation = 0.8;
    g.hue = 10;
    g.blackPoint = 0.1;
    g.whitePoint = 0.9;
    g.temperature = -20;
    g.tint = 5;
    g.lift = {0.1, -0.2, 0.3};
    g.gamma = {0.01, 0.02, -0.03};
    g.gain = {1, 2, 3};
    g.offset = {-1, -2, -3};
    g.warpMesh = {8, 5};
    // The list has to fit the mesh: 8 hues times 5 rings make 40 points, and index 39 is the last.
    g.warp.assign(40, grade::WarpPoint{});
    g.warp[39] = {15, 0.75};
    EXPECT_EQ(gradeFromJson(json::parse(gradeToJson(g).dump())), g);
}

TEST(GradeJson, MeshSizeAndWarpPoints) {
    // A changed mesh whose points are all neutral: only its size is written, and the reader
    // rebuilds the 40 neutral points from it.
    grade::Grade still;
    still.warpMesh = {8, 5};
    still.warp.assign(40, grade::WarpPoint{});
    const json j = gradeToJson(still);
    EXPECT_EQ(j.at("warpMesh").dump(), "[8,5]");
    EXPECT_FALSE(j.contains("warp"));
    const grade::Grade back = gradeFromJson(j);
    EXPECT_EQ(back.warp.size(), 40u);
    EXPECT_EQ(back, still);

    // After the fraction is cut, hues are held to 3 to 12 and rings to 1 to 6, so [20, 0] gives 12
    // by 1 and [2, 9] gives 3 by 6. Anything but a list of exactly two falls back to 6 by 4.
    const struct {
        const char* mesh;
        std::int32_t hues;
        std::int32_t rings;
    } meshes[] = {
        {"[20, 0]", 12, 1}, {"[2, 9]", 3, 6}, {"[7.9, 2]", 7, 2}, {"[8]", 6, 4}, {"[8, 5, 1]", 6, 4}, {"8", 6, 4},
    };
    for (const auto& c : meshes) {
        SCOPED_TRACE(c.mesh);
        const grade::Grade g = gradeFromJson(json{{"warpMesh", json::parse(c.mesh)}});
        EXPECT_EQ(g.warpMesh, (grade::WarpMesh{c.hues, c.rings}));
        EXPECT_EQ(g.warp.size(), static_cast<std::size_t>(c.hues * c.rings));
    }

    json warp = json::array();
    // 24 points fill the default mesh of 6 by 4.
    for (int i = 0; i < 24; ++i) warp.push_back(json::array({i, 2}));
    // A point that is not a pair becomes neutral by itself; its neighbours are still read.
    warp[3] = json::array({1, 2, 3});
    warp[4] = 5;
    const grade::Grade read = gradeFromJson(json{{"warp", warp}});
    EXPECT_EQ(read.warp[0], (grade::WarpPoint{0, 2}));
    EXPECT_EQ(read.warp[23], (grade::WarpPoint{23, 2}));
    EXPECT_EQ(read.warp[3], grade::WarpPoint{});
    EXPECT_EQ(read.warp[4], grade::WarpPoint{});
    // A mesh of 8 by 5 needs 40 points, so the list of 24 is dropped whole instead of filling the
    // first places.
    EXPECT_EQ(gradeFromJson(json{{"warp", warp}, {"warpMesh", {8, 5}}}).warp,
              std::vector<grade::WarpPoint>(40, grade::WarpPoint{}));
}

TEST(GradeJson, WheelsOnlyOfThree) {
    // A wheel of the wrong length or shape is left neutral without an error. A list of three that
    // holds a string does throw, as the gain case of the next test shows.
    const struct {
        const char* lift;
        grade::Wheel expected;
    } cases[] = {
        {"[0.1, 0.2, 0.3]", {0.1, 0.2, 0.3}},
        {"[0.1, 0.2]", {}},
        {"[0.1, 0.2, 0.3, 0.4]", {}},
        {"{\"x\": 1}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lift);
        EXPECT_EQ(gradeFromJson(json{{"lift", json::parse(c.lift)}}).lift, c.expected);
    }
}

TEST(GradeJson, MalformedInputsAndTheirMessages) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"input": 3})", "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"exposure": "1"})", "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"gain": [1, "2", 3]})", "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"warpMesh": ["8", 5]})", "[json.exception.type_error.302] type must be number, but is string"},
        {"null", "[json.exception.type_error.302] type must be object, but is null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(gradeJsonErrorOf([&] { gradeFromJson(json::parse(c.text)); }), c.message);
    }
}

TEST(GradeJson, NonFiniteNumbersWriteTheirNeutralValue) {
    // JSON has no NaN or infinity: nlohmann::json prints them as null, which would then be refused
    // as a number on reading. The writer puts in the neutral value instead, so the grade reads
    // back as an untouched one.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    grade::Grade g;
    g.contrast = kNaN;
    g.hue = std::numeric_limits<double>::infinity();
    g.lift.x = kNaN;
    g.warp[0].s = kNaN;
    const json j = gradeToJson(g);
    EXPECT_EQ(j.dump().find("null"), std::string::npos);
    EXPECT_EQ(gradeFromJson(j), grade::Grade{});

    oxta::Side side = oxta::defaultSide(false);
    side.delay = kNaN;
    side.params[2].duration = kNaN;
    const oxta::Side back = sideFromJson(json::parse(sideToJson(side).dump()), oxta::defaultSide(false));
    EXPECT_EQ(back.delay, 0.0);
    EXPECT_EQ(back.params[2].duration, 1.0);
}

}  // namespace
}  // namespace oxle::core
