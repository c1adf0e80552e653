// The dialogs the application state opens, what each request id's answer
// does, and files dropped onto property fields.
#include "app/scripting_fixture.h"
#include "core/eval/comp_helpers.h"
#include "core/eval/option_tables.h"

#include <functional>

namespace oxle::app::test {
namespace {

// Gives each test an environment light whose HDRI property serves as the target of file fields,
// and replaces the application's hooks with ones that note their call. What a chosen file did can
// then be read from the project, the status text or the list of calls.
class FileAnswersTest : public ScriptingTest {
protected:
    void SetUp() override {
        // The base class comes first because app and comp are used right below.
        ScriptingTest::SetUp();
        light = app->addLightLayer(comp, "Sky", core::LightType::Environment, 0);
        hdri = {comp, light, {}, "light.hdri"};
        // The folder and name are read when the hook runs, not when it is set, so the noted text
        // tells which of the two had been updated by then.
        app->layoutSaveHook = [this] { calls.push_back("layout " + app->renderFolder + "|" + app->renderName); };
        app->projectLocationHook = [this](const std::string& p) { calls.push_back("location " + p); };
        app->installPackageHook = [this](const std::string& p) { calls.push_back("install " + p); };
        app->scriptFileHook = [this](const std::string& p) { calls.push_back("script file " + p); };
        app->layerSetImportHook = [this](const std::string& p) { calls.push_back("layer set " + p); };
        // Adding the light leaves steps behind; tests that count steps start from none.
        app->undoSteps.clear();
    }

    // Expects a property that exists and holds a string: the result of resolve is dereferenced
    // unchecked, and std::get throws on another type.
    std::string text(const core::PropertyRef& ref) const {
        return std::get<std::string>(core::resolve(app->project, ref)->value);
    }

    // A field of the current paint pass over (0, 0)-(100, 20).
    void field(const core::PropertyRef& ref, std::int64_t pass) {
        // The pass is stored with the rectangle because dropOnField takes a field only when it
        // matches the current paintPass.
        app->dropFields.push_back({0, 0, 100, 20, ref, pass});
    }

