/*
 * Checks how the window's settings become the text of the layout file and how that text is applied
 * again. layoutText gathers the values from the application state, the preview, the window and the
 * process-wide theme and developer flag, and applyLayoutText puts them back there. saveLayout and
 * loadLayout connect the two to the file, and a save writes only once layoutReady is set. The
 * tests cover the exact bytes, a round trip into a second window, values out of range, and text
 * that is cut short or damaged. Because part of the state is process-wide, each test starts and
 * ends with the same theme and flag.
 */
#include "app/shell/layout_file.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "app/kit/panel_kit.h"
#include "app/scripting/script_panel.h"
#include "app/shell/main_window.h"
#include "core/document/document.h"
#include "platform/session_log.h"
#include "ui/dock.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that the comparison is byte for byte. A file that can't be opened gives an
// empty string and no error.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives each test a window on a known state, with a fake preview whose cache settings can be set
// directly.
class LayoutFileTest : public kit::PanelKit {
protected:
    // The theme and the developer flag are process-wide and are written into the layout text, so
    // they need known values before the window is built. The preview is put in place before the
    // window too, because the layout text includes its settings.
    void SetUp() override {
        ScriptPanel::developerMode = false;
        ui::theme::setAppearance("Dark");
        ui::theme::setAccent(ui::theme::accentNames().front());
        ui::theme::setOutlines(false);
        PanelKit::SetUp();
        preview = installFakePreview();
        window = mount(std::make_unique<MainWindow>(*app), 1440, 900);
    }
    // Puts the same process-wide values back, since tests here change them and later ones may rely
    // on them.
    void TearDown() override {
        ScriptPanel::developerMode = false;
        ui::theme::setAppearance("Dark");
        ui::theme::setAccent(ui::theme::accentNames().front());
        ui::theme::setOutlines(false);
        PanelKit::TearDown();
    }

    kit::FakePreview* preview = nullptr;
    MainWindow* window = nullptr;
};

TEST_F(LayoutFileTest, AKnownStateGivesExactBytesInAnyLocale) {
    app->volume = 0.8f;
    // Chosen to show how numbers are written. Six significant digits turn 0.123456789 into
    // 0.123457, and 0.0000001 becomes 1e-07. The fourth value, the alpha, doesn't go into the
    // file.
    app->markerColor = {1.0, 0.123456789, 0.0000001, 1};
    // Backslashes are written as slashes and quotes are left out, so that the text needs no
    // escapes. This folder comes out as C:/Renders/My Films.
    app->renderFolder = "C:\\Renders\\\"My\" Films";
    const std::string accent = ui::theme::accentName();
    // The order of the keys is part of the expectation, so a new setting has to be added here in
    // the place where layoutText writes it. An empty customDock object stands for a Custom
    // workspace that has no layout yet.
    const std::string expected =
        "{\"workspace\":0,\"appearance\":\"Dark\",\"panelOutlines\":false,\"accent\":\"" + accent +
        "\",\"accents\":4,\"snapping\":true,\"scrubAudio\":true,\"linked\":true,\"graphs\":true,\"cacheIdle\":true,"
        "\"cacheBeforePlayback\":false,\"ramReserved\":0,\"cache\":false,\"compactTimeline\":false,"
        "\"tallTimeline\":false,\"resolution\":\"Auto\",\"adaptiveResolution\":false,\"showFrameRate\":true,"
        "\"compPixels\":true,\"showJoints\":true,\"autosave\":true,\"autosaveMinutes\":5,"
        "\"extensionDeveloperMode\":false,\"useProxies\":true,\"autoProxies\":false,\"proxyLimitGB\":50,"
        "\"diskCache\":true,\"diskCacheGB\":50,\"volume\":0.8,\"muted\":false,\"renderFolder\":\"C:/Renders/My Films\","
        "\"markerColor\":[1,0.123457,1e-07],\"newComp\":\"" +
        core::compSettingsToText(app->newCompDefaults) + "\",\"customDock\":{}}";
    EXPECT_EQ(layoutText(*window), expected);

    // The fixed level names, and a level outside 0..3 written as the nearest.
    app->autoResolution = false;
    for (const auto& [level, name] : {std::pair{-1, "Full"}, {1, "Half"}, {2, "Third"}, {7, "Quarter"}}) {
        app->resolutionLevel = level;
        EXPECT_NE(layoutText(*window).find(std::string("\"resolution\":\"") + name + "\""), std::string::npos) << level;
    }
    // Back to "Auto", because the same expected text is compared again below.
    app->autoResolution = true;

    // A decimal-comma locale writes the same bytes, and the file is that text.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // The old name was copied into a string first, since the pointer from setlocale may not hold
    // after the next call. This locale has a comma as its decimal sign, so formatting that follows
    // it would write 0.8 as 0,8 and break the JSON.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.utf8"), nullptr) << "the de_DE locale is installed by scripts/setup.sh";
    EXPECT_EQ(layoutText(*window), expected);
    window->layoutReady = true;
    // Saved while the comma locale is still set, so the file is tested under it as well and not
    // only the text.
    window->saveLayout();
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(readAll(layoutFilePath()), expected);
}

