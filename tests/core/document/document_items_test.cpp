/*
 * Checks how a Document creates, removes, renames, moves, duplicates and replaces project items,
 * and how changing a composition's settings or a clip's file carries over to the data that depends
 * on it. Many tests write doc.project.items and nextId directly, which records no undo step, so
 * the steps counted later come from the calls under test. Such setups keep nextId above the ids
 * they hand out, because layers and effects draw new ids from the same counter as items. After an
 * edit the tests compare its return value, the resulting project and the undo steps, and several
 * undo it to see the earlier state come back. The text form of composition settings and the
 * helpers in document_detail are checked without a Document.
 */
#include "core/document/document.h"

#include "core/document/document_internal.h"
#include "core/eval/renderer_settings.h"
#include "support/project_builders.h"
#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace oxle::core {
namespace {

using testing::kSecond;

using testing::property;

// Looks in the transform first and then in the contents. The second lookup is dereferenced
// unchecked, so the layer must hold the property in one of the two places.
const Value& valueOf(const Layer& layer, const char* match) {
    if (const Property* p = layer.transformProperty(match)) return p->value;
    return layer.contentsProperty(match)->value;
}

Item compItem(std::uint64_t id, std::string name, ObjectId parent = {}) {
    CompData data;
    data.renderer = defaultRendererSettings();
    return Item{ObjectId{id}, std::move(name), parent, data};
}

Item folderItem(std::uint64_t id, std::string name, ObjectId parent = {}) {
    return Item{ObjectId{id}, std::move(name), parent, FolderData{}};
}

Item videoItem(std::uint64_t id, std::string name, Time duration) {
    FootageData footage;
    // The path is built before the return statement moves the name away; after the move the name
    // could no longer be relied on.
    footage.path = "/clips/" + name + ".mov";
    footage.width = 1920;
    footage.height = 1080;
    footage.video = true;
    footage.duration = duration;
    return Item{ObjectId{id}, std::move(name), ObjectId{}, footage};
}

Layer itemsLayerOf(std::uint64_t id, LayerKind kind, ObjectId source = {}) {
    Layer l;
    l.id = ObjectId{id};
    l.name = "Layer " + std::to_string(id);
    l.kind = kind;
    l.source = source;
    return l;
}

EffectInstance effectWithId(std::uint64_t id) {
    EffectInstance effect;
    effect.id = ObjectId{id};
    effect.effect = "oxle.gaussianBlur";
    return effect;
}

// The ids come in the order of the project's list, so comparing them also checks where items
// stand, for instance after an undo puts them back.
std::vector<std::uint64_t> itemIds(const Document& doc) {
    std::vector<std::uint64_t> ids;
    for (const Item& item : doc.project.items) ids.push_back(item.id.value);
    return ids;
}

// ---- Text form of composition settings ----

TEST(CompSettingsText, DefaultsAreWrittenAsNineNumbers) {
    // The order is width, height, frame rate as numerator and denominator, duration in ticks, the
    // automatic duration flag as 0 or 1, then red, green and blue with six decimals. With
    // 705600000 ticks to a second, 3528000000 is 5 s. Alpha is not written.
    EXPECT_EQ(compSettingsToText({}), "1920 1080 30 1 3528000000 0 0.000000 0.000000 0.000000");
}

TEST(CompSettingsText, RoundTripKeepsEveryField) {
    Document::CompSettings s;
    s.width = 3840;
    s.height = 2160;
    s.frameRate = {24000, 1001};
    // The three extra ticks show that the duration is kept as a whole number: 7 * 705600000 + 3 =
    // 4939200003. A detour through rounded seconds could lose them.
    s.duration = Time{7 * kSecond + 3};
    // These fractions are exact in binary and fit in six decimals, so the colour can be compared
    // for equality after the round trip. Alpha has to be 1 because the text has no place for it.
    s.background = {0.25, 0.5, 0.125, 1};
    s.autoDuration = true;
    const std::string text = compSettingsToText(s);
    EXPECT_EQ(text, "3840 2160 24000 1001 4939200003 1 0.250000 0.500000 0.125000");
    EXPECT_EQ(compSettingsFromText(text), s);
}

TEST(CompSettingsText, ReadingIsLocaleFree) {
    // A locale with a decimal comma must change neither the written nor the read text.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The string returned by setlocale may be overwritten by the next call, so it is copied before
    // the loop tries other locales.
    const std::string saved = previous ? previous : "C";
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        // setlocale returns null and changes nothing when a locale is not installed, so the loop
        // goes on to the next spelling of the name.
        if (std::setlocale(LC_NUMERIC, name)) {
            switched = true;
            break;
        }
    }
    Document::CompSettings s;
    s.background = {0.5, 0.25, 1, 1};
    const std::string text = compSettingsToText(s);
    const Document::CompSettings read = compSettingsFromText("1280 720 25 1 705600000 0 0.5 0.25 1");
    // The locale belongs to the whole process, so it is put back before anything is checked;
    // otherwise later tests would run with a decimal comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "1920 1080 30 1 3528000000 0 0.500000 0.250000 1.000000");
    EXPECT_EQ(read.background, (Color{0.5, 0.25, 1, 1}));
    // The skip comes after the checks, so they still run under the old locale when no other could
    // be set; the result then shows that the decimal comma itself was not tried.
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma is installed";
}

