// Components of values as the rows read, show and replace them: normalised
// sizes and points, linked sizes, path vertex fields, uniform scales and the
// scrub rule of modifier settings.
#include "app/app_state_fixture.h"

#include "app/rows/value_components.h"
#include "core/model/modifier_settings.h"

namespace oxle::app::test {
namespace {

using core::PropertyRef;
using core::Value;
using core::Vec2;

// Each coordinate equals its own component index: 1 to 3 are x, y and z of vertex 0, and 4 to 6
// those of vertex 1. A wrong index calculation therefore shows as a wrong number.
core::Path linePath() {
    core::Path path;
    path.v.resize(2);
    path.v[0].x = 1;
    path.v[0].y = 2;
    path.v[0].z = 3;
    path.v[1].x = 4;
    path.v[1].y = 5;
    path.v[1].z = 6;
    return path;
}

TEST(ValueComponents, AComponentIndexReadsOneNumber) {
    struct Case {
        Value value;
        // For a point, 0 is x and 1 is y. For a path, 0 stands for the whole path and field f of
        // vertex n is 1 + 3n + f, with f counting x, y, z from 0.
        int c;
        double expected;
    };
    // Component 7 of a point reads y, as 1 does. For the path it would be vertex (7 - 1) / 3 = 2,
    // which a path of two vertices lacks, so it reads 0. Values that are neither number, point nor
    // path read 0 as well.
    const Case cases[] = {
        {2.5, 0, 2.5},
        {2.5, 1, 0},
        {Vec2{3, 4}, 0, 3},
        {Vec2{3, 4}, 1, 4},
        {Vec2{3, 4}, 7, 4},
        {linePath(), 0, 0},
        {linePath(), 1, 1},
        {linePath(), 3, 3},
        {linePath(), 5, 5},
        {linePath(), 7, 0},
        {core::Color{1, 1, 1, 1}, 0, 0},
        {std::int64_t{3}, 0, 0},
        {std::string("9"), 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(component(c.value, c.c), c.expected) << c.value.index() << " " << c.c;
    // pathField returns nullopt where component() falls back to 0, so its callers can tell "no
    // such field" from a coordinate of zero. Index 6 gives (6 - 1) / 3 = vertex 1, remainder 2,
    // which is z.
    EXPECT_EQ(pathField(linePath(), 0), std::nullopt);
    EXPECT_EQ(pathField(linePath(), -2), std::nullopt);
    EXPECT_EQ(pathField(linePath(), 6), 6.0);
}

// A solid of 1920 by 1080 with a rectangle mask. The expected shares in the tests are computed
// from these two sides.
class ValueComponentsTest : public AppStateTest {
protected:
    void SetUp() override {
        AppStateTest::SetUp();
        comp = app->activeComp;
        layer = app->addSolidLayer(comp, "Solid", core::Color{1, 1, 1, 1}, Vec2{1920, 1080}, 0);
        mask = app->addEffect(comp, layer, "oxle.rectMask");
        ASSERT_NE(mask.value, 0u);
    }

    // Without the second argument the ref names a property of the layer; parameters of the mask
    // need its id.
    PropertyRef ref(const std::string& name, core::ObjectId effect = {}) const { return {comp, layer, effect, name}; }

    const core::Property& property(const PropertyRef& r) const {
        const core::Property* p = core::resolve(app->project, r);
        EXPECT_NE(p, nullptr) << r.name;
        return *p;
    }

    // Returns what withSide would put in place of the stored value, without writing it, so calls
    // in a row all start from the same value. No result means the component can't be replaced.
    std::optional<Value> side(const PropertyRef& r, int c, double x, std::optional<Value> atPress = {}) const {
        return withSide(*app, r, property(r), {}, c, atPress, x);
    }

    core::ObjectId comp;
    core::ObjectId layer;
    core::ObjectId mask;
};

TEST_F(ValueComponentsTest, ShownComponentsTellWhetherTheyWereConverted) {
    bool converted = false;
    const PropertyRef size = ref("rectMask.size", mask);
    // 480 of 1920 is 0.25 of the width, and below 270 of 1080 is 0.25 of the height: each
    // component is divided by its own side.
    EXPECT_DOUBLE_EQ(shownComponent(*app, size, property(size), 480, 0, &converted), 0.25);
    EXPECT_TRUE(converted);
    EXPECT_DOUBLE_EQ(shownComponent(*app, size, property(size), 270, 1, &converted), 0.25);
    EXPECT_TRUE(converted);

    const PropertyRef position = ref("transform.position");
    // Positions are shares too, but y is shown counting upwards: x is 1440 / 1920 = 0.75 and y is
    // 1 - 270 / 1080 = 0.75.
    EXPECT_DOUBLE_EQ(shownComponent(*app, position, property(position), 1440, 0, &converted), 0.75);
    EXPECT_DOUBLE_EQ(shownComponent(*app, position, property(position), 270, 1, &converted), 0.75);
    EXPECT_TRUE(converted);

    const PropertyRef opacity = ref("transform.opacity");
    EXPECT_DOUBLE_EQ(shownComponent(*app, opacity, property(opacity), 42, 0, &converted), 42);
    // The flag is still true from the calls above, so this also shows that it is cleared, not just
    // left alone, when nothing is converted.
    EXPECT_FALSE(converted);

    // Without its layer a size cannot be normalised.
    const PropertyRef gone{comp, core::ObjectId{999999}, mask, "rectMask.size"};
    // The property passed in is real; only the layer id in the ref leads nowhere. The number then
    // comes back unchanged instead of being divided by an unknown side.
    EXPECT_DOUBLE_EQ(shownComponent(*app, gone, property(size), 480, 0, &converted), 480);
    EXPECT_FALSE(converted);
    EXPECT_EQ(layerShare(*app, gone, property(size)).has_value(), false);
    EXPECT_DOUBLE_EQ(shownComponent(*app, size, property(size), 480, 0), 0.25);  // the flag is optional
}

TEST_F(ValueComponentsTest, OneComponentIsReplaced) {
    // Starts with equal coordinates, so the result below shows x following from 100 to 50 although
    // only y was edited.
    ASSERT_TRUE(app->setValue(ref("transform.scale"), Vec2{100, 100}, {}));
    EXPECT_EQ(side(ref("transform.scale"), 1, 50), (Value{Vec2{50, 50}}));  // uniform: both coordinates

    // Read from the project instead of written as a constant, so the checks hold for any initial
    // position. The coordinate that isn't edited must come through unchanged.
    const Vec2 position = std::get<Vec2>(property(ref("transform.position")).value);
    EXPECT_EQ(side(ref("transform.position"), 0, 5), (Value{Vec2{5, position.y}}));
    EXPECT_EQ(side(ref("transform.position"), 1, 5), (Value{Vec2{position.x, 5}}));
    EXPECT_EQ(side(ref("transform.opacity"), 0, 30), Value{30.0});

    ASSERT_TRUE(app->setValue(ref("rectMask.roundness", mask), 10.0, {}));
    EXPECT_EQ(side(ref("rectMask.roundness", mask), 0, 20), Value{20.0});
}

TEST_F(ValueComponentsTest, PathVerticesAreReplacedByField) {
    const core::ObjectId shape = app->addPathLayer(comp, "Path", linePath(), 0);
    const PropertyRef path{comp, shape, {}, "shape.path"};
    // property() dereferences its result, so the test has to stop here if the path is missing.
    ASSERT_NE(core::resolve(app->project, path), nullptr);
    const core::Path before = std::get<core::Path>(property(path).value);
    ASSERT_EQ(before.v.size(), 2u);

    // (5 - 1) / 3 is vertex 1 and the remainder 1 is y. All other coordinates and the vertex count
    // must stay as they were, hence the comparison of whole paths.
    const std::optional<Value> moved = side(path, 5, 9);  // vertex 1, y
    ASSERT_TRUE(moved);
    core::Path expected = before;
    expected.v[1].y = 9;
    EXPECT_EQ(*moved, Value{expected});
    const std::optional<Value> deeper = side(path, 3, 7);  // vertex 0, z
    ASSERT_TRUE(deeper);
    EXPECT_EQ(std::get<core::Path>(*deeper).v[0].z, 7);

    // (7 - 1) / 3 would be vertex 2, but the path ends at vertex 1. The edit is refused instead of
    // adding a vertex.
    EXPECT_EQ(side(path, 7, 1), std::nullopt);  // a vertex that is gone
    EXPECT_EQ(side(path, 0, 1), std::nullopt);  // the whole path is no number
    // A switch holds a bool, which has no number to replace.
    EXPECT_EQ(side(ref("rectMask.sizeLinked", mask), 0, 1), std::nullopt);
}

TEST_F(ValueComponentsTest, ALinkedSizeKeepsItsAspect) {
    const PropertyRef size = ref("rectMask.size", mask);
    ASSERT_EQ(sizeLinkRef(size), ref("rectMask.sizeLinked", mask));
    // Both sides are set while the link is off, so the first check can show x changing alone.
    ASSERT_TRUE(app->setValue(size, Vec2{960, 540}, {}));
    EXPECT_FALSE(sizeLinked(*app, size, {}));
    EXPECT_EQ(side(size, 0, 480), (Value{Vec2{480, 540}}));

    ASSERT_TRUE(app->setValue(ref("rectMask.sizeLinked", mask), true, {}));
    EXPECT_TRUE(sizeLinked(*app, size, {}));
    // The new width is 480 / 960 = 0.5 of the old one, so the height becomes 540 * 0.5 = 270.
    // Editing the height works the same way: 270 / 540 = 0.5 and 960 * 0.5 = 480.
    EXPECT_EQ(side(size, 0, 480), (Value{Vec2{480, 270}}));
    EXPECT_EQ(side(size, 1, 270), (Value{Vec2{480, 270}}));

    // The value at press sets the aspect; without one the current value does.
    ASSERT_TRUE(app->setValue(size, Vec2{1000, 1000}, {}));
    // The stored size is square by now, yet the size at press gives 480 by 270. A drag thus keeps
    // the aspect it began with, even if the stored value has changed since.
    EXPECT_EQ(side(size, 0, 480, Value{Vec2{960, 540}}), (Value{Vec2{480, 270}}));
    EXPECT_EQ(side(size, 0, 480), (Value{Vec2{480, 480}}));
}

TEST_F(ValueComponentsTest, OnlyEffectSizesHaveALinkSwitch) {
    // sizeLinkRef works on the ref alone and takes no project, so effect 7 doesn't have to exist.
    // It appends "Linked" to the name and keeps the rest.
    EXPECT_EQ(sizeLinkRef(PropertyRef{comp, layer, core::ObjectId{7}, "grid.size"}),
              (PropertyRef{comp, layer, core::ObjectId{7}, "grid.sizeLinked"}));
    EXPECT_EQ(sizeLinkRef(PropertyRef{comp, layer, core::ObjectId{7}, "circleMask.size"}),
              (PropertyRef{comp, layer, core::ObjectId{7}, "circleMask.sizeLinked"}));
    // The same name without an effect id is refused, and so is an effect parameter that isn't a
    // size.
    EXPECT_EQ(sizeLinkRef(ref("rectMask.size")), std::nullopt);
    EXPECT_EQ(sizeLinkRef(ref("rectMask.roundness", mask)), std::nullopt);
    // A switch that does not resolve is off.
    EXPECT_FALSE(sizeLinked(*app, PropertyRef{comp, layer, core::ObjectId{999999}, "grid.size"}, {}));
}

TEST_F(ValueComponentsTest, ModifierSettingsScrubInTheModifiedPropertysUnits) {
    // The same modifier sits on a point and on a number, so any difference between the two
    // settings comes from the property they modify.
    ASSERT_TRUE(app->addModifier(ref("transform.position"), "shake"));
    ASSERT_TRUE(app->addModifier(ref("transform.opacity"), "shake"));
    const PropertyRef onPoint = ref(core::modifierSettingRef("transform.position", 0, "shake.amplitude"));
    const PropertyRef onNumber = ref(core::modifierSettingRef("transform.opacity", 0, "shake.amplitude"));
    const core::Property& pointSetting = property(onPoint);

    // The modified property has to be found from the setting's own name, because its range and
    // type decide how the setting scrubs.
    EXPECT_EQ(dragSpecOf(*app, onPoint, pointSetting),
              core::modifierDragSpec(pointSetting, property(ref("transform.position"))));
    EXPECT_DOUBLE_EQ(dragSpecOf(*app, onPoint, pointSetting).step, 0.002);
    // A property that is no modifier setting falls through to the ordinary drag rule.
    EXPECT_EQ(dragSpecOf(*app, ref("transform.opacity"), property(ref("transform.opacity"))),
              core::dragSpec(property(ref("transform.opacity"))));

    // True only for a setting whose modified property is a point. The position itself is a point
    // but no setting, so it gives false.
    EXPECT_TRUE(pointAmount(*app, onPoint));
    EXPECT_FALSE(pointAmount(*app, onNumber));
    EXPECT_FALSE(pointAmount(*app, ref("transform.position")));
    // Only a shake was added to the position, so this setting doesn't exist. The answer depends on
    // the name and the modified property, not on finding the setting.
    EXPECT_TRUE(pointAmount(*app, ref(core::modifierSettingRef("transform.position", 3, "proximity.radius"))));
}

}  // namespace
}  // namespace oxle::app::test
