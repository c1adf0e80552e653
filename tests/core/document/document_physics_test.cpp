/*
 * Exercises how a document handles simulated and rigged layers, from key thinning and rope
 * geometry to joint lines, physics baking and rig pins. The document cases build a small project
 * by hand, run an operation on it and read the result back through id lookups. Because the
 * builders write to the project directly, the undo history starts empty and its length shows
 * whether an operation recorded a step. Direct calls to syncJointLines sit between
 * beginTransaction and endTransaction, while setValue brings the joint lines up to date by itself.
 */
#include "core/document/document.h"

#include "core/document/document_internal.h"
#include "core/catalogue/rig_pins.h"
#include "support/project_builders.h"
#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace oxle::core {
namespace {

using document_detail::ropeLength;
using document_detail::ropeSag;
using document_detail::thinKeys;

using testing::kSecond;
constexpr ObjectId kPhysicsComp{1};
constexpr ObjectId kBox{10};
constexpr ObjectId kJoint{30};

using testing::property;

Layer physicsLayer(std::uint64_t id, std::string name) {
    Layer l;
    l.id = ObjectId{id};
    l.name = std::move(name);
    l.kind = LayerKind::Solid;
    l.out = Time{2 * kSecond};
    l.transform = {property("transform.anchorPoint", Vec2{}), property("transform.position", Vec2{100, 100}),
                   property("transform.scale", Vec2{100, 100}), property("transform.rotation", 0.0)};
    return l;
}

// The layers keep the order given, index 0 being the top of the stack. nextId is set to 100, above
// the ids the tests pick by hand, so keep new fixed ids below it.
Document physicsDocumentWith(std::vector<Layer> layers) {
    Document doc;
    CompData comp;
    comp.duration = Time{2 * kSecond};
    comp.layers = std::move(layers);
    doc.project.items.push_back(Item{kPhysicsComp, "Main", ObjectId{}, comp});
    doc.project.nextId = 100;
    return doc;
}

// The effect id is the same on each call, so a layer should carry one joint at most or lookups by
// kJoint become ambiguous.
EffectInstance joint(const char* effect, std::vector<Property> params) {
    return EffectInstance{kJoint, effect, {}, true, std::move(params), {}};
}

TEST(ThinKeys, KeepsOnlyWhatStraysPastTheTolerance) {
    struct Case {
        const char* label;
        std::vector<double> values;
        std::vector<std::size_t> kept;
    };
    // Values are flattened x, y pairs. In the second case sample 1 is (1, 0.25) while the line
    // from sample 0 to sample 2 passes through (1, 0), so it strays by exactly the 0.25 tolerance
    // and is dropped; at 0.3 it stays.
    const std::vector<Case> cases = {
        {"straight line at constant speed", {0, 0, 1, 2, 2, 4, 3, 6, 4, 8}, {0, 4}},
        {"deviation of exactly the tolerance", {0, 0, 1, 0.25, 2, 0}, {0, 2}},
        {"deviation past the tolerance", {0, 0, 1, 0.3, 2, 0}, {0, 1, 2}},
        {"single sample", {5, 5}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<double> seconds;
        for (std::size_t i = 0; i < c.values.size() / 2; ++i) seconds.push_back(static_cast<double>(i));
        EXPECT_EQ(thinKeys(c.values, 2, seconds, 0.25), c.kept);
    }
}

TEST(ThinKeys, ZigzagKeepsEverySample) {
    constexpr std::size_t kSamples = 3000;
    std::vector<double> values;
    std::vector<double> seconds;
    for (std::size_t i = 0; i < kSamples; ++i) {
        // Dropping a sample would leave a flat line between its two neighbours, which is 10 away
        // from the sample itself and far past the tolerance of 0.1.
        values.push_back(i % 2 == 0 ? 0.0 : 10.0);
        seconds.push_back(static_cast<double>(i) / 30);
    }
    EXPECT_EQ(thinKeys(values, 1, seconds, 0.1).size(), kSamples);
}

TEST(RopeLine, LengthAndSag) {
    // Both expected lengths fit span * 1.015 + 2 at a setting of 100: 300 gives 304.5 + 2, and 0.4
    // gives 0.406 + 2. The constant part keeps a very short rope slack.
    EXPECT_DOUBLE_EQ(ropeLength(300, 100), 306.5);
    EXPECT_NEAR(ropeLength(0.4, 100), 2.406, 1e-12);
    EXPECT_GT(ropeSag(Vec2{0, 0}, Vec2{300, 0}, 306.5), 0);
    EXPECT_GT(ropeSag(Vec2{0, 0}, Vec2{0.4, 0}, ropeLength(0.4, 100)), 0);
    // A rope 0.4 longer than its span of 300 counts as taut, so the sag is exactly zero and not
    // merely small.
    EXPECT_EQ(ropeSag(Vec2{0, 0}, Vec2{300, 0}, 300.4), 0);
}

TEST(RopeLine, RopeJointGetsAHangingSimulatedLine) {
    Layer box = physicsLayer(kBox.value, "Box");
    // A line setting of 2 yields a line layer that takes part in physics, as the check on
    // line.physics shows.
    box.effects.push_back(joint("oxle.physicsRope",
                                {property("joint.rope.line", std::int64_t{2}),
                                 property("joint.rope.target", Vec2{400, 100}), property("joint.rope.length", 100.0)}));
    Document doc = physicsDocumentWith({box});
    doc.beginTransaction("Sync");
    doc.syncJointLines(kPhysicsComp);
    doc.endTransaction();
    EXPECT_FALSE(doc.syncingJoints);
    // Looked up after the sync, because adding the line can reallocate the layer list and would
    // invalidate references into it.
    const CompData& comp = *doc.project.comp(kPhysicsComp);
    ASSERT_EQ(comp.layers.size(), 2u);
    const Layer& line = comp.layers[1];
    EXPECT_EQ(line.name, "Box Rope Line");
    EXPECT_TRUE(line.physics);
    const Property* shape = line.contentsProperty("shape.path");
    ASSERT_NE(shape, nullptr);
    const Path& path = std::get<Path>(shape->value);
    // With 33 points, index 16 is the exact middle, 16 segments from either end. Y grows
    // downwards, so a larger y there means the rope hangs.
    ASSERT_EQ(path.v.size(), 33u);
    EXPECT_GT(path.v[16].y, path.v[0].y);  // it sags between its ends
}

TEST(JointLines, SpringLineIsMadeBelowItsLayerAndKeptInStep) {
    Layer box = physicsLayer(kBox.value, "Box");
    box.effects.push_back(joint("oxle.physicsSpring", {property("joint.spring.line", std::int64_t{0}),
                                                       property("joint.spring.target", Vec2{300, 300})}));
    Document doc = physicsDocumentWith({box, physicsLayer(11, "Floor")});
    const PropertyRef lineSetting{kPhysicsComp, kBox, kJoint, "joint.spring.line"};
    // Changing the setting creates the line within the same undo step, which is why the history
    // holds one entry and not two.
    ASSERT_TRUE(doc.setValue(lineSetting, Value{std::int64_t{1}}, Time{}));
    const CompData* comp = doc.project.comp(kPhysicsComp);
    ASSERT_EQ(comp->layers.size(), 3u);
    EXPECT_EQ(comp->layers[1].name, "Box Spring Line");
    EXPECT_EQ(comp->layers[1].lineOf, kBox);
    EXPECT_EQ(comp->layers[1].lineEffect, kJoint);
    EXPECT_EQ(doc.undoSteps.size(), 1u);

    // Nothing to do the second time.
    const std::uint64_t revision = doc.revision;
    doc.beginTransaction("Sync");
    doc.syncJointLines(kPhysicsComp);
    doc.endTransaction();
    // A transaction that finds nothing to change must leave the revision alone.
    EXPECT_EQ(doc.revision, revision);

    // A second line for the same joint goes; so does the line once the joint has none.
    Layer extra = comp->layers[1];
    // The copy keeps lineOf and lineEffect, which makes it a second line for the same joint. Its
    // own id lets the test tell which of the two was removed.
    extra.id = ObjectId{77};
    doc.project.comp(kPhysicsComp)->layers.push_back(extra);
    doc.beginTransaction("Sync");
    doc.syncJointLines(kPhysicsComp);
    doc.endTransaction();
    EXPECT_EQ(doc.project.layer(kPhysicsComp, ObjectId{77}), nullptr);
    ASSERT_TRUE(doc.setValue(lineSetting, Value{std::int64_t{0}}, Time{}));
    EXPECT_EQ(doc.project.comp(kPhysicsComp)->layers.size(), 2u);
}

// An unknown composition, an empty layer list and a body without results each return 0, record no
// step and leave the physics flag on.
TEST(BakePhysics, WithoutSimulationResultsBakesNothing) {
    Layer body = physicsLayer(kBox.value, "Box");
    body.physics = true;
    Document doc = physicsDocumentWith({body});
    EXPECT_EQ(doc.bakePhysics(ObjectId{9}, {kBox}), 0);
    EXPECT_EQ(doc.bakePhysics(kPhysicsComp, {}), 0);
    EXPECT_EQ(doc.bakePhysics(kPhysicsComp, {kBox}), 0);
    EXPECT_TRUE(doc.undoSteps.empty());
    EXPECT_TRUE(doc.project.layer(kPhysicsComp, kBox)->physics);
    // Being bakeable does not depend on results being present: this body qualifies although the
    // bake above produced nothing.
    EXPECT_TRUE(Document::physicsBakeable(doc.project, body));
}

// Numbers may have gaps, and the properties of each pin follow one another in the order given.
std::vector<Property> pins(std::initializer_list<std::int32_t> numbers) {
    std::vector<Property> params;
    for (const std::int32_t n : numbers) {
        for (Property& p : rig::pinProperties(n, Vec2{1, 2}, rig::PinType::Position)) params.push_back(std::move(p));
    }
    return params;
}

Document rigged(std::vector<Property> params, const char* effect = "oxle.rigging") {
    Layer l = physicsLayer(kBox.value, "Puppet");
    l.effects.push_back(EffectInstance{kJoint, effect, {}, true, std::move(params), {}});
    return physicsDocumentWith({l});
}

// Looks the effect up afresh on each call, so it reflects edits made in between, but it
// dereferences without a check and needs a document from rigged(). The shared name is no conflict,
// since a name before :: is never resolved to a function.
const EffectInstance& rig(const Document& doc) { return *doc.project.layer(kPhysicsComp, kBox)->effect(kJoint); }

TEST(RigPins, AddTakesTheLowestFreeNumber) {
    Document doc = rigged(pins({0, 1, 3}));
    EXPECT_EQ(doc.addRigPin(kPhysicsComp, kBox, kJoint, Vec2{5, 5}, Vec2{7, 8}, Time{}, 9), 2);
    const Property* position = rig(doc).param(rig::pinRef(2, "position"));
    ASSERT_NE(position, nullptr);
    // The pin lands on the second point passed, not on (5, 5). The extra parentheses stop the
    // macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(position->value, (Value{Vec2{7, 8}}));
    EXPECT_EQ(doc.undoSteps.back().name, "Add Pin");

    Document full = rigged({});
    // Pins 0 to 63 use up the numbers, so the next add returns -1 and records nothing.
    for (std::int32_t n = 0; n < 64; ++n) {
        for (Property& p : rig::pinProperties(n, Vec2{}, rig::PinType::Position)) {
            full.project.layer(kPhysicsComp, kBox)->effect(kJoint)->params.push_back(std::move(p));
        }
    }
    EXPECT_EQ(full.addRigPin(kPhysicsComp, kBox, kJoint, Vec2{}, Vec2{}, Time{}, 0), -1);
    EXPECT_TRUE(full.undoSteps.empty());
    Document other = rigged({}, "oxle.gaussianBlur");
    EXPECT_EQ(other.addRigPin(kPhysicsComp, kBox, kJoint, Vec2{}, Vec2{}, Time{}, 0), -1);
    EXPECT_TRUE(other.undoSteps.empty());
}

TEST(RigPins, RemovingPinOneSparesPinTenAndOrphansItsChildren) {
    Document doc = rigged(pins({1, 10}));
    Property* parent = doc.project.layer(kPhysicsComp, kBox)->effect(kJoint)->param(rig::pinRef(10, "parent"));
    ASSERT_NE(parent, nullptr);
    parent->value = std::int64_t{1};
    // Copied after the parent is set and before the removal, so the parent link is the one
    // difference to expect.
    std::vector<Property> pinTen;
    for (const Property& p : rig(doc).params) {
        // The closing dot matters when matching pins by prefix: "rig.pin.1" without it would match
        // pin 10 as well.
        if (p.match.starts_with("rig.pin.10.")) pinTen.push_back(p);
    }

    ASSERT_TRUE(doc.removeRigPin(kPhysicsComp, kBox, kJoint, 1));
    std::vector<Property> left = rig(doc).params;
    ASSERT_EQ(left.size(), pinTen.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        SCOPED_TRACE(left[i].match);
        if (left[i].match == rig::pinRef(10, "parent")) {
            // A child of the removed pin is kept and its parent becomes -1, so it no longer refers
            // to a missing pin.
            EXPECT_EQ(left[i].value, Value{std::int64_t{-1}});
        } else {
            EXPECT_EQ(left[i], pinTen[i]);
        }
    }
    EXPECT_FALSE(doc.removeRigPin(kPhysicsComp, kBox, kJoint, 1));
    EXPECT_EQ(doc.undoSteps.size(), 1u);
}

TEST(RigPins, ResettingTheRiggingRemovesAllItsPins) {
    Document doc = rigged(pins({0, 2}));
    // The reference names rig.mode, which is not among the params here, yet resetting it clears
    // the properties of both pins.
    EXPECT_EQ(doc.resetProperties({PropertyRef{kPhysicsComp, kBox, kJoint, "rig.mode"}}, Time{}), 2);
    EXPECT_TRUE(rig(doc).params.empty());
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Reset");
}

}  // namespace
}  // namespace oxle::core