// One bad word discards the whole text: the good 1280 and 720 in front of a bad frame rate are not
// kept. The long duration is larger than 9223372036854775807, the most a signed 64-bit number can
// hold.
TEST(CompSettingsText, InvalidTextsGiveTheDefaultsWhole) {
    const Document::CompSettings defaults;
    const char* cases[] = {
        "",
        "0 1080 30 1 3528000000 0 0 0 0",              // width 0
        "16385 1080 30 1 3528000000 0 0 0 0",          // wider than 16384
        "1920 1080 0 1 3528000000 0 0 0 0",            // no frame rate
        "1920 1080 30 0 3528000000 0 0 0 0",           // denominator 0
        "1920 1080 30 1 0 0 0 0 0",                    // duration 0
        "1280 720 30 1 3528000000 0 0.5 0.5",          // eight numbers
        "1280x720 30 1 3528000000 0 0 0 0",            // not separated by white space
        "1280 720 30 1 99999999999999999999 0 0 0 0",  // duration does not fit
        "1280 720 thirty 1 3528000000 0 0 0 0",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(compSettingsFromText(text), defaults);
    }
}

TEST(CompSettingsText, ClampsColoursAndIgnoresTrailingWords) {
    // Leading blanks and a tab are accepted as separators, and reading stops after the ninth
    // number. A colour outside 0 to 1 is not an error, unlike a bad size or rate: 2 becomes 1 and
    // -1 becomes 0.
    const Document::CompSettings s = compSettingsFromText("  1280\t720 25 1 705600000 1 2 0.5 -1 and more words");
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.height, 720);
    EXPECT_EQ(s.frameRate, (FrameRate{25, 1}));
    EXPECT_EQ(s.duration, Time{kSecond});
    EXPECT_TRUE(s.autoDuration);
    EXPECT_EQ(s.background, (Color{1, 0.5, 0, 1}));
    // NaN fails every ordered comparison, so a plain clamp would let it through; it has to read as
    // 0.
    EXPECT_EQ(compSettingsFromText("1280 720 25 1 705600000 0 nan 0 0").background, (Color{0, 0, 0, 1}));
}

// ---- Creating items ----

TEST(DocumentItems, CreatedItemsTakeTheNextIdsAndOneStepEach) {
    Document doc;
    const ObjectId comp = doc.createComp("Main", 1280, 720, {25, 1}, Time{2 * kSecond}, {0, 0, 1, 1}, 2, true);
    const ObjectId solid = doc.createSolid("Red", {1, 0, 0, 1}, 100, 50);
    const ObjectId still = doc.importFootage("Still", "/a.png", 640, 480);
    const ObjectId folder = doc.createFolder("Folder", ObjectId{});
    const ObjectId inside = doc.createFolder("Inside", folder);
    const ObjectId top = doc.createFolder("Top", solid);  // not a folder: the top level
    EXPECT_EQ(comp, ObjectId{1});
    EXPECT_EQ(top, ObjectId{6});
    // Six items took the ids 1 to 6, so the next one is 7.
    EXPECT_EQ(doc.project.nextId, 7u);
    EXPECT_EQ(doc.project.item(inside)->parent, folder);
    EXPECT_EQ(doc.project.item(top)->parent, ObjectId{});

    const CompData& data = *doc.project.comp(comp);
    EXPECT_EQ(data.width, 1280);
    EXPECT_TRUE(data.autoDuration);
    // The 2 passed to createComp is read back through the renderer settings, evaluated at time
    // zero.
    EXPECT_EQ(rendererEngine(data, Time{}), 2);
    const auto& footage = std::get<FootageData>(doc.project.item(still)->data);
    // An imported still is not marked as video but still gets a frame rate of 30.
    EXPECT_FALSE(footage.video);
    EXPECT_EQ(footage.rate, (FrameRate{30, 1}));
    EXPECT_EQ(footage.width, 640);

    ASSERT_EQ(doc.undoSteps.size(), 6u);
    EXPECT_EQ(doc.undoSteps[0].name, "New Composition");
    EXPECT_EQ(doc.undoSteps[1].name, "New Solid");
    EXPECT_EQ(doc.undoSteps[2].name, "Import");
    EXPECT_EQ(doc.undoSteps[3].name, "New Folder");
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.project.item(top), nullptr);
    EXPECT_EQ(doc.project.nextId, 7u);  // ids are not given back
}

// ---- Removing items ----

// Folder 1 holds folder 2, which holds composition 3; composition 4 shows
// composition 3 through layer 10 and footage 5 through layer 11.
class RemoveItems : public ::testing::Test {
protected:
    void SetUp() override {
        Item outer = compItem(4, "Outer");
        // The reference points into outer, and the list further down stores copies, so the layers
        // have to be filled in before outer and nested are put there.
        auto& data = std::get<CompData>(outer.data);
        data.layers = {itemsLayerOf(10, LayerKind::Comp, ObjectId{3}),
                       itemsLayerOf(11, LayerKind::Footage, ObjectId{5})};
        Item nested = compItem(3, "Nested", ObjectId{2});
        std::get<CompData>(nested.data).layers = {itemsLayerOf(12, LayerKind::Footage, ObjectId{5})};
        // The list order 1, 4, 2, 3, 5 differs from the order of the ids, which lets the loop test
        // below see whether undo restores the old positions.
        doc.project.items = {folderItem(1, "Folder"), outer, folderItem(2, "Sub", ObjectId{1}), nested,
                             videoItem(5, "Clip", Time{kSecond})};
        doc.project.nextId = 20;
    }

