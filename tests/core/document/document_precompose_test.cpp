/*
 * Tests moving layers into a new composition with precompose and bringing them back out with
 * dissolvePrecomp. Both rewrite two compositions at once, so the cases check order, timing,
 * references between layers and the project items, and that a single undo reverses it all.
 * Projects are assembled directly, without transactions, so the undo history starts empty and a
 * refused call must leave it so. Composition pointers are fetched again after edits that can add
 * or remove items.
 */
#include "core/document/document.h"

#include "support/project_builders.h"
#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::core {
namespace {

using testing::kSecond;
constexpr ObjectId kMain{1};
constexpr ObjectId kNested{2};

using testing::property;

Layer precomposeLayer(std::uint64_t id, LayerKind kind = LayerKind::Solid) {
    Layer l;
    l.id = ObjectId{id};
    l.name = "Layer " + std::to_string(id);
    l.kind = kind;
    l.out = Time{10 * kSecond};
    // Anchor and position coincide, scale is 100 and rotation 0, so the layer is drawn where its
    // content lies. The dissolve cases rely on this as the neutral placement.
    l.transform = {property("transform.anchorPoint", Vec2{960, 540}), property("transform.position", Vec2{960, 540}),
                   property("transform.scale", Vec2{100, 100}), property("transform.rotation", 0.0),
                   property("transform.opacity", 100.0)};
    return l;
}

Document precomposeDocumentWith(std::vector<Layer> layers) {
    Document doc;
    CompData comp;
    comp.duration = Time{10 * kSecond};
    comp.frameRate = FrameRate{25, 1};
    comp.background = Color{0.2, 0.3, 0.4, 1};
    comp.layers = std::move(layers);
    doc.project.items.push_back(Item{kMain, "Main", ObjectId{}, comp});
    doc.project.nextId = 100;
    return doc;
}

// Lists ids from the top of the stack down, so comparisons check order as well as membership.
std::vector<ObjectId> ids(const CompData& comp) {
    std::vector<ObjectId> out;
    for (const Layer& l : comp.layers) out.push_back(l.id);
    return out;
}

TEST(Precompose, RefusesForeignOrEmptyListsAndMovesDuplicatesOnce) {
    Document doc = precomposeDocumentWith({precomposeLayer(10), precomposeLayer(11)});
    EXPECT_EQ(doc.precompose(kMain, {}, "Pre"), ObjectId{});
    // One unknown id refuses the whole call; layer 10 is not moved on its own.
    EXPECT_EQ(doc.precompose(kMain, {ObjectId{10}, ObjectId{55}}, "Pre"), ObjectId{});
    EXPECT_EQ(doc.precompose(ObjectId{9}, {ObjectId{10}}, "Pre"), ObjectId{});
    EXPECT_TRUE(doc.undoSteps.empty());

    // Repeating an id is accepted, unlike an unknown one, and the layer still moves once.
    const ObjectId nested = doc.precompose(kMain, {ObjectId{11}, ObjectId{11}}, "Pre");
    ASSERT_NE(nested, ObjectId{});
    ASSERT_EQ(doc.project.comp(nested)->layers.size(), 1u);
    EXPECT_EQ(doc.project.comp(nested)->layers[0].id, ObjectId{11});
}

TEST(Precompose, MovesChosenLayersKeepingTimingAndUndoesAsOneStep) {
    Layer b = precomposeLayer(11);
    b.in = Time{2 * kSecond};
    b.out = Time{4 * kSecond};
    b.start = Time{1 * kSecond};
    Document doc = precomposeDocumentWith({precomposeLayer(10), b, precomposeLayer(12), precomposeLayer(13)});
    doc.project.comp(kMain)->autoDuration = false;

    // The ids are passed bottom first on purpose: the new composition must follow the stacking
    // order, 11 then 13, not the order of the argument.
    const ObjectId nested = doc.precompose(kMain, {ObjectId{13}, ObjectId{11}}, "Pre");
    ASSERT_NE(nested, ObjectId{});
    const CompData& main = *doc.project.comp(kMain);
    // The new layer takes the slot of the topmost moved layer. Layer 11 was at index 1, so the
    // result is 10, the nested composition, 12.
    ASSERT_EQ(main.layers.size(), 3u);
    EXPECT_EQ(main.layers[0].id, ObjectId{10});
    EXPECT_EQ(main.layers[1].kind, LayerKind::Comp);
    EXPECT_EQ(main.layers[1].source, nested);
    EXPECT_EQ(main.layers[2].id, ObjectId{12});

    const CompData& inner = *doc.project.comp(nested);
    EXPECT_EQ(ids(inner), (std::vector<ObjectId>{ObjectId{11}, ObjectId{13}}));
    EXPECT_EQ(inner.layers[0].in, b.in);
    EXPECT_EQ(inner.layers[0].out, b.out);
    EXPECT_EQ(inner.layers[0].start, b.start);
    EXPECT_EQ(inner.width, main.width);
    EXPECT_EQ(inner.frameRate, main.frameRate);
    EXPECT_EQ(inner.duration, main.duration);
    EXPECT_EQ(inner.background, main.background);
    EXPECT_EQ(doc.project.item(nested)->name, "Pre");

    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Pre-compose");
    // Undo both restores the layers and removes the new item, so main and inner must not be used
    // from here on; the checks below look the composition up again.
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(ids(*doc.project.comp(kMain)),
              (std::vector<ObjectId>{ObjectId{10}, ObjectId{11}, ObjectId{12}, ObjectId{13}}));
    EXPECT_EQ(doc.project.item(nested), nullptr);
}

// Layers 10, 12 and 14 move while 11, 13 and 15 stay, so parents and mattes are crossed in both
// directions. References are layer ids within one composition, and one left pointing across would
// no longer find its layer.
TEST(Precompose, CutsParentsMattesAndLinksAcrossTheBoundary) {
    Layer movedChild = precomposeLayer(10);
    movedChild.parent = ObjectId{13};  // 13 stays
    Layer stayingChild = precomposeLayer(11);
    stayingChild.parent = ObjectId{12};  // 12 moves
    Layer moved = precomposeLayer(12);
    moved.matte = ObjectId{13};  // matte stays
    Layer staying = precomposeLayer(13);
    staying.matte = ObjectId{10};  // matte moves
    Layer picture = precomposeLayer(14, LayerKind::Footage);
    picture.link = ObjectId{15};
    Layer sound = precomposeLayer(15, LayerKind::Footage);
    sound.link = ObjectId{14};
    Document doc = precomposeDocumentWith({movedChild, stayingChild, moved, staying, picture, sound});

    const ObjectId nested = doc.precompose(kMain, {ObjectId{10}, ObjectId{12}, ObjectId{14}}, "Pre");
    ASSERT_NE(nested, ObjectId{});
    const Project& p = doc.project;
    EXPECT_EQ(p.layer(nested, ObjectId{10})->parent, ObjectId{});
    EXPECT_EQ(p.layer(kMain, ObjectId{11})->parent, ObjectId{});
    EXPECT_EQ(p.layer(nested, ObjectId{12})->matte, ObjectId{});
    EXPECT_EQ(p.layer(kMain, ObjectId{13})->matte, ObjectId{});
    // A link is stored on both layers, so both halves have to be cleared: the moved picture's and
    // the remaining sound's.
    EXPECT_EQ(p.layer(nested, ObjectId{14})->link, ObjectId{});
    EXPECT_EQ(p.layer(kMain, ObjectId{15})->link, ObjectId{});
}

// A main composition showing a nested one through layer 10 (start 2 s,
// in 3 s, out 6 s); the nested one holds layer 20 (0..10 s) and 21 (0..1 s).
Document dissolveFixture() {
    Document doc = precomposeDocumentWith({});
    CompData nested;
    nested.duration = Time{10 * kSecond};
    // The trailing underscores are there because long and short are keywords.
    Layer long_ = precomposeLayer(20);
    Layer short_ = precomposeLayer(21);
    // Shifted by the 2 s start, this layer covers 2 to 3 s in the main composition and ends just
    // where the placement begins at 3 s, so nothing of it is visible.
    short_.out = Time{1 * kSecond};
    nested.layers = {long_, short_};
    doc.project.items.push_back(Item{kNested, "Nested", ObjectId{}, nested});
    Layer pre = precomposeLayer(10, LayerKind::Comp);
    pre.source = kNested;
    pre.start = Time{2 * kSecond};
    pre.in = Time{3 * kSecond};
    pre.out = Time{6 * kSecond};
    // Fetched after the push_back above, which may reallocate the items and invalidate earlier
    // pointers.
    doc.project.comp(kMain)->layers = {pre};
    return doc;
}

TEST(DissolvePrecomp, ShiftsAndTrimsLayersAndDropsThoseOutsideTheSpan) {
    Document doc = dissolveFixture();
    // The old entry proves that a successful call clears the list before reporting.
    std::vector<std::string> notes{"stale"};
    const std::vector<ObjectId> placed = doc.dissolvePrecomp(kMain, ObjectId{10}, &notes);
    EXPECT_TRUE(notes.empty());
    ASSERT_EQ(placed.size(), 1u);
    const CompData& main = *doc.project.comp(kMain);
    ASSERT_EQ(main.layers.size(), 1u);  // no carrier null: the placement is neutral
    const Layer& l = main.layers[0];
    EXPECT_EQ(l.id, placed[0]);
    // The start moves by 2 s, from 0 to 2. The nested span of 0 to 10 s becomes 2 to 12 s and is
    // trimmed to the placement's 3 to 6 s.
    EXPECT_EQ(l.start, Time{2 * kSecond});
    EXPECT_EQ(l.in, Time{3 * kSecond});
    EXPECT_EQ(l.out, Time{6 * kSecond});
    // The dissolved layer was the last to show the nested composition, so its item goes too.
    EXPECT_EQ(doc.project.item(kNested), nullptr);
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Dissolve Pre-comp");

    ASSERT_TRUE(doc.undo());
    EXPECT_NE(doc.project.item(kNested), nullptr);
    EXPECT_EQ(ids(*doc.project.comp(kMain)), (std::vector<ObjectId>{ObjectId{10}}));
}

TEST(DissolvePrecomp, MovedPlacementGetsCarrierNullAndNotes) {
    Document doc = dissolveFixture();
    // This reference points into the layer list and is not used after the push_back further down,
    // which may move the layers.
    Layer& pre = doc.project.comp(kMain)->layers[0];
    // Shifting x from 960 to 1060 makes the placement no longer neutral, so a null has to carry
    // the offset for the released layers.
    pre.transformProperty("transform.position")->value = Vec2{1060, 540};
    pre.transformProperty("transform.opacity")->value = 50.0;
    pre.effects.push_back(EffectInstance{ObjectId{30}, "oxle.gaussianBlur", {}, true, {}, {}});
    // A copy, because the layer itself is gone by the time the carrier is compared.
    const std::vector<Property> placement = pre.transform;
    Layer child = precomposeLayer(11);
    child.parent = ObjectId{10};
    doc.project.comp(kMain)->layers.push_back(child);
    // Another composition still shows the nested one, so it stays.
    CompData other;
    Layer shows = precomposeLayer(40, LayerKind::Comp);
    shows.source = kNested;
    other.layers = {shows};
    doc.project.items.push_back(Item{ObjectId{3}, "Other", ObjectId{}, other});

    std::vector<std::string> notes;
    const std::vector<ObjectId> placed = doc.dissolvePrecomp(kMain, ObjectId{10}, &notes);
    // These name what the dissolve cannot carry over to the released layers, in a fixed order with
    // effects first.
    EXPECT_EQ(notes, (std::vector<std::string>{"effects", "opacity"}));
    ASSERT_EQ(placed.size(), 1u);
    const CompData& main = *doc.project.comp(kMain);
    ASSERT_EQ(main.layers.size(), 3u);
    const Layer& carrier = main.layers[0];
    EXPECT_EQ(carrier.kind, LayerKind::Null);
    EXPECT_EQ(carrier.name, "Layer 10");
    EXPECT_EQ(carrier.in, Time{3 * kSecond});
    EXPECT_EQ(carrier.out, Time{6 * kSecond});
    EXPECT_EQ(carrier.transform, placement);
    EXPECT_EQ(main.layers[1].id, placed[0]);
    EXPECT_EQ(main.layers[1].parent, carrier.id);
    // Layer 11 was a child of the dissolved layer and is handed to the carrier, so it keeps
    // following the same transform.
    EXPECT_EQ(main.layers[2].parent, carrier.id);
    EXPECT_NE(doc.project.item(kNested), nullptr);
}

// A refused call returns an empty list, records no step and leaves the notes as they were, in
// contrast to a successful one.
TEST(DissolvePrecomp, RefusesNonCompLayersAndEmptyCompositions) {
    Document doc = dissolveFixture();
    doc.project.comp(kNested)->layers.clear();
    std::vector<std::string> notes{"kept"};
    EXPECT_TRUE(doc.dissolvePrecomp(kMain, ObjectId{10}, &notes).empty());
    EXPECT_EQ(notes, std::vector<std::string>{"kept"});
    // Id 99 belongs to no layer here, and the notes pointer may be null for such a call.
    EXPECT_TRUE(doc.dissolvePrecomp(kMain, ObjectId{99}, nullptr).empty());
    EXPECT_TRUE(doc.undoSteps.empty());
}

}  // namespace
}  // namespace oxle::core
