/*
 * Exercises the calls by which a Document gains layers: plain kinds, layers made from project
 * items, captions and voiceovers. The fixture writes its composition and items straight into the
 * project, so the undo list starts empty and its entries come from the calls under test. A typical
 * test adds a layer, keeps the returned id and reads properties back through resolve, by layer id
 * and match name. A refused call gives back an empty ObjectId, or an empty list for captions, and
 * several tests compare the number of undo steps around refusals to show that nothing was
 * recorded.
 */
#include "core/document/document.h"

#include "core/model/captions.h"
#include "core/eval/option_tables.h"
#include "core/eval/renderer_settings.h"
#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::core {
namespace {

using testing::kSecond;
constexpr ObjectId kComp{1};

// A document with one 1920 x 1080, 10 s composition (id 1).
class LayerCreation : public ::testing::Test {
protected:
    // No size is set, so the 1920 x 1080 that the expectations rely on comes from the defaults of
    // CompData. Changing those defaults would shift most of the numbers below.
    void SetUp() override {
        CompData data;
        data.duration = Time{10 * kSecond};
        data.renderer = defaultRendererSettings();
        doc.project.items.push_back(Item{kComp, "Main", ObjectId{}, data});
        // Must lie above kComp, because new ids are taken from this counter and would otherwise
        // collide with the composition's own id.
        doc.project.nextId = 2;
    }

    // Looks the composition up on each call, so the result is right even after an added item has
    // made the item list move its storage.
    CompData& comp() { return *doc.project.comp(kComp); }
    const Layer& layer(ObjectId id) const { return *doc.project.layer(kComp, id); }

    // The empty third id in the PropertyRef selects a property of the layer itself rather than one
    // of an effect. The layer must have a property with this match name.
    const Value& value(ObjectId id, const char* match) const {
        const Property* p = resolve(doc.project, PropertyRef{kComp, id, ObjectId{}, match});
        EXPECT_NE(p, nullptr) << match;
        return p->value;
    }
    // std::get throws when the property holds another type, so a read through number or point also
    // checks the value type. Integer settings such as geometry.shape have to be read through value
    // instead.
    double number(ObjectId id, const char* match) const { return std::get<double>(value(id, match)); }
    Vec2 point(ObjectId id, const char* match) const { return std::get<Vec2>(value(id, match)); }

    // Lists ids from the top layer down, since index 0 is the top of the stack.
    std::vector<ObjectId> order() const {
        std::vector<ObjectId> ids;
        for (const Layer& l : doc.project.comp(kComp)->layers) ids.push_back(l.id);
        return ids;
    }

    // Writes the property directly instead of through the document, which leaves no undo step and
    // no notice behind.
    void useFlatRenderer() { comp().rendererProperty("renderer.engine")->value = renderer::kFlat; }

    // Replaces whatever id the item carries with the next free one and records no undo step, so
    // tests can compare step counts across this call.
    ObjectId addItem(Item item) {
        item.id = ObjectId{doc.project.nextId++};
        doc.project.items.push_back(item);
        return item.id;
    }