    Document doc;
};

TEST_F(RemoveItems, NestedFolderDeleteTakesItsContentsAndTheirLayersInOneStep) {
    const Project before = doc.project;
    // The result counts layers removed from compositions that remain, not items. Items 1, 2 and 3
    // go, but the count is 1 for layer 10, which showed composition 3; layer 12 disappears
    // together with its own composition.
    EXPECT_EQ(doc.removeItem(ObjectId{1}), 1);
    EXPECT_EQ(itemIds(doc), (std::vector<std::uint64_t>{4, 5}));
    ASSERT_EQ(doc.project.comp(ObjectId{4})->layers.size(), 1u);
    EXPECT_EQ(doc.project.comp(ObjectId{4})->layers[0].id, ObjectId{11});
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps[0].name, "Delete Item");

    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.project, before);
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(itemIds(doc), (std::vector<std::uint64_t>{4, 5}));
}

TEST_F(RemoveItems, DeletingACompositionKeepsWhatItNests) {
    // The deleted composition's own layer showing the clip goes with it and is not counted.
    EXPECT_EQ(doc.removeItem(ObjectId{4}), 0);
    EXPECT_EQ(itemIds(doc), (std::vector<std::uint64_t>{1, 2, 3, 5}));

    // Deleting the clip removes its layers from every composition that uses it.
    EXPECT_EQ(doc.removeItem(ObjectId{5}), 1);
    EXPECT_TRUE(doc.project.comp(ObjectId{3})->layers.empty());
    EXPECT_EQ(doc.removeItem(ObjectId{99}), -1);
    EXPECT_EQ(doc.undoSteps.size(), 2u);
}

TEST_F(RemoveItems, AFolderLoopInADamagedFileStillEnds) {
    // Folders 1 and 2 now name each other as parent, so collecting the contents has to remember
    // what it has already visited. Starting at 2 it reaches 1 and 3, and again layer 10 is the one
    // layer counted.
    doc.project.item(ObjectId{1})->parent = ObjectId{2};
    EXPECT_EQ(doc.removeItem(ObjectId{2}), 1);
    EXPECT_EQ(itemIds(doc), (std::vector<std::uint64_t>{4, 5}));
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(itemIds(doc), (std::vector<std::uint64_t>{1, 4, 2, 3, 5}));
}

// ---- Renaming and moving ----

TEST(DocumentItems, RenamesMergeAndTheSameNameRecordsNothing) {
    Document doc;
    doc.project.items = {compItem(1, "Main")};
    doc.project.nextId = 2;
    // Giving an item the name it already has counts as success without a step, while an unknown id
    // gives false.
    EXPECT_TRUE(doc.renameItem(ObjectId{1}, "Main"));
    EXPECT_TRUE(doc.undoSteps.empty());
    EXPECT_FALSE(doc.renameItem(ObjectId{7}, "X"));

    doc.beginTransaction("Typing");
    doc.renameItem(ObjectId{1}, "M");
    doc.renameItem(ObjectId{1}, "Ma");
    doc.endTransaction();
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    // Both renames touch the same item within one transaction, so they merge into one change from
    // "Main" to "Ma". Undo therefore goes straight back to "Main", not to "M".
    EXPECT_EQ(doc.undoSteps[0].changes.size(), 1u);
    EXPECT_EQ(doc.project.item(ObjectId{1})->name, "Ma");
    doc.undo();
    EXPECT_EQ(doc.project.item(ObjectId{1})->name, "Main");
}

TEST(DocumentItems, MoveItemsNeverPutsAFolderInsideItself) {
    Document doc;
    doc.project.items = {folderItem(1, "A"), folderItem(2, "B", ObjectId{1}), folderItem(3, "C", ObjectId{2}),
                         compItem(4, "Main"), Item{ObjectId{5}, "Solid", ObjectId{}, SolidData{}}};
    doc.project.nextId = 6;

    EXPECT_EQ(doc.moveItems({ObjectId{1}}, ObjectId{3}), 0);  // into its own grandchild
    EXPECT_EQ(doc.moveItems({ObjectId{3}}, ObjectId{3}), 0);  // into itself
    EXPECT_EQ(doc.moveItems({ObjectId{4}}, ObjectId{5}), 0);  // a solid is no folder
    EXPECT_TRUE(doc.undoSteps.empty());

    // Items that cannot move are skipped and the rest still move. Composition 4 goes into folder
    // 3, folders 1 and 2 are above folder 3, and 9 does not exist, so the result is 1.
    EXPECT_EQ(doc.moveItems({ObjectId{4}, ObjectId{1}, ObjectId{9}, ObjectId{2}}, ObjectId{3}), 1);
    EXPECT_EQ(doc.project.item(ObjectId{4})->parent, ObjectId{3});
    EXPECT_EQ(doc.project.item(ObjectId{1})->parent, ObjectId{});
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps[0].name, "Move to Folder");

    // The empty id means the top level, which is a valid target. Both items lie in folders at this
    // point, 3 in 2 and 4 in 3, so both count as moved and one undo returns both.
    EXPECT_EQ(doc.moveItems({ObjectId{3}, ObjectId{4}}, ObjectId{}), 2);
    EXPECT_EQ(doc.project.item(ObjectId{3})->parent, ObjectId{});
    doc.undo();
    EXPECT_EQ(doc.project.item(ObjectId{3})->parent, ObjectId{2});
    EXPECT_EQ(doc.project.item(ObjectId{4})->parent, ObjectId{3});
}

