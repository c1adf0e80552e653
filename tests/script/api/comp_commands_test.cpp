/*
 * Runs the comp commands by name and checks their answers, the comp in the fake document and what
 * the host received. Active comp, time and selections live in the host, while layers, settings,
 * markers and keys live in the document, so tests look in whichever of the two a command should
 * change. CompCommandsTest adds the main comp to the arguments and reads layers back,
 * KeySelectionTest puts three keys on the rotation, and RenderingHost stands in where renders and
 * exports must succeed. Calls within a test build on one another.
 */
#include "api_fixture.h"

#include "core/eval/comp_helpers.h"
#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace oxle::script::test {
namespace {

using testing::kSecond;

// Renders and exports when told to, recording what it was handed.
class RenderingHost : public FakeHost {
public:
    bool renderFrame(core::ObjectId comp, core::Time t, const std::string& path, std::string* error) override {
        // Recorded before the answer is looked at, so a failed render shows up in the list too; an
        // absent entry therefore proves that a call stopped before the host.
        rendered.push_back({comp, t, path});
        if (!answer && error) *error = "the disk is full";
        return answer;
    }
    bool startExport(core::ObjectId comp, const std::string& options, std::string* error) override {
        exported.emplace_back(comp, options);
        if (!answer && error) *error = "an export is running";
        return answer;
    }

