/*
 * Covers the ways layers enter a composition: inserted copies, layers pasted with items of another
 * project, saved layer sets, duplicates, and loose pieces such as effects, keys and modifiers
 * pasted onto an existing layer. The builders make a small target project whose hand-written ids
 * stay below 100, so ids handed out by an edit are easy to tell apart. After an edit the tests
 * follow the references in the copies (parent, matte, source and layer ids kept in effect
 * parameters) to see whether they point at the copy, at an item or layer of the target, or at
 * nothing. They also check that a whole paste undoes as one step.
 */
#include "core/document/document.h"

#include "core/document/layer_pieces.h"
#include "core/file/layer_set.h"
#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace oxle::core {
namespace {

using testing::kSecond;
constexpr ObjectId kPasteComp{1};
constexpr ObjectId kInner{2};  // a composition shown inside kComp
constexpr ObjectId kMovie{3};
constexpr ObjectId kPasteRed{4};

Property pasteProperty(const char* match, Value v) {
    Property p;
    p.match = match;
    p.name = match;
    p.value = std::move(v);
    return p;
}

// Tests index the transform directly: position is transform[0] and opacity is transform[1].
// Changing this order would make them read the wrong property.
Layer pasteSolid(std::uint64_t id, std::string name = "Box") {
    Layer l;
    l.id = ObjectId{id};
    l.name = std::move(name);
    l.kind = LayerKind::Solid;
    l.out = Time{10 * kSecond};
    l.contents = {pasteProperty("solid.size", Vec2{100, 100})};
    l.transform = {pasteProperty("transform.position", Vec2{}), pasteProperty("transform.opacity", 100.0)};
    return l;
}

EffectInstance pasteInstance(std::uint64_t id, const char* effect, std::vector<Property> params = {}) {
    EffectInstance e;
    e.id = ObjectId{id};
    e.effect = effect;
    e.params = std::move(params);
    return e;
}

// Width and height keep CompData's defaults, which the refit check on saved sets depends on.
Item pasteCompItem(ObjectId id, std::string name, std::vector<Layer> layers) {
    CompData comp;
    comp.layers = std::move(layers);
    return Item{id, std::move(name), ObjectId{}, comp};
}

// The path matters when items are pasted from another project: a footage item with the path of one
// already present is reused instead of copied.
Item footageItem(ObjectId id, std::string path) {
    FootageData f;
    f.path = std::move(path);
    f.video = true;
    f.rate = FrameRate{25, 1};
    f.duration = Time{10 * kSecond};
    return Item{id, "Movie", ObjectId{}, f};
}

Item solidItem(ObjectId id, std::string name, Color color) {
    return Item{id, std::move(name), ObjectId{}, SolidData{color, 100, 100}};
}

// Puts a nameless layer with id 30, showing kInner, below the given layers. That is why lists of
// names end in an empty string and the main composition has one layer more than was passed in.
Document pasteDocumentWith(std::vector<Layer> layers) {
    Document doc;
    Layer inner;
    inner.id = ObjectId{30};
    inner.kind = LayerKind::Comp;
    inner.source = kInner;
    layers.push_back(inner);
    doc.project.items = {pasteCompItem(kPasteComp, "Main", std::move(layers)),
                         pasteCompItem(kInner, "Inner", {pasteSolid(40)}), footageItem(kMovie, "/media/a.mov"),
                         solidItem(kPasteRed, "Red", Color{1, 0, 0, 1})};
    // The first id an edit hands out is 100, which the expected ids below rely on.
    doc.project.nextId = 100;
    return doc;
}

const CompData& main(const Document& doc) { return *doc.project.comp(kPasteComp); }

// Names in stacking order, topmost layer first.
std::vector<std::string> names(const Document& doc) {
    std::vector<std::string> out;
    for (const Layer& l : main(doc).layers) out.push_back(l.name);
    return out;
}

// Every id of items, layers and effects across the project.
std::vector<std::uint64_t> allIds(const Project& project) {
    std::vector<std::uint64_t> ids;
    for (const Item& item : project.items) {
        ids.push_back(item.id.value);
        // Only compositions hold layers, so other items contribute just their own id.
        if (const auto* comp = std::get_if<CompData>(&item.data)) {
            for (const Layer& l : comp->layers) {
                ids.push_back(l.id.value);
                for (const EffectInstance& e : l.effects) ids.push_back(e.id.value);
            }
        }
    }
    return ids;
}

TEST(DocumentPaste, CopiesTakeIdsLayerThenEffectsAndKeepReferencesApart) {
    Document doc = pasteDocumentWith({pasteSolid(5, "Here")});
    Layer a = pasteSolid(7, "A");
    a.effects = {pasteInstance(70, "oxle.gaussianBlur"),
                 pasteInstance(71, "oxle.spinBlur", {pasteProperty("spin.map", std::int64_t{8})})};
    Layer b = pasteSolid(8, "B");
    b.parent = ObjectId{7};  // a copied layer: follows the copy
    a.parent = ObjectId{5};  // a layer of the target: stays
    a.matte = ObjectId{77};  // nowhere in the target: cleared
    const auto ids = doc.insertLayerCopies(kPasteComp, {a, b}, -5);
    // Ids are taken layer by layer, each followed by its effects: A gets 100, its two effects 101
    // and 102, and B gets 103. The index -5 is clamped to the top of the stack.
    ASSERT_EQ(ids, (std::vector<ObjectId>{ObjectId{100}, ObjectId{103}}));
    EXPECT_EQ(doc.undoSteps.back().name, "Paste Layers");
    EXPECT_EQ(names(doc), (std::vector<std::string>{"A", "B", "Here", ""}));
    const Layer& copyA = main(doc).layers[0];
    const Layer& copyB = main(doc).layers[1];
    EXPECT_EQ(copyA.effects[0].id, ObjectId{101});
    EXPECT_EQ(copyA.effects[1].id, ObjectId{102});
    // The parameter held layer id 8, which is B, and now holds B's copy. A comes before B, so the
    // new ids of all copies must be known before references are rewritten.
    EXPECT_EQ(copyA.effects[1].params[0].value, Value(std::int64_t{103}));
    EXPECT_EQ(copyA.parent, ObjectId{5});
    EXPECT_EQ(copyA.matte, ObjectId{});
    EXPECT_EQ(copyB.parent, ObjectId{100});

    // An index past the end puts the copy below all other layers. The step name is singular for
    // one layer.
    doc.insertLayerCopies(kPasteComp, {pasteSolid(9, "Last")}, 99);
    EXPECT_EQ(names(doc).back(), "Last");
    EXPECT_EQ(doc.undoSteps.back().name, "Paste Layer");
}

TEST(DocumentPaste, CopiesThatWouldNestTheCompositionInItselfAreDropped) {
    Document doc = pasteDocumentWith({});
    // self shows the main composition and outer shows kInner; one list with both tells a dropped
    // copy from a refused paste.
    Layer self;
    self.id = ObjectId{9};
    self.kind = LayerKind::Comp;
    self.source = kPasteComp;
    Layer outer = self;
    outer.source = kInner;
    // Inside kInner, a layer of kComp is the loop; kComp showing kInner is fine.
    EXPECT_TRUE(doc.insertLayerCopies(kPasteComp, {self}, 0).empty());
    EXPECT_TRUE(doc.undoSteps.empty());
    // The main composition already shows kInner through layer 30, so showing the main composition
    // inside kInner would close a loop through two compositions.
    EXPECT_TRUE(doc.insertLayerCopies(kInner, {self}, 0).empty());
    EXPECT_TRUE(doc.insertLayerCopies(ObjectId{77}, {pasteSolid(9)}, 0).empty());
    EXPECT_TRUE(doc.undoSteps.empty());
    // Only the offending copy is left out; outer still lands.
    EXPECT_EQ(doc.insertLayerCopies(kPasteComp, {self, outer}, 0).size(), 1u);
}

TEST(DocumentPaste, PastingFromAnotherProjectReusesAndCopiesItems) {
    Document doc = pasteDocumentWith({});
    // The other project's ids overlap this project's.
    Layer nested = pasteSolid(40, "Nested");
    Layer nestedChild = pasteSolid(41, "Child");
    // Points at another layer of the same composition, and the source below at an item of the
    // other project; both ids mean something else in the target, so both must be translated.
    nestedChild.parent = ObjectId{40};
    nestedChild.kind = LayerKind::Footage;
    nestedChild.source = ObjectId{5};
    std::vector<Item> items = {
        footageItem(ObjectId{5}, "/media/a.mov"),                    // reused
        solidItem(ObjectId{6}, "Red", Color{1, 0, 0, 1}),            // reused
        solidItem(ObjectId{7}, "Crimson", Color{1, 0, 0, 1}),        // another name: copied
        Item{ObjectId{8}, "Folder", ObjectId{}, FolderData{}},       // never brought in
        pasteCompItem(ObjectId{2}, "Inner", {nested, nestedChild}),  // always copied
    };
    // Puts the composition into the folder. Folders aren't brought in, so the copied composition
    // has to end up at the top level.
    items[4].parent = ObjectId{8};
    Layer showsMovie = pasteSolid(1, "Movie");
    showsMovie.kind = LayerKind::Footage;
    showsMovie.source = ObjectId{5};
    Layer showsComp = showsMovie;
    showsComp.kind = LayerKind::Comp;
    showsComp.source = ObjectId{2};
    Layer showsMissing = showsMovie;
    // No item has id 66. The layer is still pasted, with its source cleared.
    showsMissing.source = ObjectId{66};

    const auto ids = doc.pasteLayersFrom(kPasteComp, {showsMovie, showsComp, showsMissing}, items, 0);
    ASSERT_EQ(ids.size(), 3u);
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Paste Layers");
    // The four items of the target plus Crimson and Inner; the movie and the red solid were found
    // in the target and reused.
    ASSERT_EQ(doc.project.items.size(), 6u);
    const Item& crimson = doc.project.items[4];
    const Item& inner = doc.project.items[5];
    EXPECT_EQ(crimson.name, "Crimson");
    // The copied composition keeps its name although the target has an "Inner" too; insertLayerSet
    // picks a free name instead.
    EXPECT_EQ(inner.name, "Inner");
    EXPECT_EQ(inner.parent, ObjectId{});
    EXPECT_EQ(main(doc).layers[0].source, kMovie);
    EXPECT_EQ(main(doc).layers[1].source, inner.id);
    EXPECT_EQ(main(doc).layers[2].source, ObjectId{});

    // Layers inside the copied composition get ids of this project, their
    // references following them, and no id is used twice.
    const auto& copied = std::get<CompData>(inner.data).layers;
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[1].parent, copied[0].id);
    EXPECT_EQ(copied[1].source, kMovie);
    const std::vector<std::uint64_t> every = allIds(doc.project);
    // A set drops repeated values, so equal sizes mean that no id occurs twice.
    EXPECT_EQ(std::set<std::uint64_t>(every.begin(), every.end()).size(), every.size());
    // nextId has to stay above every id in use, or a later edit would hand out one that is taken.
    for (const std::uint64_t id : every) EXPECT_LT(id, doc.project.nextId);