TEST(DocumentItems, MoveItemsEndsOnAParentLoop) {
    Document doc;
    doc.project.items = {folderItem(1, "A", ObjectId{2}), folderItem(2, "B", ObjectId{1}), compItem(3, "Main")};
    doc.project.nextId = 4;
    // The search upwards from folder 1 runs 1, 2, 1 and so on. It has to stop at a folder it has
    // already seen, and since it never meets item 3 the move is allowed.
    EXPECT_EQ(doc.moveItems({ObjectId{3}}, ObjectId{1}), 1);
    EXPECT_EQ(doc.moveItems({ObjectId{2}}, ObjectId{1}), 0);  // already there
    EXPECT_EQ(doc.moveItems({ObjectId{1}}, ObjectId{2}), 0);  // 1 is above 2 as well
}

// ---- Duplicating compositions and the names copies take ----

TEST(DocumentItems, DuplicateCompNamesCountUpPastCompositionsOnly) {
    Document doc;
    doc.project.items = {compItem(1, "Main"), Item{ObjectId{2}, "Main (1)", ObjectId{}, SolidData{}},
                         compItem(3, "Intro (long)")};
    doc.project.nextId = 4;
    // The solid called "Main (1)" does not block that name, because names are compared among
    // compositions.
    const ObjectId first = doc.duplicateComp(ObjectId{1});
    const ObjectId second = doc.duplicateComp(ObjectId{1});
    EXPECT_EQ(doc.project.item(first)->name, "Main (1)");
    EXPECT_EQ(doc.project.item(second)->name, "Main (2)");
    // A trailing number in parentheses is taken off before counting, so a copy of "Main (2)"
    // becomes "Main (3)", not "Main (2) (1)". The "(long)" in the next case is no number and stays
    // part of the name.
    EXPECT_EQ(doc.project.item(doc.duplicateComp(second))->name, "Main (3)");
    EXPECT_EQ(doc.project.item(doc.duplicateComp(ObjectId{3}))->name, "Intro (long) (1)");
    EXPECT_EQ(doc.duplicateComp(ObjectId{2}), ObjectId{});  // a solid
    EXPECT_EQ(doc.duplicateComp(ObjectId{42}), ObjectId{});
    // Four copies were made; the two refused calls returned the empty id and recorded nothing.
    EXPECT_EQ(doc.undoSteps.size(), 4u);
    EXPECT_EQ(doc.undoSteps[0].name, "Duplicate Composition");
}

TEST(DocumentItems, DuplicatedLayersGetNewIdsAndReferencesInsideTheCopy) {
    Document doc;
    Item main = compItem(1, "Main", ObjectId{7});
    Layer parent = itemsLayerOf(2, LayerKind::Null);
    parent.effects.push_back(effectWithId(3));
    Layer child = itemsLayerOf(4, LayerKind::Solid);
    child.parent = ObjectId{2};
    child.matte = ObjectId{50};  // names no layer of the composition
    Layer clip = itemsLayerOf(5, LayerKind::Footage, ObjectId{6});
    std::get<CompData>(main.data).layers = {parent, child, clip};
    doc.project.items = {folderItem(7, "Folder"), main};
    doc.project.nextId = 10;

    const ObjectId copy = doc.duplicateComp(ObjectId{1});
    EXPECT_EQ(copy, ObjectId{10});
    const Item& item = *doc.project.item(copy);
    EXPECT_EQ(item.parent, ObjectId{7});
    // The copy lies in the folder of its original and is added at the end of the item list.
    EXPECT_EQ(doc.project.items.back().id, copy);
    const CompData& data = std::get<CompData>(item.data);
    ASSERT_EQ(data.layers.size(), 3u);
    // The composition, then layer, its effect, layer, layer.
    EXPECT_EQ(data.layers[0].id, ObjectId{11});
    EXPECT_EQ(data.layers[0].effects[0].id, ObjectId{12});
    EXPECT_EQ(data.layers[1].id, ObjectId{13});
    // The copied child follows the copied parent: old layer 2 became 11, so the reference changes
    // with it. The matte 50 has no counterpart among the copied layers and is cleared.
    EXPECT_EQ(data.layers[1].parent, ObjectId{11});
    EXPECT_EQ(data.layers[1].matte, ObjectId{});
    EXPECT_EQ(data.layers[2].source, ObjectId{6});  // sources are shared, not copied
    // Five ids were used, 10 for the composition and 11 to 14 for its layers and the effect.
    EXPECT_EQ(doc.project.nextId, 15u);
}