    struct Frame {
        core::ObjectId comp;
        core::Time t;
        std::string path;
    };
    std::vector<Frame> rendered;
    std::vector<std::pair<core::ObjectId, std::string>> exported;
    bool answer = true;
};

// Shortens the tests around the main comp. The accessors dereference without a check, so the comp,
// layer or property asked for must exist.
class CompCommandsTest : public ApiTest {
protected:
    // Looked up anew each time, so a test sees the state after the last command rather than
    // through a reference that adding comps could leave behind.
    const core::CompData& comp() const { return *document.project.comp(kComp); }
    const core::Layer& layer(std::uint64_t id) const { return *document.project.layer(kComp, core::ObjectId{id}); }
    // Adds a layer to the main composition and returns a copy of it.
    core::Layer added(json args) {
        args["comp"] = kComp.value;
        return layer(call("comp.addLayer", args).get<std::uint64_t>());
    }
    core::Value contents(const core::Layer& l, std::string_view match) const {
        return l.contentsProperty(match)->value;
    }
    core::Value transform(const core::Layer& l, std::string_view match) const {
        return l.transformProperty(match)->value;
    }
    static json inComp(json more = json::object()) {
        more["comp"] = kComp.value;
        return more;
    }
};

TEST_F(CompCommandsTest, RefusalsOfEveryCommand) {
    // Arguments are JSON text so that a wrong type, a null and an absent key can each be written
    // exactly. A duration of 1e-10 s is about 0.07 ticks and becomes 0, which is refused, where
    // project.createComp would raise it to one tick. renderFrame without a path is refused before
    // the host is asked. An unknown layer kind is quoted in lower case, while an unknown light
    // type keeps its spelling.
    const struct {
        const char* command;
        const char* args;
        std::string refusal;
    } cases[] = {
        {"comp.setActive", R"({"comp": 99})", "no comp 99"},
        {"comp.setActive", "", "'comp' must be an id"},
        {"comp.info", R"({"comp": 4})", "no comp 4"},
        {"comp.rendererProperties", R"({"comp": "1"})", "'comp' must be an id"},
        {"comp.settings", R"({"comp": 1, "width": 0})", "size and duration must be above 0"},
        {"comp.settings", R"({"comp": 1, "height": -1e300})", "size and duration must be above 0"},
        {"comp.settings", R"({"comp": 1, "duration": 0.0000000001})", "size and duration must be above 0"},
        {"comp.settings", R"({"comp": 1, "fps": 0})", "couldn't change the comp's settings"},
        {"comp.settings", R"({"comp": 1, "fps": -30})", "couldn't change the comp's settings"},
        {"comp.settings", R"({"comp": 1, "background": "red"})", "a colour is [r, g, b(, a)] (0..1) or \"#rrggbb\""},
        {"comp.settings", R"({"comp": 1, "width": null})", "'width' must be a number"},
        {"comp.workArea", R"({"comp": 1, "start": 2, "end": 2})", "couldn't set the work area"},
        {"comp.workArea", R"({"comp": 1, "start": 2})", "'end' must be a number"},
        {"comp.workArea", R"({"comp": 99, "start": 0, "end": 1})", "no comp 99"},
        {"comp.setTime", R"({"time": null})", "'time' must be a number"},
        {"comp.setSelection", R"({"layers": [2, 77]})", "no layer 77 in comp 1"},
        {"comp.setSelectedKeys", R"({"keys": [{"comp": 9, "match": "transform.rotation", "times": []}]})",
         "keys can be selected in the open comp only"},
        {"comp.setSelectedKeys", R"({"keys": [{"layer": 2, "match": "transform.rotation", "times": [1.25]}]})",
         "\"transform.rotation\" has no key at 1.25"},
        {"comp.setSelectedKeys", R"({"keys": [{"layer": 2, "times": [1]}]})", "'match' must be text"},
        {"comp.setSelectedKeys", R"({"keys": [{"layer": 2, "match": "nope", "times": [1]}]})",
         "no property \"nope\" on layer \"Null 1\""},
        {"comp.layers", R"({"comp": 8})", "no comp 8"},
        {"comp.addLayer", R"({"comp": 1, "kind": "Poly"})",
         "unknown layer kind \"poly\" (solid, null, text, rectangle, ellipse, shape, camera, light, shape3d, "
         "adjustment, particles, item)"},
        {"comp.addLayer", R"({"comp": 1})", "'kind' must be text"},
        {"comp.addLayer", R"({"comp": 1, "kind": "null", "index": null})", "'index' must be a number"},
        {"comp.addLayer", R"({"comp": 1, "kind": "null", "name": 5})", "'name' must be text"},
        {"comp.addLayer", R"({"comp": 99, "kind": "null"})", "no comp 99"},
        {"comp.addLayer", R"({"comp": 1, "kind": "light", "type": "Area"})",
         "unknown light type \"Area\" (Directional, Spot, Point, Environment)"},
        {"comp.addLayer", R"({"comp": 1, "kind": "shape3d", "shape": "Blob"})",
         "unknown 3D shape \"Blob\" (Cube, Sphere, Cylinder, Cone, Torus, Capsule, Pyramid)"},
        {"comp.addLayer", R"({"comp": 1, "kind": "shape"})", "a shape layer needs its 'path' (comp pixels)"},
        {"comp.addLayer", R"({"comp": 1, "kind": "shape", "path": [1, 2]})",
         "this property takes a path {closed, v: [[x, y, inX, inY, outX, outY], …]}"},
        {"comp.addLayer", R"({"comp": 1, "kind": "shape", "path": {"closed": true, "v": []}})",
         "couldn't add the layer"},
        {"comp.addLayer", R"({"comp": 1, "kind": "item", "item": 1})", "a comp can't contain itself"},
        {"comp.addLayer", R"({"comp": 1, "kind": "item", "item": 8})", "a folder can't be a layer"},
        {"comp.addLayer", R"({"comp": 1, "kind": "item", "item": 55})", "no project item 55"},
        {"comp.addLayer", R"({"comp": 1, "kind": "solid", "color": "white"})",
         "a colour is [r, g, b(, a)] (0..1) or \"#rrggbb\""},
        {"comp.addLayer", R"({"comp": 1, "kind": "solid", "width": "wide"})", "'width' must be a number"},
        {"comp.addLayer", R"({"comp": 1, "kind": "text", "text": 3})", "'text' must be text"},
        {"comp.addLayer", R"({"comp": 1, "kind": "rectangle", "height": true})", "'height' must be a number"},
        {"comp.markers", R"({"comp": 5})", "no comp 5"},
        {"comp.addMarker", R"({"comp": 1})", "'time' must be a number"},
        {"comp.addMarker", R"({"comp": 1, "time": 1, "color": [1]})",
         "a colour is [r, g, b(, a)] (0..1) or \"#rrggbb\""},
        {"comp.removeMarker", R"({"comp": 99, "time": 1})", "no comp 99"},
        {"comp.precompose", R"({"comp": 1, "layers": []})", "precompose needs layers"},
        {"comp.precompose", R"({"comp": 1, "layers": [2, 40]})", "no layer 40 in comp 1"},
        {"comp.precompose", R"({"comp": 99, "layers": [2]})", "no comp 99"},
        {"comp.renderFrame", R"({"comp": 1, "path": "/tmp/frame.png"})", "Rendering isn't available here"},
        {"comp.renderFrame", R"({"comp": 1})", "'path' must be text"},
        {"comp.renderFrame", R"({"comp": 4, "path": "/tmp/frame.png"})", "no comp 4"},
        {"comp.export", R"({"comp": 1, "format": "png"})", "Exporting isn't available here"},
        {"comp.export", R"({"comp": 99})", "no comp 99"},
    };
    // Selection commands and key entries that name no comp work on the active one, so a comp must
    // be open before the table runs.
    host.setActiveComp(kComp);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        EXPECT_EQ(refusal(c.command, c.args), c.refusal);
    }
    // The library's own failures carry the command's name.
    for (const char* command : {"comp.setSelection", "comp.setSelectedKeys", "comp.precompose"}) {
        SCOPED_TRACE(command);
        // The list each command needs is absent here. Only the prefix is compared, because the
        // rest is the library's wording.
        EXPECT_EQ(refusal(command, R"({"comp": 1})").rfind(std::string(command) + ": ", 0), 0u);
    }
    EXPECT_EQ(refusal("comp.setSelection", R"({"layers": ["2"]})").rfind("comp.setSelection: ", 0), 0u);
    EXPECT_EQ(refusal("comp.setSelectedKeys", R"({"keys": [{"layer": 2, "match": "transform.rotation"}]})")
                  .rfind("comp.setSelectedKeys: ", 0),
              0u);
    // With nothing open the active id is 0, and even an empty list is refused, so the comp is
    // checked apart from the entries.
    host.setActiveComp(core::ObjectId{});
    EXPECT_EQ(refusal("comp.setSelectedKeys", R"({"keys": []})"), "no comp 0");
    // Every refusal above came before an edit.
    EXPECT_EQ(comp().layers.size(), 1u);
    EXPECT_EQ(comp().width, 1920);
}

