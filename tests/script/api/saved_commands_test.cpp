/*
 * Checks saving, listing and applying looks and layer sets, which are kept as files in two folders
 * named by the host. The fixture swaps in a host whose folders lie in a temporary folder, so the
 * tests can write files there themselves and look at what the commands wrote. Two tests run a
 * whole round trip from a script and then check the document and its undo; the others call the
 * commands directly for the lists and the refusals.
 */
#include "added_commands_fixture.h"

#include "core/file/layer_set.h"

#include <filesystem>

namespace oxle::script::test {
namespace {

namespace fs = std::filesystem;

// A host whose folders of saved looks and layer sets lie in a temporary folder.
class ShelvesHost : public FakeHost {
public:
    // Keeps a reference, so the temporary folder must outlive the host.
    explicit ShelvesHost(const TempFolder& temp) : temp_(temp) {}
    std::string looksFolder() const override { return inside(temp_, "Lookbox"); }
    std::string layerSetsFolder() const override { return inside(temp_, "Stackbox"); }

private:
    const TempFolder& temp_;
};

class SavedCommandsTest : public AddedCommandsTest {
protected:
    void SetUp() override {
        AddedCommandsTest::SetUp();
        // Comes after the base set-up, so that nothing assigned there can replace this host again.
        api.host = &shelves;
    }

