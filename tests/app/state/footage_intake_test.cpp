// Footage intake on real small files: what the probe reads of sound, video
// and pictures, and the import's items, layers, undo step, messages and the
// heavy videos it leaves for proxies.
#include "app/footage_fixture.h"

namespace oxle::app::test {
namespace {

using FootageIntakeTest = FootageTest;

// Both separators count on any platform, and the later of the two decides: in the mixed path the
// backslash comes after the slash. A path that ends in a separator has an empty file name.
TEST(FileName, CutsAtTheLastSlashOrBackslash) {
    EXPECT_EQ(fileName("C:\\media\\a.mov"), "a.mov");
    EXPECT_EQ(fileName("/media/a.mov"), "a.mov");
    EXPECT_EQ(fileName("a.mov"), "a.mov");
    EXPECT_EQ(fileName("/media/"), "");
    EXPECT_EQ(fileName("C:\\media/mixed\\b.png"), "b.png");
}

TEST_F(FootageIntakeTest, HeavyVideosAreListedForProxiesAfterTheStep) {
    struct Case {
        int width, height;
        bool heavy;
    };
    // The limit is 1920 × 1080 and each side is compared on its own: one pixel more in width or in
    // height is enough, while the exact size still passes as light.
    for (const Case c :
         {Case{1920, 1080, false}, Case{1921, 1080, true}, Case{1920, 1081, true}, Case{3840, 2160, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // A new project for each size, so that the layer count and the proxy list below belong to
        // this import alone.
        app->newProject();
        app->autoProxies = true;
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + ".mp4";
        const std::string path = movie(folder("clips") / name, c.width, c.height);
        // Counted after newProject(), because a new project already holds its composition.
        const std::size_t items = app->project.items.size();
        const std::size_t steps = app->undoSteps.size();

        app->import({path});
        ASSERT_EQ(app->project.items.size(), items + 1);
        // A reference into the project's item list, usable because nothing below adds or removes
        // an item.
        const core::Item& item = app->project.items.back();
        EXPECT_EQ(item.name, name);
        EXPECT_EQ(data(item.id).width, c.width);
        const core::CompData& comp = *app->project.comp(app->activeComp);
        ASSERT_EQ(comp.layers.size(), 1u);
        EXPECT_EQ(comp.layers[0].source, item.id);
        EXPECT_EQ(app->focusedLayer, comp.layers[0].id);
        EXPECT_EQ(app->focusedItem, item.id);
        EXPECT_EQ(app->statusText, "Imported " + name);
        ASSERT_EQ(app->undoSteps.size(), steps + 1);
        // An import of one path names the step after the file; an import of several is called
        // "Import Files".
        EXPECT_EQ(app->undoSteps.back().name, "Import " + name);
        EXPECT_EQ(app->depth, 0);
        // The list holds just the new item when the video is heavy and is empty otherwise; the
        // import lists the item and leaves the proxy to be made later.
        EXPECT_EQ(app->importProxyItems,
                  c.heavy ? std::vector<core::ObjectId>{item.id} : std::vector<core::ObjectId>{});
        EXPECT_TRUE(app->missingCheckPending);
    }

    app->newProject();
    app->autoProxies = false;
    // Uses the clip written in the loop's last round, the heaviest of the four. It comes in as
    // usual, making 2 items with the composition, but is not listed because autoProxies is off.
    app->import({(folder("clips") / "3840x2160.mp4").string()});
    EXPECT_EQ(app->project.items.size(), 2u);
    EXPECT_TRUE(app->importProxyItems.empty());
}

TEST_F(FootageIntakeTest, AKnownPathAddsOnlyALayer) {
    const std::string path = picture(folder("pics") / "b.png", 8, 6);
    app->import({path});
    const std::size_t items = app->project.items.size();
    const core::ObjectId item = app->focusedItem;
    // Focus is moved away so that the second import has to find the existing item by its path and
    // focus it again.
    app->focusedItem = app->activeComp;

    app->import({path});
    EXPECT_EQ(app->project.items.size(), items);
    EXPECT_EQ(app->focusedItem, item);
    const core::CompData& comp = *app->project.comp(app->activeComp);
    // The second import adds a layer of the same item, so the layers grow to two while the item
    // count stays.
    ASSERT_EQ(comp.layers.size(), 2u);
    EXPECT_EQ(comp.layers[0].source, item);
    EXPECT_EQ(app->statusText, "Imported b.png");
}

TEST_F(FootageIntakeTest, FailuresAreToldOnlyWhenNothingWasTaken) {
    const fs::path dir = folder("mixed");
    write(dir / "a.txt", "notes");
    const std::string png = picture(dir / "b.png", 4, 4);
    const std::size_t steps = app->undoSteps.size();

    // Nothing was taken, so there is a reason in the status text but no undo step and no check for
    // missing files.
    app->import({(dir / "a.txt").string()});
    EXPECT_EQ(app->statusText, "Cannot import a.txt: unsupported format");
    EXPECT_EQ(app->undoSteps.size(), steps);
    EXPECT_FALSE(app->missingCheckPending);

    // One of the two files gets in, so the text names that one and says nothing about the failure.
    // The step is still called "Import Files", because two paths were asked for.
    app->import({(dir / "a.txt").string(), png});
    EXPECT_EQ(app->statusText, "Imported b.png");
    ASSERT_EQ(app->undoSteps.size(), steps + 1);
    EXPECT_EQ(app->undoSteps.back().name, "Import Files");

    app->import({(dir / "gone.wav").string()});
    EXPECT_TRUE(app->statusText.starts_with("Cannot import gone.wav: ")) << app->statusText;
    // The reason comes from the attempt to read the file and its wording may vary, so the test
    // asks only that some text follows the colon.
    EXPECT_GT(app->statusText.size(), std::string("Cannot import gone.wav: ").size());

    app->import({png, (dir / "c.png").string()});
    EXPECT_EQ(app->statusText, "Imported b.png");
    // A path given twice counts twice. The item is known by now, so each mention can add only a
    // layer.
    app->import({png, png});
    EXPECT_EQ(app->statusText, "Imported 2 files");
}

TEST_F(FootageIntakeTest, ModelsNeedAnActiveComposition) {
    const std::string path = model(folder("models") / "model.GLB");
    const core::ObjectId comp = app->activeComp;
    const std::size_t items = app->project.items.size();
    // A model goes in as a layer and needs a composition to hold it. Without one the import does
    // nothing and says nothing, which is why the status text is cleared first.
    app->activeComp = {};
    app->statusText.clear();
    app->import({path});
    EXPECT_EQ(app->project.items.size(), items);
    EXPECT_EQ(app->statusText, "");
    EXPECT_TRUE(app->project.comp(comp)->layers.empty());

    app->activeComp = comp;
    // The same path works once a composition is active. The extension is in capitals, so it is
    // recognised without regard to case.
    app->import({path});
    const core::CompData& data = *app->project.comp(comp);
    ASSERT_EQ(data.layers.size(), 1u);
    EXPECT_EQ(data.layers[0].name, "model.GLB");
    EXPECT_EQ(app->focusedLayer, data.layers[0].id);
    EXPECT_EQ(app->statusText, "Imported model.GLB");
}

// A model file is read before it becomes a layer: one that gives nothing to
// draw is refused with why, and leaves no layer and no undo step.
TEST_F(FootageIntakeTest, ModelsThatDrawNothingAreRefused) {
    const fs::path dir = folder("bad models");
    const std::string good = kTriangleGltf;
    // A directory with a model's extension: the name passes, so the kind of the entry has to be
    // checked before it is read.
    fs::create_directories(dir / "folder.glb");
    write(dir / "empty.glb", "");
    write(dir / "random.glb", std::string("\x93\x11\xfe\x07 not glTF at all \x01\x02", 23));
    // The first half of a valid file is unfinished JSON, so parsing fails, as it does for the
    // empty and the random file.
    write(dir / "cut.gltf", good.substr(0, good.size() / 2));
    // This one parses as glTF but has no mesh, so it gets past the parser and is refused for
    // having nothing to draw, with another message.
    write(dir / "flat.gltf", R"({"asset":{"version":"2.0"},"nodes":[],"meshes":[]})");
    const struct {
        const char* name;
        const char* status;
    } cases[] = {
        {"folder.glb", "Cannot import folder.glb: it's a folder, not a file"},
        {"missing.glb", "Cannot import missing.glb: there is no such file"},
        {"empty.glb", "Cannot import empty.glb: could not parse glTF file"},
        {"random.glb", "Cannot import random.glb: could not parse glTF file"},
        {"cut.gltf", "Cannot import cut.gltf: could not parse glTF file"},
        {"flat.gltf", "Cannot import flat.gltf: glTF contains no triangle geometry"},
    };
    const std::size_t steps = app->undoSteps.size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->import({(dir / c.name).string()});
        EXPECT_EQ(app->statusText, c.status);
        EXPECT_TRUE(app->project.comp(app->activeComp)->layers.empty());
        // The count from before the loop holds for each case, so no refusal along the way has left
        // a step.
        EXPECT_EQ(app->undoSteps.size(), steps);
    }

    // Mended, the same file is read again and imported.
    write(dir / "cut.gltf", good);
    // The path was refused a moment ago. An answer remembered by path would refuse it again, so
    // the content has to be read anew.
    app->import({(dir / "cut.gltf").string()});
    EXPECT_EQ(app->statusText, "Imported cut.gltf");
    EXPECT_EQ(app->project.comp(app->activeComp)->layers.size(), 1u);
}

TEST_F(FootageIntakeTest, ProbesSoundVideoAndPictures) {
    const fs::path dir = folder("probe");
    // 12,345 frames at 48 kHz: 0.2571875 s.
    const std::optional<core::FootageData> wav = app->probeFootage(sound(dir / "tone.wav", 12'345), nullptr);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->width, 0);
    EXPECT_EQ(wav->height, 0);
    EXPECT_TRUE(wav->audio);
    EXPECT_TRUE(wav->audioOnly);
    EXPECT_FALSE(wav->video);
    // One sample at 48 kHz is a whole number of ticks, so the length is exact and compared without
    // a tolerance.
    EXPECT_EQ(wav->duration.ticks, 12'345 * (core::kTicksPerSecond / 48'000));
    // Sound has no frames of its own; the item still gets a rate of 30.
    EXPECT_EQ(wav->rate.num, 30);

    const std::optional<core::FootageData> png = app->probeFootage(picture(dir / "p.png", 7, 5), nullptr);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 7);
    EXPECT_EQ(png->height, 5);
    EXPECT_FALSE(png->video);
    // A still picture has no length of its own and reports 0.
    EXPECT_EQ(png->duration.ticks, 0);
    EXPECT_TRUE(png->legalRange);

    std::string error;
    write(dir / "empty.wav", "");
    EXPECT_FALSE(app->probeFootage((dir / "empty.wav").string(), &error));
    EXPECT_FALSE(error.empty());
    // The extension fits but the content does not, so the probe has to open the file to find out.
    // The error text is checked only for being there.
    write(dir / "silent.png", "not a picture");
    EXPECT_FALSE(app->probeFootage((dir / "silent.png").string(), &error));
    EXPECT_FALSE(error.empty());
    // This file was never written. The message speaks of the format and not of a missing file, so
    // the extension is judged first.
    EXPECT_FALSE(app->probeFootage((dir / "a.xyz").string(), &error));
    EXPECT_EQ(error, "unsupported format");
    // Folders named like footage of each kind are no files.
    for (const char* name : {"clip.mp4", "tone.wav", "p.png", "logo.svg"}) {
        // One name for video, sound, picture and vector drawing. The same message for each shows
        // that the folder check comes before the reader of any kind gets to try.
        fs::create_directories(dir / "folders" / name);
        EXPECT_FALSE(app->probeFootage((dir / "folders" / name).string(), &error)) << name;
        EXPECT_EQ(error, "it's a folder, not a file") << name;
    }
}

TEST_F(FootageIntakeTest, ProbingAVideoLogsItsDepthRangeAndProfile) {
    // A camera-like clip: 10 bits per channel in 4:2:2, limited range, and the ARIB STD-B67
    // transfer, which is HLG. The probe has to report each of these from the file.
    testing::TestMovie spec;
    spec.encoder = "prores_ks";
    spec.pixelFormat = AV_PIX_FMT_YUV422P10LE;
    spec.frames = 3;
    spec.rateNum = 25;
    spec.colorRange = AVCOL_RANGE_MPEG;
    spec.transfer = AVCOL_TRC_ARIB_STD_B67;
    const std::string path = (folder("probe") / "clip.mov").string();
    std::string error;
    ASSERT_TRUE(testing::writeTestMovie(path, spec, &error)) << error;

    std::optional<core::FootageData> clip;
    // The probe runs inside logOf so that its output is caught. The line is searched for within
    // the log, so other lines may surround it.
    const std::string log = logOf([&] { clip = app->probeFootage(path, nullptr); });
    ASSERT_TRUE(clip);
    EXPECT_NE(log.find("probe clip.mov: 10-bit legal range, camera colour hlg\n"), std::string::npos) << log;
    EXPECT_TRUE(clip->video);
    EXPECT_EQ(clip->bitDepth, 10);
    EXPECT_TRUE(clip->legalRange);
    EXPECT_EQ(clip->colorProfile, "hlg");
    EXPECT_EQ(clip->rate.num, 25);
    // Three frames at 25 a second last 0.12 s. Multiplying before dividing keeps the integer
    // result from losing ticks.
    EXPECT_EQ(clip->duration.ticks, 3 * core::kTicksPerSecond / 25);
    EXPECT_FALSE(clip->audio);
    // Probing only describes the file; no proxy is set by it.
    EXPECT_TRUE(clip->proxy.empty());
}

}  // namespace
}  // namespace oxle::app::test