TEST(CopyNames, LayerCopiesCountUpFromTheHighestNumberInUse) {
    struct Case {
        std::vector<std::string> present;
        std::string name;
        std::string copy;
    };
    // A number counts when a space and some name stand before it, so "Box2" and "2019" are treated
    // as whole names. The copy takes the highest number in use plus one: with "Box 3" present,
    // "Box 2" gives "Box 4". Leading zeros are dropped, 007 leading to 8, and a number too large
    // to read is left out of the count.
    const Case cases[] = {
        {{"Box"}, "Box", "Box 2"},
        {{"Box", "Box 2"}, "Box", "Box 3"},
        {{"Box", "Box 2"}, "Box 2", "Box 3"},
        {{"Box", "Box 2", "Box 3"}, "Box 2", "Box 4"},
        {{"Box 007"}, "Box 007", "Box 8"},
        {{"Box2"}, "Box2", "Box2 2"},
        {{"Box x"}, "Box x", "Box x 2"},
        {{"2019"}, "2019", "2019 2"},
        {{"Box 99999999999999999999999", "Box"}, "Box", "Box 2"},
        {{"Caf\xC3\xA9 4"}, "Caf\xC3\xA9 4", "Caf\xC3\xA9 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompData comp;
        for (const std::string& name : c.present) {
            Layer layer;
            layer.name = name;
            comp.layers.push_back(layer);
        }
        EXPECT_EQ(document_detail::duplicateLayerName(comp, c.name), c.copy);
    }
}

TEST(CopyNames, CopiedCompositionsTakeAFreeNumberedName) {
    Project project;
    project.items = {compItem(1, "Title"), Item{ObjectId{2}, "Logo", ObjectId{}, SolidData{}}};
    // A solid named "Logo" leaves the name free for a composition, so it is returned unchanged.
    EXPECT_EQ(document_detail::freeCompName(project, "Logo", {}), "Logo");
    EXPECT_EQ(document_detail::freeCompName(project, "Title", {}), "Title 2");
    // The last argument lists further names to treat as taken, besides those in the project. With
    // "Title" and "Title 2" both taken, 3 is the first free number.
    EXPECT_EQ(document_detail::freeCompName(project, "Title", {"Title 2"}), "Title 3");
    // The 12 is taken off and not counted from, because no composition in the project has a
    // numbered "Title" name. Copies made by duplication put the number in parentheses, unlike the
    // names from freeCompName.
    EXPECT_EQ(document_detail::duplicateCompName(project, "Title (12)"), "Title (1)");
}

// ---- Helpers of copies ----

TEST(CopyHelpers, RemapCopiesRenumbersAndKeepsOnlyAcceptedOutsideReferences) {
    Project project;
    project.nextId = 100;
    Layer a = itemsLayerOf(1, LayerKind::Solid);
    a.effects = {effectWithId(2), effectWithId(3)};
    a.matte = ObjectId{40};
    Layer b = itemsLayerOf(4, LayerKind::Solid);
    b.parent = ObjectId{1};
    b.link = ObjectId{41};
    std::vector<Layer> layers{a, b};
    // References between the given layers are rewritten to the new ids. A reference to anything
    // else is kept if the predicate accepts it, as for 40, and cleared if not, as for 41.
    document_detail::remapCopies(project, layers, [](ObjectId id) { return id == ObjectId{40}; });
    EXPECT_EQ(layers[0].id, ObjectId{100});
    EXPECT_EQ(layers[0].effects[1].id, ObjectId{102});
    // Each layer is numbered before its effects and before the next layer: 100 for the first, 101
    // and 102 for its effects, 103 for the second.
    EXPECT_EQ(layers[1].id, ObjectId{103});
    EXPECT_EQ(layers[1].parent, ObjectId{100});
    EXPECT_EQ(layers[0].matte, ObjectId{40});
    EXPECT_EQ(layers[1].link, ObjectId{});
    EXPECT_EQ(project.nextId, 104u);
}

TEST(CopyHelpers, RefitLayerKeepsTopLevelLayersCentredAndFullFrameSolidsFull) {
    Layer top = itemsLayerOf(1, LayerKind::Solid);
    top.transform = {property("transform.position", Vec2{960, 540}), property("transform.pointOfInterest", 5.0)};
    // A key at (0, 0) tells shifting from scaling. The static position (960, 540) would become
    // (640, 360) either way, but scaling would leave this key at zero.
    top.transform[0].keys = {Keyframe{Time{}, Vec2{0, 0}}, Keyframe{Time{kSecond}, 3.0}};
    top.contents = {property("solid.size", Vec2{1920, 1080})};
    Layer child = top;
    child.parent = ObjectId{1};
    Layer keyed = top;
    keyed.contents[0].keys = {Keyframe{Time{}, Vec2{1920, 1080}}};
    Layer square = top;
    square.contents[0].value = Vec2{1000, 1000};

    // The centre moves from (960, 540) to (640, 360), so unparented point positions shift by
    // (-320, -180). A solid takes the new size when its size equals the old frame and has no keys.
    for (Layer* layer : {&top, &child, &keyed, &square}) document_detail::refitLayer(*layer, {1920, 1080}, {1280, 720});
    EXPECT_EQ(std::get<Vec2>(valueOf(top, "transform.position")), (Vec2{640, 360}));
    EXPECT_EQ(std::get<Vec2>(top.transform[0].keys[0].v), (Vec2{-320, -180}));
    EXPECT_EQ(std::get<double>(top.transform[0].keys[1].v), 3.0);  // not a point
    EXPECT_EQ(std::get<double>(valueOf(top, "transform.pointOfInterest")), 5.0);
    EXPECT_EQ(std::get<Vec2>(valueOf(top, "solid.size")), (Vec2{1280, 720}));
    // A parented layer's position is relative to its parent, so shifting it as well would move it
    // twice. Its full-frame size still follows the composition.
    EXPECT_EQ(std::get<Vec2>(valueOf(child, "transform.position")), (Vec2{960, 540}));
    EXPECT_EQ(std::get<Vec2>(valueOf(child, "solid.size")), (Vec2{1280, 720}));
    EXPECT_EQ(std::get<Vec2>(valueOf(keyed, "solid.size")), (Vec2{1920, 1080}));
    EXPECT_EQ(std::get<Vec2>(valueOf(square, "solid.size")), (Vec2{1000, 1000}));
}

TEST(CopyHelpers, ShiftKeysMovesModifierSettingsToo) {
    Property p = property("transform.rotation", 0.0);
    p.keys = {Keyframe{Time{kSecond}, 1.0}, Keyframe{Time{2 * kSecond}, 2.0}};
    Property setting = property("amount", 0.0);
    setting.keys = {Keyframe{Time{}, 0.0}};
    p.modifiers = {Modifier{"wiggle", true, {setting}}};
    // The shift is one second towards zero and is not clamped, so the key of the modifier setting
    // at 0 ends up at -1 s.
    document_detail::shiftKeys(p, Time{-kSecond});
    EXPECT_EQ(p.keys[0].t, Time{});
    EXPECT_EQ(p.keys[1].t, Time{kSecond});
    EXPECT_EQ(p.modifiers[0].settings[0].keys[0].t, Time{-kSecond});
}

// ---- Composition settings ----

// A 1920 x 1080, 5 s composition with: an unparented solid that runs to the
// end (full frame), a parented 1000 x 1000 solid that ends at 4 s, and a 7 s
// sound and a 7 s video that run to the end.
class CompSettingsEdit : public ::testing::Test {
protected:
    void SetUp() override {
        Item main = compItem(1, "Main");
        auto& data = std::get<CompData>(main.data);
        Layer solid = itemsLayerOf(2, LayerKind::Solid);
        solid.out = Time{5 * kSecond};
        solid.transform = {property("transform.position", Vec2{960, 540})};
        solid.transform[0].keys = {Keyframe{Time{}, Vec2{0, 0}}, Keyframe{Time{kSecond}, Vec2{100, 100}}};
        solid.contents = {property("solid.size", Vec2{1920, 1080})};
        Layer square = itemsLayerOf(3, LayerKind::Solid);
        square.parent = ObjectId{2};
        square.out = Time{4 * kSecond};
        square.transform = {property("transform.position", Vec2{10, 10})};
        square.contents = {property("solid.size", Vec2{1000, 1000})};
        // Despite the variable's name, this layer shows the sound, item 5, whose 7 s limit how far
        // the layer can be lengthened.
        Layer still = itemsLayerOf(4, LayerKind::Footage, ObjectId{5});
        still.out = Time{5 * kSecond};
        still.transform = {property("transform.position", Vec2{960, 540})};
        Layer clip = itemsLayerOf(6, LayerKind::Footage, ObjectId{7});
        clip.out = Time{5 * kSecond};
        // The clip uses 5 s of its 7 s source, which leaves 2 s to extend into.
        clip.sourceOut = Time{5 * kSecond};
        data.layers = {solid, square, still, clip};
        FootageData sound;
        sound.path = "/a.wav";
        sound.audio = true;
        sound.audioOnly = true;
        sound.duration = Time{7 * kSecond};
        doc.project.items = {main, Item{ObjectId{5}, "Voice", ObjectId{}, sound},
                             videoItem(7, "Clip", Time{7 * kSecond})};
        doc.project.nextId = 10;
    }

    // Both helpers look their target up again on each call, so a check made after an edit or an
    // undo reads the current project. The id must exist, since the result is dereferenced
    // unchecked.
    const Layer& layer(std::uint64_t id) const { return *doc.project.layer(ObjectId{1}, ObjectId{id}); }
    const CompData& comp() const { return *doc.project.comp(ObjectId{1}); }

    Document doc;
};

TEST_F(CompSettingsEdit, RefusesInvalidSettings) {
    Document::CompSettings s;
    s.width = 0;
    EXPECT_FALSE(doc.setCompSettings(ObjectId{1}, s));
    s = {};
    s.duration = Time{};
    EXPECT_FALSE(doc.setCompSettings(ObjectId{1}, s));
    s = {};
    s.frameRate.den = 0;
    EXPECT_FALSE(doc.setCompSettings(ObjectId{1}, s));
    // Valid settings are refused as well when the id belongs to an item that is not a composition,
    // here the sound.
    EXPECT_FALSE(doc.setCompSettings(ObjectId{5}, {}));
    EXPECT_TRUE(doc.undoSteps.empty());
}

TEST_F(CompSettingsEdit, UnchangedSettingsStillRecordTheSettingsChange) {
    ASSERT_TRUE(doc.setCompSettings(ObjectId{1}, {}));
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps[0].name, "Composition Settings");
    // The default settings match the composition, so no layer needs an edit and the step holds
    // just the settings change. Its key contains the composition's id.
    ASSERT_EQ(doc.undoSteps[0].changes.size(), 1u);
    EXPECT_EQ(doc.undoSteps[0].changes[0].key, "compsettings:1");
}