    // Must be declared before shelves, which is built from it: members are constructed in this
    // order and destroyed in reverse.
    TempFolder temp{"script_saved_commands"};
    ShelvesHost shelves{temp};
};

TEST_F(SavedCommandsTest, ALookSavedFromAGradedLayerGoesOntoAnother) {
    // The look goes onto the adjustment layer twice, first alone and then together with the clip
    // it came from. The second call returns the number of layers it changed, 2.
    const json out = script(R"(
        const comp = oxle.project.comp("Main");
        const clip = comp.layer("clip.mp4");
        clip.setGrade({ input: "log3", exposure: 1.5, saturation: 0.5, lift: { x: 0.2 } });
        clip.addEffect("oxle.gaussianBlur").property("amount").setValue(12);
        const path = clip.saveLook("Warm");
        const adjust = comp.layer("Adjust");
        adjust.applyLook("Warm");
        const twice = comp.applyLook("Warm", [adjust, clip]);
        return { path, looks: oxle.looks, twice, grade: adjust.grade,
                 effects: adjust.effects.map((e) => [e.matchName, e.property("amount").value]) };
    )");
    EXPECT_EQ(out["path"], inside(temp, "Lookbox/Warm.oxlook"));
    // The path returned is the name plus the look ending, inside the host's folder, which didn't
    // have to exist beforehand.
    EXPECT_TRUE(fs::is_regular_file(inside(temp, "Lookbox/Warm.oxlook")));
    EXPECT_EQ(out["looks"], json::array({"Warm"}));
    EXPECT_EQ(out["twice"], 2);
    // The look carries the grade but not the source's colour space.
    EXPECT_EQ(out["grade"]["input"], "auto");
    EXPECT_EQ(out["grade"]["exposure"], 1.5);
    EXPECT_EQ(out["grade"]["saturation"], 0.5);
    EXPECT_EQ(out["grade"]["lift"]["x"], 0.2);
    // Applied twice, the blur is there once.
    EXPECT_EQ(out["effects"], json::parse(R"([["oxle.gaussianBlur", 12]])"));
    // The clip got its own look back and still has the colour space set by the script, and its
    // blur was not doubled.
    EXPECT_EQ(layer(kClip).grade->input, "log3");
    EXPECT_EQ(layer(kClip).effects.size(), 1u);

    EXPECT_EQ(stepNames().back(), "Apply CC");
    // The first undo takes back the look on both layers, as that was one step. The second takes
    // back the earlier one on the adjustment layer alone, which leaves it with neither grade nor
    // effects.
    ASSERT_TRUE(document.undo());
    ASSERT_TRUE(document.undo());
    EXPECT_FALSE(layer(kAdjust).grade.has_value());
    EXPECT_TRUE(layer(kAdjust).effects.empty());
}

TEST_F(SavedCommandsTest, ALayerSetSavedFromOneCompIsInsertedIntoAnother) {
    // Lit starts with just its light. Inserting at 1 puts the pair below it, at 1 and 2; inserting
    // without an index puts another pair on top, at 0 and 1. The light ends up at 2 and the first
    // pair at 3 and 4.
    const json out = script(R"(
        const main = oxle.project.comp("Main");
        const path = main.saveLayerSet("Pair", [main.layer("Title"), main.layer("clip.mp4")]);
        const lit = oxle.project.comp("Lit");
        const below = lit.insertLayerSet("Pair", 1).map((l) => [l.name, l.index]);
        const top = lit.insertLayerSet("Pair").map((l) => l.index);
        return { path, sets: oxle.layerSets, below, top, names: lit.layers.map((l) => l.name) };
    )");
    EXPECT_EQ(out["path"], inside(temp, "Stackbox/Pair.oxlayers"));
    EXPECT_EQ(out["sets"], json::array({"Pair"}));
    EXPECT_EQ(out["below"], json::parse(R"([["Title", 1], ["clip.mp4", 2]])"));
    EXPECT_EQ(out["top"], json::parse("[0, 1]"));
    EXPECT_EQ(out["names"], json::parse(R"(["Title", "clip.mp4", "Light", "Title", "clip.mp4"])"));
    // The footage already in the project is shown again, not copied.
    const core::CompData& lit = *document.project.comp(kLitComp);
    // Indices 1 and 4 are the two inserted clips. Both point to the project's existing video, and
    // the item count shows that no second copy was brought in.
    EXPECT_EQ(lit.layers[1].source, kVideo);
    EXPECT_EQ(lit.layers[4].source, kVideo);
    EXPECT_EQ(document.project.items.size(), 7u);
    EXPECT_EQ(stepNames().back(), "Add Saved Layers");
    // One undo removes both layers of the last insertion, so five layers become three.
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.project.comp(kLitComp)->layers.size(), 3u);
}

TEST_F(SavedCommandsTest, ListsHoldOnlyTheirOwnFilesSortedWithoutCase) {
    EXPECT_EQ(call("looks.list"), json::array());  // no folder yet
    // Only the first two belong in the list. The others are a hidden file, two with the wrong
    // ending and, below, a folder that has the right ending but isn't a file.
    writeFile(temp, "Lookbox/b.oxlook", "{}");
    writeFile(temp, "Lookbox/A.oxlook", "{}");
    writeFile(temp, "Lookbox/.hidden.oxlook", "{}");
    writeFile(temp, "Lookbox/notes.txt", "");
    writeFile(temp, "Lookbox/Warm.oxlayers", "{}");
    fs::create_directories(inside(temp, "Lookbox/folder.oxlook"));
    EXPECT_EQ(call("looks.list"), json::parse(R"(["A", "b"])"));
    // A layer set lying in the looks folder is not found either, because each list reads only its
    // own folder.
    EXPECT_EQ(call("layerSets.list"), json::array());
}

TEST_F(SavedCommandsTest, RefusesNamesLayersAndFilesItCannotUse) {
    // One file is cut-off JSON and the other is well-formed JSON of a different format, so they
    // fail at different stages of reading.
    writeFile(temp, "Lookbox/Broken.oxlook", "{");
    writeFile(temp, "Lookbox/Project.oxlook", R"({"format": "oxle-studio-project", "formatVersion": 2})");
    // Two kinds of emptiness: a set made from a comp with no layers chosen can be read but has
    // nothing to insert, while a default LayerSet is already refused on reading.
    core::LayerSet empty = core::makeLayerSet(document.project, kComp, {});
    writeFile(temp, "Stackbox/Empty.oxlayers", core::layerSetToJson(empty));
    writeFile(temp, "Stackbox/Nothing.oxlayers", core::layerSetToJson(core::LayerSet{}));
    // Arguments for saving one valid layer, so that only the name or the host can be the reason
    // for a refusal.
    const auto set = [](const char* name) {
        return json{{"comp", kComp.value}, {"layers", {kTitle.value}}, {"name", name}};
    };

    // Some rows have two faults and so fix the order of the checks. A layer that can't hold a look
    // is reported before the broken file is read, and a missing comp before the missing set.
    const struct {
        const char* command;
        json args;
        std::string refusal;
    } cases[] = {
        {"looks.save", on(kClip, {{"name", ""}}), "a look needs a name"},
        {"looks.save", on(kClip, {{"name", "../Up"}}), "\"../Up\" can't name a look (no slashes, no leading dot)"},
        {"looks.save", on(kClip, {{"name", "a\\b"}}), "\"a\\b\" can't name a look (no slashes, no leading dot)"},
        {"looks.save", on(kClip, {{"name", ".."}}), "\"..\" can't name a look (no slashes, no leading dot)"},
        {"looks.save", on(kSolidLayer, {{"name", "Red"}}),
         "\"Red Solid\" can't hold a look (video, image and adjustment layers can)"},
        {"looks.apply", on(kClip, {{"name", "Cold"}}), "no saved look \"Cold\" - looks.list has them"},
        {"looks.apply", on(kClip, {{"name", "Project"}}), "the look \"Project\" can't be read: not a Oxle Zenthary CC"},
        {"looks.apply",
         {{"comp", kComp.value}, {"layers", {kClip.value, kSolidLayer.value}}, {"name", "Broken"}},
         "\"Red Solid\" can't hold a look (video, image and adjustment layers can)"},
        {"layerSets.save", {{"comp", kComp.value}, {"layers", json::array()}, {"name", "None"}}, "no layers given"},
        {"layerSets.save", set("a/b"), "\"a/b\" can't name a layer set (no slashes, no leading dot)"},
        {"layerSets.insert", {{"comp", 99}, {"name", "Pair"}}, "no comp 99"},
        {"layerSets.insert",
         {{"comp", kComp.value}, {"name", "Pair"}},
         "no saved layer set \"Pair\" - layerSets.list has them"},
        {"layerSets.insert", {{"comp", kComp.value}, {"name", "Empty"}}, "the layer set \"Empty\" holds no layers"},
        {"layerSets.insert",
         {{"comp", kComp.value}, {"name", "Nothing"}},
         "the layer set \"Nothing\" can't be read: malformed saved layer file: no layers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        EXPECT_EQ(refusalWith(c.command, c.args), c.refusal);
    }
    // Kept out of the table because only the start of the text is compared; what follows describes
    // the JSON error itself.
    EXPECT_TRUE(refusalWith("looks.apply", on(kClip, {{"name", "Broken"}}))
                    .starts_with("the look \"Broken\" can't be read: invalid JSON: "));
    // This is where the name "../Up" would have led from the looks folder: one level up, into the
    // temporary folder itself.
    EXPECT_FALSE(fs::exists(inside(temp, "Up.oxlook")));
    EXPECT_TRUE(document.undoSteps.empty());

    // A host that keeps no folders lists nothing and saves nothing.
    Host bare;
    api.host = &bare;
    EXPECT_EQ(call("layerSets.list"), json::array());
    // The name and the layer are both acceptable here, so the refusal can only come from the host
    // having no folder.
    EXPECT_EQ(refusalWith("looks.save", on(kClip, {{"name", "Warm"}})), "saved looks aren't available here");
    EXPECT_EQ(refusalWith("layerSets.save", set("Pair")), "saved layer sets aren't available here");
}

}  // namespace
}  // namespace oxle::script::test