    // Items and layers came in as one step, so a single undo takes both away and leaves layer 30
    // alone in the composition.
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.project.items.size(), 4u);
    EXPECT_EQ(main(doc).layers.size(), 1u);
}

TEST(DocumentPaste, PastingIntoAMissingCompositionStillBringsTheItems) {
    Document doc = pasteDocumentWith({});
    const auto ids =
        doc.pasteLayersFrom(ObjectId{77}, {pasteSolid(1)}, {solidItem(ObjectId{9}, "Blue", Color{0, 0, 1, 1})}, 0);
    EXPECT_TRUE(ids.empty());
    // The items make a step of their own accord even though no layer landed. The step is named
    // after the number of layers passed in, which is one.
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Paste Layer");
    EXPECT_EQ(doc.project.items.back().name, "Blue");
}

// A set saved from another project whose ids overlap the target's: "Shot"
// (1280 x 720) with a layer showing its own "Inner", one showing the movie
// the target already has, one showing a solid, and a child of the first.
LayerSet savedSet() {
    Project other;
    Layer title = pasteSolid(5, "Title");
    title.kind = LayerKind::Comp;
    title.source = ObjectId{2};
    // A position other than zero, so the refit to a larger composition can be told from a position
    // that was simply reset.
    title.transform[0].value = Vec2{100, 100};
    Layer clip = pasteSolid(6, "Clip");
    clip.kind = LayerKind::Footage;
    clip.source = ObjectId{3};
    Layer red = pasteSolid(7, "Red");
    red.source = ObjectId{4};
    Layer child = pasteSolid(8, "Child");
    child.parent = ObjectId{5};
    child.matte = ObjectId{9};  // not saved with the set
    // Layer id 6 is Clip, which is saved too, so this reference has to follow Clip's new id.
    child.effects = {pasteInstance(50, "oxle.gaussianBlur", {pasteProperty("blur.map", std::int64_t{6})})};
    Item shot = pasteCompItem(ObjectId{1}, "Shot", {title, clip, red, child, pasteSolid(9, "Left behind")});
    std::get<CompData>(shot.data).width = 1280;
    std::get<CompData>(shot.data).height = 720;
    Layer nested = pasteSolid(40, "Nested");
    nested.kind = LayerKind::Footage;
    nested.source = ObjectId{3};
    Layer nestedChild = pasteSolid(41, "Nested child");
    nestedChild.parent = ObjectId{40};
    other.items = {shot, pasteCompItem(ObjectId{2}, "Inner", {nested, nestedChild}),
                   footageItem(ObjectId{3}, "/media/a.mov"), solidItem(ObjectId{4}, "Red", Color{1, 0, 0, 1})};
    other.nextId = 60;
    // Layer 9 isn't among the ids listed, so the matte of Child points outside the set.
    return makeLayerSet(other, ObjectId{1}, {ObjectId{5}, ObjectId{6}, ObjectId{7}, ObjectId{8}});
}

