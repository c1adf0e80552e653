/*
 * Checks the material records a layer carries: which ones a layer kind starts with, how edge and
 * model slot records are added, and how the predicates read them back. The tests build a layer
 * from the default lists, change records by match name through small lookup helpers, then ask the
 * function under test. Record order is part of the contract here, because several tests index into
 * a list or compare its tail with a fixed sequence. Model slots come from a hook that outlives a
 * single call, so the fixture installs it before a test and clears it afterwards.
 */
#include "core/eval/materials.h"

#include "core/eval/layer_defaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::core {
namespace {

// Reduces records to their match names, so one comparison covers membership, order and duplicates
// together and a failure prints readable names. The strings are copies and stay usable after a
// temporary list is gone.
std::vector<std::string> materialsMatches(const std::vector<Property>& list) {
    std::vector<std::string> out;
    for (const Property& p : list) out.push_back(p.match);
    return out;
}

// Returns the first record with this match name, or null. The pointer leads into the caller's
// list, so the tests keep that list in a named variable while they use it. They dereference the
// result directly, which makes the record's presence a precondition.
const Property* materialsFind(const std::vector<Property>& list, std::string_view match) {
    for (const Property& p : list) {
        if (p.match == match) return &p;
    }
    return nullptr;
}

// Same lookup for records a test wants to change. Take the pointer afresh after adding or erasing
// records, since a vector may move its elements then.
Property* findMutable(std::vector<Property>& list, std::string_view match) {
    for (Property& p : list) {
        if (p.match == match) return &p;
    }
    return nullptr;
}

// The eleven edge records in the order they must have at the end of a list. Tests compare the last
// eleven names with it, so adding an edge record means changing this list, those tail offsets and
// the counts.
const std::vector<std::string> kEdge{
    "material.edge.surface",       "material.edge.color",         "material.edge.layer",   "material.edge.layerSize",
    "material.edge.layerPosition", "material.edge.layerRotation", "material.edge.preset",  "material.edge.presetTiling",
    "material.edge.presetNormal",  "material.edge.roughness",     "material.edge.metallic"};

// The counts tie together: 23 for the flat shapes and text is the 11 records that footage has,
// plus the separate edge switch and the 11 edge records. Kinds with 0 get no material records by
// default.
TEST(DefaultMaterial, ListsPerKind) {
    struct Case {
        LayerKind kind;
        std::size_t count;
    };
    const Case cases[] = {
        {LayerKind::Solid, 0},      {LayerKind::Null, 0},        {LayerKind::Camera, 0},     {LayerKind::Light, 0},
        {LayerKind::Particles, 0},  {LayerKind::Comp, 3},        {LayerKind::Model, 1},      {LayerKind::Footage, 11},
        {LayerKind::Primitive, 12}, {LayerKind::Polyline3d, 14}, {LayerKind::Rectangle, 23}, {LayerKind::Ellipse, 23},
        {LayerKind::Text, 23},      {LayerKind::Shape, 23},      {LayerKind::Star, 23},
    };
    for (const Case& c : cases) {
        // Names the layer kind in a failure message, which would otherwise show two bare numbers.
        SCOPED_TRACE(layerKindName(c.kind));
        EXPECT_EQ(defaultMaterial(c.kind).size(), c.count);
    }
    EXPECT_EQ(materialsMatches(defaultMaterial(LayerKind::Comp)),
              (std::vector<std::string>{"material.lit", "material.roughness", "material.metallic"}));

    const std::vector<std::string> star = materialsMatches(defaultMaterial(LayerKind::Star));
    // Edge records sit in one block at the end, so the tail can be compared without repeating the
    // surface records before it.
    EXPECT_EQ(std::vector<std::string>(star.end() - 11, star.end()), kEdge);
    EXPECT_EQ(star[1], "material.separateEdge");
}

// The same match name can carry a different label per kind: "material.color" reads "Color" on a
// primitive and "Solid Color" on a polyline, where a colour mode record stands beside it. Code
// must therefore find records by match name and not by label.
TEST(DefaultMaterial, LabelsAndValues) {
    const std::vector<Property> primitive = defaultMaterial(LayerKind::Primitive);
    EXPECT_EQ(materialsFind(primitive, "material.color")->name, "Color");
    const std::vector<Property> polyline = defaultMaterial(LayerKind::Polyline3d);
    EXPECT_EQ(materialsFind(polyline, "material.color")->name, "Solid Color");
    EXPECT_EQ(materialsFind(polyline, "material.gradient")->value,
              Value{std::string("0 0.2 0.55 1 1;1 1 0.35 0.65 1")});
    EXPECT_EQ(materialsMatches(polyline)[2], "material.colorMode");

    const std::vector<Property> rect = defaultMaterial(LayerKind::Rectangle);
    const Property* edgeColor = materialsFind(rect, "material.edge.color");
    EXPECT_EQ(edgeColor->name, "Color");
    EXPECT_EQ(edgeColor->value, Value(Color{1, 1, 1, 1}));
    const Property* tiling = materialsFind(rect, "material.edge.presetTiling");
    EXPECT_EQ(tiling->name, "Tiling");
    EXPECT_EQ(tiling->min, 0.01);
    EXPECT_EQ(tiling->max, 100.0);
    const Property* size = materialsFind(rect, "material.layerSize");
    EXPECT_EQ(size->value, Value{100.0});
    EXPECT_EQ(size->min, 0.1);
    // A missing maximum means there is no upper limit, unlike the tiling record above, which is
    // held between 0.01 and 100.
    EXPECT_FALSE(size->max.has_value());
    EXPECT_EQ(materialsFind(rect, "material.roughness")->value, Value{0.4});
    EXPECT_EQ(materialsFind(rect, "material.lit")->value, Value{true});
    // Menu choices are stored as 64-bit integers. The type counts in the comparison: 0.0 would be
    // a different value.
    EXPECT_EQ(materialsFind(rect, "material.surface")->value, Value{std::int64_t{0}});
}

// Adding edge records to footage gives 11 + 12 = 23 records, the same number a rectangle starts
// with. The switch goes directly after "material.lit" and the edge records go to the end.
TEST(EdgeMaterial, AddsOnceAfterLit) {
    Layer footage;
    footage.material = defaultMaterial(LayerKind::Footage);
    addEdgeMaterial(footage);
    const std::vector<std::string> got = materialsMatches(footage.material);
    // Stops the test on a wrong size, because the index and tail reads below need the full list.
    ASSERT_EQ(got.size(), 23u);
    EXPECT_EQ(got[0], "material.lit");
    EXPECT_EQ(got[1], "material.separateEdge");
    EXPECT_EQ(std::vector<std::string>(got.end() - 11, got.end()), kEdge);

    Layer bare;
    bare.material = {defaultMaterial(LayerKind::Comp)[1]};  // roughness only, no "material.lit"
    addEdgeMaterial(bare);
    // With no "material.lit" to follow, the switch goes to the front: 1 old record + 12 new ones =
    // 13.
    EXPECT_EQ(materialsMatches(bare.material)[0], "material.separateEdge");
    EXPECT_EQ(bare.material.size(), 13u);

    // A layer that has the switch is left alone, even with edge records missing.
    Layer partial;
    // Index 1 is the separate edge switch. Its presence alone decides that nothing is added, so
    // the size stays 1 and does not grow to 12.
    partial.material = {defaultMaterial(LayerKind::Rectangle)[1]};
    addEdgeMaterial(partial);
    EXPECT_EQ(partial.material.size(), 1u);
}

// Runs three readers of a match name over the same rows. A slot name needs digits between two dots
// after "material.slot"; the setting is what follows and may be empty, as in "material.slot.4.".
// Leading zeros are accepted, so 007 gives 7, while a sign, a letter or a number too large for an
// int makes the name no slot at all.
TEST(MaterialSlotNames, ParsingAndGlobalForms) {
    struct Case {
        const char* name;
        bool slotForm;
        int slot;
        const char* setting;
        // The name with its slot or edge part taken out: "material.slot.2.base" becomes
        // "material.base". A name that does not parse comes back unchanged.
        const char* global;
        // True for the setting that is exactly "layer". "layerSize" starts with the same letters
        // and must not match.
        bool layerPick;
    };
    const Case cases[] = {
        {"material.slot.2.base", true, 2, "base", "material.base", false},
        {"material.slot.12.presetTiling", true, 12, "presetTiling", "material.presetTiling", false},
        {"material.slot.3.layer", true, 3, "layer", "material.layer", true},
        {"material.slot.3.layerSize", true, 3, "layerSize", "material.layerSize", false},
        {"material.slot.007.color", true, 7, "color", "material.color", false},
        {"material.slot.4.", true, 4, "", "material.", false},
        {"material.slot.2x.base", false, 0, "", "material.slot.2x.base", false},
        {"material.slot..base", false, 0, "", "material.slot..base", false},
        {"material.slot.2", false, 0, "", "material.slot.2", false},
        {"material.slot.", false, 0, "", "material.slot.", false},
        {"material.slot.-1.base", false, 0, "", "material.slot.-1.base", false},
        {"material.slot.99999999999.base", false, 0, "", "material.slot.99999999999.base", false},
        {"material.edge.roughness", false, 0, "", "material.roughness", false},
        {"material.edge.layer", false, 0, "", "material.layer", true},
        {"material.layer", false, 0, "", "material.layer", true},
        {"material.layerSize", false, 0, "", "material.layerSize", false},
        {"shape.size", false, 0, "", "shape.size", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start values that no row expects. They show that a failed parse leaves both outputs
        // alone, so a caller must look at the return value before reading them.
        int slot = -5;
        std::string_view setting = "untouched";
        EXPECT_EQ(materialSlotOf(c.name, slot, setting), c.slotForm);
        if (c.slotForm) {
            EXPECT_EQ(slot, c.slot);
            EXPECT_EQ(setting, c.setting);
        } else {
            EXPECT_EQ(slot, -5);
            EXPECT_EQ(setting, "untouched");
        }
        EXPECT_EQ(materialSlotGlobal(c.name), c.global);
        EXPECT_EQ(isMaterialSlotLayer(c.name), c.layerPick);
    }
    // The builders go the other way, from a slot number and a setting, or a setting alone, to the
    // full match name.
    EXPECT_EQ(materialSlotRef(5, "roughness"), "material.slot.5.roughness");
    EXPECT_EQ(edgeRef("surface"), "material.edge.surface");
}

// One imported material becomes twelve records, all carrying the slot number in their match names.
// The inputs 1.7 and -0.3 lie outside 0 to 1 on purpose: roughness comes out as 1.0 and metallic
// as 0.0.
TEST(MaterialSlots, PropertiesOfOneMaterial) {
    const std::vector<Property> slot = materialSlotProperties(4, {"Steel", {0.5, 0.6, 0.7, 1}, 1.7, -0.3});
    EXPECT_EQ(materialsMatches(slot),
              (std::vector<std::string>{
                  "material.slot.4.name", "material.slot.4.base", "material.slot.4.color", "material.slot.4.layer",
                  "material.slot.4.layerSize", "material.slot.4.layerPosition", "material.slot.4.layerRotation",
                  "material.slot.4.preset", "material.slot.4.presetTiling", "material.slot.4.presetNormal",
                  "material.slot.4.roughness", "material.slot.4.metallic"}));
    EXPECT_EQ(slot[0].value, Value{std::string("Steel")});
    EXPECT_EQ(slot[1].name, "Texture");
    EXPECT_EQ(slot[2].value, Value(Color{0.5, 0.6, 0.7, 1}));
    EXPECT_EQ(slot[10].value, Value{1.0});
    EXPECT_EQ(slot[11].value, Value{0.0});
    EXPECT_EQ(slot[9].max, 4.0);
}

class ModelSlots : public ::testing::Test {
protected:
    void SetUp() override {
        setModelMaterials([this](const std::string& path) {
            asked_.push_back(path);
            std::vector<ModelMaterialInfo> out;
            for (int i = 0; i < count_; ++i) out.push_back({"m" + std::to_string(i), {1, 0, 0, 1}, 0.5, 0.5});
            return out;
        });
        layer_.kind = LayerKind::Model;
        layer_.contents = defaultContents(LayerKind::Model);
        layer_.material = defaultMaterial(LayerKind::Model);
        findMutable(layer_.contents, "model.file")->value = std::string("robot.glb");
    }
    // The hook holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed; a later lookup would otherwise call into a dead object.
    void TearDown() override { setModelMaterials({}); }

    int count_ = 0;
    std::vector<std::string> asked_;
    Layer layer_;
};

// Of 40 reported materials the first 32 get slots, numbered 0 to 31. With twelve records per slot
// and the one "material.lit" record that makes 1 + 384 = 385.
TEST_F(ModelSlots, OneSlotPerMaterialUpTo32) {
    count_ = 40;
    setMaterialSlots(layer_);
    EXPECT_EQ(asked_, std::vector<std::string>{"robot.glb"});
    EXPECT_EQ(layer_.material.size(), 1u + 32u * 12u);
    EXPECT_EQ(layer_.material[0].match, "material.lit");
    EXPECT_EQ(materialSlotCount(layer_), 32);
    EXPECT_EQ(layer_.material.back().match, "material.slot.31.metallic");

    // Rebuilding replaces the old slots and keeps the other records.
    count_ = 0;
    setMaterialSlots(layer_);
    EXPECT_EQ(materialsMatches(layer_.material), std::vector<std::string>{"material.lit"});
    EXPECT_EQ(materialSlotCount(layer_), 0);
}

// Three ways to get no slots while the hook would report three materials: a layer that is not a
// model, an empty file path, and no hook. The text layer is compared as a whole, so an unrelated
// change to it would fail too.
TEST_F(ModelSlots, NoHookNoPathOrOtherKindGivesNoSlots) {
    count_ = 3;
    Layer text;
    text.kind = LayerKind::Text;
    text.material = defaultMaterial(LayerKind::Text);
    const Layer before = text;
    setMaterialSlots(text);
    EXPECT_EQ(text, before);

    findMutable(layer_.contents, "model.file")->value = std::string();
    setMaterialSlots(layer_);
    // Covers both calls above: neither the text layer nor the empty path reached the hook.
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(layer_.material.size(), 1u);

    setModelMaterials({});
    EXPECT_TRUE(modelMaterials("robot.glb").empty());
}

// Slots 0 and 5 give 6, although just two slots exist. The count is a bound for slot numbers, so
// code that loops up to it must cope with gaps.
TEST(MaterialSlots, CountIsOneAboveTheHighestSlot) {
    Layer layer;
    layer.material = materialSlotProperties(0, {});
    for (Property& p : materialSlotProperties(5, {})) layer.material.push_back(p);
    EXPECT_EQ(materialSlotCount(layer), 6);
    EXPECT_EQ(materialSlotCount(Layer{}), 0);
}

// A layer with the default contents and material of its kind; other fields keep their initial
// values, so it is neither 3D nor carries effects.
Layer withMaterial(LayerKind kind) {
    Layer layer;
    layer.kind = kind;
    layer.contents = defaultContents(kind);
    layer.material = defaultMaterial(kind);
    return layer;
}

// Integers are clamped to the three modes, so 5 reads as 2 and -1 as 0. A value of another type is
// not converted: 2.0 and "Preset" both read as mode 0.
TEST(MaterialPredicates, SurfaceModeIsClamped) {
    Layer layer = withMaterial(LayerKind::Rectangle);
    struct Case {
        Value value;
        int mode;
    };
    const Case cases[] = {
        {std::int64_t{1}, 1}, {std::int64_t{5}, 2}, {std::int64_t{-1}, 0}, {2.0, 0}, {std::string("Preset"), 0}};
    for (const Case& c : cases) {
        findMutable(layer.material, "material.edge.surface")->value = c.value;
        EXPECT_EQ(materialSurface(layer, {}, true), c.mode);
    }
    // The last argument picks the edge or the face. The face record was not touched by the loop,
    // and a layer without the record also reads as 0.
    EXPECT_EQ(materialSurface(layer, {}, false), 0);
    EXPECT_EQ(materialSurface(Layer{}, {}, false), 0);
}

// Both conditions have to hold: surface mode 2 and a preset name that is a non-empty string. The
// steps break one of them at a time, ending with a number where the name belongs.
TEST(MaterialPredicates, PresetNeedsPresetSurfaceAndAName) {
    Layer layer = withMaterial(LayerKind::Footage);
    findMutable(layer.material, "material.preset")->value = std::string("Brushed Metal");
    EXPECT_FALSE(hasMaterialPreset(layer, {}));
    findMutable(layer.material, "material.surface")->value = std::int64_t{2};
    EXPECT_TRUE(hasMaterialPreset(layer, {}));
    findMutable(layer.material, "material.preset")->value = std::string();
    EXPECT_FALSE(hasMaterialPreset(layer, {}));
    findMutable(layer.material, "material.preset")->value = 3.0;
    EXPECT_FALSE(hasMaterialPreset(layer, {}));
}

// The switch has an effect on a layer that has edges and is extruded. The test turns these on one
// after another, so each false result has a single cause. The switch must be a real boolean:
// integer 1 does not count as on.
TEST(MaterialPredicates, SeparateEdgeNeedsEdgesExtrusionAndTheSwitch) {
    Layer text = withMaterial(LayerKind::Text);
    findMutable(text.material, "material.separateEdge")->value = true;
    EXPECT_FALSE(separateEdge(text, {}));  // not extruded
    findMutable(text.contents, "geometry.depth")->value = 20.0;
    EXPECT_TRUE(hasExtrusion(text, {}));
    EXPECT_TRUE(separateEdge(text, {}));
    findMutable(text.material, "material.separateEdge")->value = std::int64_t{1};
    EXPECT_FALSE(separateEdge(text, {}));

    // A footage layer has edges only when it carries SVG styles.
    Layer svg = withMaterial(LayerKind::Footage);
    // Footage starts without the switch, so the edge records have to be added before the next line
    // can look it up.
    addEdgeMaterial(svg);
    findMutable(svg.material, "material.separateEdge")->value = true;
    Property depth;
    depth.match = "geometry.depth";
    depth.value = 10.0;
    svg.contents.push_back(depth);
    // Switch and depth are set by now; the SVG record is the one thing still missing.
    EXPECT_FALSE(separateEdge(svg, {}));
    Property original;
    original.match = "svg.originalColor";
    original.value = true;
    svg.contents.push_back(original);
    EXPECT_TRUE(separateEdge(svg, {}));
}

// Emission wins when a layer has both effects, and glass shows once emission is disabled. The
// effects count on a 3D layer, so clearing that flag ends the glass too.
TEST(MaterialPredicates, EmissiveAndGlassy) {
    Layer layer;
    layer.threeD = true;
    EffectInstance glass;
    glass.effect = "oxle.glass3d";
    EffectInstance emission;
    emission.effect = "oxle.emission3d";
    layer.effects = {glass, emission};
    EXPECT_TRUE(emissive(layer, {}));
    EXPECT_FALSE(glassy(layer, {}));
    layer.effects[1].enabled = false;
    EXPECT_FALSE(emissive(layer, {}));
    EXPECT_TRUE(glassy(layer, {}));
    layer.threeD = false;
    EXPECT_FALSE(glassy(layer, {}));
}

// Text takes its text colour, and a value that is no colour gives white. A rectangle takes its
// fill, or its stroke when the fill is switched off; with the switch record missing, the fill
// counts as on.
TEST(MaterialPredicates, SurfaceColour) {
    const Color white{1, 1, 1, 1};
    const Color red{1, 0, 0, 1};
    const Color blue{0, 0, 1, 1};

    Layer text = withMaterial(LayerKind::Text);
    findMutable(text.contents, "text.color")->value = red;
    EXPECT_EQ(layerSurfaceColor(text, {}), red);
    findMutable(text.contents, "text.color")->value = 1.0;
    EXPECT_EQ(layerSurfaceColor(text, {}), white);

    Layer rect = withMaterial(LayerKind::Rectangle);
    findMutable(rect.contents, "shape.fillColor")->value = red;
    findMutable(rect.contents, "shape.strokeColor")->value = blue;
    EXPECT_EQ(layerSurfaceColor(rect, {}), red);
    findMutable(rect.contents, "shape.fill")->value = false;
    EXPECT_EQ(layerSurfaceColor(rect, {}), blue);
    std::erase_if(rect.contents, [](const Property& p) { return p.match == "shape.fill"; });
    EXPECT_EQ(layerSurfaceColor(rect, {}), red);

    EXPECT_EQ(layerSurfaceColor(withMaterial(LayerKind::Solid), {}), white);
}

// Decides which layers may serve as a texture for another one. Footage qualifies until its streams
// are set to sound, comps and solids qualify, and a text layer does not.
TEST(MaterialPredicates, TextureLayers) {
    Layer footage;
    EXPECT_TRUE(fitsMaterialTexture(footage));
    footage.streams = StreamsSound;
    EXPECT_FALSE(fitsMaterialTexture(footage));
    EXPECT_TRUE(fitsMaterialTexture(withMaterial(LayerKind::Comp)));
    EXPECT_TRUE(fitsMaterialTexture(withMaterial(LayerKind::Solid)));
    EXPECT_FALSE(fitsMaterialTexture(withMaterial(LayerKind::Text)));
}

}  // namespace
}  // namespace oxle::core