TEST_F(LayoutFileTest, NothingIsWrittenBeforeTheFileWasLoaded) {
    fs::create_directories(fs::path(layoutFilePath()).parent_path());
    std::ofstream(layoutFilePath(), std::ios::binary) << "{\"workspace\":2}";
    // layoutReady is still false here, so the save must leave the file alone. Otherwise a save
    // during startup would replace the user's settings with defaults before they were read.
    window->saveLayout();
    EXPECT_EQ(readAll(layoutFilePath()), "{\"workspace\":2}");
    // Loading it applies it, and once ready the whole file is replaced.
    window->loadLayout();
    EXPECT_EQ(window->workspace, MainWindow::kCut);
    // Set by hand, as loading the file isn't enough for a save to write.
    window->layoutReady = true;
    window->saveLayout();
    EXPECT_EQ(readAll(layoutFilePath()), layoutText(*window));
    // A missing file changes nothing.
    fs::remove(layoutFilePath());
    window->loadLayout();
    EXPECT_EQ(window->workspace, MainWindow::kCut);
    // Nor does a folder in its place, which no save can replace either.
    fs::create_directories(layoutFilePath());
    window->loadLayout();
    EXPECT_EQ(window->workspace, MainWindow::kCut);
    // A folder can't be read as text, and the answer is then the same as for a file that doesn't
    // switch the mode on.
    EXPECT_FALSE(layoutFileSaysDeveloperMode(layoutFilePath()));
    window->saveLayout();
    EXPECT_TRUE(fs::is_directory(layoutFilePath()));
    fs::remove(layoutFilePath());
}