TEST_F(CompSettingsEdit, EnlargingMovesTopLevelLayersAndGrowsFullFrameSolids) {
    const Project before = doc.project;
    Document::CompSettings s;
    s.width = 3840;
    s.height = 2160;
    s.background = {0.5, 0.5, 0.5, 1};
    ASSERT_TRUE(doc.setCompSettings(ObjectId{1}, s));
    EXPECT_EQ(comp().width, 3840);
    EXPECT_EQ(comp().background, s.background);
    // The centre moves by (960, 540), which is added to the value and to the keys: the key at
    // (100, 100) becomes (1060, 640).
    EXPECT_EQ(std::get<Vec2>(valueOf(layer(2), "transform.position")), (Vec2{1920, 1080}));
    EXPECT_EQ(std::get<Vec2>(layer(2).transform[0].keys[1].v), (Vec2{1060, 640}));
    EXPECT_EQ(std::get<Vec2>(valueOf(layer(2), "solid.size")), (Vec2{3840, 2160}));
    EXPECT_EQ(std::get<Vec2>(valueOf(layer(3), "transform.position")), (Vec2{10, 10}));
    EXPECT_EQ(std::get<Vec2>(valueOf(layer(3), "solid.size")), (Vec2{1000, 1000}));
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.project, before);
}

