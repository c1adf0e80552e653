/*
 * Changes copies of a sample project and checks the script text a Journal writes for the
 * difference. The journal holds the last state it saw; step compares the given project with it,
 * returns the text and moves on to the new state. No difference gives an empty text, one changed
 * aspect of a single property gives a readable oxle.$prop statement, and the other changes tested
 * here give an oxle.$restore statement with the changed items in full. Both kinds start with the
 * step's name as a comment.
 */
#include "script/run/journal.h"

#include "core/file/item_json.h"
#include "run_fixture.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <variant>

namespace oxle::script::test {
namespace {

using nlohmann::json;

// The result refers into p, so adding items or layers may leave it dangling; fetch it again after
// such a change. std::get throws if the first item isn't a comp.
core::Layer& nullLayer(core::Project& p) { return std::get<core::CompData>(p.items[0].data).layers[0]; }
// The tests depend on the order of the transform list: index 0 is written as transform.opacity and
// index 1 as transform.position.
core::Property& opacityOf(core::Project& p) { return nullLayer(p).transform[0]; }

// The step's text after changing a copy of the sample project.
std::string stepAfter(const std::function<void(core::Project&)>& change, const std::string& name = "Edit") {
    // Two separate calls must give equal projects, or the step would hold differences that change
    // didn't make.
    Journal journal(sampleProject());
    core::Project current = sampleProject();
    change(current);
    return journal.step(current, name);
}

// The object of a restore statement, or null when the text is something else.
json restoreOf(const std::string& text) {
    const std::size_t at = text.find("oxle.$restore(");
    if (at == std::string::npos || !text.ends_with(");\n")) return nullptr;
    // The cut leaves what stands between the opening bracket and the three closing characters. For
    // "// C\noxle.$restore({});\n" at is 5, begin is 5 + 14 = 19 and the length is 24 - 3 - 19 =
    // 2, which gives "{}".
    const std::size_t begin = at + std::string_view("oxle.$restore(").size();
    return json::parse(text.substr(begin, text.size() - 3 - begin));
}

TEST(Journal, AStepThatChangesNothingWritesNothing) {
    Journal journal(sampleProject());
    core::Project same = sampleProject();
    same.revision = 9;  // not compared
    EXPECT_EQ(journal.step(same, "Nothing"), "");
}

TEST(Journal, OnePropertyGetsAReadableStatement) {
    // The first three arguments of $prop are the item, the layer and the effect, with null for a
    // property outside an effect. Each row changes one field of one property, since a second
    // change would turn the statement into a restore.
    const struct {
        const char* label;
        std::function<void(core::Project&)> change;
        const char* statement;
    } cases[] = {
        {"static value", [](core::Project& p) { opacityOf(p).value = 50.0; },
         "oxle.$prop(1, 2, null, \"transform.opacity\").setValue(50.0);\n"},
        {"point",
         [](core::Project& p) {
             // The whole number -3 is written as -3.0, because property values are floating point
             // and keep their decimal part in the text.
             nullLayer(p).transform[1].value = core::Vec2{0.5, -3};
         },
         "oxle.$prop(1, 2, null, \"transform.position\").setValue([0.5,-3.0]);\n"},
        {"effect parameter", [](core::Project& p) { nullLayer(p).effects[0].params[0].value = 20.0; },
         "oxle.$prop(1, 2, 3, \"amount\").setValue(20.0);\n"},
        {"expression toggled", [](core::Project& p) { opacityOf(p).expressionEnabled = false; },
         "oxle.$prop(1, 2, null, \"transform.opacity\").expressionEnabled = false;\n"},
        {"expression text", [](core::Project& p) { opacityOf(p).expression = "time * \"2\""; },
         "oxle.$prop(1, 2, null, \"transform.opacity\").expression = \"time * \\\"2\\\"\";\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(stepAfter(c.change, "Drag"), std::string("// Drag\n") + c.statement);
    }
}

TEST(Journal, KeyedPropertiesListEveryKeyWithSeventeenDigits) {
    const std::string text = stepAfter([](core::Project& p) {
        core::Property& o = opacityOf(p);
        // Values such as 0.1 and 1/3 have no exact binary form; 17 significant digits are enough
        // to read the same double back.
        o.keys.push_back(
            core::Keyframe{core::Time{0}, 0.0, core::Interpolation::Linear, {0.1, 0}, {1.0 / 3.0, 2.0 / 3.0}});
        // Keys hold ticks but the statement gives seconds, so a third of kTicksPerSecond is
        // written as 0.33333333333333331 and twice kTicksPerSecond as 2.
        o.keys.push_back(core::Keyframe{
            core::Time{core::kTicksPerSecond / 3}, 12.5, core::Interpolation::Bezier, {2.0 / 3.0, 1}, {1e-20, 0}});
        o.keys.push_back(core::Keyframe{core::Time{2 * core::kTicksPerSecond}, 100.0, core::Interpolation::Hold});
    });
    // Two notations meet here: values keep a decimal part, as in 0.0, while times and handles drop
    // it, as in 0.
    EXPECT_EQ(
        text,
        "// Edit\noxle.$prop(1, 2, null, \"transform.opacity\").setKeys(["
        "{time: 0, value: 0.0, interpolation: \"linear\", easeIn: [0.10000000000000001, 0], easeOut: "
        "[0.33333333333333331, 0.66666666666666663]}, "
        "{time: 0.33333333333333331, value: 12.5, interpolation: \"bezier\", easeIn: [0.66666666666666663, 1], "
        "easeOut: [9.9999999999999995e-21, 0]}, "
        "{time: 2, value: 100.0, interpolation: \"hold\", easeIn: [" +
            [] {
                // The default handles, in the same notation.
                char in[160];
                // The format starts and ends inside brackets that the literals around it open and
                // close. Four numbers of at most 24 characters, 17 characters between them and the
                // final zero make 114, so 160 is enough.
                std::snprintf(in, sizeof in, "%.17g, %.17g], easeOut: [%.17g, %.17g", core::kDefaultEaseIn.x,
                              core::kDefaultEaseIn.y, core::kDefaultEaseOut.x, core::kDefaultEaseOut.y);
                return std::string(in);
            }() +
            "]}]);\n");
}

TEST(Journal, OtherChangesRestoreTheChangedItems) {
    // Each row is something a single $prop statement doesn't cover: a change outside property
    // values, a lost key list, or more than one change at a time.
    const struct {
        const char* label;
        std::function<void(core::Project&)> change;
    } cases[] = {
        {"layer renamed", [](core::Project& p) { nullLayer(p).name = "Renamed"; }},
        {"two properties",
         [](core::Project& p) {
             opacityOf(p).value = 1.0;
             // This counts as a second change because the sample's position differs from a default
             // Vec2; if they were equal, the step would be a plain opacity statement.
             nullLayer(p).transform[1].value = core::Vec2{};
         }},
        {"property and effect",
         [](core::Project& p) {
             opacityOf(p).value = 1.0;
             nullLayer(p).effects[0].params[0].value = 1.0;
         }},
        {"expression text and flag",
         [](core::Project& p) {
             // Either field alone has its own statement, but both together are restored, even
             // though they belong to the same property.
             opacityOf(p).expression = "time";
             opacityOf(p).expressionEnabled = false;
         }},
        {"keys removed", [](core::Project& p) { (void)p; }},  // set up below
        {"label only", [](core::Project& p) { opacityOf(p).name = "Opacity %"; }},
        {"comp setting",
         [](core::Project& p) {
             std::get<core::CompData>(p.items[0].data).width = 640;
             opacityOf(p).value = 1.0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        core::Project start = sampleProject();
        core::Project current = sampleProject();
        // This row changes the start instead of the current project, so the step goes from two
        // keys to none. It has to happen before the journal is made from start.
        if (std::string_view(c.label) == "keys removed")
            opacityOf(start).keys = {core::Keyframe{core::Time{0}, 5.0}, core::Keyframe{core::Time{1}, 6.0}};
        c.change(current);
        Journal journal(start);
        const std::string text = journal.step(current, "Change");
        ASSERT_TRUE(text.starts_with("// Change\noxle.$restore(")) << text;
        const json restore = restoreOf(text);
        EXPECT_EQ(restore["name"], "Change");
        EXPECT_EQ(restore["nextId"], 4);
        EXPECT_EQ(restore["order"], json::array({1}));
        ASSERT_EQ(restore["items"].size(), 1u);
        // An item is stored as a string that itself holds JSON, not as a nested object, and it is
        // the state after the change.
        EXPECT_EQ(restore["items"][0], core::itemToJsonText(current.items[0]));
    }
}

TEST(Journal, TheSamePropertyOnTwoLayersIsRestored) {
    core::Project start = sampleProject();
    auto& layers = std::get<core::CompData>(start.items[0].data).layers;
    // push_back may be given an element of its own vector, even when it has to reallocate. The
    // copy then needs another id, or two layers would share one.
    layers.push_back(layers[0]);
    layers[1].id = core::ObjectId{9};
    core::Project current = start;
    auto& changed = std::get<core::CompData>(current.items[0].data).layers;
    // Each layer on its own would qualify for a $prop statement, but one statement names one
    // layer, so two changed layers need the restore.
    changed[0].transform[0].value = 1.0;
    changed[1].transform[0].value = 1.0;
    Journal journal(start);
    EXPECT_TRUE(journal.step(current, "Both").starts_with("// Both\noxle.$restore("));
}

TEST(Journal, AddingALayerRestoresOnlyNewAndChangedItemsInProjectOrder) {
    core::Project start = sampleProject();
    start.items.push_back(core::Item{core::ObjectId{5}, "Folder", {}, core::FolderData{}});
    start.items.push_back(core::Item{core::ObjectId{6}, "Gone", {}, core::FolderData{}});
    core::Project current = start;
    // The removal has to come before the new item is added at the end, or pop_back would take that
    // one instead.
    current.items.pop_back();  // removed items simply drop out of the order
    core::Layer extra = nullLayer(current);
    extra.id = core::ObjectId{7};
    std::get<core::CompData>(current.items[0].data).layers.push_back(extra);
    current.items.push_back(core::Item{core::ObjectId{8}, "New", core::ObjectId{5}, core::FolderData{}});
    // The id counter is set by hand to one above the highest id used, 8, and the restore must
    // carry it along with the items.
    current.nextId = 9;

    Journal journal(start);
    const std::string text = journal.step(current, "Add \"Layer\"");
    const json restore = restoreOf(text);
    ASSERT_TRUE(restore.is_object()) << text;
    EXPECT_EQ(restore["name"], "Add \"Layer\"");
    EXPECT_EQ(restore["nextId"], 9);
    EXPECT_EQ(restore["order"], json::array({1, 5, 8}));
    // Index 1, the folder with id 5, is unchanged, so it appears in the order but not among the
    // items.
    EXPECT_EQ(restore["items"],
              json::array({core::itemToJsonText(current.items[0]), core::itemToJsonText(current.items[2])}));
    // Compact, keys sorted.
    EXPECT_NE(text.find("oxle.$restore({\"items\":[\""), std::string::npos);
    // The raw text is searched because parsing would hide the spacing, the key order and the
    // escaped quotes.
    EXPECT_NE(text.find("],\"name\":\"Add \\\"Layer\\\"\",\"nextId\":9,\"order\":[1,5,8]});\n"), std::string::npos);

    // The next step compares with the state this step left.
    EXPECT_EQ(journal.step(current, "Again"), "");
}

TEST(Journal, ALineBreakInAStepNameStaysInsideTheComment) {
    // JavaScript ends a // comment at a line feed, a carriage return or U+2028, so the rest of the
    // name would run as code. Each becomes one space, the three bytes of U+2028 included, hence
    // the two spaces before x. The x also ends the hex escape; a letter from a to f would be read
    // as part of it.
    const std::string text =
        stepAfter([](core::Project& p) { opacityOf(p).value = 50.0; }, "Evil\nalert(1)\r\xe2\x80\xa8x");
    EXPECT_TRUE(text.starts_with("// Evil alert(1)  x\noxle.$prop(")) << text;
}

TEST(JournalOnlyProperty, FindsTheChangedPropertyAndRefusesOtherLayerChanges) {
    core::Project start = sampleProject();
    core::Layer before = nullLayer(start);
    core::Layer after = before;
    after.effects[0].params[0].value = 30.0;
    const std::optional<Found> found = onlyProperty(before, after);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->effect, kEffect);
    // Comparing addresses shows that Found refers into the two layers instead of copying the
    // properties, so it mustn't be used after they are gone.
    EXPECT_EQ(&found->before, &before.effects[0].params[0]);
    EXPECT_EQ(&found->after, &after.effects[0].params[0]);

    after.in = core::Time{5};  // timing changed as well
    EXPECT_FALSE(onlyProperty(before, after));
    // A fresh copy is used because after already has the timing change. Renaming the effect is a
    // difference outside its parameters, which is enough for an empty result.
    core::Layer renamedEffect = before;
    renamedEffect.effects[0].name = "Mine";
    renamedEffect.effects[0].params[0].value = 30.0;
    EXPECT_FALSE(onlyProperty(before, renamedEffect));
}

}  // namespace
}  // namespace oxle::script::test
