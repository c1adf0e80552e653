// The saved text of rich projects, layer sets and colour presets against
// golden files written by the project's writers: the file bytes never change
// by accident. OXLE_WRITE_GOLDEN=1 rewrites the golden files instead.

#include "core/document/document.h"
#include "core/eval/option_tables.h"
#include "core/file/color_preset.h"
#include "core/file/color_preset_json.h"
#include "core/file/layer_set.h"
#include "core/file/project_file.h"
#include "core/model/text_animator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace oxle::core {
namespace {

// File names are appended directly, so the trailing slash is needed.
const std::string kGoldenDir = std::string(OXLE_SOURCE_DIR) + "/tests/data/core/";

// A document with one layer of every kind, keys, effects, modifiers, an
// expression, text with styles and an animator, grades, markers, a folder and
// a nested composition.
Document richDocument() {
    Document doc;
    const ObjectId folder = doc.createFolder("Media", ObjectId{});
    const ObjectId clip = doc.importFootage("clip.png", "/media/clip.png", 640, 360);
    doc.moveItems({clip}, folder);
    const ObjectId solid = doc.createSolid("Red Solid", Color{1, 0, 0, 1}, 200, 100);
    const ObjectId inner =
        doc.createComp("Inner", 640, 360, FrameRate{25, 1}, Time{2 * kTicksPerSecond}, Color{0, 0, 0, 1}, 0, false);
    // Main is created after the other items because the test below takes items.back() as the
    // composition to save layers from.
    const ObjectId comp = doc.createComp("Main", 1280, 720, FrameRate{30000, 1001}, Time{10 * kTicksPerSecond},
                                         Color{0.1, 0.2, 0.3, 1}, 0, false);
    // Gives the nested composition a layer of its own, so its layers list is not empty in the
    // golden file.
    doc.addSolidLayer(inner, "Inner Solid", Color{0, 1, 0, 1}, Vec2{64, 36}, 0);

    // The last argument rises by one from layer to layer, from 0 for the text to 15 for the model.
    // Later code picks layers by position (1, 6, 8 and 10), so a layer added in the middle shifts
    // what those numbers refer to.
    const ObjectId text = doc.addTextLayer(comp, "Title", "Hello, world", 72, 0);
    // The run from 0 to 5 takes in the word Hello. Members given as {} are left at their empty
    // value, so the file holds a partly filled style.
    doc.setCharStyles(comp, text, {StyleRun{0, 5, CharStyle{{}, "Bold", 90.0, {}, {}, Color{1, 1, 0, 1}}}}, "Style");
    // Set straight on the project's layer instead of through a call on the document.
    doc.project.layer(comp, text)->textAnimator = oxta::defaultSetup();
    const ObjectId box = doc.addShapeLayer(comp, LayerKind::Rectangle, "Box", Vec2{300, 200}, 1);
    doc.addShapeLayer(comp, LayerKind::Ellipse, "Dot", Vec2{50, 50}, 2);
    doc.addShapeLayer(comp, LayerKind::Star, "Star", Vec2{80, 80}, 3);
    Path path;
    path.closed = true;
    // Only the second vertex has non-zero numbers after its position. The same path serves the two
    // layers made from it below.
    path.v = {PathVertex{0, 0, 0, 0, 0, 0, 0}, PathVertex{100, 0, -10, 0, 10, 10, 0},
              PathVertex{50, 80, 0, 0, 0, 0, 0}};
    doc.addPathLayer(comp, "Triangle", path, 4);
    doc.addPolyline3DLayer(comp, "Line", path, 5);
    doc.addNullLayer(comp, "Handle", 6);
    doc.addAdjustmentLayer(comp, "Adjust", 7);
    const ObjectId footage = doc.addLayer(comp, clip, 8);
    doc.addLayer(comp, solid, 9);
    doc.addLayer(comp, inner, 10);
    doc.addCameraLayer(comp, "Camera", 11);
    doc.addLightLayer(comp, "Sun", LightType::Directional, 12);
    doc.addPrimitiveLayer(comp, Primitive::Sphere, "Ball", 13);
    doc.addParticlesLayer(comp, "Sparks", 14);
    doc.addModelLayer(comp, "Model", "/media/model.glb", 15);

    const PropertyRef position{comp, box, ObjectId{}, "transform.position"};
    doc.setKeyframe(position, Time{}, Vec2{100, 100});
    doc.setKeyframe(position, Time{kTicksPerSecond}, Vec2{400, 300});
    // Rotation carries both a key and a modifier, while opacity gets an expression, so all three
    // ways of driving a value reach the file.
    doc.setKeyframe(PropertyRef{comp, box, ObjectId{}, "transform.rotation"}, Time{kTicksPerSecond / 2}, 45.0);
    doc.addModifier(PropertyRef{comp, box, ObjectId{}, "transform.rotation"}, "shake");
    doc.setExpression(PropertyRef{comp, box, ObjectId{}, "transform.opacity"}, "value * 0.5");
    const ObjectId blur = doc.addEffect(comp, box, "oxle.gaussianBlur");
    doc.renameEffect(comp, box, blur, "Soft");
    // The same effect as on Box but without a new name, so both a renamed and an unrenamed one are
    // saved.
    doc.addEffect(comp, footage, "oxle.gaussianBlur");
    doc.changeGrade(
        comp, {footage},
        [](grade::Grade& g) {
            g.exposure = 0.5;
            g.saturation = 1.25;
        },
        "Grade");
    doc.setLayerBlendMode(comp, box, BlendMode::Multiply);
    doc.setLayerParent(comp, box, doc.project.comp(comp)->layers[6].id, Time{});
    // Neither marker is white, so both are written as objects; a plain white one would be saved as
    // a bare time.
    doc.addMarker(comp, Time{kTicksPerSecond}, Color{0, 1, 1, 1});
    doc.addMarker(comp, Time{3 * kTicksPerSecond}, Color{1, 0, 1, 1});
    doc.setWorkArea(comp, Time{kTicksPerSecond / 4}, Time{8 * kTicksPerSecond});
    return doc;
}

// Binary mode keeps line endings as stored, which a byte comparison needs. A file that cannot be
// opened gives an empty string, and expectGolden reports that as a failure.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Compares the text with the golden file, or writes the file when asked to.
void expectGolden(const std::string& name, const std::string& text) {
    const std::string path = kGoldenDir + name;
    // Only the presence of the variable counts, so a value of 0 rewrites the files too. Nothing is
    // compared in such a run.
    if (std::getenv("OXLE_WRITE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    const std::string golden = readText(path);
    // ASSERT leaves only this function, so the calling test goes on to its next golden file.
    ASSERT_FALSE(golden.empty()) << path;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both long texts.
    EXPECT_TRUE(text == golden) << name << " differs from its golden file";
}

TEST(FileGolden, SavedTextsMatchTheirGoldenFiles) {
    const Document doc = richDocument();
    const ObjectId comp = doc.project.items.back().id;
    const std::string projectText = projectToJson(doc.project);
    expectGolden("rich_project.oxle", projectText);

    const CompData& data = *doc.project.comp(comp);
    const LayerSet set = makeLayerSet(doc.project, comp, {data.layers[1].id, data.layers[8].id, data.layers[10].id});
    expectGolden("rich_layers.oxlayers", layerSetToJson(set));
    // The footage layer has both a grade and an effect, so both parts of a preset are covered.
    expectGolden("rich_look.oxlook", colorPresetToJson(makeColorPreset(data.layers[8])));

    // Reading the text back and writing it again gives the same bytes.
    EXPECT_TRUE(projectToJson(projectFromJson(projectText)) == projectText);
}

}  // namespace
}  // namespace oxle::core
