#include "added_commands_fixture.h"

namespace oxle::script::test {
namespace {

TEST_F(AddedCommandsTest, StyleFieldsSetClearAndStay) {
    EXPECT_EQ(call("text.setStyle", on(kTitle, {{"find", "au"}, {"style", {{"size", 20}, {"tracking", 4}}}})), true);
    // A null field clears it; absent fields stay.
    EXPECT_EQ(call("text.setStyle", on(kTitle, {{"find", "au"}, {"style", {{"size", nullptr}, {"font", "Mono"}}}})),
              true);
    EXPECT_EQ(call("text.styles", on(kTitle)),
              json::parse(R"([{"start":7,"end":9,"text":"au","style":{"font":"Mono","tracking":4}}])"));
    // The same style again changes nothing.
    EXPECT_EQ(call("text.setStyle", on(kTitle, {{"find", "au"}, {"style", {{"font", "Mono"}}}})), false);
    EXPECT_EQ(stepNames(), (std::vector<std::string>{"Character Style", "Character Style"}));
    // Clearing every field leaves no run.
    EXPECT_EQ(call("text.setStyle", on(kTitle, {{"style", {{"font", nullptr}, {"tracking", nullptr}}}})), true);
    EXPECT_EQ(call("text.styles", on(kTitle)), json::array());
}

TEST_F(AddedCommandsTest, StylesReportRunsPastAShortenedText) {
    // A run stored over a longer keyframed text reaches past the static text.
    core::Layer& title = *document.project.layer(kComp, kTitle);
    title.charStyles = {core::StyleRun{14, 40, core::CharStyle{{}, {}, 9.0, {}, {}, {}}}};
    EXPECT_EQ(call("text.styles", on(kTitle)),
              json::parse(R"([{"start":13,"end":14,"text":"é","style":{"size":9.0}}])"));
    title.charStyles = {core::StyleRun{30, 40, core::CharStyle{{}, {}, 9.0, {}, {}, {}}}};
    EXPECT_EQ(call("text.styles", on(kTitle))[0]["text"], "");
}

}  // namespace
}  // namespace oxle::script::test
