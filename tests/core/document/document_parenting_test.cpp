/*
 * Checks that giving a layer a parent, or taking it away, leaves the layer where it was in the
 * composition. A test builds layers by hand, records the world matrix from layerWorld, calls
 * setLayerParent and then compares the new matrix and the rewritten transform values with the
 * recorded ones. The matrix shows that nothing moved; the single values show which of several
 * equal transforms was chosen. Loops and layers that can't take a parent are covered by a table of
 * refused and accepted pairs.
 */
#include "core/document/document.h"

#include "core/eval/layer_transform.h"
#include "support/project_builders.h"
#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::core {
namespace {

using testing::kSecond;
constexpr ObjectId kParentingComp{1};

using testing::property;

// Builds the full set of transform properties, because set() and value() look them up by match
// name and dereference the result. Scale and opacity are percentages, so 100 is the neutral value.
Layer layer(std::uint64_t id, LayerKind kind = LayerKind::Solid) {
    Layer l;
    l.id = ObjectId{id};
    l.kind = kind;
    l.out = Time{10 * kSecond};
    l.transform = {property("transform.anchorPoint", Vec2{}), property("transform.position", Vec2{}),
                   property("transform.positionZ", 0.0),      property("transform.scale", Vec2{100, 100}),
                   property("transform.rotationX", 0.0),      property("transform.rotationY", 0.0),
                   property("transform.rotation", 0.0),       property("transform.opacity", 100.0)};
    // Only cameras get an aim point; setting these two names on another kind of layer would
    // dereference a lookup that finds nothing.
    if (kind == LayerKind::Camera) {
        l.transform.push_back(property("transform.pointOfInterest", Vec2{}));
        l.transform.push_back(property("transform.pointOfInterestZ", 0.0));
    }
    return l;
}

void set(Layer& l, const char* match, Value v) { l.transformProperty(match)->value = std::move(v); }

Document parentingDocumentWith(std::vector<Layer> layers) {
    Document doc;
    CompData comp;
    comp.duration = Time{10 * kSecond};
    comp.layers = std::move(layers);
    doc.project.items.push_back(Item{kParentingComp, "Main", ObjectId{}, comp});
    // Starts above the ids written by hand in these tests, so a newly handed out id can't collide
    // with them.
    doc.project.nextId = 100;
    return doc;
}

// Refers into doc, so fetch it again after an edit instead of keeping it.
const Value& value(const Document& doc, std::uint64_t id, const char* match) {
    return doc.project.layer(kParentingComp, ObjectId{id})->transformProperty(match)->value;
}

// Compares the first 12 entries with a tolerance, since the new transform is worked out in
// floating point and needn't match to the last bit.
void expectSameMatrix(const Mat4& a, const Mat4& b) {
    for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(a.m[i], b.m[i], 1e-6) << "entry " << i;
}

TEST(DocumentParenting, RotationIsUnwrappedTowardsTheCurrentValue) {
    Layer parent = layer(2);
    set(parent, "transform.position", Vec2{300, 200});
    set(parent, "transform.rotation", 20.0);
    Layer child = layer(3);
    set(child, "transform.position", Vec2{400, 250});
    set(child, "transform.rotation", 350.0);
    Document doc = parentingDocumentWith({parent, child});
    // Taken before any edit and used for both directions: parenting and unparenting must each
    // reproduce it.
    const Mat4 world = layerWorld(doc.project, kParentingComp, ObjectId{3}, Time{});

    ASSERT_TRUE(doc.setLayerParent(kParentingComp, ObjectId{3}, ObjectId{2}, Time{}));
    // Under a parent turned by 20 the child needs 350 - 20 = 330 degrees. -30 would look the same,
    // but 330 is nearer to the current 350, so the value doesn't jump a turn.
    EXPECT_NEAR(std::get<double>(value(doc, 3, "transform.rotation")), 330, 1e-9);
    expectSameMatrix(layerWorld(doc.project, kParentingComp, ObjectId{3}, Time{}), world);
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Parent");

    ASSERT_TRUE(doc.setLayerParent(kParentingComp, ObjectId{3}, ObjectId{}, Time{}));
    // Back in composition space 350 and -10 are the same angle; 350 is nearer to the current 330.
    EXPECT_NEAR(std::get<double>(value(doc, 3, "transform.rotation")), 350, 1e-9);
    expectSameMatrix(layerWorld(doc.project, kParentingComp, ObjectId{3}, Time{}), world);
    EXPECT_EQ(doc.undoSteps.back().name, "Unparent");
}

// The parent is neither turned nor scaled, so only an offset has to be taken out. The child has
// 725 degrees and a negative scale because rebuilding these from a matrix could give an equal
// transform with other numbers, such as 5 degrees.
TEST(DocumentParenting, AMovedParentChangesOnlyPosition) {
    Layer parent = layer(2);
    set(parent, "transform.position", Vec2{100, 40});
    Layer child = layer(3);
    set(child, "transform.position", Vec2{150, 50});
    set(child, "transform.rotation", 725.0);
    set(child, "transform.scale", Vec2{-50, 80});
    // A keyed position is remapped key by key.
    child.transformProperty("transform.position")->keys = {Keyframe{Time{}, Vec2{150, 50}},
                                                           Keyframe{Time{kSecond}, Vec2{10, 20}}};
    Document doc = parentingDocumentWith({parent, child});

    ASSERT_TRUE(doc.setLayerParent(kParentingComp, ObjectId{3}, ObjectId{2}, Time{}));
    const Layer& after = *doc.project.layer(kParentingComp, ObjectId{3});
    const auto& keys = after.transformProperty("transform.position")->keys;
    ASSERT_EQ(keys.size(), 2u);
    // The parent's position is subtracted from each key: (150, 50) - (100, 40) = (50, 10), and
    // (10, 20) - (100, 40) = (-90, -20).
    EXPECT_EQ(std::get<Vec2>(keys[0].v), (Vec2{50, 10}));
    EXPECT_EQ(std::get<Vec2>(keys[1].v), (Vec2{-90, -20}));
    EXPECT_EQ(std::get<double>(value(doc, 3, "transform.rotation")), 725.0);
    EXPECT_EQ(std::get<Vec2>(value(doc, 3, "transform.scale")), (Vec2{-50, 80}));
}

TEST(DocumentParenting, RefusesLoopsAndSimulatedLayers) {
    Layer top = layer(2);
    Layer middle = layer(3);
    middle.parent = ObjectId{2};
    Layer bottom = layer(4);
    bottom.parent = ObjectId{3};
    Layer simulated = layer(5);
    simulated.physics = true;
    simulated.parent = ObjectId{2};
    Layer line = layer(6);
    line.lineOf = ObjectId{2};
    // Layer 4 hangs from 3 and 3 from 2, so giving 2 the parent 4 would close a loop. Layer 5 is
    // simulated and layer 6 is a joint line; they refuse a parent but can be released from one.
    Document doc = parentingDocumentWith({top, middle, bottom, simulated, line});

    const struct {
        const char* label;
        std::uint64_t layer;
        std::uint64_t parent;
        bool accepted;
    } cases[] = {
        {"itself", 3, 3, false},
        {"its own grandchild", 2, 4, false},
        {"a missing parent", 3, 9, false},
        {"a missing layer", 9, 2, false},
        {"a physics layer", 5, 3, false},
        {"a joint line", 6, 3, false},
        {"unparenting a physics layer", 5, 0, true},
        {"unparenting a joint line", 6, 0, true},
    };
    // The cases share one document. This works because the refused ones change nothing and the two
    // that unparent come last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(doc.setLayerParent(kParentingComp, ObjectId{c.layer}, ObjectId{c.parent}, Time{}), c.accepted);
    }
    EXPECT_EQ(doc.project.layer(kParentingComp, ObjectId{5})->parent, ObjectId{});
    // Counts the layers that took the parent. Layer 3 can't be its own parent and layer 5 is
    // simulated, which leaves layer 4, already a child of 3, as the one counted.
    EXPECT_EQ(doc.setLayersParent(kParentingComp, {ObjectId{4}, ObjectId{3}, ObjectId{5}}, ObjectId{3}, Time{}), 1);
}