TEST_F(CompCommandsTest, ActiveCompTimeAndSelectionLiveInTheHost) {
    EXPECT_EQ(call("comp.active"), json(nullptr));
    call("comp.setActive", {{"comp", kLitComp.value}});
    EXPECT_EQ(host.activeComp(), kLitComp);
    EXPECT_EQ(call("comp.active"), json(kLitComp.value));
    // comp.active checks the host's id against the project, so an id that no longer names a comp
    // reads as null instead of reaching the script.
    host.setActiveComp(core::ObjectId{99});  // a composition that is gone
    EXPECT_EQ(call("comp.active"), json(nullptr));
    host.setActiveComp(kVideo);  // an item that is no composition
    EXPECT_EQ(call("comp.active"), json(nullptr));

    call("comp.setTime", {{"time", 2.5}});
    EXPECT_EQ(host.time(), core::Time{5 * kSecond / 2});
    EXPECT_EQ(call("comp.time"), json(2.5));

    host.setActiveComp(kComp);
    const core::ObjectId second{call("comp.addLayer", inComp({{"kind", "null"}})).get<std::uint64_t>()};
    call("comp.setSelection", {{"layers", {second.value, kLayer.value}}});
    EXPECT_EQ(call("comp.selection"), json({second.value, kLayer.value}));
    // Layer 10 isn't in the comp. The good id before it must not be stored either, so the whole
    // list is checked before the host is touched.
    EXPECT_EQ(refusalWith("comp.setSelection", {{"layers", {kLayer.value, 10}}}), "no layer 10 in comp 1");
    EXPECT_EQ(host.selection(), (std::vector<core::ObjectId>{second, kLayer}));  // unchanged by the refusal
    call("comp.setSelection", {{"layers", kLayer.value}});                       // a single id is a list of one
    EXPECT_EQ(host.selection(), std::vector<core::ObjectId>{kLayer});
    call("comp.setSelection", {{"layers", nullptr}});
    EXPECT_TRUE(host.selection().empty());
}

TEST_F(CompCommandsTest, InfoAndRendererSettingsDescribeTheComp) {
    // Puts a second setting next to the engine, straight into the project, to show that section is
    // the part of the match before the dot.
    document.project.comp(kComp)->renderer.push_back(core::makeProperty("physics.gravity", "Gravity", 9.8));
    document.project.comp(kComp)->background = core::Color{0.5, 0, 0, 1};
    EXPECT_EQ(call("comp.info", inComp()), json::parse(R"({"id": 1, "name": "Main", "width": 1920, "height": 1080,
        "fps": 30.0, "duration": 10.0, "background": [0.5, 0.0, 0.0, 1.0], "workArea": [0.0, 10.0], "layerCount": 1,
        "renderer": "Oxle's Rasterizer"})"));
    EXPECT_EQ(call("comp.rendererProperties", inComp()), json::parse(R"([
        {"match": "renderer.engine", "name": "Renderer", "type": "menu", "value": 0, "section": "renderer"},
        {"match": "physics.gravity", "name": "Gravity", "type": "number", "value": 9.8, "section": "physics"}])"));

    // Without a layer, prop.set reaches the comp's own setting. Entry 1 is the second engine,
    // whose name comp.info then shows.
    call("prop.set", {{"comp", kComp.value}, {"match", "renderer.engine"}, {"value", 1}});
    call("comp.workArea", inComp({{"start", 2}, {"end", 99}}));
    const json info = call("comp.info", inComp());
    EXPECT_EQ(info["renderer"], json("Oxle's Raytracer"));
    EXPECT_EQ(info["workArea"], json({2.0, 10.0}));
    EXPECT_EQ(call("comp.layers", inComp()),
              json::parse(R"([{"id": 2, "name": "Null 1", "kind": "null", "index": 0}])"));
}