TEST(DocumentPaste, SavedLayerSetsComeInWithFreshIdsAndTheirItems) {
    Document doc = pasteDocumentWith({});
    // Read before the insertion; ids from here on can only come from the edits that follow.
    const std::uint64_t firstFree = doc.project.nextId;
    const LayerSet set = savedSet();
    const auto ids = doc.insertLayerSet(kPasteComp, set, 0);
    ASSERT_EQ(ids.size(), 4u);
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Add Saved Layers");
    EXPECT_EQ(names(doc), (std::vector<std::string>{"Title", "Clip", "Red", "Child", ""}));

    // The movie is reused; the composition, under a free name, and the solid are copied.
    ASSERT_EQ(doc.project.items.size(), 6u);
    const Item& inner = doc.project.items[4];
    // The target has a solid of the same name and colour, which pasteLayersFrom would reuse. A
    // layer set brings its own copy and keeps the name.
    const Item& red = doc.project.items[5];
    EXPECT_EQ(inner.name, "Inner 2");
    EXPECT_EQ(inner.parent, ObjectId{});
    EXPECT_EQ(red.name, "Red");
    EXPECT_TRUE(std::holds_alternative<SolidData>(red.data));

    const auto& layers = main(doc).layers;
    EXPECT_EQ(layers[0].source, inner.id);
    EXPECT_EQ(layers[1].source, kMovie);
    EXPECT_EQ(layers[2].source, red.id);
    EXPECT_EQ(layers[3].parent, layers[0].id);
    EXPECT_EQ(layers[3].matte, ObjectId{});
    EXPECT_EQ(layers[3].effects[0].params[0].value, Value(std::int64_t{static_cast<std::int64_t>(layers[1].id.value)}));
    // Refitted from 1280 x 720 to 1920 x 1080: unparented layers move by half the growth.
    EXPECT_EQ(layers[0].transform[0].value, (Value{Vec2{420, 280}}));
    // Title moves by (1920 - 1280) / 2 = 320 and (1080 - 720) / 2 = 180, from (100, 100) to (420,
    // 280). Child stays at zero because it already moves with Title, and shifting it as well would
    // count the growth twice.
    EXPECT_EQ(layers[3].transform[0].value, (Value{Vec2{}}));

    const auto& nested = std::get<CompData>(inner.data).layers;
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(nested[0].source, kMovie);
    EXPECT_EQ(nested[1].parent, nested[0].id);

    // Everything the set brought has an id handed out by this insertion.
    std::vector<std::uint64_t> fresh;
    for (const Layer& l : layers) {
        // Layer 30 was in the target before the insertion, so its id lies below firstFree.
        if (l.id == ObjectId{30}) continue;
        fresh.push_back(l.id.value);
        for (const EffectInstance& e : l.effects) fresh.push_back(e.id.value);
    }
    // The reused movie is left out here because it keeps the id it had.
    for (const Item* item : {&inner, &red}) fresh.push_back(item->id.value);
    for (const Layer& l : nested) fresh.push_back(l.id.value);
    for (const std::uint64_t id : fresh) EXPECT_GE(id, firstFree);
    const std::vector<std::uint64_t> every = allIds(doc.project);
    EXPECT_EQ(std::set<std::uint64_t>(every.begin(), every.end()).size(), every.size());
    for (const std::uint64_t id : every) EXPECT_LT(id, doc.project.nextId);

    // A second insertion finds "Inner 2" taken and lands where the index says.
    doc.insertLayerSet(kPasteComp, set, 99);
    EXPECT_EQ(doc.project.items.back().name, "Red");
    // Items 0 to 3 were there at first, 4 and 5 came with the first insertion, and 6 and 7 with
    // the second.
    EXPECT_EQ(doc.project.items[6].name, "Inner 3");
    EXPECT_EQ(names(doc).back(), "Child");

    // Each insertion is a step of its own, so two undos lead back to the four items at the start.
    ASSERT_TRUE(doc.undo());
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.project.items.size(), 4u);
    EXPECT_EQ(main(doc).layers.size(), 1u);
}

