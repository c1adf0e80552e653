/*
 * Checks the text form of a dock layout in both directions: what saveLayout writes, which texts
 * loadLayout refuses, and how it repairs the ones it accepts. The tests start from a small tree of
 * two groups, and two tables of texts are run through the same dock one after another. Results are
 * judged by the saved text and, for refusals and the duplicate case, by panel visibility as well.
 * The expected texts are compared character by character, so key order and number format are part
 * of what is tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dock_fixture.h"
#include "ui/dock.h"

namespace oxle::ui {
namespace {

using test::DockFixture;
using Side = DockArea::Side;

// Places two of the fixture's five panels, so the others can appear in a text as known panels that
// have no place yet.
class DockLayout : public DockFixture {
protected:
    // The tree before each load: viewer above a timeline docked at the bottom.
    void SetUp() override {
        DockFixture::SetUp();
        dock->setLayout(dock->tabs({"viewer"}, 0));
        // With a null neighbour the group docks beside the whole root. It gets a share of 0.28 and
        // the viewer keeps 0.72, the ratios in the expected text below.
        dock->insertGroup({"timeline"}, 0, nullptr, Side::Bottom);
    }
    // Flags follow the order of dock->panels, so two results can be compared as long as no panel
    // is added in between.
    std::vector<bool> visibility() const {
        std::vector<bool> out;
        for (const Panel* panel : dock->panels) out.push_back(panel->visible);
        return out;
    }
};

constexpr const char* kViewerOverTimeline =
    R"({"root":{"children":[{"active":0,"tabs":["viewer"]},{"active":0,"tabs":["timeline"]}],)"
    R"("ratios":[0.7200000286102295,0.2800000011920929],"split":"v"},"version":1})";

TEST_F(DockLayout, SavesCompactSortedWithWidenedFloats) {
    EXPECT_EQ(dock->saveLayout(), kViewerOverTimeline);
    // A null layout empties the tree. The load that follows therefore has to build the groups from
    // the text alone, with nothing left over to lean on.
    dock->setLayout(nullptr);
    EXPECT_EQ(dock->saveLayout(), "{}");
    ASSERT_TRUE(dock->loadLayout(kViewerOverTimeline));
    EXPECT_EQ(dock->saveLayout(), kViewerOverTimeline);
}

// Wraps a viewer and timeline split in depth further splits, so deepText(1) nests two. A depth of
// 40 is accepted below and 70 is refused. Project is named at each wrapping level, which also
// makes it a repeated panel.
std::string deepText(int depth) {
    std::string text = R"({"version":1,"root":)";
    for (int i = 0; i < depth; ++i) text += R"({"split":"h","ratios":[1,1],"children":[{"tabs":["project"]},)";
    text += R"({"split":"h","ratios":[1,1],"children":[{"tabs":["viewer"]},{"tabs":["timeline"]}]})";
    for (int i = 0; i < depth; ++i) text += "]}";
    return text + "}";
}

// Refused texts leave the tree, its text and every panel's visibility as they were.
TEST_F(DockLayout, RefusedTextsChangeNothing) {
    // Roughly in order: text that is not one JSON object, a version other than the number 1, parts
    // of the wrong type, and layouts that lack the viewer or the timeline. A split must list at
    // least two children with as many ratios, even though repair may later leave it with one.
    const std::vector<std::string> refused = {
        "",
        "{}",
        "[]",
        "nonsense",
        R"({"version":1,"root":{"tabs":["viewer","timeline"]}} // comment)",
        R"({"root":{"tabs":["viewer","timeline"]}})",
        R"({"version":2,"root":{"tabs":["viewer","timeline"]}})",
        R"({"version":"1","root":{"tabs":["viewer","timeline"]}})",
        R"({"version":1.5,"root":{"tabs":["viewer","timeline"]}})",
        R"({"version":1e300,"root":{"tabs":["viewer","timeline"]}})",
        R"({"version":1})",
        R"({"version":1,"root":"viewer"})",
        R"({"version":1,"root":{"active":0}})",
        R"({"version":1,"root":{"tabs":["viewer",7]}})",
        R"({"version":1,"root":{"tabs":["viewer","timeline"],"active":"0"}})",
        R"({"version":1,"root":{"tabs":["project","effects"]}})",
        R"({"version":1,"root":{"tabs":["viewer"]}})",
        R"({"version":1,"root":{"tabs":[]}})",
        R"({"version":1,"root":{"split":"h","ratios":[1],"children":[{"tabs":["viewer","timeline"]}]}})",
        R"({"version":1,"root":{"split":"h","ratios":[1,1,1],"children":[{"tabs":["viewer"]},{"tabs":["timeline"]}]}})",
        R"({"version":1,"root":{"split":"h","children":[{"tabs":["viewer"]},{"tabs":["timeline"]}]}})",
        R"({"version":1,"root":{"split":"h","ratios":[1,"1"],"children":[{"tabs":["viewer"]},{"tabs":["timeline"]}]}})",
        R"({"version":1,"root":{"split":7,"ratios":[1,1],"children":[{"tabs":["viewer"]},{"tabs":["timeline"]}]}})",
        // The second group names the timeline again: it goes with the viewer it listed first.
        R"({"version":1,"root":{"split":"h","ratios":[1,1],"children":[{"tabs":["timeline"]},{"tabs":["viewer","timeline"]}]}})",
        deepText(70),
    };
    // Taken once for the whole table, so damage done by one refused text can also show up in the
    // texts after it.
    const std::string before = dock->saveLayout();
    const std::vector<bool> shown = visibility();
    for (const std::string& text : refused) {
        EXPECT_FALSE(dock->loadLayout(text)) << text;
        EXPECT_EQ(dock->saveLayout(), before) << text;
        EXPECT_EQ(visibility(), shown) << text;
    }
}

// Accepted texts and the tree they leave, written back.
TEST_F(DockLayout, RepairsWhatItCan) {
    struct Case {
        std::string text;
        // Null skips the exact comparison and leaves the round trip as the check, as for the deep
        // text.
        const char* saved;
        bool stable = true;  // saving and loading again gives the same text
    };
    // The active index is brought into the range of the tabs that remain: with two tabs, 99
    // becomes 1 and -1e300 becomes 0. Tabs may also be an object, read in key order, or a single
    // string, and the split "x" is read as vertical. The shares expected for 1e308 are those of
    // 1000000 to 1, so a huge weight is capped.
    const std::vector<Case> cases = {
        {R"({"version":1,"root":{"tabs":["viewer","timeline"]}})",
         R"({"root":{"active":0,"tabs":["viewer","timeline"]},"version":1})"},
        {R"({"version":1.0,"root":{"tabs":{"b":"timeline","a":"viewer"},"active":99}})",
         R"({"root":{"active":1,"tabs":["viewer","timeline"]},"version":1})"},
        {R"({"version":1,"root":{"tabs":["viewer","timeline"],"active":-1e300}})",
         R"({"root":{"active":0,"tabs":["viewer","timeline"]},"version":1})"},
        {R"({"version":1,"root":{"tabs":["viewer","timeline"],"active":18446744073709551615}})",
         R"({"root":{"active":1,"tabs":["viewer","timeline"]},"version":1})"},
        {R"({"version":1,"root":{"tabs":["viewer","gone","timeline"],"active":1.7}})",
         R"({"root":{"active":1,"tabs":["viewer","timeline"]},"version":1})"},
        // The unknown middle child goes with its ratio; the rest share 1 : 2.
        {R"({"version":1,"root":{"split":"h","ratios":[1,1,2],"children":[{"tabs":["viewer"]},{"tabs":["gone"]},{"tabs":["timeline"]}]}})",
         R"({"root":{"children":[{"active":0,"tabs":["viewer"]},{"active":0,"tabs":["timeline"]}],"ratios":[0.3333333432674408,0.6666666865348816],"split":"h"},"version":1})"},
        // Ratios of 0 and below count as 0.02; a split with one child left gives way to it.
        {R"({"version":1,"root":{"split":"x","ratios":[0,-3],"children":[{"split":"h","ratios":[1,1],"children":[{"tabs":["viewer"]},{"tabs":[]}]},{"tabs":"timeline"}]}})",
         R"({"root":{"children":[{"active":0,"tabs":["viewer"]},{"active":0,"tabs":["timeline"]}],"ratios":[0.5,0.5],"split":"v"},"version":1})"},
        {R"({"version":1,"root":{"split":"v","ratios":[1e308,1],"children":[{"tabs":["viewer"]},{"tabs":["timeline"]}]}})",
         R"({"root":{"children":[{"active":0,"tabs":["viewer"]},{"active":0,"tabs":["timeline"]}],"ratios":[0.9999989867210388,9.999989742937032e-07],"split":"v"},"version":1})",
         false},  // a share below 0.02 is raised when read back
        // A panel in two groups stays in the first.
        {R"({"version":1,"root":{"split":"h","ratios":[1,1,1],"children":[{"tabs":["viewer","timeline"]},{"tabs":["project","viewer"]},{"tabs":["effects"]}]}})",
         R"({"root":{"children":[{"active":0,"tabs":["viewer","timeline"]},{"active":0,"tabs":["effects"]}],"ratios":[0.5,0.5],"split":"h"},"version":1})"},
        {deepText(40), nullptr},
    };
    // The cases share one dock, so a load must fully replace the tree left by the case before.
    for (const Case& c : cases) {
        ASSERT_TRUE(dock->loadLayout(c.text)) << c.text;
        if (c.saved) { EXPECT_EQ(dock->saveLayout(), c.saved) << c.text; }
        if (!c.stable) continue;
        const std::string saved = dock->saveLayout();
        ASSERT_TRUE(dock->loadLayout(saved)) << saved;
        EXPECT_EQ(dock->saveLayout(), saved);
    }
    // The one duplicate case: the project listed before the repeat is placed nowhere.
    ASSERT_TRUE(dock->loadLayout(cases[8].text));
    // The loop ends on the deep text, hence the reload above. Its index 8 counts from 0 and shifts
    // if a case is inserted ahead of the duplicate one. The middle group listed project and then
    // the repeated viewer, and it is dropped whole, while effects keeps its own group.
    EXPECT_EQ(dock->groupOf(p("project")), nullptr);
    EXPECT_FALSE(p("project")->visible);
    EXPECT_TRUE(p("effects")->visible);
    EXPECT_TRUE(p("viewer")->visible);
}

}  // namespace
}  // namespace oxle::ui