TEST_F(CompCommandsTest, SettingsReplaceOnlyTheGivenMembers) {
    // The rows run in order on one comp, and a member a row leaves out must keep its earlier
    // value: the 2.5 s set in the fifth row still stands in the sixth. Rates are counted in
    // thousandths, so 12.0625 is 12062.5 and rounds to 12063, and 29.97 stays 29970/1000 where
    // project.createComp gives 30000/1001. Sizes are cut to whole pixels, and 1e300 stops at the
    // int32 maximum.
    const struct {
        const char* args;
        std::int32_t width;
        std::int32_t height;
        core::FrameRate rate;
        std::int64_t duration;
    } cases[] = {
        {R"({"fps": 12.0625})", 1920, 1080, {12063, 1000}, 10 * kSecond},  // halves away from zero
        {R"({"fps": 29.97})", 1920, 1080, {29970, 1000}, 10 * kSecond},
        {R"({"fps": 30})", 1920, 1080, {30000, 1000}, 10 * kSecond},
        {R"({"width": 1920.9, "height": 720.2})", 1920, 720, {30000, 1000}, 10 * kSecond},
        {R"({"duration": 2.5})", 1920, 720, {30000, 1000}, 5 * kSecond / 2},
        {R"({"width": 1e300})", std::numeric_limits<std::int32_t>::max(), 720, {30000, 1000}, 5 * kSecond / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        json args = json::parse(c.args);
        args["comp"] = kComp.value;
        call("comp.settings", args);
        EXPECT_EQ(comp().width, c.width);
        EXPECT_EQ(comp().height, c.height);
        EXPECT_EQ(comp().frameRate, c.rate);
        EXPECT_EQ(comp().duration.ticks, c.duration);
    }
    call("comp.settings", inComp({{"background", "#FF8000"}}));
    EXPECT_EQ(comp().background, (core::Color{1, 128 / 255.0, 0, 1}));
    EXPECT_FALSE(comp().autoDuration);
    EXPECT_EQ(stepNames().back(), "Composition Settings");
}

TEST_F(CompCommandsTest, WorkAreaIsClampedToTheComp) {
    call("comp.workArea", inComp({{"start", 0}, {"end", 99}}));
    // 99 s is past the end, so the area stops at the comp's duration; core::workArea returns start
    // and end as a pair.
    EXPECT_EQ(core::workArea(comp()), std::make_pair(core::Time{}, comp().duration));
    call("comp.workArea", inComp({{"start", 1}, {"end", 3}}));
    EXPECT_EQ(core::workArea(comp()), std::make_pair(core::Time{kSecond}, core::Time{3 * kSecond}));
}

TEST_F(CompCommandsTest, AddLayerMakesEveryKindWithItsDefaultName) {
    // Kinds are read without regard to case. A given name wins unless it is empty; otherwise a
    // text layer takes its text, a 3D shape its shape's name, an item layer the item's name, and
    // the others a fixed name. The last three rows show that the item's type picks the layer kind:
    // an image gives Footage, a solid gives Solid and a comp gives Comp.
    const struct {
        const char* args;
        core::LayerKind kind;
        const char* name;
    } cases[] = {
        {R"({"kind": "Solid"})", core::LayerKind::Solid, "Solid"},
        {R"({"kind": "null"})", core::LayerKind::Null, "Null"},
        {R"({"kind": "null", "name": ""})", core::LayerKind::Null, "Null"},
        {R"({"kind": "null", "name": "Control"})", core::LayerKind::Null, "Control"},
        {R"({"kind": "text", "text": "Hello"})", core::LayerKind::Text, "Hello"},
        {R"({"kind": "TEXT"})", core::LayerKind::Text, "Text"},
        {R"({"kind": "text", "text": "Hello", "name": "Title"})", core::LayerKind::Text, "Title"},
        {R"({"kind": "rectangle"})", core::LayerKind::Rectangle, "Rectangle"},
        {R"({"kind": "ellipse", "width": 10})", core::LayerKind::Ellipse, "Ellipse"},
        {R"({"kind": "shape", "path": {"closed": false, "v": [[0, 0, 0, 0, 0, 0], [10, 0, 0, 0, 0, 0]]}})",
         core::LayerKind::Shape, "Shape"},
        {R"({"kind": "camera"})", core::LayerKind::Camera, "Camera"},
        {R"({"kind": "light", "type": "spot"})", core::LayerKind::Light, "Light"},
        {R"({"kind": "shape3d", "shape": "sphere"})", core::LayerKind::Primitive, "Sphere"},
        {R"({"kind": "shape3d"})", core::LayerKind::Primitive, "Cube"},
        {R"({"kind": "adjustment"})", core::LayerKind::Solid, "Adjustment Layer"},
        {R"({"kind": "particles"})", core::LayerKind::Particles, "Particles"},
        {R"({"kind": "item", "item": 5})", core::LayerKind::Footage, "still.png"},
        {R"({"kind": "item", "item": 7, "name": "Backdrop"})", core::LayerKind::Solid, "Backdrop"},
        {R"({"kind": "item", "item": 9})", core::LayerKind::Comp, "Lit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const core::Layer l = added(json::parse(c.args));
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_EQ(l.name, c.name);
        EXPECT_EQ(document.project.layerIndex(kComp, l.id), 0);  // new layers go on top
    }
}

TEST_F(CompCommandsTest, AddLayerTakesTheKindsSettings) {
    const core::Layer solid = added({{"kind", "solid"}});
    EXPECT_EQ(contents(solid, "solid.color"), (core::Value{core::Color{1, 1, 1, 1}}));
    EXPECT_EQ(contents(solid, "solid.size"), (core::Value{core::Vec2{1920, 1080}}));
    const core::Layer red = added({{"kind", "solid"}, {"color", "#ff0000"}, {"width", 100}, {"height", 50}});
    EXPECT_EQ(contents(red, "solid.color"), (core::Value{core::Color{1, 0, 0, 1}}));
    EXPECT_EQ(contents(red, "solid.size"), (core::Value{core::Vec2{100, 50}}));

    const core::Layer text = added({{"kind", "text"}, {"text", "Hi"}, {"size", 40}, {"color", {0, 0, 1}}});
    EXPECT_EQ(contents(text, "text.source"), core::Value{std::string("Hi")});
    EXPECT_EQ(contents(text, "text.size"), core::Value{40.0});
    EXPECT_EQ(contents(text, "text.color"), (core::Value{core::Color{0, 0, 1, 1}}));

    // Only the height is given, so the width stays at its default of 400; each side falls back by
    // itself.
    const core::Layer box = added({{"kind", "rectangle"}, {"height", 20}, {"color", {0, 1, 0, 0.5}}});
    EXPECT_EQ(contents(box, "shape.size"), (core::Value{core::Vec2{400, 20}}));
    EXPECT_EQ(contents(box, "shape.fillColor"), (core::Value{core::Color{0, 1, 0, 0.5}}));

    // No type means Point, stored as its menu index: Directional 0, Spot 1, Point 2.
    const core::Layer light = added({{"kind", "light"}});
    EXPECT_EQ(contents(light, "light.type"), core::Value{std::int64_t{2}});  // Point
    const core::Layer torus = added({{"kind", "shape3d"}, {"shape", "TORUS"}});
    EXPECT_EQ(contents(torus, "geometry.shape"), core::Value{std::int64_t{4}});
}

TEST_F(CompCommandsTest, AShapeLayerDrawsItsPathWhereItsPointsLie) {
    // The points arrive in comp pixels, but the layer stores them around their centre. The box
    // runs from 100 to 300 across and 100 to 200 down, so the position is (200, 150), and the
    // first point becomes 100 - 200 = -100 and 100 - 150 = -50. Position and offset cancel, so the
    // shape is drawn where the script put it.
    const core::Layer shape = added(json::parse(R"({"kind": "shape", "color": [1, 0, 0], "path": {"closed": true,
        "v": [[100, 100, 0, 0, 5, 6], [300, 100, 0, 0, 0, 0], [300, 200, 0, 0, 0, 0], [100, 200, -7, 8, 0, 0]]}})"));
    EXPECT_EQ(transform(shape, "transform.position"), (core::Value{core::Vec2{200, 150}}));
    EXPECT_EQ(transform(shape, "transform.anchorPoint"), (core::Value{core::Vec2{0, 0}}));
    const auto path = std::get<core::Path>(contents(shape, "shape.path"));
    ASSERT_EQ(path.v.size(), 4u);
    EXPECT_TRUE(path.closed);
    // Handles are offsets from their point, so moving the point leaves 5, 6 and -7, 8 as they
    // were.
    EXPECT_EQ(path.v[0], (core::PathVertex{-100, -50, 0, 0, 5, 6}));
    EXPECT_EQ(path.v[2], (core::PathVertex{100, 50, 0, 0, 0, 0}));
    EXPECT_EQ(path.v[3], (core::PathVertex{-100, 50, -7, 8, 0, 0}));
    EXPECT_EQ(contents(shape, "shape.fillColor"), (core::Value{core::Color{1, 0, 0, 1}}));

    // Points far out still give a centre that can be held.
    const core::Layer far = added(json::parse(R"({"kind": "shape", "path": {"closed": false,
        "v": [[1.5e308, -1.7e308, 0, 0, 0, 0], [1.7e308, 1.7e308, 0, 0, 0, 0]]}})"));
    // Across, the ends add up to 3.2e308, and down they lie 3.4e308 apart, both above the largest
    // double of about 1.8e308. So neither halving the sum nor adding half the distance works for
    // both axes; halving each end first gives 0.75e308 + 0.85e308 = 1.6e308.
    EXPECT_EQ(transform(far, "transform.position"), (core::Value{core::Vec2{1.6e308, 0}}));
}