TEST_F(LayoutFileTest, SaveThenLoadRestoresEverySetting) {
    // The folder has to exist, since loading keeps the old render folder when the one in the file
    // isn't there.
    const fs::path renders = folder("Renders");
    // The switches from here on are the reverse of what the exact-bytes test expects for a fresh
    // state. A key that is lost in writing or loading therefore shows up in the comparison at the
    // end.
    app->snapping = false;
    app->scrubAudio = false;
    app->linked = false;
    app->graphs = false;
    preview->cacheIdle = false;
    preview->cacheBeforePlayback = true;
    preview->ramReserved = 6;
    preview->enabled = true;
    app->tallTimeline = true;
    app->autoResolution = false;
    app->resolutionLevel = 2;
    app->adaptiveResolution = true;
    app->showFrameRate = false;
    app->compPixels = false;
    app->showJoints = false;
    app->autosave = false;
    app->autosaveMinutes = 17;
    app->useProxies = false;
    app->autoProxies = true;
    app->proxyLimitGB = 99;
    preview->diskCache = false;
    preview->diskCacheGB = 321;
    app->volume = 0.35f;
    app->muted = true;
    app->renderFolder = renders.string();
    app->markerColor = {0.25, 0.5, 0.75, 1};
    app->newCompDefaults.width = 1280;
    app->newCompDefaults.height = 720;
    ui::theme::setAppearance("Light");
    ui::theme::setAccent(ui::theme::accentNames().back());
    ui::theme::setOutlines(true);
    window->setDeveloperMode(true);
    // Custom with one column hidden, then Cut with its compact timeline switched off by hand.
    window->applyWorkspace(MainWindow::kCustom);
    window->setPanelShown("colorGrade", false);
    // A copy of the Custom layout with the hidden column, taken before the switch to Cut. The
    // restored window must end up with the same text though it opens in Cut.
    const std::string custom = window->customDock;
    ASSERT_FALSE(custom.empty());
    window->applyWorkspace(MainWindow::kCut);
    app->compactTimeline = false;
    // Has to be taken before the theme and the developer flag are set back below, as it reads
    // them.
    const std::string saved = layoutText(*window);

    // These values are shared by both windows, so they would still match without any loading.
    // After this reset only the saved text can bring them back.
    ScriptPanel::developerMode = false;
    ui::theme::setAppearance("Dark");
    ui::theme::setAccent(ui::theme::accentNames().front());
    ui::theme::setOutlines(false);
    AppState other;
    other.newProject();
    // The second state needs a preview of its own, because the cache settings are applied to it
    // and read from it again.
    other.preview = std::make_unique<kit::FakePreview>(other);
    MainWindow restored(other);
    applyLayoutText(restored, saved);
    // One comparison covers all settings that are written. The checks after it make sure that the
    // values also arrived in the state and weren't only written the same way twice.
    EXPECT_EQ(layoutText(restored), saved);
    EXPECT_EQ(restored.workspace, MainWindow::kCut);
    EXPECT_FALSE(other.compactTimeline);  // Cut would switch it on; the file's value is put back
    EXPECT_EQ(restored.customDock, custom);
    EXPECT_EQ(ui::theme::appearanceNames().at(static_cast<std::size_t>(ui::theme::appearance())), "Light");
    EXPECT_EQ(other.newCompDefaults, app->newCompDefaults);
    // The file opens in Cut, so the Custom layout is only stored at first. Entering the workspace
    // puts it to use, and the hidden column must stay hidden.
    restored.applyWorkspace(MainWindow::kCustom);
    EXPECT_FALSE(restored.panelShown("colorGrade"));
    EXPECT_TRUE(restored.panelShown("pluginConsole"));
}