    core::ObjectId light;
    core::PropertyRef hdri;
    // Hook calls in the order they came, each as a word for the hook and its argument.
    std::vector<std::string> calls;
};

TEST_F(FileAnswersTest, EachRequestIdDoesItsOwnThing) {
    const std::string a = picture(TemporaryHome::home() / "media" / "a.png", 10);
    const std::string b = picture(TemporaryHome::home() / "media" / "b.png", 20);
    const std::string moved = picture(TemporaryHome::home() / "moved" / "c.png", 30);
    const std::string home = TemporaryHome::home().string();
    // The three targets are the same property. Ids 5, 8 and 9 each write a different path to it,
    // so each check can see its own answer and not that of an earlier id.
    app->modelFieldTarget = hdri;
    app->presetFieldTarget = hdri;
    app->hdriFieldTarget = hdri;
    app->showRunScriptDialog();  // asked first, as id 12 answers it

    struct Case {
        std::int32_t id;
        std::string path;
        std::function<void()> check;
    };
    const auto items = [this] { return app->project.items.size(); };
    const std::size_t itemsBefore = items();
    // Set by the check of the first case and captured by reference; the loop hands it on as
    // relinkTarget, and the checks of ids 10 and 11 look the item up by it.
    core::ObjectId imported;
    // The order matters, and it is not the order of the ids. Id 6 expects two items because id 1
    // has already added one, and id 11 sets the path back to a after id 10 has changed it to the
    // moved file. The failed open of id 2 must leave the project in place, or the later cases
    // would lose their items.
    const std::vector<Case> cases{
        {1, a,
         [&] {
             EXPECT_EQ(items(), itemsBefore + 1);
             imported = core::footageItemOf(app->project, a);
         }},
        {6, b, [&] { EXPECT_EQ(items(), itemsBefore + 2); }},
        {2, home + "/none.oxle", [&] { EXPECT_TRUE(app->statusText.starts_with("Open failed")); }},
        {3, home + "/saved", [&] { EXPECT_EQ(app->projectPath, home + "/saved.oxle"); }},
        {4, "/out/clip.mov",
         [&] {
             // The hook noted the folder as /out while the name was still old: the name taken from
             // clip.mov, without its extension, is written after the hook.
             EXPECT_EQ(app->renderFolder, "/out");
             EXPECT_EQ(app->renderName, "clip");
             EXPECT_EQ(calls, std::vector<std::string>{"layout /out|old"});  // the folder first, then the hook
         }},
        {5, "/m/car.glb", [&] { EXPECT_EQ(text(hdri), "/m/car.glb"); }},
        {8, "/m/wood.zip", [&] { EXPECT_EQ(text(hdri), "/m/wood.zip"); }},
        {9, "/m/sky.exr", [&] { EXPECT_EQ(text(hdri), "/m/sky.exr"); }},
        {7, "/p/New.oxle", [&] { EXPECT_EQ(calls, std::vector<std::string>{"location /p/New.oxle"}); }},
        {10, moved, [&] { EXPECT_EQ(std::get<core::FootageData>(app->project.item(imported)->data).path, moved); }},
        {11, a, [&] { EXPECT_EQ(std::get<core::FootageData>(app->project.item(imported)->data).path, a); }},
        {12, home + "/none.js", [&] { EXPECT_EQ(app->statusText, "No script at " + home + "/none.js"); }},
        {13, "/s/out.json", [&] { EXPECT_EQ(calls, std::vector<std::string>{"script file /s/out.json"}); }},
        {14, "/d/pack.oxp", [&] { EXPECT_EQ(calls, std::vector<std::string>{"install /d/pack.oxp"}); }},
        {15, home, [&] { EXPECT_TRUE(app->statusText.starts_with("None of the missing files is in")); }},
        {17, "/media",
         [&] {
             EXPECT_EQ(app->assistantMediaFolder, "/media");
             EXPECT_EQ(calls.size(), 1u);
         }},
        {19, "/sets/look.json", [&] { EXPECT_EQ(calls, std::vector<std::string>{"layer set /sets/look.json"}); }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE("id " + std::to_string(entry.id));
        // Each check compares the whole list of calls, so those of the case before must be gone.
        calls.clear();
        // A known name to start from, so that the layout hook can show whether it ran before or
        // after the name changed.
        app->renderName = "old";
        // Empty in the first round, and the imported item from then on. It is set again for each
        // case so that no answer depends on what an earlier one left there.
        app->relinkTarget = imported;
        app->onFileChosen(entry.id, entry.path);
        entry.check();
    }

    // Ids without an answer change nothing and call nothing.
    const core::Project before = app->project;
    const double said = app->statusTime;
    calls.clear();
    // 16 and 18 are gaps in the table above, 20 and 0 lie outside it. The path is a real picture,
    // so an id that fell through to the import would show as a changed project.
    for (const std::int32_t id : {16, 18, 20, 0}) app->onFileChosen(id, a);
    EXPECT_TRUE(app->project == before);
    EXPECT_EQ(app->statusTime, said);
    EXPECT_TRUE(calls.empty());
}

TEST_F(FileAnswersTest, AFieldWhosePropertyIsGoneTakesNothing) {
    app->hdriFieldTarget = hdri;
    // The layer goes while the field still waits for its file, as when a dialog stays open during
    // an edit. The removal's own step is cleared next, so that a step found at the end could come
    // only from the answer.
    app->removeLayer(comp, light);
    app->undoSteps.clear();
    app->onFileChosen(9, "/m/sky.exr");
    EXPECT_TRUE(app->undoSteps.empty());
}

TEST_F(FileAnswersTest, AScriptAnswerThatNoRunScriptDialogAskedForRunsNothing) {
    const std::string said = app->statusText;
    // The same path gives "No script at" in the table test, where the dialog was asked for first.
    // The unchanged text here shows that without the asking the file is not even looked for.
    app->onFileChosen(12, TemporaryHome::home().string() + "/none.js");
    EXPECT_EQ(app->statusText, said);
    EXPECT_TRUE(app->undoSteps.empty());
}

TEST_F(FileAnswersTest, TheOwnDialogsAskWithTheirIdsFiltersAndSuggestions) {
    withWindow();
    app->showImportDialog();
    app->showOpenDialog();
    app->open();
    app->newModel();
    app->showRunScriptDialog();
    app->showSaveAsDialog();
    app->projectPath = "/p/Film.oxle";
    app->showSaveAsDialog();
    // The requests stay pending in the order they were made, so the indexes below follow the calls
    // above: 0 is the import, 4 the script, 5 and 6 the two saves.
    const std::vector<platform::DialogRequest> asked = dialogs->pending();
    ASSERT_EQ(asked.size(), 7u);
    // The id and the end of the filter pattern for each request. open() asks the same as
    // showOpenDialog(), hence id 2 twice. Comparing only the end leaves the start of the pattern
    // free to differ.
    const std::vector<std::pair<int, std::string>> expected{
        {1, "glb;gltf"}, {2, "oxle"}, {2, "oxle"}, {6, "glb;gltf"}, {12, "js"}, {3, "oxle"}, {3, "oxle"}};
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].id, expected[i].first);
        ASSERT_EQ(asked[i].filters.size(), 1u);
        EXPECT_TRUE(asked[i].filters[0].pattern.ends_with(expected[i].second)) << asked[i].filters[0].pattern;
    }
    EXPECT_TRUE(asked[0].allowMany);
    EXPECT_FALSE(asked[1].allowMany);
    EXPECT_EQ(asked[4].filters[0].name, "Scripts");
    EXPECT_EQ(asked[5].kind, platform::DialogKind::Save);
    // Without a project path the suggestion is Untitled.oxle in the documents folder, and that
    // folder has to exist by the time the dialog is asked for. Once a path is set, it is suggested
    // itself.
    EXPECT_EQ(asked[5].defaultName, platform::oxleDocumentsDir() + "Untitled.oxle");
    EXPECT_TRUE(fs::is_directory(platform::oxleDocumentsDir()));
    EXPECT_EQ(asked[6].defaultName, "/p/Film.oxle");
}