TEST(DocumentParenting, A3DLayerKeepsItsTurnUnderAScaledParent) {
    Layer parent = layer(2);
    parent.threeD = true;
    set(parent, "transform.position", Vec2{50, 60});
    set(parent, "transform.scale", Vec2{200, 200});
    Layer child = layer(3);
    child.threeD = true;
    set(child, "transform.position", Vec2{250, 160});
    set(child, "transform.positionZ", 80.0);
    set(child, "transform.rotationX", 30.0);
    set(child, "transform.rotationY", 20.0);
    set(child, "transform.rotation", 10.0);
    Document doc = parentingDocumentWith({parent, child});
    const Mat4 world = layerWorld(doc.project, kParentingComp, ObjectId{3}, Time{});

    ASSERT_TRUE(doc.setLayerParent(kParentingComp, ObjectId{3}, ObjectId{2}, Time{}));
    // The parent's 200 % is divided out: scale 100 / 2 = 50 and depth 80 / 2 = 40. The parent has
    // no turn, so the three angles must come back as they were and not as another set of angles
    // for the same orientation.
    const Vec2 scale = std::get<Vec2>(value(doc, 3, "transform.scale"));
    EXPECT_NEAR(scale.x, 50, 1e-9);
    EXPECT_NEAR(scale.y, 50, 1e-9);
    EXPECT_NEAR(std::get<double>(value(doc, 3, "transform.rotationX")), 30, 1e-9);
    EXPECT_NEAR(std::get<double>(value(doc, 3, "transform.rotationY")), 20, 1e-9);
    EXPECT_NEAR(std::get<double>(value(doc, 3, "transform.rotation")), 10, 1e-9);
    EXPECT_NEAR(std::get<double>(value(doc, 3, "transform.positionZ")), 40, 1e-9);
    expectSameMatrix(layerWorld(doc.project, kParentingComp, ObjectId{3}, Time{}), world);
}