    Document doc;
};

// The index -5 is taken as 0, which puts the model above A, and 99 is taken as the end of the
// list, which puts the last layer below it.
TEST_F(LayerCreation, InsertLayerClampsTheIndexAndMakesThreeDKindsThreeD) {
    const ObjectId a = doc.addNullLayer(kComp, "A", 0);
    Layer model;
    // insertLayer keeps the id the caller gives, as the order check shows, so the test has to draw
    // a fresh one from the counter itself.
    model.id = ObjectId{doc.project.nextId++};
    model.kind = LayerKind::Model;
    // Set to false on purpose, so that the true value found later can only come from insertLayer.
    model.threeD = false;
    doc.insertLayer(kComp, model, -5);
    Layer last;
    last.id = ObjectId{doc.project.nextId++};
    last.kind = LayerKind::Null;
    doc.insertLayer(kComp, last, 99);
    EXPECT_EQ(order(), (std::vector<ObjectId>{model.id, a, last.id}));
    EXPECT_TRUE(layer(model.id).threeD);
    EXPECT_FALSE(layer(model.id).material.empty());  // the kind's default material
    EXPECT_FALSE(layer(a).threeD);
}

// Camera and particles layers leave the flat renderer in place, while a light makes the document
// switch engines and explain it in the notice.
TEST_F(LayerCreation, EngineLayersSwitchAFlatCompositionToTheRasterizer) {
    useFlatRenderer();
    // A key on the engine would go on deciding its value after a plain change of the property, so
    // the switch has to clear the keys too. This key lets the test see that.
    comp().rendererProperty("renderer.engine")->keys = {Keyframe{Time{}, std::int64_t{2}}};
    // A copy of the whole property, keys included, for comparison after the undo.
    const Property flat = *comp().rendererProperty("renderer.engine");

    EXPECT_NE(doc.addCameraLayer(kComp, "Camera", 0), ObjectId{});
    EXPECT_NE(doc.addParticlesLayer(kComp, "Particles", 0), ObjectId{});
    EXPECT_EQ(rendererEngine(comp(), Time{}), renderer::kFlat);
    EXPECT_TRUE(doc.notice.empty());

    ASSERT_NE(doc.addLightLayer(kComp, "Light", LightType::Point, 0), ObjectId{});
    EXPECT_EQ(rendererEngine(comp(), Time{}), renderer::kRasterizer);
    EXPECT_TRUE(comp().rendererProperty("renderer.engine")->keys.empty());
    EXPECT_EQ(doc.notice,
              "Renderer switched to Oxle's Rasterizer: 3D models, 3D Shapes and lights need it (Oxle's 2.5D draws flat "
              "layers and particles only)");
    EXPECT_EQ(doc.undoSteps.back().name, "New Light");

    // One undo takes back both the light and the engine switch, key included. The camera and the
    // particles layer, which have their own steps, remain.
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(*comp().rendererProperty("renderer.engine"), flat);
    EXPECT_EQ(comp().layers.size(), 2u);
}

// Adds one layer of each kind at index 0 and reads back the values fitted to the composition. The
// order of the successful calls matters, because the step names are compared with a list in the
// same order at the end.
TEST_F(LayerCreation, NewLayersOfEachKindFitA1920By1080Composition) {
    const ObjectId solid = doc.addSolidLayer(kComp, "Solid", {1, 0, 0, 1}, {200, 100}, 0);
    EXPECT_EQ(layer(solid).kind, LayerKind::Solid);
    EXPECT_EQ(std::get<Color>(value(solid, "solid.color")), (Color{1, 0, 0, 1}));
    EXPECT_EQ(point(solid, "solid.size"), (Vec2{200, 100}));
    // The centre of the composition: 1920 / 2 and 1080 / 2. The anchor is (0, 0) because a solid's
    // content is centred on the layer's origin.
    EXPECT_EQ(point(solid, "transform.position"), (Vec2{960, 540}));
    EXPECT_EQ(point(solid, "transform.anchorPoint"), (Vec2{0, 0}));
    EXPECT_EQ(layer(solid).in, Time{});
    EXPECT_EQ(layer(solid).out, Time{10 * kSecond});

    // An adjustment layer is built as a white solid as large as the composition, with the
    // adjustment flag set.
    const ObjectId adjustment = doc.addAdjustmentLayer(kComp, "Adjust", 0);
    EXPECT_TRUE(layer(adjustment).adjustment);
    EXPECT_EQ(point(adjustment, "solid.size"), (Vec2{1920, 1080}));
    EXPECT_EQ(std::get<Color>(value(adjustment, "solid.color")), (Color{1, 1, 1, 1}));

    const ObjectId null = doc.addNullLayer(kComp, "Null", 0);
    EXPECT_TRUE(layer(null).contents.empty());
    EXPECT_EQ(point(null, "transform.anchorPoint"), (Vec2{0, 0}));

    const ObjectId star = doc.addShapeLayer(kComp, LayerKind::Star, "Star", {300, 300}, 0);
    EXPECT_EQ(layer(star).kind, LayerKind::Star);
    EXPECT_EQ(point(star, "shape.size"), (Vec2{300, 300}));
    // Text is not a shape kind, so the call is refused. It adds no undo step either, which the
    // exact step count below depends on.
    EXPECT_EQ(doc.addShapeLayer(kComp, LayerKind::Text, "No", {1, 1}, 0), ObjectId{});

    const ObjectId text = doc.addTextLayer(kComp, "Title", "Hello\nWorld", 72, 0);
    EXPECT_EQ(std::get<std::string>(value(text, "text.source")), "Hello\nWorld");
    EXPECT_EQ(number(text, "text.size"), 72);

    const ObjectId primitive = doc.addPrimitiveLayer(kComp, Primitive::Torus, "Torus", 0);
    // The primitive is stored as an integer, so this pins the number written for Torus. Reordering
    // the enumeration would change the meaning of stored values.
    EXPECT_EQ(std::get<std::int64_t>(value(primitive, "geometry.shape")), 4);
    // 378 is 0.35 of the composition height of 1080, and the radius of 189 is half of that.
    EXPECT_EQ(number(primitive, "geometry.width"), 378);
    EXPECT_EQ(number(primitive, "geometry.height"), 378);
    EXPECT_EQ(number(primitive, "geometry.boxDepth"), 378);
    EXPECT_EQ(number(primitive, "geometry.radius"), 189);
    EXPECT_EQ(number(primitive, "geometry.tubeRadius"), 64);
    EXPECT_TRUE(layer(primitive).threeD);

    const ObjectId camera = doc.addCameraLayer(kComp, "Camera", 0);
    // The camera stands at z -2666.66 and looks at the centre at z 0, so its distance to that
    // plane equals both the zoom and the focus distance. The tolerance covers the shortened
    // decimals.
    EXPECT_NEAR(number(camera, "camera.zoom"), 2666.66, 0.01);
    EXPECT_NEAR(number(camera, "camera.dof.focus"), 2666.66, 0.01);
    EXPECT_EQ(point(camera, "transform.position"), (Vec2{960, 540}));
    EXPECT_NEAR(number(camera, "transform.positionZ"), -2666.66, 0.01);
    EXPECT_EQ(point(camera, "transform.pointOfInterest"), (Vec2{960, 540}));
    EXPECT_EQ(number(camera, "transform.pointOfInterestZ"), 0);
    EXPECT_TRUE(layer(camera).threeD);

    const ObjectId light = doc.addLightLayer(kComp, "Light", LightType::Spot, 0);
    EXPECT_EQ(std::get<std::int64_t>(value(light, "light.type")), 1);
    // The light stands 192 to the right of the centre (960 + 192) and 162 above it (540 - 162),
    // since y grows downwards. Its negative z puts it on the camera's side, aimed at the centre.
    EXPECT_EQ(point(light, "transform.position"), (Vec2{1152, 378}));
    EXPECT_EQ(number(light, "transform.positionZ"), -486);
    EXPECT_EQ(point(light, "transform.pointOfInterest"), (Vec2{960, 540}));

    const ObjectId particles = doc.addParticlesLayer(kComp, "Particles", 0);
    EXPECT_EQ(number(particles, "particles.space.width"), 1920);
    EXPECT_EQ(number(particles, "particles.space.height"), 1080);
    // A composition has no depth of its own, and the particle space gets a depth equal to its
    // width.
    EXPECT_EQ(number(particles, "particles.space.depth"), 1920);
    EXPECT_TRUE(layer(particles).threeD);

    const ObjectId model = doc.addModelLayer(kComp, "Model", "/models/robot.glb", 0);
    EXPECT_EQ(std::get<std::string>(value(model, "model.file")), "/models/robot.glb");
    // Half the composition height, 1080 / 2.
    EXPECT_EQ(number(model, "model.size"), 540);
    EXPECT_TRUE(layer(model).threeD);
    EXPECT_FALSE(layer(model).material.empty());

    EXPECT_EQ(layer(model).name, "Model");
    EXPECT_EQ(order().front(), model);
    // One name per successful call, in call order. The refused shape layer has no entry here.
    const char* steps[] = {"New Solid",    "New Adjustment Layer", "New Null Object", "New Star",      "New Text Layer",
                           "New 3D Shape", "New Camera",           "New Light",       "New Particles", "New 3D Model"};
    // An assertion rather than an expectation, because the loop below indexes undoSteps up to this
    // length.
    ASSERT_EQ(doc.undoSteps.size(), std::size(steps));
    for (std::size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(doc.undoSteps[i].name, steps[i]);
    EXPECT_EQ(doc.addNullLayer(ObjectId{77}, "Nowhere", 0), ObjectId{});
}

// Vertices are given in composition coordinates and stored relative to the layer. Both move by
// (-960, -540), so (1060, 640) becomes (100, 100), while the other numbers of a vertex stay as
// they were.
TEST_F(LayerCreation, PathLayersHoldTheirPathInLayerSpace) {
    Path closed;
    closed.closed = true;
    closed.v = {PathVertex{960, 540, 1, 2, 3, 4, 0}, PathVertex{1060, 640, 0, 0, 0, 0, 0}};
    const ObjectId shape = doc.addPathLayer(kComp, "Shape", closed, 0);
    const Path stored = std::get<Path>(value(shape, "shape.path"));
    EXPECT_TRUE(stored.closed);
    EXPECT_EQ(stored.v[0], (PathVertex{0, 0, 1, 2, 3, 4, 0}));
    EXPECT_EQ(stored.v[1], (PathVertex{100, 100, 0, 0, 0, 0, 0}));
    // Whether the path is closed decides its look: a closed one starts filled without a stroke, an
    // open one stroked without a fill.
    EXPECT_TRUE(std::get<bool>(value(shape, "shape.fill")));
    EXPECT_FALSE(std::get<bool>(value(shape, "shape.stroke")));

    Path open = closed;
    open.closed = false;
    // Depth on one vertex, to show that the polyline layer keeps it.
    open.v[1].z = 50;
    const ObjectId line = doc.addPathLayer(kComp, "Line", open, 0);
    EXPECT_FALSE(std::get<bool>(value(line, "shape.fill")));
    EXPECT_TRUE(std::get<bool>(value(line, "shape.stroke")));

    const ObjectId polyline = doc.addPolyline3DLayer(kComp, "Polyline", open, 0);
    EXPECT_EQ(std::get<Path>(value(polyline, "shape.path")).v[1].z, 50);
    EXPECT_TRUE(layer(polyline).threeD);

    // A path without vertices is refused by both calls, and the unchanged count proves that
    // neither left a step.
    const std::size_t steps = doc.undoSteps.size();
    EXPECT_EQ(doc.addPathLayer(kComp, "Empty", Path{}, 0), ObjectId{});
    EXPECT_EQ(doc.addPolyline3DLayer(kComp, "Empty", Path{}, 0), ObjectId{});
    EXPECT_EQ(doc.undoSteps.size(), steps);
}

// With automatic duration a new layer starts at the playhead and lasts 5 s, here from 2 s to 7 s.
TEST_F(LayerCreation, AutomaticDurationCompositionsPlaceNewLayersAtThePlayhead) {
    comp().autoDuration = true;
    doc.playhead = Time{2 * kSecond};
    const ObjectId solid = doc.addSolidLayer(kComp, "Solid", {}, {10, 10}, 0);
    EXPECT_EQ(layer(solid).in, Time{2 * kSecond});
    EXPECT_EQ(layer(solid).start, Time{2 * kSecond});
    EXPECT_EQ(layer(solid).out, Time{7 * kSecond});

    // A camera ignores the playhead and spans the whole composition.
    const ObjectId camera = doc.addCameraLayer(kComp, "Camera", 0);
    EXPECT_EQ(layer(camera).in, Time{});
    EXPECT_EQ(layer(camera).out, comp().duration);

    // A playhead before the start counts as 0, so the layer runs from 0 to 5 s instead of from -1
    // s.
    doc.playhead = Time{-kSecond};
    const ObjectId early = doc.addNullLayer(kComp, "Null", 0);
    EXPECT_EQ(layer(early).in, Time{});
    EXPECT_EQ(layer(early).out, Time{5 * kSecond});
}

// ---- Layers of project items ----

Item video(Time duration, bool sound) {
    FootageData footage;
    footage.path = "/clips/a.mov";
    footage.width = 1280;
    footage.height = 720;
    footage.video = true;
    footage.audio = sound;
    footage.duration = duration;
    // The id stays empty here and is filled in by addItem.
    return Item{ObjectId{}, "Clip", ObjectId{}, footage};
}

// The item goes in at index 1, between the two nulls: the picture takes index 1, its sound half
// index 2, and Bottom moves to 3.
TEST_F(LayerCreation, FootageWithVideoAndSoundGivesALinkedPair) {
    doc.addNullLayer(kComp, "Top", 0);
    doc.addNullLayer(kComp, "Bottom", 1);
    const ObjectId item = addItem(video(Time{4 * kSecond}, true));
    const ObjectId picture = doc.addLayer(kComp, item, 1);
    ASSERT_NE(picture, ObjectId{});
    ASSERT_EQ(order().size(), 4u);
    // References into the layer list, taken after the last insertion because a further one could
    // move the layers.
    const Layer& pic = layer(picture);
    const Layer& sound = comp().layers[2];
    EXPECT_EQ(comp().layers[1].id, picture);
    EXPECT_EQ(pic.link, sound.id);
    EXPECT_EQ(sound.link, picture);
    EXPECT_EQ(pic.streams, StreamsPicture);
    EXPECT_EQ(sound.streams, StreamsSound);
    EXPECT_EQ(pic.name, "Clip");
    EXPECT_EQ(sound.name, "Clip");
    // The level control belongs to the half that plays sound, so the picture half must not have
    // one.
    EXPECT_EQ(pic.contentsProperty("audio.levels"), nullptr);
    const Property* levels = sound.contentsProperty("audio.levels");
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(levels->name, "Audio Levels");
    EXPECT_EQ(levels->min, -96);
    EXPECT_EQ(levels->max, 24);
    EXPECT_EQ(pic.out, Time{4 * kSecond});
    EXPECT_EQ(pic.sourceOut, Time{4 * kSecond});
    // Footage keeps its anchor at the centre of its picture.
    EXPECT_EQ(point(picture, "transform.anchorPoint"), (Vec2{640, 360}));
    EXPECT_EQ(doc.undoSteps.back().name, "Add Layer");
    // Two changes in a single step, so the pair is undone together.
    ASSERT_EQ(doc.undoSteps.back().changes.size(), 2u);
}

// A 20 s clip is cut to the 10 s composition, in both its out point and its source range. With
// automatic duration it is kept whole.
TEST_F(LayerCreation, LongFootageIsLimitedToTheCompositionUnlessItFollowsItsContent) {
    const ObjectId item = addItem(video(Time{20 * kSecond}, false));
    const ObjectId limited = doc.addLayer(kComp, item, 0);
    EXPECT_EQ(layer(limited).out, Time{10 * kSecond});
    EXPECT_EQ(layer(limited).sourceOut, Time{10 * kSecond});
    EXPECT_EQ(layer(limited).link, ObjectId{});

    comp().autoDuration = true;
    doc.playhead = Time{kSecond};
    const ObjectId full = doc.addLayer(kComp, item, 0);
    EXPECT_EQ(layer(full).in, Time{kSecond});
    // The out point is in composition time, 1 + 20 = 21 s, while sourceOut is in the clip's own
    // time and stays at 20 s.
    EXPECT_EQ(layer(full).out, Time{21 * kSecond});
    EXPECT_EQ(layer(full).sourceOut, Time{20 * kSecond});
}

// A nested composition becomes a layer of its own length with a level control. The refused cases
// cover a composition put into itself, a longer cycle through Inner, a folder and an unknown item.
TEST_F(LayerCreation, AddLayerRefusesFoldersAndCompositionsThatWouldContainThemselves) {
    CompData inner;
    inner.duration = Time{3 * kSecond};
    const ObjectId innerId = addItem(Item{ObjectId{}, "Inner", ObjectId{}, inner});
    const ObjectId nested = doc.addLayer(kComp, innerId, 0);
    ASSERT_NE(nested, ObjectId{});
    EXPECT_EQ(layer(nested).kind, LayerKind::Comp);
    EXPECT_EQ(layer(nested).out, Time{3 * kSecond});
    EXPECT_NE(layer(nested).contentsProperty("audio.levels"), nullptr);

    // Taken after the nested layer was added, since that call does record a step.
    const std::size_t steps = doc.undoSteps.size();
    EXPECT_EQ(doc.addLayer(kComp, kComp, 0), ObjectId{});
    EXPECT_EQ(doc.addLayer(innerId, kComp, 0), ObjectId{});  // Main holds Inner
    const ObjectId folder = addItem(Item{ObjectId{}, "Folder", ObjectId{}, FolderData{}});
    EXPECT_EQ(doc.addLayer(kComp, folder, 0), ObjectId{});
    EXPECT_EQ(doc.addLayer(kComp, ObjectId{999}, 0), ObjectId{});
    EXPECT_EQ(doc.undoSteps.size(), steps);
}

// A solid item yields a solid layer that links to the item and carries its colour and size as
// properties. Its anchor is the origin, unlike the centre of the picture used for video.
TEST_F(LayerCreation, SolidItemsAndSoundFilesMakeTheirOwnKindsOfLayer) {
    const ObjectId solidItem = addItem(Item{ObjectId{}, "Red", ObjectId{}, SolidData{{1, 0, 0, 1}, 300, 200}});
    const ObjectId solid = doc.addLayer(kComp, solidItem, 0);
    EXPECT_EQ(layer(solid).kind, LayerKind::Solid);
    EXPECT_EQ(layer(solid).source, solidItem);
    EXPECT_EQ(std::get<Color>(value(solid, "solid.color")), (Color{1, 0, 0, 1}));
    EXPECT_EQ(point(solid, "solid.size"), (Vec2{300, 200}));
    EXPECT_EQ(point(solid, "transform.anchorPoint"), (Vec2{0, 0}));

    FootageData wav;
    wav.path = "/a.wav";
    wav.audio = true;
    wav.audioOnly = true;
    wav.duration = Time{3 * kSecond};
    const ObjectId sound = doc.addLayer(kComp, addItem(Item{ObjectId{}, "Voice", ObjectId{}, wav}), 0);
    EXPECT_EQ(layer(sound).out, Time{3 * kSecond});
    // A file with sound alone has nothing to split, so it becomes one layer with all streams
    // instead of a linked pair.
    EXPECT_EQ(layer(sound).streams, StreamsAll);
    EXPECT_NE(layer(sound).contentsProperty("audio.levels"), nullptr);
}

// ---- Captions and voiceovers ----

TEST_F(LayerCreation, CaptionLayersComeInCaptionOrderWithTheirTimes) {
    // Layer names are shortened by bytes. These 60 bytes are too long, whereas the 48 of the next
    // string still fit.
    const std::string sixty(60, 'a');
    const std::string fortyEight(48, 'b');
    // 44 ASCII bytes and then a two-byte "é": byte 45 continues a character.
    const std::string accented = std::string(44, 'c') + "\xC3\xA9" + std::string(10, 'c');
    const std::vector<Caption> captions{
        {sixty, Time{kSecond}, Time{2 * kSecond}, {Time{kSecond}, Time{kSecond + kSecond / 2}}},
        {fortyEight, Time{2 * kSecond}, Time{3 * kSecond}, {}},
        {accented, Time{3 * kSecond}, Time{4 * kSecond}, {}},
        {"two\nlines", Time{4 * kSecond}, Time{5 * kSecond}, {}},
    };
    // The ids come back in the order of the captions, so ids[0] belongs to the first caption.
    const std::vector<ObjectId> ids = doc.addCaptionLayers(kComp, captions);
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(order(), ids);  // the first caption on top
    // 45 bytes are kept and the ellipsis takes three in UTF-8, which gives 48 in total.
    EXPECT_EQ(layer(ids[0]).name, std::string(45, 'a') + "\xE2\x80\xA6");
    EXPECT_EQ(layer(ids[1]).name, fortyEight);
    // A cut after 45 bytes would split the two-byte character, so the cut moves back to 44.
    EXPECT_EQ(layer(ids[2]).name, std::string(44, 'c') + "\xE2\x80\xA6");
    // Line breaks become spaces in the layer name only; the text itself keeps them.
    EXPECT_EQ(layer(ids[3]).name, "two lines");
    EXPECT_EQ(std::get<std::string>(value(ids[3], "text.source")), "two\nlines");
    EXPECT_EQ(layer(ids[0]).in, Time{kSecond});
    EXPECT_EQ(layer(ids[0]).out, Time{2 * kSecond});
    EXPECT_EQ(layer(ids[0]).spokenWords, (std::vector<Time>{Time{kSecond}, Time{kSecond + kSecond / 2}}));
    EXPECT_EQ(number(ids[0], "text.size"), textLayerSize(comp()));
    // Four layers but one step, so one undo removes all the captions.
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps[0].name, "Generate Captions");

    EXPECT_TRUE(doc.addCaptionLayers(kComp, {}).empty());
    EXPECT_TRUE(doc.addCaptionLayers(ObjectId{77}, captions).empty());
    EXPECT_EQ(doc.undoSteps.size(), 1u);
}

// The voice layer takes the text layer's index 1 and pushes the text down to 2, below the null on
// top.
TEST_F(LayerCreation, VoiceoverLandsAboveItsTextLayerAndStartsWithIt) {
    doc.addNullLayer(kComp, "Top", 0);
    const ObjectId text = doc.addTextLayer(kComp, "Line", "Hello", 72, 1);
    // Moves the text's in point away from 0, so that the voice starting at 2 s must have been
    // copied from it.
    ASSERT_TRUE(doc.setLayerInOut(kComp, text, Time{2 * kSecond}, Time{6 * kSecond}));
    const std::size_t items = doc.project.items.size();

    const ObjectId voice = doc.addVoiceoverLayer(kComp, text, "/tmp/voices/line.wav", 1.5, "Voiceover");
    ASSERT_NE(voice, ObjectId{});
    EXPECT_EQ(order()[1], voice);
    EXPECT_EQ(order()[2], text);
    EXPECT_EQ(layer(voice).name, "Voiceover");
    EXPECT_EQ(layer(voice).in, Time{2 * kSecond});
    ASSERT_EQ(doc.project.items.size(), items + 1);
    const Item& item = doc.project.items.back();
    // The item takes its name from the file part of the path, while the layer takes the name
    // passed in.
    EXPECT_EQ(item.name, "line.wav");
    const auto& footage = std::get<FootageData>(item.data);
    EXPECT_TRUE(footage.audioOnly);
    EXPECT_EQ(footage.duration, Time{kSecond + kSecond / 2});
    EXPECT_EQ(doc.undoSteps.back().name, "Generate AI Voiceover");

    // The footage item was added in the same step as the layer, so undo brings the item count back
    // as well.
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.project.items.size(), items);
    // A duration of 0 is refused, and so is a text layer that does not exist.
    EXPECT_EQ(doc.addVoiceoverLayer(kComp, text, "/a.wav", 0, "V"), ObjectId{});
    EXPECT_EQ(doc.addVoiceoverLayer(kComp, ObjectId{999}, "/a.wav", 1, "V"), ObjectId{});
}

}  // namespace
}  // namespace oxle::core