TEST_F(FileAnswersTest, DropsOnAnHdriFieldTakeOnlyHdriFiles) {
    // The field carries the same pass number, which makes it count as painted now.
    app->paintPass = 3;
    field(hdri, 3);
    // The extension is compared without regard to case. The path is stored as it was dropped,
    // while the status text shows only the file name.
    EXPECT_TRUE(app->dropOnField(10, 10, "/m/sky.HDR"));
    EXPECT_EQ(text(hdri), "/m/sky.HDR");
    EXPECT_EQ(app->statusText, "HDRI: sky.HDR");
    EXPECT_EQ(app->undoSteps.size(), 1u);

    EXPECT_TRUE(app->dropOnField(10, 10, "/m/photo.tif"));  // taken, and refused
    EXPECT_EQ(app->statusText, "An HDRI is an .exr or .hdr file");
    EXPECT_EQ(text(hdri), "/m/sky.HDR");
    // True from dropOnField means that the field dealt with the drop, not that the value changed:
    // the refused file leaves the value and the step count as they were.
    EXPECT_EQ(app->undoSteps.size(), 1u);

    EXPECT_FALSE(app->dropOnField(100, 10, "/m/sky.exr"));  // the right edge is outside
    app->paintPass = 4;                                      // the field was painted by an earlier pass
    EXPECT_FALSE(app->dropOnField(10, 10, "/m/sky.exr"));
    // Neither of the two misses may have written the path, although it has a fitting extension.
    EXPECT_EQ(text(hdri), "/m/sky.HDR");
}

TEST_F(FileAnswersTest, DropsOnAPresetFieldTakeTextureSetsAndTheirFolders) {
    const core::ObjectId shape = app->addPrimitiveLayer(comp, core::Primitive::Sphere, "Ball", 0);
    // The preset property is put on the layer by hand so that the reference below resolves. It
    // holds a string, the type that text() reads.
    app->mutateLayer(comp, shape, [](core::Layer& layer) {
        core::Property preset;
        preset.match = "material.preset";
        preset.value = std::string();
        layer.material.push_back(preset);
        return true;
    });
    const core::PropertyRef ref{comp, shape, {}, "material.preset"};
    app->undoSteps.clear();
    // Pass 0 matches paintPass here, as this test does not change it.
    field(ref, 0);

    const std::string set = (folder("Textures") / "Oak").string();
    // The folder is created but left empty: being a folder is enough for it to be taken, and its
    // last part, Oak, becomes the name in the status text.
    fs::create_directories(set);
    EXPECT_TRUE(app->dropOnField(1, 1, set));
    EXPECT_EQ(text(ref), set);
    EXPECT_EQ(app->statusText, "Material preset: Oak");
    // The test creates no such file; the drop is judged by its extension, again without regard to
    // case.
    EXPECT_TRUE(app->dropOnField(1, 1, "/t/Wood.JPG"));
    EXPECT_EQ(app->statusText, "Material preset: Wood.JPG");

    EXPECT_TRUE(app->dropOnField(1, 1, "/t/notes.txt"));
    EXPECT_EQ(app->statusText, "A material preset is a texture set: a zip, its folder or one of its images");
    EXPECT_EQ(text(ref), "/t/Wood.JPG");
    // Two steps for the folder and the image, none for the refused text file.
    EXPECT_EQ(app->undoSteps.size(), 2u);

    app->removeLayer(comp, shape);
    // The rectangle is still listed and the file type fits, but the property went with its layer,
    // so the field does not take the drop.
    EXPECT_FALSE(app->dropOnField(1, 1, "/t/Wood.png"));
}

}  // namespace
}  // namespace oxle::app::test