TEST(DocumentParenting, ACameraKeepsItsAimUnderATurnedParent) {
    Layer parent = layer(2);
    parent.threeD = true;
    set(parent, "transform.position", Vec2{500, 300});
    set(parent, "transform.rotation", 30.0);
    Layer camera = layer(3, LayerKind::Camera);
    set(camera, "transform.position", Vec2{960, 540});
    set(camera, "transform.positionZ", -1000.0);
    set(camera, "transform.pointOfInterest", Vec2{900, 500});
    set(camera, "transform.pointOfInterestZ", 0.0);
    set(camera, "transform.rotation", 5.0);
    Document doc = parentingDocumentWith({parent, camera});
    const Mat4 world = layerWorld(doc.project, kParentingComp, ObjectId{3}, Time{});

    ASSERT_TRUE(doc.setLayerParent(kParentingComp, ObjectId{3}, ObjectId{2}, Time{}));
    // Compares the whole matrix because position, aim point and rotation together decide how the
    // camera stands under a parent turned by 30 degrees.
    expectSameMatrix(layerWorld(doc.project, kParentingComp, ObjectId{3}, Time{}), world);
    // The parent isn't scaled, so the camera's scale must stay exactly 100, without rounding left
    // over from the conversion.
    EXPECT_EQ(std::get<Vec2>(value(doc, 3, "transform.scale")), (Vec2{100, 100}));
}

}  // namespace
}  // namespace oxle::core