TEST_F(CompCommandsTest, AddLayerPlacesItInTheStack) {
    call("comp.addLayer", inComp({{"kind", "null"}}));
    // The index is clamped to the stack: with two layers already there, 99 means position 2, the
    // bottom. A fraction is cut, so 1.9 gives 1, and -1e300 gives 0.
    const auto bottom = call("comp.addLayer", inComp({{"kind", "null"}, {"index", 99}})).get<std::uint64_t>();
    EXPECT_EQ(document.project.layerIndex(kComp, core::ObjectId{bottom}), 2);
    const auto middle = call("comp.addLayer", inComp({{"kind", "null"}, {"index", 1.9}})).get<std::uint64_t>();
    EXPECT_EQ(document.project.layerIndex(kComp, core::ObjectId{middle}), 1);
    const auto top = call("comp.addLayer", inComp({{"kind", "null"}, {"index", -1e300}})).get<std::uint64_t>();
    EXPECT_EQ(document.project.layerIndex(kComp, core::ObjectId{top}), 0);
}

TEST_F(CompCommandsTest, AddLayerRefusesACompThatWouldContainItself) {
    // Main shows Lit; Lit may then not show Main.
    call("comp.addLayer", inComp({{"kind", "item"}, {"item", kLitComp.value}}));
    // The check has to follow nested comps, because Lit isn't asked to show itself here; it would
    // contain itself through Main.
    EXPECT_EQ(refusalWith("comp.addLayer", {{"comp", kLitComp.value}, {"kind", "item"}, {"item", kComp.value}}),
              "a comp can't contain itself");
    EXPECT_EQ(document.project.comp(kLitComp)->layers.size(), 1u);
}