TEST_F(CompSettingsEdit, LengtheningExtendsLayersThatRanToTheEnd) {
    Document::CompSettings s;
    s.duration = Time{10 * kSecond};
    ASSERT_TRUE(doc.setCompSettings(ObjectId{1}, s));
    // A layer that ended at the old end of 5 s follows to 10 s, whereas one that ended earlier, at
    // 4 s, keeps its end.
    EXPECT_EQ(layer(2).out, Time{10 * kSecond});
    EXPECT_EQ(layer(3).out, Time{4 * kSecond});
    EXPECT_EQ(layer(4).out, Time{7 * kSecond});  // its source ends at 7 s
    EXPECT_EQ(layer(6).out, Time{7 * kSecond});  // trimmed to the end of its source
    EXPECT_EQ(layer(6).sourceOut, Time{7 * kSecond});

    // With automatic duration nothing is lengthened.
    doc.undo();
    s.autoDuration = true;
    ASSERT_TRUE(doc.setCompSettings(ObjectId{1}, s));
    EXPECT_EQ(layer(2).out, Time{5 * kSecond});
    EXPECT_EQ(layer(4).out, Time{5 * kSecond});
}

TEST_F(CompSettingsEdit, AWholeWorkAreaStaysWholeAndANarrowedOneStays) {
    Document::CompSettings s;
    s.duration = Time{10 * kSecond};
    // The work area is written straight into the project and is not a step of its own, so the undo
    // below returns to 0 to 5 s.
    doc.project.comp(ObjectId{1})->workArea = {Time{}, Time{5 * kSecond}};
    ASSERT_TRUE(doc.setCompSettings(ObjectId{1}, s));
    // An area covering the whole composition is reset to the default pair instead of being
    // stretched to 0 to 10 s.
    EXPECT_EQ(comp().workArea, (std::pair<Time, Time>{}));
    doc.undo();
    EXPECT_EQ(comp().workArea, (std::pair<Time, Time>{Time{}, Time{5 * kSecond}}));

    doc.project.comp(ObjectId{1})->workArea = {Time{kSecond}, Time{3 * kSecond}};
    ASSERT_TRUE(doc.setCompSettings(ObjectId{1}, s));
    EXPECT_EQ(comp().workArea, (std::pair<Time, Time>{Time{kSecond}, Time{3 * kSecond}}));
}

// ---- Footage files and proxies ----

class FootageEdits : public ::testing::Test {
protected:
    void SetUp() override {
        Item video = videoItem(1, "Clip", Time{10 * kSecond});
        std::get<FootageData>(video.data).proxy = "/proxies/clip.mov";
        std::get<FootageData>(video.data).proxyStamp = "stamp";
        FootageData still;
        still.path = "/a.png";
        doc.project.items = {video, Item{ObjectId{2}, "Still", ObjectId{}, still}};
        doc.project.nextId = 3;
    }

    const FootageData& footage(std::uint64_t id) const {
        return std::get<FootageData>(doc.project.item(ObjectId{id})->data);
    }

    Document doc;
};

