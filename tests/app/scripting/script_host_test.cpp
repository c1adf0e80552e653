// The application's script host over a real application state: the view
// state, saving and opening, imports, one rendered frame on the CPU compute
// device, export choices, the saved-looks folders and the AI jobs through
// fake engines.
#include "app/scripting/script_host.h"

#include "ai/mask_texts.h"
#include "app/scripting_fixture.h"
#include "script/api/host.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace oxle::app::test {
namespace {

// Runs the host against the fixture's application state, so a test can act through one and check
// the other. The error text is shared by the calls of a test; where a fresh message matters, the
// test clears it first.
class ScriptHostTest : public ScriptingTest {
protected:
    void SetUp() override {
        ScriptingTest::SetUp();
        // Must follow the base SetUp, which provides the application state the host is built over.
        host = makeScriptHost(*app);
    }

    std::unique_ptr<script::Host> host;
    std::string error;
};

TEST_F(ScriptHostTest, TimeGoesToTheFrameThatHoldsItAndSelectionsAreTakenAsGiven) {
    // The start of frame 7 plus the length of one frame less a tick: the last moment that still
    // belongs to frame 7. Rounding to the nearest frame would give 8.
    host->setTime(core::Time{app->frameTime(7).ticks + app->frameTime(1).ticks - 1});
    EXPECT_EQ(app->currentFrame, 7);  // between frames 7 and 8
    // Reading the time back gives the start of the frame, not the time that was set.
    EXPECT_EQ(host->time(), app->frameTime(7));
    host->setTime(core::Time{-1});
    EXPECT_EQ(app->currentFrame, 0);

    const std::vector<core::ObjectId> layers = solids(2);
    // Given in reverse on purpose: the focus follows the first id given, while selection() answers
    // in layer order whatever order was given.
    host->setSelection({layers[1], layers[0]});
    EXPECT_EQ(app->focusedLayer, layers[1]);
    EXPECT_EQ(host->selection(), layers);  // in layer order
    host->setSelection({});
    EXPECT_TRUE(app->selectedLayers.empty());
    EXPECT_EQ(app->focusedLayer, core::ObjectId{});

    // Selected keys: none without the timeline's hooks, else grouped by property in first-seen order.
    EXPECT_TRUE(host->selectedKeys().empty());
    // No hook is set yet, so this call has nothing to hand the keys to and must simply return.
    host->setSelectedKeys({{core::PropertyRef{}, {core::Time{1}}}});
    const core::PropertyRef a{comp, layers[0], {}, "transform.opacity"};
    const core::PropertyRef b{comp, layers[1], {}, "transform.position"};
    AppState::KeySelection handed;
    // Copies the keys, because the get hook below hands them back after this call has ended.
    app->keySelectionSetHook = [&handed](const AppState::KeySelection& keys) { handed = keys; };
    host->setSelectedKeys({{a, {core::Time{1}, core::Time{5}}}, {b, {core::Time{2}}}});
    // The groups are flattened to one pair of property and time per key: two for a and one for b
    // make three.
    EXPECT_EQ(handed, (AppState::KeySelection{{a, core::Time{1}}, {a, core::Time{5}}, {b, core::Time{2}}}));
    // Returns the keys interleaved as a, b, a. selectedKeys must bring both times of a together,
    // not merely join neighbours.
    app->keySelectionGetHook = [&handed] { return AppState::KeySelection{handed[0], handed[2], handed[1]}; };
    EXPECT_EQ(host->selectedKeys(), (std::vector<script::KeySelection>{{a, {core::Time{1}, core::Time{5}}}, {b, {core::Time{2}}}}));
}

TEST_F(ScriptHostTest, SaveAndOpenFailWithTheirReasons) {
    // Without a path, save refuses rather than choosing one, and leaves the path empty.
    EXPECT_FALSE(host->save(&error));
    EXPECT_EQ(error, "the project has no file yet (File ▸ Save As…)");
    EXPECT_TRUE(app->projectPath.empty());

    // A write under a plain file fails; the status line's reason is the error.
    write(TemporaryHome::home() / "plain", "x");
    // "plain" is a file, so no folder of that name can be made for the project.
    app->projectPath = (TemporaryHome::home() / "plain" / "p.oxle").string();
    error.clear();
    EXPECT_FALSE(host->save(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error, app->statusText);

    const std::string good = (folder("projects") / "good.oxle").string();
    app->projectPath = good;
    EXPECT_TRUE(host->save(&error));
    EXPECT_TRUE(fs::exists(good));

    const std::string missing = (TemporaryHome::home() / "none.oxle").string();
    EXPECT_FALSE(host->openProject(missing, &error));
    // A missing file gets its own message; a file that exists but can't be read as a project, as
    // below, reports the status line's text.
    EXPECT_EQ(error, "no project at " + missing);

    const fs::path broken = TemporaryHome::home() / "broken.oxle";
    write(broken, "not a project");
    error.clear();
    EXPECT_FALSE(host->openProject(broken.string(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error, app->statusText);
    // A failed opening leaves the current project's path in place, so a later save still goes to
    // the right file.
    EXPECT_EQ(app->projectPath, good);

    EXPECT_TRUE(host->openProject(good, &error));
    EXPECT_EQ(host->projectPath(), good);
}

TEST_F(ScriptHostTest, AFileImportedTwiceIsOneItemAndOneStep) {
    const std::string png = picture(TemporaryHome::home() / "media" / "grey.png", 128);
    const core::ObjectId first = host->importFile(png, &error);
    // An id of 0 means the import failed, and the error then says why.
    ASSERT_NE(first.value, 0u) << error;
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Import"});
    // The second import of a path returns the item that is already there and adds no step to undo.
    EXPECT_EQ(host->importFile(png, &error), first);
    EXPECT_EQ(stepNames().size(), 1u);

    EXPECT_EQ(host->importFile((TemporaryHome::home() / "none.png").string(), &error).value, 0u);
    EXPECT_FALSE(error.empty());
}

TEST_F(ScriptHostTest, ExportFormatsAreExactWordsAndTheirChoicesStay) {
    app->gpu = nullptr;  // no render can start: only the choices are looked at
    // A known value, so that the refused word "PNG" can be seen to have changed nothing.
    app->renderFormat = 0;
    EXPECT_FALSE(host->startExport(comp, R"({"format": "PNG"})", &error));
    EXPECT_EQ(error, "format is h264, h265, prores, dnxhr, png, mp3 or wav");
    EXPECT_EQ(app->renderFormat, 0);

    // The choices are stored before the start is tried, so they stay although the call fails.
    // Formats count from 0 in the order of the message above, which makes png 4.
    EXPECT_FALSE(host->startExport(comp, R"({"format": "png", "folder": "/out", "name": "shot", "audio": false})",
                                   &error));
    EXPECT_EQ(error, "the render didn't start");
    EXPECT_EQ(app->renderFormat, 4);
    EXPECT_EQ(app->renderFolder, "/out");
    EXPECT_EQ(app->renderName, "shot");
    EXPECT_FALSE(app->renderAudio);

    // A key of the wrong type throws before anything changes; so does bad JSON.
    EXPECT_THROW(host->startExport(comp, R"({"format": "wav", "folder": 3})", &error), nlohmann::json::type_error);
    EXPECT_THROW(host->startExport(comp, "[1]", &error), nlohmann::json::exception);
    EXPECT_THROW(host->startExport(comp, "{", &error), nlohmann::json::parse_error);
    // The call with "wav" had a valid format and failed on the folder, so all keys must be read
    // before the first one is stored.
    EXPECT_EQ(app->renderFormat, 4);
    EXPECT_EQ(app->renderFolder, "/out");

    // Makes a render appear to be running. That is checked before the choices are stored, so
    // neither mp3 nor the new folder arrives.
    app->exporter = std::make_unique<FakeExporter>(true);
    EXPECT_FALSE(host->startExport(comp, R"({"format": "mp3", "folder": "/else"})", &error));
    EXPECT_EQ(error, "a render is running");
    EXPECT_EQ(app->renderFormat, 4);
    EXPECT_EQ(app->renderFolder, "/out");
    app->exporter.reset();
}

TEST_F(ScriptHostTest, ARenderedFrameGoesIntoFoldersItMakesAndShowsTheComposition) {
    solid("Red");  // 100 x 100 over the 64 x 48 composition
    // Neither folder exists yet; renderFrame has to make both before it writes.
    const std::string path = (TemporaryHome::home() / "new" / "deeper" / "frame.png").string();
    ASSERT_TRUE(host->renderFrame(comp, core::Time{0}, path, &error)) << error;

    media::Image image;
    ASSERT_TRUE(media::decodeImage(path, image, &error)) << error;
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 48);
    const std::uint8_t expected[4] = {255, 0, 0, 255};
    // Four bytes a pixel, so i / 4 is the pixel's index in the message. The solid is larger than
    // the composition, so not one pixel may show background; a difference of 1 allows for
    // rounding.
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        for (std::size_t c = 0; c < 4; ++c) ASSERT_NEAR(image.pixels[i + c], expected[c], 1) << "pixel " << i / 4;
    }

    EXPECT_FALSE(host->renderFrame(core::ObjectId{999}, core::Time{0}, path, &error));
    EXPECT_EQ(error, "rendering isn't available");
}

// The environment belongs to the whole process, so the variables are removed before the defaults
// are checked and again at the end, or they would reach tests that run later.
TEST_F(ScriptHostTest, SavedLooksFoldersFollowTheEnvironmentAsItIs) {
    ::unsetenv("OXLE_LOOKBOX_DIR");
    ::unsetenv("OXLE_STACKBOX_DIR");
    EXPECT_EQ(host->looksFolder(), platform::oxleDocumentsDir() + "Lookbox");
    EXPECT_EQ(host->layerSetsFolder(), platform::oxleDocumentsDir() + "Stackbox");
    ::setenv("OXLE_LOOKBOX_DIR", "", 1);
    ::setenv("OXLE_STACKBOX_DIR", "/sets", 1);
    // A variable that is set but empty is used as it is; it doesn't fall back to the default
    // folder.
    EXPECT_EQ(host->looksFolder(), "");
    EXPECT_EQ(host->layerSetsFolder(), "/sets");
    ::unsetenv("OXLE_LOOKBOX_DIR");
    ::unsetenv("OXLE_STACKBOX_DIR");
}

TEST_F(ScriptHostTest, BackgroundWorkNamesTheRunningJobs) {
    EXPECT_EQ(host->backgroundWork(), "nothing running");
    engines->captionLayer = solid("Talk");
    engines->captionAt = 0.426;
    engines->trackedEffect = core::ObjectId{5};
    engines->maskAt = 1.0;
    // Percentages are rounded, not cut off: 0.426 gives 43 here and 0.424 gives 42 below, where
    // truncation would give 42 for both.
    EXPECT_EQ(host->backgroundWork(), "AI Captions 43%, AI Mask tracking 100%");
    engines->captionAt = 0.424;
    engines->cutting = true;
    engines->cutAt = 0.5;
    engines->trackedEffect = {};
    // Picking and tracking are told apart: a tracked effect adds the word "tracking", picking
    // shows the plain name.
    engines->maskPicking = true;
    engines->maskAt = 0;
    EXPECT_EQ(host->backgroundWork(), "AI Captions 42%, Auto Cut 50%, AI Mask 0%");
}

TEST_F(ScriptHostTest, AiJobsAddTheirEffectOnceAndTakeTheStatusLineAsTheirError) {
    core::FootageData talk;
    talk.path = "/media/talk.wav";
    talk.audio = talk.audioOnly = true;
    const core::ObjectId item = app->importFootage("talk.wav", talk);
    const core::ObjectId layer = app->addLayer(comp, item, 0);
    const core::ObjectId captions = app->addEffect(comp, layer, "oxle.aiCaptions");
    ASSERT_NE(captions.value, 0u);
    // Disables the effect, to show that startCaptions looks for its presence and doesn't add a
    // second one beside it.
    app->mutateLayer(comp, layer, [](core::Layer& l) {
        l.effects.front().enabled = false;
        return true;
    });
    EXPECT_TRUE(host->startCaptions(comp, layer, &error));
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(app->project.layer(comp, layer)->effects.size(), 1u);  // the disabled one counts

    const core::ObjectId other = app->addLayer(comp, item, 0);
    engines->refusal = "One AI job at a time";
    EXPECT_FALSE(host->startCaptions(comp, other, &error));
    EXPECT_EQ(error, "One AI job at a time");
    // The effect is added before the engine is asked and isn't taken away on refusal.
    EXPECT_EQ(app->project.layer(comp, other)->effects.size(), 1u);  // added before the engine refused

    // A sound layer has no video, so Auto Cut adds nothing.
    EXPECT_FALSE(host->startAutoCut(comp, other, &error));
    EXPECT_EQ(error, "One AI job at a time");
    EXPECT_EQ(app->project.layer(comp, other)->effects.size(), 1u);

    // The flag says forward; the engine hears direction 1, or 0 backwards.
    engines->refusal.clear();
    EXPECT_TRUE(host->aiMaskTrack(comp, layer, core::ObjectId{9}, true, &error));
    // A tracked effect counts as a running job, so it is cleared before the next track is asked
    // for.
    engines->trackedEffect = {};
    EXPECT_TRUE(host->aiMaskTrack(comp, layer, core::ObjectId{9}, false, &error));
    EXPECT_EQ(engines->directions, (std::vector<std::int32_t>{1, 0}));
    engines->tracks = false;
    EXPECT_FALSE(host->aiMaskTrack(comp, layer, core::ObjectId{8}, true, &error));
    // This time the fake engine gives no reason of its own, and the host supplies one.
    EXPECT_EQ(error, "the track didn't start");

    EXPECT_FALSE(host->aiMaskPoints(comp, core::ObjectId{999}, core::ObjectId{9}, core::Time{0}, {}, &error));
    EXPECT_EQ(error, "no such layer");
    const core::ObjectId masked = solid("Masked");
    const core::ObjectId mask = app->addEffect(comp, masked, "oxle.aiMask");
    ASSERT_NE(mask.value, 0u);
    error.clear();
    // Each point is x, y and a label. Both labels are used, so that a swap or a constant would
    // show below.
    EXPECT_TRUE(host->aiMaskPoints(comp, masked, mask, core::Time{0}, {{0.25, 0.5, 1}, {0.75, 0.5, 0}}, &error));
    EXPECT_TRUE(error.empty());
    // The points are read back from the effect's property in the project, where they are kept as
    // one encoded string.
    const auto* prompts = core::resolve(app->project, {comp, masked, mask, "aiMask.prompts"});
    ASSERT_NE(prompts, nullptr);
    const core::aimask::Prompts stored = core::aimask::decodePrompts(std::get<std::string>(prompts->value));
    // Both points belong to one moment, so there is one entry holding two points, in the order
    // given.
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(stored.begin()->second.size(), 2u);
    EXPECT_EQ(stored.begin()->second[0].label, 1);
    EXPECT_EQ(stored.begin()->second[1].label, 0);
}

}  // namespace
}  // namespace oxle::app::test