TEST_F(CompCommandsTest, AColourReadAfterCreationLeavesTheNewLayer) {
    // An ellipse is created first and coloured afterwards, so a bad colour refuses the command but
    // the layer stays. A solid reads its colour beforehand: the same mistake in the refusal table
    // leaves the comp with its one layer.
    EXPECT_EQ(refusalWith("comp.addLayer", inComp({{"kind", "ellipse"}, {"color", "blue"}})),
              "a colour is [r, g, b(, a)] (0..1) or \"#rrggbb\"");
    ASSERT_EQ(comp().layers.size(), 2u);
    EXPECT_EQ(comp().layers[0].kind, core::LayerKind::Ellipse);
}

class KeySelectionTest : public CompCommandsTest {
protected:
    // The base set-up must run first, as the lines after it use the host and the document. The
    // main comp is made active because select sends entries without a comp.
    void SetUp() override {
        CompCommandsTest::SetUp();
        host.setActiveComp(kComp);
        // Two keys lie 0.02 s apart, closer than a frame at 30 fps (about 0.033 s), so one time
        // can be near both and the nearest must win.
        for (const double s : {1.0, 1.02, 3.0}) {
            document.setKeyframe(core::PropertyRef{kComp, kLayer, {}, "transform.rotation"}, core::fromSeconds(s), s);
        }
    }
    // Selects the times on the rotation; the refusal, empty on success.
    std::string select(json times) {
        const json entry{{"layer", kLayer.value}, {"match", "transform.rotation"}, {"times", std::move(times)}};
        return refusalWith("comp.setSelectedKeys", {{"keys", json::array({entry})}});
    }
    std::vector<core::Time> selected() const {
        // Returns only the first property's times, which is enough because select sends one entry;
        // no selection gives an empty list.
        const std::vector<KeySelection> keys = host.selectedKeys();
        return keys.empty() ? std::vector<core::Time>{} : keys.front().second;
    }
};

