/*
 * Exercises the edits that change a layer's place, relations or switches inside one composition,
 * together with the undo history they leave. The tests build a small project by hand, call an edit
 * on the document, then read the layers back and look at the name and number of the recorded
 * steps. A refused edit shows in its result and must add no step, while an edit that touches
 * several layers must still form a single step. Layer ids start at 2 because 1 is the composition,
 * and id 9 is used for a layer that does not exist.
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
constexpr ObjectId kSwitchesComp{1};

using testing::property;

Layer switchesLayer(std::uint64_t id, LayerKind kind = LayerKind::Solid) {
    Layer l;
    l.id = ObjectId{id};
    l.name = "Layer " + std::to_string(id);
    l.kind = kind;
    l.out = Time{10 * kSecond};
    // The order matters: tests reach the position as transform[1], so a property put in front of
    // it would make them edit the wrong value.
    l.transform = {property("transform.anchorPoint", Vec2{}), property("transform.position", Vec2{}),
                   property("transform.scale", Vec2{100, 100}), property("transform.rotation", 0.0)};
    return l;
}

// A document with one 10 s composition holding the given layers, top first.
Document switchesDocumentWith(std::vector<Layer> layers) {
    Document doc;
    CompData comp;
    comp.duration = Time{10 * kSecond};
    comp.layers = std::move(layers);
    doc.project.items.push_back(Item{kSwitchesComp, "Main", ObjectId{}, comp});
    // Ids written by hand in these tests stay below 100, which keeps them clear of the counter.
    doc.project.nextId = 100;
    return doc;
}

// Dereferences the lookup without a check, so it may only be asked for a layer that is present.
// The reference points into the project, so fetch it anew after each edit rather than keeping it.
const Layer& switchesGet(const Document& doc, std::uint64_t id) {
    return *doc.project.layer(kSwitchesComp, ObjectId{id});
}

// Lists the ids in stack order, top first, so that a whole arrangement can be compared in one
// expectation.
std::vector<std::uint64_t> order(const Document& doc) {
    std::vector<std::uint64_t> ids;
    for (const Layer& l : doc.project.comp(kSwitchesComp)->layers) ids.push_back(l.id.value);
    return ids;
}

// Layer 2 is referred to in three ways: as the parent of 3, as the matte of 4 and as the link
// partner of 5. Removing it has to clear all three references, or they would name a layer that is
// gone.
TEST(DocumentSwitches, DeletingALayerRepairsChildrenMattesAndLinksAsOneStep) {
    Layer parent = switchesLayer(2);
    parent.transform[1].value = Vec2{100, 50};
    parent.link = ObjectId{5};
    Layer child = switchesLayer(3);
    child.parent = ObjectId{2};
    child.transform[1].value = Vec2{10, 10};
    Layer user = switchesLayer(4);
    user.matte = ObjectId{2};
    Layer partner = switchesLayer(5);
    partner.link = ObjectId{2};
    Document doc = switchesDocumentWith({user, parent, child, partner});
    // A full copy lets the undo be checked against the whole project, not just the fields named
    // below.
    const Project before = doc.project;

    ASSERT_TRUE(doc.removeLayer(kSwitchesComp, ObjectId{2}));
    EXPECT_EQ(order(doc), (std::vector<std::uint64_t>{4, 3, 5}));
    EXPECT_EQ(switchesGet(doc, 3).parent, ObjectId{});
    // The parent is neither scaled nor rotated, so it only shifts its child: (100, 50) + (10, 10)
    // = (110, 60). Clearing the parent without this sum would make the child jump.
    EXPECT_EQ(std::get<Vec2>(switchesGet(doc, 3).transform[1].value), (Vec2{110, 60}));  // kept in place
    EXPECT_EQ(switchesGet(doc, 4).matte, ObjectId{});
    EXPECT_EQ(switchesGet(doc, 5).link, ObjectId{});
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Delete Layer");

    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.project, before);
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(order(doc), (std::vector<std::uint64_t>{4, 3, 5}));

    // The layer is already gone, so a second delete is refused and the history keeps its one step.
    EXPECT_FALSE(doc.removeLayer(kSwitchesComp, ObjectId{2}));
    EXPECT_EQ(doc.undoSteps.size(), 1u);
}

// The shape layer points back at its joint through the owner's id and the effect's id. Deleting
// the shape uses that pair to find the effect parameter and set it from 1 to 0, within the step of
// the deletion.
TEST(DocumentSwitches, DeletingAJointLineSwitchesTheJointsLineOff) {
    Layer owner = switchesLayer(2);
    EffectInstance rope;
    rope.id = ObjectId{20};
    rope.effect = "oxle.physicsRope";
    rope.params = {property("joint.rope.line", std::int64_t{1})};
    owner.effects = {rope};
    Layer line = switchesLayer(3, LayerKind::Shape);
    line.lineOf = ObjectId{2};
    line.lineEffect = ObjectId{20};
    Document doc = switchesDocumentWith({owner, line});

    ASSERT_TRUE(doc.removeLayer(kSwitchesComp, ObjectId{3}));
    EXPECT_EQ(std::get<std::int64_t>(switchesGet(doc, 2).effects[0].params[0].value), 0);
    // The flag has to be off again after the call, since edits that joint lines normally refuse
    // are let through while it is on.
    EXPECT_FALSE(doc.syncingJoints);
    EXPECT_EQ(doc.undoSteps.size(), 1u);
}

TEST(DocumentSwitches, FadesAreClampedToTheLayer) {
    Layer l = switchesLayer(2);
    l.out = Time{2 * kSecond};
    Document doc = switchesDocumentWith({l});

    ASSERT_TRUE(doc.setLayerFade(kSwitchesComp, ObjectId{2}, false, LayerFade{5, 1, 3, -4}));
    // The layer lasts 2 s. The first length, 5, is cut to 2, which leaves 0 for the second; the
    // last two values are held between -1 and 1, so 3 becomes 1 and -4 becomes -1.
    EXPECT_EQ(switchesGet(doc, 2).pictureFade, (LayerFade{2, 0, 1, -1}));
    // The bool argument picks the fade: false edits the picture's and must leave the sound's at
    // its default.
    EXPECT_EQ(switchesGet(doc, 2).soundFade, LayerFade{});

    ASSERT_TRUE(doc.setLayerFade(kSwitchesComp, ObjectId{2}, true, LayerFade{0.5, 0.5, 0, 0}));
    EXPECT_EQ(switchesGet(doc, 2).soundFade, (LayerFade{0.5, 0.5, 0, 0}));
    // The same fade again changes nothing and leaves no step.
    EXPECT_FALSE(doc.setLayerFade(kSwitchesComp, ObjectId{2}, true, LayerFade{0.5, 0.5, 0, 0}));
    EXPECT_EQ(doc.undoSteps.size(), 2u);
}

// Being an adjustment layer and being 3D exclude each other, but not evenly: switching adjustment
// on turns 3D off, whereas switching 3D on is refused while adjustment is on.
TEST(DocumentSwitches, AdjustmentAndThreeDSwitchesRefuseWhatCannotBe) {
    Document doc = switchesDocumentWith(
        {switchesLayer(2), switchesLayer(3, LayerKind::Camera), switchesLayer(4, LayerKind::Primitive)});

    EXPECT_FALSE(doc.setLayerAdjustment(kSwitchesComp, ObjectId{3}, true));  // a camera
    ASSERT_TRUE(doc.setLayerThreeD(kSwitchesComp, ObjectId{2}, true, Time{}));
    // The baked place exists only from the switch to 3D on; going back to 2D below empties it
    // again.
    ASSERT_TRUE(switchesGet(doc, 2).bakedPlace.has_value());
    ASSERT_TRUE(doc.setLayerAdjustment(kSwitchesComp, ObjectId{2}, true));
    EXPECT_FALSE(switchesGet(doc, 2).threeD);
    EXPECT_EQ(doc.undoSteps.back().name, "Adjustment Layer");
    EXPECT_FALSE(doc.setLayerThreeD(kSwitchesComp, ObjectId{2}, true, Time{}));   // an adjustment layer
    EXPECT_FALSE(doc.setLayerThreeD(kSwitchesComp, ObjectId{4}, false, Time{}));  // always 3D
    EXPECT_FALSE(doc.setLayerAdjustment(kSwitchesComp, ObjectId{2}, true));       // already on

    // Adjustment has to go off first, because the 3D switch was refused above while it was on.
    ASSERT_TRUE(doc.setLayerAdjustment(kSwitchesComp, ObjectId{2}, false));
    ASSERT_TRUE(doc.setLayerThreeD(kSwitchesComp, ObjectId{2}, true, Time{}));
    ASSERT_TRUE(doc.setLayerThreeD(kSwitchesComp, ObjectId{2}, false, Time{}));
    EXPECT_FALSE(switchesGet(doc, 2).threeD);
    EXPECT_FALSE(switchesGet(doc, 2).bakedPlace.has_value());
    EXPECT_EQ(doc.undoSteps.back().name, "2D Layer");
}

TEST(DocumentSwitches, PhysicsOfAJointLineOnlyChangesWhileLinesAreSynced) {
    Layer line = switchesLayer(2, LayerKind::Shape);
    line.lineOf = ObjectId{3};
    Document doc = switchesDocumentWith({line, switchesLayer(3)});

    EXPECT_FALSE(doc.setLayerPhysics(kSwitchesComp, ObjectId{2}, true));
    // Layer 2 has lineOf set, which makes it a joint's line, and its physics can be edited only
    // under this flag. The test raises it by hand and lowers it again, so that the edits of layer
    // 3 show that an ordinary layer needs no flag.
    doc.syncingJoints = true;
    EXPECT_TRUE(doc.setLayerPhysics(kSwitchesComp, ObjectId{2}, true));
    doc.syncingJoints = false;
    EXPECT_FALSE(doc.setLayerPhysics(kSwitchesComp, ObjectId{3}, false));  // already off
    ASSERT_TRUE(doc.setLayerPhysics(kSwitchesComp, ObjectId{3}, true));
    EXPECT_EQ(doc.undoSteps.back().name, "Physics On");
}

TEST(DocumentSwitches, TrackMatteHidesTheMatteInTheSameStep) {
    Document doc = switchesDocumentWith({switchesLayer(2), switchesLayer(3), switchesLayer(4, LayerKind::Null)});

    // A layer cannot be its own matte.
    EXPECT_FALSE(doc.setLayerMatte(kSwitchesComp, ObjectId{3}, ObjectId{3}, MatteMode::Alpha, Time{}));
    EXPECT_FALSE(
        doc.setLayerMatte(kSwitchesComp, ObjectId{3}, ObjectId{4}, MatteMode::Alpha, Time{}));  // a null has no picture
    ASSERT_TRUE(doc.setLayerMatte(kSwitchesComp, ObjectId{3}, ObjectId{2}, MatteMode::Luma, Time{}));
    EXPECT_EQ(switchesGet(doc, 3).matte, ObjectId{2});
    EXPECT_EQ(switchesGet(doc, 3).matteMode, MatteMode::Luma);
    EXPECT_FALSE(switchesGet(doc, 2).visible);
    // Two layers changed, the one that takes the matte and the one that was hidden, yet one undo
    // must bring both back.
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Track Matte");

    // Changing only the mode of several layers keeps their mattes.
    EXPECT_EQ(doc.setLayersMatte(kSwitchesComp, {ObjectId{3}, ObjectId{9}}, std::nullopt, MatteMode::Alpha, Time{}), 1);
    // The call counted 1 because id 9 does not exist. Passing nullopt for the matte means "leave
    // it", which differs from the empty id used next.
    EXPECT_EQ(switchesGet(doc, 3).matte, ObjectId{2});
    EXPECT_EQ(switchesGet(doc, 3).matteMode, MatteMode::Alpha);

    // An empty id removes the matte, and nullopt now leaves the mode alone. Layer 2 had no matte
    // of its own and is still counted, so the result is not a count of removed mattes.
    EXPECT_EQ(doc.setLayersMatte(kSwitchesComp, {ObjectId{2}, ObjectId{3}}, ObjectId{}, std::nullopt, Time{}), 2);
    EXPECT_EQ(switchesGet(doc, 3).matte, ObjectId{});
    EXPECT_EQ(doc.undoSteps.back().name, "Remove Track Matte");
}

// Links are stored on both layers. Moving 2 from partner 4 to partner 3 must therefore also clear
// 4, or 4 would go on naming a layer that no longer names it.
TEST(DocumentSwitches, LinkingReleasesEarlierPartners) {
    Layer a = switchesLayer(2);
    a.link = ObjectId{4};
    Layer c = switchesLayer(4);
    c.link = ObjectId{2};
    Document doc = switchesDocumentWith({a, switchesLayer(3), c});

    EXPECT_FALSE(doc.linkLayers(kSwitchesComp, ObjectId{2}, ObjectId{2}));
    ASSERT_TRUE(doc.linkLayers(kSwitchesComp, ObjectId{2}, ObjectId{3}));
    EXPECT_EQ(switchesGet(doc, 2).link, ObjectId{3});
    EXPECT_EQ(switchesGet(doc, 3).link, ObjectId{2});
    EXPECT_EQ(switchesGet(doc, 4).link, ObjectId{});
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Link Layers");

    // Unlinking from either end clears both ends, so the second call finds no link and is refused.
    ASSERT_TRUE(doc.unlinkLayer(kSwitchesComp, ObjectId{3}));
    EXPECT_EQ(switchesGet(doc, 2).link, ObjectId{});
    EXPECT_FALSE(doc.unlinkLayer(kSwitchesComp, ObjectId{3}));
}

TEST(DocumentSwitches, MovingInTheStackClampsTheIndex) {
    Document doc = switchesDocumentWith({switchesLayer(2), switchesLayer(3), switchesLayer(4), switchesLayer(5)});

    ASSERT_TRUE(doc.moveLayer(kSwitchesComp, ObjectId{2}, 40));
    // Index 40 lies past the end of four layers and is taken as the last place.
    EXPECT_EQ(order(doc), (std::vector<std::uint64_t>{3, 4, 5, 2}));
    // After the first move layer 4 stands at index 1. The call succeeds without recording a step,
    // so true here does not mean that something moved.
    ASSERT_TRUE(doc.moveLayer(kSwitchesComp, ObjectId{4}, 1));  // already there
    EXPECT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_FALSE(doc.moveLayer(kSwitchesComp, ObjectId{9}, 0));

    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(order(doc), (std::vector<std::uint64_t>{2, 3, 4, 5}));
}

TEST(DocumentSwitches, MovingSeveralLayersKeepsTheirOrder) {
    Document doc = switchesDocumentWith(
        {switchesLayer(2), switchesLayer(3), switchesLayer(4), switchesLayer(5), switchesLayer(6)});

    // Two layers from above and below go to index 2: one other layer above
    // them was above that index.
    ASSERT_TRUE(doc.moveLayers(kSwitchesComp, {ObjectId{6}, ObjectId{2}}, 2));
    // Index 2 is counted in the old stack 2, 3, 4, 5, 6, where 2 and 3 lie above it. As 2 itself
    // moves, only 3 stays above, and the pair goes in after it. They were passed as 6, 2 but keep
    // their stack order 2, 6.
    EXPECT_EQ(order(doc), (std::vector<std::uint64_t>{3, 2, 6, 4, 5}));
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Move Layers");
    // With no known layer in the list there is nothing to move, and the undo below still finds the
    // real move.
    EXPECT_FALSE(doc.moveLayers(kSwitchesComp, {ObjectId{9}}, 0));

    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(order(doc), (std::vector<std::uint64_t>{2, 3, 4, 5, 6}));
}

TEST(DocumentSwitches, SimpleSwitchesNameTheirSteps) {
    Document doc = switchesDocumentWith({switchesLayer(2), switchesLayer(3)});

    // The missing id 9 is skipped instead of failing the whole call, so the result is 2.
    EXPECT_EQ(doc.setLayersBlendMode(kSwitchesComp, {ObjectId{2}, ObjectId{3}, ObjectId{9}}, BlendMode::Multiply), 2);
    EXPECT_EQ(switchesGet(doc, 3).mode, BlendMode::Multiply);
    EXPECT_EQ(doc.undoSteps.back().name, "Layer Mode");
    EXPECT_FALSE(doc.setLayerAudioEnabled(kSwitchesComp, ObjectId{2}, true));  // already on
    ASSERT_TRUE(doc.setLayerAudioEnabled(kSwitchesComp, ObjectId{2}, false));
    EXPECT_EQ(doc.undoSteps.back().name, "Audio Off");
    ASSERT_TRUE(doc.setLayerVisible(kSwitchesComp, ObjectId{2}, false));
    EXPECT_EQ(doc.undoSteps.back().name, "Hide Layer");
    ASSERT_TRUE(doc.renameLayer(kSwitchesComp, ObjectId{2}, "Sky"));
    EXPECT_EQ(switchesGet(doc, 2).name, "Sky");
    // Mode, audio, visibility and name make four steps; the refused audio call added none.
    EXPECT_EQ(doc.undoSteps.size(), 4u);
}

}  // namespace
}  // namespace oxle::core