TEST_F(FootageEdits, ProxiesBelongToMovingFootage) {
    EXPECT_FALSE(doc.setFootageProxy(ObjectId{2}, "/p.mov", "s"));
    // Setting the proxy and stamp that are already there succeeds without recording a step.
    EXPECT_TRUE(doc.setFootageProxy(ObjectId{1}, "/proxies/clip.mov", "stamp"));
    EXPECT_TRUE(doc.undoSteps.empty());

    // An empty path detaches the proxy, and the stamp passed along with it is dropped too, so no
    // stamp remains without a proxy.
    EXPECT_TRUE(doc.setFootageProxy(ObjectId{1}, "", "left over"));
    EXPECT_EQ(footage(1).proxy, "");
    EXPECT_EQ(footage(1).proxyStamp, "");
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps[0].name, "Detach Proxy");
    doc.undo();
    EXPECT_EQ(footage(1).proxyStamp, "stamp");
    EXPECT_TRUE(doc.setFootageProxy(ObjectId{1}, "/new.mov", "n"));
    EXPECT_EQ(doc.undoSteps.back().name, "Attach Proxy");
}

TEST_F(FootageEdits, QuietProxyAttachLeavesNoStep) {
    doc.beginTransaction("Open");
    // The quiet attach is refused while a transaction is open, and the proxy stays as it was.
    EXPECT_FALSE(doc.attachFootageProxyQuietly(ObjectId{1}, "/new.mov", "n"));
    doc.endTransaction();

    // Read after the transaction has closed, so that the difference of one below belongs to the
    // quiet attach alone.
    const std::uint64_t revision = doc.revision;
    int heard = 0;
    // The listener holds a reference to a local variable while the document, a member of the
    // fixture, outlives it. Nothing may notify listeners once the test body has ended.
    doc.listeners.push_back([&heard] { ++heard; });
    EXPECT_TRUE(doc.attachFootageProxyQuietly(ObjectId{1}, "/new.mov", "n"));
    EXPECT_EQ(footage(1).proxy, "/new.mov");
    // Though no undo step is made, the change is still announced: both revision numbers go up
    // together and listeners are called once.
    EXPECT_EQ(doc.revision, revision + 1);
    EXPECT_EQ(doc.project.revision, doc.revision);
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(doc.undoSteps.empty());
    EXPECT_FALSE(doc.attachFootageProxyQuietly(ObjectId{2}, "/p.mov", "s"));
}

TEST_F(FootageEdits, ReplacingTheFileDropsAProxyOfAnotherFile) {
    FootageData same = footage(1);
    same.proxy.clear();
    // The path is unchanged, so the existing proxy is kept although the new data has none. An
    // empty name leaves the item's name alone.
    EXPECT_TRUE(doc.replaceFootage(ObjectId{1}, same, ""));
    EXPECT_TRUE(doc.undoSteps.empty());  // identical after the proxy is carried over

    same.width = 1280;
    EXPECT_TRUE(doc.replaceFootage(ObjectId{1}, same, ""));
    EXPECT_EQ(footage(1).proxy, "/proxies/clip.mov");
    EXPECT_EQ(doc.project.item(ObjectId{1})->name, "Clip");

    // The copy still carries the old proxy, but its path is about to differ, so the proxy must not
    // survive the replacement.
    FootageData moved = footage(1);
    moved.path = "/elsewhere/clip.mov";
    EXPECT_TRUE(doc.replaceFootage(ObjectId{1}, moved, "Moved"));
    EXPECT_EQ(footage(1).proxy, "");
    EXPECT_EQ(doc.project.item(ObjectId{1})->name, "Moved");
    EXPECT_EQ(doc.undoSteps.back().name, "Replace Footage");
    // Data and name were changed in one step, so a single undo restores both.
    doc.undo();
    EXPECT_EQ(footage(1).path, "/clips/Clip.mov");
    EXPECT_EQ(doc.project.item(ObjectId{1})->name, "Clip");
    EXPECT_FALSE(doc.replaceFootage(ObjectId{9}, moved, ""));
}

TEST(DocumentItems, ReplaceItemsIsOneNamedStepAndNeverLowersTheNextIdBelowUsedIds) {
    Document doc;
    doc.project.items = {compItem(1, "Main")};
    doc.project.nextId = 2;
    // Passing the same items and the same next id changes nothing, and the call reports that with
    // false.
    EXPECT_FALSE(doc.replaceItems(doc.project.items, 2, "Script"));

    Item other = compItem(5, "Other");
    std::get<CompData>(other.data).layers = {itemsLayerOf(8, LayerKind::Null)};
    ASSERT_TRUE(doc.replaceItems({other}, 3, "Script"));
    EXPECT_EQ(itemIds(doc), (std::vector<std::uint64_t>{5}));
    // The requested 3 is too low because layer 8 is in use, so the counter becomes 9. Ids of
    // layers count here as well as those of items.
    EXPECT_EQ(doc.project.nextId, 9u);
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps[0].name, "Script");
    doc.undo();
    EXPECT_EQ(itemIds(doc), (std::vector<std::uint64_t>{1}));
    // Here undo also restores the counter, unlike undoing the creation of an item, which leaves it
    // raised.
    EXPECT_EQ(doc.project.nextId, 2u);
}

}  // namespace
}  // namespace oxle::core