TEST_F(KeySelectionTest, ATimeSelectsTheNearestKeyWithinHalfAFrame) {
    // Half a frame at 30 fps is 1/60 s, about 0.0167. So 1.036 is 0.016 from 1.02 and matches,
    // while 1.037 is 0.017 away and doesn't. 1.011 is 0.011 from 1.0 but 0.009 from 1.02, so the
    // later key wins. 0 can stand for refused because no key lies at 0. -1e300 saturates at the
    // int64 minimum, where a plain subtraction to get the distance would overflow.
    const struct {
        double asked;
        double selected;  // 0: refused
    } cases[] = {
        {1.0, 1.0},
        {0.99, 1.0},
        {1.01, 1.0},  // equally near 1.0 and 1.02: the earlier key
        {1.011, 1.02},
        {1.036, 1.02},
        {1.037, 0},
        {2.983, 0},
        {3.0 - 1.0 / 60, 3.0},  // exactly half a frame at 30 fps still matches
        {3.0 + 1.0 / 60, 3.0},
        {3.017, 0},
        {-1e300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const std::string refused = select(json::array({c.asked}));
        if (c.selected == 0) {
            EXPECT_EQ(refused, "\"transform.rotation\" has no key at " + json(c.asked).dump());
        } else {
            EXPECT_EQ(refused, "");
            // The host gets the key's own time, not the time asked for.
            EXPECT_EQ(selected(), std::vector<core::Time>{core::fromSeconds(c.selected)});
        }
    }
}

TEST_F(KeySelectionTest, HalfAFrameFollowsTheCompsRate) {
    // At 10 fps half a frame is 0.05 s: 1.07 just reaches the key at 1.02, while 3.051 misses the
    // one at 3.
    document.project.comp(kComp)->frameRate = core::FrameRate{10, 1};
    EXPECT_EQ(select(json::array({1.07})), "");
    EXPECT_EQ(select(json::array({3.05})), "");
    EXPECT_NE(select(json::array({3.051})), "");
    // A frame at this rate lasts 2 s, so half of one would be 1 s; the reach is capped at 0.5 s,
    // and 2.49 is 0.51 from the key at 3.
    document.project.comp(kComp)->frameRate = core::FrameRate{1, 2};  // below one frame a second: half a second
    EXPECT_EQ(select(json::array({2.5})), "");
    EXPECT_NE(select(json::array({2.49})), "");
    // A rate of 0 has no frame length to work from, and a key half a second away still matches.
    document.project.comp(kComp)->frameRate = core::FrameRate{0, 1};
    EXPECT_EQ(select(json::array({2.5})), "");
}

TEST_F(KeySelectionTest, SelectionsReachTheHostAndComeBack) {
    document.setKeyframe(core::PropertyRef{kComp, {}, {}, "renderer.engine"}, core::Time{}, std::int64_t{1});
    document.setKeyframe(core::PropertyRef{kComp, kLayer, kEffect, "amount"}, core::Time{kSecond}, 5.0);
    // An entry may name the comp or leave it out, and times may be a single number. 0.984 is 0.016
    // s from the key at 1, so it is recorded as 1.
    call("comp.setSelectedKeys", json::parse(R"({"keys": [
        {"layer": 2, "match": "transform.rotation", "times": [0.984, 3, 1], "comp": 1},
        {"match": "renderer.engine", "times": 0},
        {"layer": 2, "effect": 3, "match": "amount", "times": [1]}]})"));
    const std::vector<KeySelection> keys = host.selectedKeys();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].first, (core::PropertyRef{kComp, kLayer, {}, "transform.rotation"}));
    // Two times that meet one key record it twice.
    EXPECT_EQ(keys[0].second,
              (std::vector<core::Time>{core::Time{kSecond}, core::Time{3 * kSecond}, core::Time{kSecond}}));
    EXPECT_EQ(keys[1].first, (core::PropertyRef{kComp, {}, {}, "renderer.engine"}));
    // On the way out an empty layer id reads as 0 but an empty effect id as null, and the comp is
    // left out.
    EXPECT_EQ(call("comp.selectedKeys"), json::parse(R"([
        {"layer": 2, "effect": null, "match": "transform.rotation", "times": [1.0, 3.0, 1.0]},
        {"layer": 0, "effect": null, "match": "renderer.engine", "times": [0.0]},
        {"layer": 2, "effect": 3, "match": "amount", "times": [1.0]}])"));

    // One bad entry refuses the whole list and leaves the host's selection.
    EXPECT_NE(refusal("comp.setSelectedKeys", R"({"keys": [{"layer": 2, "match": "transform.rotation", "times": [1]},
        {"layer": 2, "match": "transform.rotation", "times": [2]}]})"),
              "");
    // The first entry alone would have been valid, so all entries are resolved before the host is
    // told.
    EXPECT_EQ(host.selectedKeys().size(), 3u);
    call("comp.setSelectedKeys", {{"keys", json::array()}});
    EXPECT_TRUE(host.selectedKeys().empty());
}

TEST_F(CompCommandsTest, MarkersAreAddedReplacedAndRemovedByTime) {
    // The times go in as 2, 1, 2: the list comes back sorted by time, and the second marker at 2
    // replaces the first, leaving two.
    EXPECT_EQ(call("comp.addMarker", inComp({{"time", 2}})), json(true));
    EXPECT_EQ(call("comp.addMarker", inComp({{"time", 1}, {"color", "#ff0000"}})), json(true));
    EXPECT_EQ(call("comp.addMarker", inComp({{"time", 2}, {"color", {0, 0, 1}}})), json(true));  // replaces
    EXPECT_EQ(call("comp.markers", inComp()), json::parse(R"([{"time": 1.0, "color": [1.0, 0.0, 0.0, 1.0]},
        {"time": 2.0, "color": [0.0, 0.0, 1.0, 1.0]}])"));
    // Removing at a time without a marker still answers true and takes nothing away; after the
    // next call only the marker at 2 is left.
    EXPECT_EQ(call("comp.removeMarker", inComp({{"time", 5}})), json(true));
    EXPECT_EQ(call("comp.removeMarker", inComp({{"time", 1}})), json(true));
    EXPECT_EQ(call("comp.markers", inComp()).size(), 1u);
}