TEST(DocumentPaste, SavedLayerSetsNeedACompositionAndLayers) {
    Document doc = pasteDocumentWith({});
    LayerSet one = savedSet();
    // The set's composition is the first item of its project; cutting its layers to one leaves
    // Title.
    std::get<CompData>(one.project.items[0].data).layers.resize(1);
    LayerSet empty = one;
    std::get<CompData>(empty.project.items[0].data).layers.clear();

    EXPECT_TRUE(doc.insertLayerSet(ObjectId{77}, one, 0).empty());
    EXPECT_TRUE(doc.insertLayerSet(kPasteComp, LayerSet{}, 0).empty());
    EXPECT_TRUE(doc.insertLayerSet(kPasteComp, empty, 0).empty());
    EXPECT_TRUE(doc.undoSteps.empty());
    // A refused set brings no items either, unlike pasteLayersFrom, which still adds them when the
    // composition is missing.
    EXPECT_EQ(doc.project.items.size(), 4u);

    EXPECT_EQ(doc.insertLayerSet(kPasteComp, one, 0).size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Add Saved Layer");
}

TEST(DocumentPaste, DuplicatesAreNamedAndPlacedAboveTheirLayers) {
    struct Case {
        std::vector<std::string> present;
        std::vector<std::size_t> duplicated;  // indices into present
        std::vector<std::string> copies;
    };
    // A number after a space is split off, and the copy gets one more than the highest number in
    // use with that base: "Box 2" and "Box 3" give "Box 4". "Box 007" counts as 7, so the zeros
    // are lost. "Box2" has no space and "12" no base, so both get " 2" appended. Names are judged
    // as they were before the call, which is why duplicating "Box" and "Box 2" together gives "Box
    // 3" twice.
    const Case cases[] = {
        {{"Box"}, {0}, {"Box 2"}},
        {{"Box", "Box 2"}, {0}, {"Box 3"}},
        {{"Box 2"}, {0}, {"Box 3"}},
        {{"Box 2", "Box 3"}, {0}, {"Box 4"}},
        {{"Box", "Box 2"}, {1, 0}, {"Box 3", "Box 3"}},
        {{"Box 007"}, {0}, {"Box 8"}},
        {{"Box2", "Box x"}, {0, 1}, {"Box2 2", "Box x 2"}},
        {{"12"}, {0}, {"12 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present.front());
        std::vector<Layer> layers;
        for (std::size_t i = 0; i < c.present.size(); ++i) layers.push_back(pasteSolid(5 + i, c.present[i]));
        Document doc = pasteDocumentWith(layers);
        std::vector<ObjectId> asked;
        // Layer ids start at 5 in the order of present, so index i stands for id 5 + i.
        for (const std::size_t i : c.duplicated) asked.push_back(ObjectId{5 + i});
        const auto ids = doc.duplicateLayers(kPasteComp, asked);
        ASSERT_EQ(ids.size(), c.copies.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::int32_t at = doc.project.layerIndex(kPasteComp, ids[i]);
            // layerIndex gives a negative number for an unknown layer, which must be ruled out
            // before the cast to size_t.
            ASSERT_GE(at, 0);
            EXPECT_EQ(main(doc).layers[static_cast<std::size_t>(at)].name, c.copies[i]);
            // The ids come back in stacking order, whatever order was asked for; the case {1, 0}
            // asks for the lower layer first.
            if (i > 0) { EXPECT_GT(at, doc.project.layerIndex(kPasteComp, ids[i - 1])); }
        }
        EXPECT_EQ(doc.undoSteps.back().name, ids.size() == 1 ? "Duplicate Layer" : "Duplicate Layers");
    }
}

TEST(DocumentPaste, DuplicatedReferencesFollowTheCopies) {
    Layer parent = pasteSolid(5, "Parent");
    Layer child = pasteSolid(6, "Child");
    child.parent = ObjectId{5};
    Layer other = pasteSolid(7, "Other");
    other.parent = ObjectId{5};
    Document doc = pasteDocumentWith({parent, child, other});
    // Asked for from the bottom up and with an unknown id, 99, which is skipped. The result is
    // still ordered from the top, so ids[0] is the copy of Parent.
    const auto ids = doc.duplicateLayers(kPasteComp, {ObjectId{7}, ObjectId{6}, ObjectId{5}, ObjectId{99}});
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(names(doc), (std::vector<std::string>{"Parent 2", "Parent", "Child 2", "Child", "Other 2", "Other", ""}));
    EXPECT_EQ(doc.project.layer(kPasteComp, ids[1])->parent, ids[0]);

    Document single = pasteDocumentWith({parent, child});
    const auto one = single.duplicateLayers(kPasteComp, {ObjectId{6}});
    ASSERT_EQ(one.size(), 1u);
    // Parent wasn't duplicated along with it, so the copy stays attached to the original.
    EXPECT_EQ(single.project.layer(kPasteComp, one[0])->parent, ObjectId{5});
    EXPECT_TRUE(single.duplicateLayers(kPasteComp, {ObjectId{99}}).empty());
}

TEST(DocumentPaste, PiecesMoveKeysWithTheInPointAndReportWhatDoesNotLand) {
    Layer target = pasteSolid(5, "Target");
    target.in = Time{2 * kSecond};
    target.effects = {pasteInstance(50, "oxle.spinBlur", {pasteProperty("spin.angle", 10.0)})};
    Document doc = pasteDocumentWith({target, pasteSolid(6, "Other"), pasteSolid(7, "Third")});

    LayerPieces pieces;
    Property opacity = pasteProperty("transform.opacity", 50.0);
    opacity.keys = {Keyframe{Time{kSecond}, 20.0}};
    // The target's position is a Vec2 and this value is a plain number, so the property is
    // reported as not being on the layer although the name matches.
    Property position = pasteProperty("transform.position", 3.0);  // another type than the target's
    pieces.properties = {CopiedProperty{"", opacity}, CopiedProperty{"", position},
                         CopiedProperty{"oxle.spinBlur", pasteProperty("spin.angle", 45.0)}};
    pieces.effects = {pasteInstance(90, "oxle.spinBlur", {pasteProperty("spin.map", std::int64_t{5})}),
                      pasteInstance(91, "oxle.textRandomLetter")};
    pieces.expressions = {CopiedExpression{"", "transform.opacity", "value"},
                          CopiedExpression{"", "text.missing", "value"}};
    pieces.textAnimator = oxta::Setup{};

    std::vector<std::string> notes;
    // Groups the three pastes into one undo step.
    doc.beginTransaction("Paste");
    // Returns how many pieces landed; for each kind that didn't, a note goes to the list.
    const std::int32_t landed = doc.pastePieces(kPasteComp, ObjectId{5}, pieces, &notes);
    doc.pastePieces(kPasteComp, ObjectId{6}, pieces, &notes);
    doc.pastePieces(kPasteComp, ObjectId{7}, pieces, &notes);
    doc.endTransaction();
    EXPECT_EQ(landed, 4);  // the fitting effect, two properties, one expression

    const Layer& after = *doc.project.layer(kPasteComp, ObjectId{5});
    const Property& pasted = after.transform[1];
    EXPECT_EQ(pasted.match, "transform.opacity");
    ASSERT_EQ(pasted.keys.size(), 1u);
    // Keys keep their distance from the in point: the key lies 1 s after the copied layer's in
    // point and the target starts at 2 s, so it lands at 3 s.
    EXPECT_EQ(pasted.keys[0].t, Time{3 * kSecond});
    EXPECT_EQ(pasted.expression, "value");
    // The copied value went to the spin blur the target already had; the pasted one comes after
    // it, as effects[1].
    EXPECT_EQ(after.effects[0].params[0].value, Value(45.0));
    ASSERT_EQ(after.effects.size(), 2u);
    EXPECT_NE(after.effects[1].id, ObjectId{90});
    // A reference to the target itself cannot stay.
    EXPECT_EQ(after.effects[1].params[0].value, Value(std::int64_t{0}));
    // On another layer the same reference to layer 5 is valid and is kept.
    EXPECT_EQ(doc.project.layer(kPasteComp, ObjectId{6})->effects[0].params[0].value, Value(std::int64_t{5}));

    // Notes follow the order effects, properties, expressions, text animator, layer by layer.
    // Three layers refused the animator, but its note has no layer name and would read the same
    // each time, so it is listed once.
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "Random Letter doesn't fit on Target", "transform.position isn't on Target",
                         "The expression's property isn't on Target", "A Text Animator goes on text layers",
                         "Random Letter doesn't fit on Other", "transform.position isn't on Other",
                         "spin.angle isn't on Other", "The expression's property isn't on Other",
                         "Random Letter doesn't fit on Third", "transform.position isn't on Third",
                         "spin.angle isn't on Third", "The expression's property isn't on Third"}));
    EXPECT_EQ(doc.undoSteps.size(), 1u);

    LayerPieces animatorOnly;
    animatorOnly.textAnimator = oxta::Setup{};
    // The list of notes is optional: with null the animator is refused all the same and 0 is
    // returned.
    EXPECT_EQ(doc.pastePieces(kPasteComp, ObjectId{6}, animatorOnly, nullptr), 0);
    // An unknown layer takes nothing and adds no error of another kind, just a count of 0.
    EXPECT_EQ(doc.pastePieces(kPasteComp, ObjectId{99}, pieces, &notes), 0);
}