TEST_F(LayoutFileTest, LoadingClampsAndFallsBackKeyByKey) {
    // One text to load and what must hold afterwards. The check gets all three holders of
    // settings, as a key may end up in the state, the preview or the window.
    struct Case {
        const char* text;
        std::function<void(const AppState&, const Preview&, const MainWindow&)> check;
    };
    // The last accent, while SetUp picks the first, so the two can be told apart when the accent
    // is loaded below.
    const std::string accent = ui::theme::accentNames().back();
    // Numbers out of range go to the nearest limit and are not refused. The disk cache stays
    // within 1 to 5000, the autosave within 1 to 120 minutes, the proxies at 5 or more, the
    // reserved memory at 0 or more and the volume within 0 to 1. Workspace 7 becomes 3.
    const Case cases[] = {
        {"{\"diskCacheGB\":0}",
         [](const AppState&, const Preview& p, const MainWindow&) { EXPECT_EQ(p.diskCacheGB, 1); }},
        {"{\"diskCacheGB\":9000}",
         [](const AppState&, const Preview& p, const MainWindow&) { EXPECT_EQ(p.diskCacheGB, 5000); }},
        {"{\"proxyLimitGB\":3}",
         [](const AppState& s, const Preview&, const MainWindow&) { EXPECT_EQ(s.proxyLimitGB, 5); }},
        {"{\"autosaveMinutes\":0}",
         [](const AppState& s, const Preview&, const MainWindow&) { EXPECT_EQ(s.autosaveMinutes, 1); }},
        {"{\"autosaveMinutes\":500}",
         [](const AppState& s, const Preview&, const MainWindow&) { EXPECT_EQ(s.autosaveMinutes, 120); }},
        {"{\"ramReserved\":-4}",
         [](const AppState&, const Preview& p, const MainWindow&) { EXPECT_EQ(p.ramReserved, 0); }},
        {"{\"workspace\":7}", [](const AppState&, const Preview&, const MainWindow& w) { EXPECT_EQ(w.workspace, 3); }},
        {"{\"markerColor\":[2,-1,0.5]}",
         [](const AppState& s, const Preview&, const MainWindow&) {
             // Each part is clamped by itself: 2 becomes 1, -1 becomes 0 and 0.5 stays. The text
             // has only three numbers, and the alpha is 1.
             EXPECT_EQ(s.markerColor.r, 1);
             EXPECT_EQ(s.markerColor.g, 0);
             EXPECT_EQ(s.markerColor.b, 0.5);
             EXPECT_EQ(s.markerColor.a, 1);
         }},
        {"{\"volume\":3}", [](const AppState& s, const Preview&, const MainWindow&) { EXPECT_EQ(s.volume, 1.0f); }},
        {"{\"volume\":-2}", [](const AppState& s, const Preview&, const MainWindow&) { EXPECT_EQ(s.volume, 0.0f); }},
        {"{\"volume\":2.5e-1}",
         [](const AppState& s, const Preview&, const MainWindow&) { EXPECT_EQ(s.volume, 0.25f); }},
        {"{\"resolution\":\"Auto\"}",
         [](const AppState& s, const Preview&, const MainWindow&) { EXPECT_TRUE(s.autoResolution); }},
        {"{\"resolution\":\"Eighth\"}",
         [](const AppState& s, const Preview&, const MainWindow&) { EXPECT_TRUE(s.autoResolution); }},
        {"{\"resolution\":\"Third\"}",
         [](const AppState& s, const Preview&, const MainWindow&) {
             // A fixed name switches the automatic choice off and sets the level, where "Third" is
             // 2. The unknown name in the case before leaves the choice automatic.
             EXPECT_FALSE(s.autoResolution);
             EXPECT_EQ(s.resolutionLevel, 2);
         }},
        {"{\"snapping\": false,\"muted\":true}",
         [](const AppState& s, const Preview&, const MainWindow&) {
             EXPECT_TRUE(s.snapping);  // a blank does not match
             EXPECT_TRUE(s.muted);
         }},
        {"{\"workspace\":2,\"compactTimeline\":false}",
         [](const AppState& s, const Preview&, const MainWindow& w) {
             EXPECT_EQ(w.workspace, MainWindow::kCut);
             // Applying Cut switches the compact timeline on, so the file's own value has to be
             // applied after the workspace. In the other order it would be lost.
             EXPECT_FALSE(s.compactTimeline);
         }},
        {"{\"renderFolder\":\"/no/such/folder\"}",
         [](const AppState& s, const Preview&, const MainWindow&) { EXPECT_EQ(s.renderFolder, "/kept"); }},
        {"{\"newComp\":\"not settings\"}",
         [](const AppState& s, const Preview&, const MainWindow&) {
             // The width was set to 640 before loading. Settings that can't be read therefore give
             // the defaults, while a render folder that doesn't exist leaves the old value.
             EXPECT_EQ(s.newCompDefaults, core::Document::CompSettings{});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Set again for each case, so the two fallback cases start from values that are neither
        // the default nor what the file asks for. The window itself is shared, and other settings
        // carry over from one case to the next.
        app->renderFolder = "/kept";
        app->newCompDefaults.width = 640;
        applyLayoutText(*window, c.text);
        c.check(*app, *preview, *window);
    }
    // The accent is read only from a file that marks it.
    applyLayoutText(*window, "{\"accent\":\"" + accent + "\"}");
    // Without the "accents" mark the accent in the file is ignored. The same text with the mark is
    // taken just below.
    EXPECT_NE(ui::theme::accentName(), accent);
    applyLayoutText(*window, "{\"accent\":\"" + accent + "\",\"accents\":4}");
    EXPECT_EQ(ui::theme::accentName(), accent);
    // Effect Controls comes to the front of its group.
    window->dock->activate(window->dockPanel("project"));
    // Makes sure that this pattern is what the layout looks like with the project tab in front.
    // Without it, the opposite check below would also pass if the format had changed.
    ASSERT_NE(window->dock->saveLayout().find("\"active\":0,\"tabs\":[\"project\""), std::string::npos);
    applyLayoutText(*window, "{}");
    // Even a text without keys moves the front tab away from the project panel, so this belongs to
    // loading as such and not to a setting.
    EXPECT_EQ(window->dock->saveLayout().find("\"active\":0,\"tabs\":[\"project\""), std::string::npos);
}

TEST_F(LayoutFileTest, AFileCutShortAnywhereLoadsWithoutFaultAndIsWrittenBackWhole) {
    // In Custom the text holds a real dock layout, so many of the cuts fall inside the nested
    // object and not just between plain settings.
    window->applyWorkspace(MainWindow::kCustom);
    app->renderFolder = folder("Out").string();
    const std::string saved = layoutText(*window);
    // Runs from the empty text to one that lacks only its last character. The whole text is loaded
    // after the loop.
    for (std::size_t length = 0; length < saved.size(); ++length) {
        applyLayoutText(*window, std::string_view(saved).substr(0, length));
        // The state isn't reset between cuts, so what one of them leaves behind goes into the
        // next. The text written back must be valid JSON each time, or the next start would read a
        // broken file.
        ASSERT_TRUE(nlohmann::json::accept(layoutText(*window))) << "after a cut at " << length;
    }
    applyLayoutText(*window, saved);
    // After all the partial loads, the whole text must still bring every written setting back.
    EXPECT_EQ(layoutText(*window), saved);
}

TEST_F(LayoutFileTest, ADamagedCustomLayoutIsDroppedAndItsKeysChangeNoSetting) {
    window->applyWorkspace(MainWindow::kCustom);
    const std::string custom = window->customDock;
    ASSERT_FALSE(custom.empty());
    fs::create_directories(fs::path(layoutFilePath()).parent_path());
    // Started so that the message about the dropped layout can be read from disk. The logs go into
    // a folder beside the layout file.
    platform::diag::start((fs::path(layoutFilePath()).parent_path() / "logs").string(), {.hangMs = 600'000});

    // customAfter is the Custom layout expected after loading. Where it equals the one from
    // before, the layout in the file was dropped and the old one kept.
    struct Case {
        const char* label;
        std::string file;
        std::string customAfter;
    };
    // Sound settings in front of the damaged part, with the layout's value left open for each case
    // to complete. They must take effect whatever follows.
    const std::string head = "{\"workspace\":0,\"snapping\":true,\"muted\":false,\"customDock\":";
    // In the third case the layout itself is whole, but a key after it makes the load drop it, and
    // that key isn't applied either. The last case is a valid object, so it is stored, with its
    // keys in alphabetical order. None of them may be taken for the settings of the same name.
    const Case cases[] = {
        {"cut inside the layout", head + "{\"broken\"", custom},
        {"not an object", head + "[1,2]}", custom},
        {"keys after the layout's end", head + "{\"a\":1},\"snapping\":false}", custom},
        {"the settings' keys inside the layout",
         head + "{\"snapping\":false,\"muted\":true,\"extensionDeveloperMode\":true,\"workspace\":2}}",
         "{\"extensionDeveloperMode\":true,\"muted\":true,\"snapping\":false,\"workspace\":2}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Put back each round, so that a kept layout can be told from one that an earlier case
        // left.
        window->customDock = custom;
        applyLayoutText(*window, c.file);
        // The head says true, and two of the cases carry a false in or after the layout. True here
        // means that the reader didn't pick up the wrong key.
        EXPECT_TRUE(app->snapping);
        EXPECT_FALSE(app->muted);
        EXPECT_FALSE(ScriptPanel::developerMode);
        EXPECT_FALSE(layoutSaysDeveloperMode(c.file));
        EXPECT_EQ(window->workspace, 0);
        EXPECT_EQ(window->customDock, c.customAfter);
        const std::string written = layoutText(*window);
        // Ends the test on invalid text, since parse on the next line would throw. The check also
        // shows that no damage is carried into the file at the next save.
        ASSERT_TRUE(nlohmann::json::accept(written)) << written;
        EXPECT_EQ(nlohmann::json::parse(written)["snapping"], true);
    }
    // The log is closed before it is read, so that its lines are in the file.
    platform::diag::stop();
    std::string log;
    // Joins all files in the folder, so the test needn't know what the log is called.
    for (const auto& entry : fs::directory_iterator(fs::path(layoutFilePath()).parent_path() / "logs")) {
        log += readAll(entry.path());
    }
    // The search starts at the bracket that closes the line's prefix, which leaves the changing
    // part in front out of the comparison.
    EXPECT_NE(log.find("] layout: the Custom workspace's layout in layout.json is damaged; it was dropped\n"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace oxle::app