TEST_F(CompCommandsTest, PrecomposeMovesTheLayersIntoANewComp) {
    const auto second = call("comp.addLayer", inComp({{"kind", "null"}})).get<std::uint64_t>();
    const core::ObjectId made{
        call("comp.precompose", inComp({{"layers", {kLayer.value, second}}})).get<std::uint64_t>()};
    ASSERT_NE(document.project.comp(made), nullptr);
    EXPECT_EQ(document.project.item(made)->name, "Pre-comp");
    EXPECT_EQ(document.project.comp(made)->layers.size(), 2u);
    // In place of the two layers the main comp holds one, whose source is the new comp.
    ASSERT_EQ(comp().layers.size(), 1u);
    EXPECT_EQ(comp().layers[0].source, made);
    const core::ObjectId named{
        call("comp.precompose", inComp({{"layers", {comp().layers[0].id.value}}, {"name", "Inner"}}))
            .get<std::uint64_t>()};
    EXPECT_EQ(document.project.item(named)->name, "Inner");
}

TEST_F(CompCommandsTest, FramesAndExportsGoThroughTheHost) {
    // This host has its own state, so the time is set on it and not on the fixture's host. It has
    // to live as long as commands run through api.
    RenderingHost rendering;
    api.host = &rendering;
    rendering.setTime(core::Time{2 * kSecond});
    // A null time means the host's current time, here 2 s.
    call("comp.renderFrame", inComp({{"path", "/out/a.png"}, {"time", nullptr}}));
    call("comp.renderFrame", inComp({{"path", "/out/b.png"}, {"time", 0.5}}));
    ASSERT_EQ(rendering.rendered.size(), 2u);
    EXPECT_EQ(rendering.rendered[0].t, core::Time{2 * kSecond});
    EXPECT_EQ(rendering.rendered[0].path, "/out/a.png");
    EXPECT_EQ(rendering.rendered[1].t, core::Time{kSecond / 2});
    EXPECT_EQ(rendering.rendered[1].comp, kComp);

    // The arguments go to the host as JSON text, the comp and the extra key included.
    // nlohmann::json sorts object keys, which is why the expected text is in alphabetical order,
    // and it writes Ü as it is instead of escaping it.
    call("comp.export", inComp({{"format", "png"}, {"folder", "/out"}, {"name", "Ünder"}, {"extra", {1, 2}}}));
    ASSERT_EQ(rendering.exported.size(), 1u);
    EXPECT_EQ(rendering.exported[0].first, kComp);
    EXPECT_EQ(rendering.exported[0].second,
              R"({"comp":1,"extra":[1,2],"folder":"/out","format":"png","name":"Ünder"})");

    // From here on the host fails, and its own message must reach the script.
    rendering.answer = false;
    EXPECT_EQ(refusalWith("comp.renderFrame", inComp({{"path", "/out/c.png"}})), "the disk is full");
    EXPECT_EQ(refusalWith("comp.export", inComp()), "an export is running");
}

TEST_F(CompCommandsTest, ARestrictedScriptRendersAndExportsOnlyWhereItsUserPicked) {
    RenderingHost rendering;
    api.host = &rendering;
    TempFolder temp("script_restricted_render");
    const std::string picked = inside(temp, "frame.png");
    const std::string folder = inside(temp, "exports");
    api.unrestricted = false;
    api.allowedFiles = {picked, folder};
    const std::string rule =
        "this extension may only use files the user picks (it needs the \"files\" permission in "
        "its manifest): ";

    call("comp.renderFrame", inComp({{"path", picked}}));
    EXPECT_EQ(refusalWith("comp.renderFrame", inComp({{"path", inside(temp, "other.png")}})),
              rule + inside(temp, "other.png"));

    // A picked folder with a plain file name is enough; the file itself was not picked.
    call("comp.export", inComp({{"folder", folder}, {"name", "film"}}));
    // Picking a folder covers neither its parent nor a name that climbs out of it with "..".
    // Leaving the folder out is refused with a text of its own, as there is no path to show. A
    // path among the options is checked by itself, even next to a picked folder.
    const struct {
        json args;
        std::string refusal;
    } cases[] = {
        {inComp({{"name", "film"}}), "this extension may only export into a folder the user picks"},
        {inComp({{"folder", temp.path().string()}}), rule + temp.path().string()},
        {inComp({{"folder", folder}, {"name", "../film"}}), "the export's name must be a file name, not a path"},
        {inComp({{"folder", folder}, {"name", ".."}}), "the export's name must be a file name, not a path"},
        {inComp({{"folder", folder}, {"path", "/etc/film.mp4"}}), rule + "/etc/film.mp4"},
        {inComp({{"folder", 3}}), "'folder' must be text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(refusalWith("comp.export", c.args), c.refusal);
    }
    // RenderingHost records each call it gets, so the single entries are the two allowed calls and
    // no refused one reached it.
    EXPECT_EQ(rendering.rendered.size(), 1u);
    EXPECT_EQ(rendering.exported.size(), 1u);
}

}  // namespace
}  // namespace oxle::script::test