TEST(DocumentPaste, PastedModifiersNeedATargetThatTakesThem) {
    Document doc = pasteDocumentWith({pasteSolid(5, "Target")});
    Modifier wiggle;
    wiggle.type = "shake";
    Property setting = pasteProperty("shake.amount", 10.0);
    setting.keys = {Keyframe{Time{}, 1.0}};
    wiggle.settings = {setting};
    LayerPieces pieces;
    // Copied from a layer that starts at -1 s. The target starts at 0 s, so keys have to move 1 s
    // later.
    pieces.layerIn = Time{-kSecond};
    pieces.modifiers = {CopiedModifier{"", "transform.opacity", wiggle}, CopiedModifier{"", "nothing", wiggle}};
    std::vector<std::string> notes;
    // Two modifiers are offered but the solid has no property called "nothing", so one lands and
    // the other becomes a note.
    EXPECT_EQ(doc.pastePieces(kPasteComp, ObjectId{5}, pieces, &notes), 1);
    const Property& opacity = doc.project.layer(kPasteComp, ObjectId{5})->transform[1];
    ASSERT_EQ(opacity.modifiers.size(), 1u);
    // Keys inside a modifier's settings shift like those of the property itself: 0 - (-1) + 0 = 1
    // s.
    EXPECT_EQ(opacity.modifiers[0].settings[0].keys[0].t, Time{kSecond});
    EXPECT_EQ(notes, (std::vector<std::string>{"The modifier's property isn't on Target"}));
}

}  // namespace
}  // namespace oxle::core
