// Extension panels, headless: their lifecycle and undo steps, the app events,
// timers, the developer-mode reload, storage and the extension's own files,
// the package checks at start, and the native bridge with the fake file
// dialogs. A test extension reports what it hears through its storage.
#include "app/gpu_app_fixture.h"
#include "app/scripting/script_panel.h"
#include "app/state/shortcuts.h"
#include "app/test_signing_key.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "render/export/sequence_exporter.h"
#include "script/api/api.h"
#include "script/pkg/package.h"
#include "script/run/context.h"
#include "ui/theme.h"

#include <chrono>
#include <regex>
#include <thread>

namespace oxle::app::test {
namespace {

using nlohmann::json;

// Every event the extension listens to is noted as [name, ...args] under
// "heard" in its storage.
constexpr const char* kListener = R"(
const heard = [];
for (const name of ["compChanged", "selectionChanged", "projectChanged", "timeChanged", "projectOpened",
                    "projectSaved", "playbackStarted", "playbackStopped", "exportStarted", "exportFinished",
                    "keySelectionChanged", "themeChanged"]) {
  oxle.on(name, (...args) => { heard.push([name, ...args]); oxle.storage.set("heard", heard); });
}
)";

// Shared ground for the panel tests: helpers that put an extension on disk, as a folder or a
// package, and helpers that look into its script. The latter go straight to the panel's context or
// storage, so asking a question is neither a command nor an event of the panel.
class ScriptPanelTest : public GpuAppTest {
protected:
    void SetUp() override {
        GpuAppTest::SetUp();
        // These three are static members, shared by every panel in the process. They are set
        // before each test so that a value one test changes, such as developer mode or a fake
        // clock, can't reach the next.
        ScriptPanel::developerMode = false;
        ScriptPanel::callSeconds = 2;
        ScriptPanel::wallClock = nullptr;
    }
    void TearDown() override {
        ScriptPanel::developerMode = false;
        // Outside the tests' own span the value is 10, while SetUp lowers it to 2 for each test.
        ScriptPanel::callSeconds = 10;
        ScriptPanel::wallClock = nullptr;
        GpuAppTest::TearDown();
    }

    // A development folder "ext" holding main.js (none when main is empty).
    static ExtensionManifest develop(const std::string& main, std::vector<std::string> permissions = {}) {
        // Every call uses the same folder and the same id, so two panels made this way in one test
        // share main.js and the storage file. An empty main writes nothing, but it doesn't delete
        // a main.js already there either.
        const fs::path dir = fs::path(extensionsDir()) / "ext";
        fs::create_directories(dir);
        if (!main.empty()) write(dir / "main.js", main);
        ExtensionManifest manifest;
        manifest.id = "test.ext";
        manifest.name = "Test Ext";
        // The trailing slash is part of the value: the failure text for a missing main file ends
        // with this directory exactly as it stands here.
        manifest.dir = dir.string() + "/";
        manifest.permissions = std::move(permissions);
        return manifest;
    }

    // Writes a package of the files (with a manifest) signed by the key when given.
    static void pack(const fs::path& file, std::map<std::string, std::string> files, const TestKey* key,
                     const std::string& main = "main.js") {
        // Replaces any manifest.json the caller passed. The id is fixed, so packing again to the
        // same path gives a new edition of the same extension. The main argument only goes into
        // the manifest; the caller must supply a file of that name.
        files["manifest.json"] = json{{"id", "test.pkg"}, {"name", "Packed"}, {"main", main}}.dump();
        std::string error;
        const std::string bytes =
            script::pkg::pack(files, key ? &key->signer : nullptr, key ? &key->secret : nullptr, &error, false);
        // A fatal assertion in a helper returns from the helper alone. The calling test goes on,
        // and finds the file as it was before the call.
        ASSERT_FALSE(bytes.empty()) << error;
        write(file, bytes);
    }
    // The manifest is a snapshot of the package at this moment. Packing the file again later
    // doesn't change it, which is how tests present a panel with a package that differs from what
    // was found earlier.
    static ExtensionManifest inspected(const fs::path& file) {
        ExtensionManifest manifest;
        std::string error;
        EXPECT_TRUE(inspectExtension(file.string(), manifest, &error)) << error;
        return manifest;
    }

    // The JSON text of the expression evaluated in the panel's script, or
    // "threw: " + the message.
    static std::string probe(ScriptPanel& panel, const std::string& expression) {
        // Evaluating returns only success or an error, so the expression is wrapped in a global
        // function whose string result the call below can hand back. Each probe redefines that
        // function. The text must be a single expression; statements need an immediately invoked
        // arrow function. The catch turns a script exception into ordinary text, so the call
        // itself still succeeds.
        const script::Result defined =
            panel.context->eval("function __probe() { try { return JSON.stringify(" + expression +
                                    "); } catch (e) { return 'threw: ' + e.message; } }",
                                panel.manifest.main, 2);
        EXPECT_TRUE(defined.ok) << defined.error;
        std::string out;
        const script::Result called = panel.context->call("__probe", {}, &out, 2);
        EXPECT_TRUE(called.ok) << called.error;
        return out;
    }

    // Before the first event there is no "heard" key, and the default gives an empty list. The
    // storage must be an object here, because value() throws on an array.
    static json heard(ScriptPanel& panel) { return panel.storage().value("heard", json::array()); }
    // The events heard since the last call, as compact JSON.
    std::string fresh(ScriptPanel& panel) {
        // The listener script only appends to its list, so everything from index seen_ on is new.
        // After three first events seen_ is 3, and a quiet tick then gives "[]". A reload would
        // start the script's list afresh while seen_ stayed at its old count, so tests using this
        // keep one run of the script.
        const json all = heard(panel);
        json news = json::array();
        for (std::size_t i = seen_; i < all.size(); ++i) news.push_back(all[i]);
        seen_ = all.size();
        return news.dump();
    }

    // The count is for one panel's list. The test framework builds a new fixture object for each
    // test, so it starts at 0 every time.
    std::size_t seen_ = 0;
};

TEST_F(ScriptPanelTest, APackageWithoutItsMainFileFailsButStillHearsEvents) {
    // The package found at start-up is replaced by one whose main file has another name.
    const fs::path file = fs::path(installedExtensionsDir()) / "p.oxlex";
    // Both editions are signed with this one key, so the signer stays the same and the missing
    // main file is the only difference the start can complain about.
    const TestKey key("Ada");
    pack(file, {{"main.js", "oxle.log(1);"}}, &key);
    const ExtensionManifest found = inspected(file);
    pack(file, {{"other.js", "oxle.addCommand('x', 'X', () => {});"}}, &key, "other.js");
    // The manifest in found still names main.js, while the package on disk now holds only other.js
    // and its manifest.
    ScriptPanel panel(*app, found);
    EXPECT_EQ(panel.id, "ext:test.pkg");
    EXPECT_EQ(panel.title, "Packed");
    EXPECT_EQ(panel.failure, "no main.js in the package");
    EXPECT_TRUE(panel.commands.empty());
    EXPECT_TRUE(panel.running()) << "the prelude runs alone";
    // The first tick delivers the opening events. With no main script there are no listeners, and
    // the delivery must not replace the failure already recorded.
    panel.tick();
    EXPECT_EQ(panel.failure, "no main.js in the package") << "events reach the prelude without an error";
    EXPECT_TRUE(panel.packageFiles.contains("other.js"));
    EXPECT_EQ(panel.readOwn("other.js"), "oxle.addCommand('x', 'X', () => {});");
}

TEST_F(ScriptPanelTest, CallsIntoTheScriptAreUndoStepsOrJoinTheOpenOne) {
    ScriptPanel panel(*app, develop(R"(
        oxle.ui.confirm("Go?", () => { oxle.activeComp.addNull(); oxle.activeComp.addNull(); });
        oxle.addCommand("two", "Two Nulls", () => { oxle.activeComp.addNull(); oxle.activeComp.addNull(); });
        oxle.on("compChanged", () => oxle.activeComp && oxle.activeComp.addNull());
        oxle.addCommand("back", "Back", () => oxle.undo());
    )"));
    ASSERT_EQ(panel.failure, "");
    // The steps are cleared and the layers counted after the load, so nothing the top level of the
    // script did, such as an immediate answer to its confirm, enters the numbers below.
    app->undoSteps.clear();
    const std::size_t layers = data().layers.size();

    // The object with "$cb" is the handle of a callback the script side keeps, and k0 is the first
    // one kept, here the confirm's. It can be fired more than once. This firing and the command
    // add two nulls each, which makes the four new layers, yet each is one undo step. A fired
    // callback's step bears the extension's name, a command's step the command's name.
    panel.fire(json{{"$cb", "k0"}}, json::array(), false);
    panel.runCommand("two");
    EXPECT_EQ(stepNames(), (std::vector<std::string>{"Test Ext", "Two Nulls"}));
    EXPECT_EQ(data().layers.size(), layers + 4);

    // During a drag the callback joins the drag's transaction.
    app->beginTransaction("Drag");
    // With a transaction already open no step of its own appears: the two nulls become the two
    // changes of "Drag".
    panel.fire(json{{"$cb", "k0"}}, json::array(), false);
    app->endTransaction();
    EXPECT_EQ(stepNames().back(), "Drag");
    EXPECT_EQ(app->undoSteps.back().changes.size(), 2u);

    // An app event is a step of its own too.
    panel.tick();
    // The first tick sends compChanged, whose listener adds one null. That makes the fourth step
    // after the callback, the command and the drag. A depth of 0 shows that each opened
    // transaction was closed again.
    EXPECT_EQ(stepNames().back(), "Test Ext");
    EXPECT_EQ(app->undoSteps.size(), 4u);
    EXPECT_EQ(app->depth, 0);

    // The script may undo from inside its own step.
    panel.runCommand("back");
    // The undo takes away the step made by the event, so four steps become three. The command
    // changed nothing else and leaves no empty step behind.
    EXPECT_EQ(panel.failure, "");
    EXPECT_EQ(stepNames(), (std::vector<std::string>{"Test Ext", "Two Nulls", "Drag"}));
    EXPECT_EQ(app->depth, 0);
}

TEST_F(ScriptPanelTest, ReloadDropsTimersAndCommandsButKeepsPickedFiles) {
    ScriptPanel panel(*app, develop(R"(
        oxle.setInterval(() => {}, 100000);
        oxle.addCommand("go", "Go", () => {}, { shortcut: "Mod+Alt+Shift+F9" });
    )"));
    ASSERT_EQ(panel.failure, "");
    // A value above 0 means a timer is waiting. With none it is 0, as checked after the reload.
    EXPECT_GT(panel.nextTimer, 0);
    ASSERT_EQ(panel.commands.size(), 1u);
    EXPECT_NE(findShortcut(panel.commandShortcutId("go")), nullptr);
    panel.api->allowedFiles.push_back("/picked.png");

    // The new script sets no timer and adds no command, so any that remained after the reload
    // would have to come from the earlier run.
    write(fs::path(panel.manifest.dir) / "main.js", "oxle.storage.set('v', 2);");
    panel.reload();
    EXPECT_EQ(app->statusText, "Reloaded Test Ext");
    EXPECT_EQ(panel.nextTimer, 0);
    EXPECT_TRUE(panel.commands.empty());
    // A command's shortcut id is "ext.", the extension's id, a dot and the command's id. It is
    // spelled out here because the command itself is gone.
    EXPECT_EQ(findShortcut("ext.test.ext.go"), nullptr);
    EXPECT_EQ(panel.api->allowedFiles, std::vector<std::string>{"/picked.png"});
    EXPECT_EQ(panel.storage()["v"], 2);
}

TEST_F(ScriptPanelTest, FailuresAreKeptLoggedAndSaidByCommands) {
    std::unique_ptr<ScriptPanel> panel;
    // The panel is built inside the capture because the failure is logged during construction. The
    // pointer lets it outlive the lambda.
    const std::string log = logOf([&] { panel = std::make_unique<ScriptPanel>(*app, develop("")); });
    const std::string error = "no main.js in " + panel->manifest.dir;
    EXPECT_EQ(panel->failure, error);
    EXPECT_NE(log.find("extension test.ext: " + error), std::string::npos) << log;

    // A script error leaves the extension running; the error stays until a start.
    write(fs::path(panel->manifest.dir) / "main.js",
          "oxle.on('timeChanged', () => { throw new Error('late'); });\n"
          "throw new Error('early');");
    panel->start();
    EXPECT_EQ(panel->failure, "Error: early (line 2)");
    panel->tick();
    EXPECT_EQ(panel->failure, "Error: late (line 1)");

    // Dropping the context stands for an extension that isn't running. The command can then only
    // report, and it quotes the last failure kept.
    panel->context.reset();
    panel->runCommand("go");
    EXPECT_EQ(app->statusText, "Test Ext isn't running: Error: late (line 1)");
}

TEST_F(ScriptPanelTest, AppEvents) {
    ScriptPanel panel(*app, develop(kListener));
    ASSERT_EQ(panel.failure, "");
    const std::string compId = std::to_string(comp.value);

    panel.tick();
    const json first = heard(panel);
    EXPECT_EQ(fresh(panel), R"([["compChanged",)" + compId + R"(],["projectChanged"],["timeChanged",0]])");
    panel.tick();
    EXPECT_EQ(fresh(panel), "[]") << "nothing changed";

    // The solid is made before the first case and no tick follows, so its projectChanged arrives
    // together with the selection event of that case.
    const core::ObjectId a = solid("A");
    const struct {
        const char* what;
        std::function<void()> change;
        std::string events;
    } cases[] = {
        {"a selection", [&] { select({a}); },
         R"([["selectionChanged",[)" + std::to_string(a.value) + R"(]],["projectChanged"]])"},
        {"the playhead", [&] { app->setFrame(15); }, R"([["timeChanged",0.5]])"},
        {"an open transaction hides changes",
         [&] {
             app->beginTransaction("Drag");
             solid("B");
         },
         "[]"},
        {"until it closes", [&] { app->endTransaction(); }, R"([["projectChanged"]])"},
        {"no composition", [&] { app->activeComp = {}; }, R"([["compChanged",null],["selectionChanged",[]]])"},
        {"playback", [&] { app->playing = true; }, R"([["playbackStarted",0.5]])"},
        {"playback ends", [&] { app->playing = false; }, R"([["playbackStopped",0.5]])"},
        {"selected keys",
         [&] {
             // The hook builds a new but equal list at each call. The following case expects
             // silence, so the comparison must be by content.
             app->keySelectionGetHook = [this] {
                 return AppState::KeySelection{{core::PropertyRef{comp, {7}, {}, "opacity"}, seconds(1)}};
             };
         },
         R"([["keySelectionChanged"]])"},
        {"the same keys", [] {}, "[]"},
        {"the light theme", [] { ui::theme::setAppearance("Light"); }, R"([["themeChanged",{"light":true}]])"},
    };
    for (const auto& c : cases) {
        c.change();
        panel.tick();
        EXPECT_EQ(fresh(panel), c.events) << c.what;
    }
    // The appearance is global to the process and has to be put back for later tests. The tick and
    // the discarded result swallow the event this causes.
    ui::theme::setAppearance("Dark");
    panel.tick();
    fresh(panel);

    // The first save of an untitled project opens it; a later save is a save.
    const std::string path = (TemporaryHome::home() / "p.oxle").string();
    // Setting the composition again brings back its selection too, which explains the first two
    // events expected after the save. The solid B was already reported when the drag closed, so no
    // projectChanged is due.
    app->activeComp = comp;
    app->saveAs(path);
    panel.tick();
    EXPECT_EQ(fresh(panel), R"([["compChanged",)" + compId + R"(],["selectionChanged",[)" + std::to_string(a.value) +
                                R"(]],["projectOpened",")" + path + R"("]])");
    solid("C");
    app->save();
    panel.tick();
    EXPECT_EQ(fresh(panel), R"([["projectChanged"],["projectSaved",")" + path + R"("]])");
    EXPECT_EQ(first.size(), 3u);
}

TEST_F(ScriptPanelTest, ExportEventsAfterARealExport) {
    ScriptPanel panel(*app, develop(kListener));
    solid("S");
    app->renderFolder = freshFolder("out");
    app->renderName = "Shot";
    app->renderFormat = 4;  // a PNG sequence
    // A work area of two frames keeps the real export short.
    ASSERT_TRUE(app->setWorkArea(comp, core::Time{}, app->frameTime(2)));
    panel.tick();
    fresh(panel);

    app->startRender();
    ASSERT_TRUE(app->rendering());
    panel.tick();
    // Dumping the path as JSON adds the quotes and escapes it will have in the event text. The
    // object keys below appear in alphabetical order, because the JSON library sorts them,
    // whatever order they were set in.
    const std::string file = json(app->renderOutputPath).dump();
    EXPECT_EQ(fresh(panel),
              R"([["exportStarted",{"comp":)" + std::to_string(comp.value) + R"(,"file":)" + file + "}]]");
    // The limit on turns makes an export that never ends fail at the assertion below instead of
    // hanging the test.
    for (int turn = 0; turn < 10'000 && app->rendering(); ++turn) app->renderStep();
    ASSERT_FALSE(app->rendering());
    panel.tick();
    EXPECT_EQ(fresh(panel), R"([["exportFinished",{"error":null,"file":)" + file + R"(,"ok":true}]])");

    // A cancelled export ends with its message.
    app->startRender();
    panel.tick();
    fresh(panel);
    app->cancelRender();
    panel.tick();
    const json finished = heard(panel).back();
    EXPECT_EQ(finished[0], "exportFinished");
    EXPECT_EQ(finished[1]["ok"], false);
    EXPECT_TRUE(finished[1]["error"].is_string());
    EXPECT_EQ(finished[1]["error"], app->exporter->job()->message());
}

TEST_F(ScriptPanelTest, TimersRunOnceWhenLateAndAThrowingOneGoes) {
    ScriptPanel panel(*app, develop(R"(
        let ran = 0, bad = 0;
        oxle.setInterval(() => { ran++; }, 1);
        setTimeout(() => { bad++; throw new Error("tick failed"); }, 1);
    )"));
    ASSERT_EQ(panel.failure, "");
    ASSERT_GT(panel.nextTimer, 0);
    // Kept as a plain number, since nextTimer moves on once the interval has run. The fake clock
    // below uses it to stand just before the due time, and the last checks compare against it.
    const double due = panel.nextTimer;

    // The host's clock says not yet: nothing runs.
    ScriptPanel::wallClock = [due] { return due - 1; };
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    panel.tick();
    EXPECT_EQ(probe(panel, "[ran, bad]"), "[0,0]");

    ScriptPanel::wallClock = nullptr;
    panel.tick();
    // Counting the skipped periods would have run the interval about thirty times after the sleep
    // of 30 milliseconds.
    EXPECT_EQ(probe(panel, "[ran, bad]"), "[1,1]") << "thirty periods late, the interval runs once";
    EXPECT_EQ(panel.failure, "Error: tick failed (line 4)");
    EXPECT_GT(panel.nextTimer, due) << "the interval is due again";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    panel.tick();
    EXPECT_EQ(probe(panel, "[ran, bad]"), "[2,1]") << "the throwing timer is gone";
}

TEST_F(ScriptPanelTest, ASavedDevelopmentMainFileReloadsAPackageNever) {
    // Must be on before the second panel is built, as its package has no signature.
    ScriptPanel::developerMode = true;
    ScriptPanel panel(*app, develop("oxle.storage.set('v', 1);"));
    const fs::path file = fs::path(installedExtensionsDir()) / "p.oxlex";
    pack(file, {{"main.js", "oxle.addCommand('x', 'X', () => {});"}}, nullptr);
    ScriptPanel packed(*app, inspected(file));
    ASSERT_EQ(packed.failure, "") << "developer mode runs unsigned packages";
    panel.tick();
    packed.tick();

    const fs::path main = fs::path(panel.manifest.dir) / "main.js";
    write(main, "oxle.storage.set('v', 2);");
    // The time stamps are pushed five seconds ahead so the change shows even if the file system's
    // stamps are too coarse to tell two quick writes apart. The package file gets a new time as
    // well, to show that this alone doesn't restart it.
    fs::last_write_time(main, fs::last_write_time(main) + std::chrono::seconds(5));
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    const auto began = std::chrono::steady_clock::now();
    // The loop waits up to three seconds so a slow reload still ends in a clear failure; the limit
    // of two seconds is checked separately.
    while (app->statusText != "Reloaded Test Ext" &&
           std::chrono::steady_clock::now() - began < std::chrono::seconds(3)) {
        panel.tick();
        packed.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(app->statusText, "Reloaded Test Ext");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2)) << "about a second";
    EXPECT_EQ(panel.storage()["v"], 2);
    EXPECT_EQ(packed.commands.size(), 1u) << "the package was not started again";
}

TEST_F(ScriptPanelTest, StorageFiles) {
    const fs::path dir = fs::path(extensionsDir()) / "ext";
    ScriptPanel panel(*app, develop(R"(oxle.storage.set("b", {"x": [1, "é"]}); oxle.storage.set("a", 2);)"));
    ASSERT_EQ(panel.failure, "");
    EXPECT_EQ(panel.storageFile(), platform::prefDir() + "extensions/test.ext.json");
    std::ifstream in(panel.storageFile());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The text is indented by two spaces with sorted keys, so "a" comes first although the script
    // set "b" first. Letters outside ASCII are written as they are, not as escapes.
    EXPECT_EQ(text, "{\n  \"a\": 2,\n  \"b\": {\n    \"x\": [\n      1,\n      \"é\"\n    ]\n  }\n}");
    EXPECT_EQ(probe(panel, "oxle.storage.get('missing', 'fallback')"), "\"fallback\"");
    EXPECT_EQ(probe(panel, "oxle.storage.get('b')"), R"({"x":[1,"é"]})");
    EXPECT_EQ(fs::directory_iterator(fs::path(panel.storageFile()).parent_path())->path(), panel.storageFile())
        << "no temporary file is left";
    // The first script sets keys as it loads, which would fail on the array or refill the empty
    // object in the steps below. This one leaves the storage alone, so the reloads show only what
    // was read from the file.
    write(dir / "main.js", "oxle.log(1);");

    // An array loads as an array, and setting a key then fails.
    write(panel.storageFile(), "[1, 2]");
    panel.reload();
    EXPECT_EQ(panel.storage(), json::array({1, 2}));
    EXPECT_EQ(probe(panel, "oxle.storage.get('a', 'none')"), "\"none\"");
    EXPECT_EQ(probe(panel, "oxle.storage.set('a', 1)"),
              "threw: [json.exception.type_error.305] cannot use operator[] with a string argument with array");

    // Damaged or commented text gives an empty object.
    write(panel.storageFile(), "{\"a\": 1 // note\n}");
    panel.reload();
    EXPECT_EQ(panel.storage(), json::object());
}

TEST_F(ScriptPanelTest, TheExtensionsOwnFiles) {
    ScriptPanel panel(*app, develop("oxle.log(1);"));
    const fs::path dir = fs::path(panel.manifest.dir);
    write(dir / "b.txt", "bee");
    // The folder has to exist for the path "a/../b.txt" to pass through it.
    fs::create_directories(dir / "a");
    write(TemporaryHome::home() / "secret.txt", "secret");
    // Both links have a name inside the extension but a target outside it. Their refusal below
    // shows that a path is judged by where it leads, not by its spelling alone.
    fs::create_symlink(TemporaryHome::home() / "secret.txt", dir / "out.txt");
    fs::create_directory_symlink(TemporaryHome::home(), dir / "home");
    // The byte 0xFF never occurs in valid UTF-8. Such a file is found, but its content can't be
    // turned into JSON for the script, so the read throws.
    write(dir / "bad.txt", "\xff");

    const std::string inside = "threw: oxle.extension.read takes a path inside the extension: ";
    const struct {
        std::string path;
        std::string answer;
    } cases[] = {
        {"", inside},
        {"../x", inside + "../x"},
        {"/etc/passwd", inside + "/etc/passwd"},
        {"out.txt", inside + "out.txt"},
        {"home/secret.txt", inside + "home/secret.txt"},
        {"a/../b.txt", "\"bee\""},
        {"./b.txt", "\"bee\""},
        {"c.txt", "threw: no c.txt in the extension"},
        {"bad.txt", "threw: [json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(probe(panel, "oxle.extension.read(" + json(c.path).dump() + ")"), c.answer) << c.path;
    }
}

TEST_F(ScriptPanelTest, OutsideDeveloperModeAPackageMustKeepItsSigner) {
    const fs::path file = fs::path(installedExtensionsDir()) / "p.oxlex";
    const TestKey ada("Ada"), eve("Eve");
    pack(file, {{"main.js", "oxle.storage.set('ran', true);"}}, &ada);
    ScriptPanel panel(*app, inspected(file));
    ASSERT_EQ(panel.failure, "");
    EXPECT_EQ(panel.manifest.signer, "Ada");

    pack(file, {{"main.js", "oxle.storage.set('ran', 'swapped');"}}, nullptr);
    // The refused package must not run at all: its script would have stored "swapped", while the
    // storage still holds true from Ada's edition.
    panel.reload();
    EXPECT_EQ(panel.failure, "the package is no longer signed (unsigned extensions run only in Developer Mode)");
    EXPECT_EQ(panel.storage()["ran"], true);

    pack(file, {{"main.js", "oxle.storage.set('ran', 'swapped');"}}, &eve);
    panel.reload();
    // The refused reloads don't change whom the package is measured against: after the unsigned
    // edition the expected signer is still Ada.
    EXPECT_EQ(panel.failure, "the package is now signed by Eve, not by Ada");

    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Flipping the lowest bit of the last byte damages the package without changing its length.
    // Only some failure is expected, not a certain wording.
    bytes.back() = static_cast<char>(bytes.back() ^ 1);
    write(file, bytes);
    panel.reload();
    EXPECT_NE(panel.failure, "");
    EXPECT_EQ(panel.storage()["ran"], true);

    ScriptPanel::developerMode = true;
    pack(file, {{"main.js", "oxle.storage.set('ran', 'unsigned');"}}, nullptr);
    panel.reload();
    EXPECT_EQ(panel.failure, "");
    EXPECT_EQ(panel.storage()["ran"], "unsigned");
}

TEST_F(ScriptPanelTest, BridgeCallsAndCommands) {
    ScriptPanel panel(*app, develop("oxle.log(1);"));
    EXPECT_EQ(probe(panel, "[__oxle_panel('storage.get'), __oxle_panel('storage.get', '{}')]"), R"(["null","null"])");
    EXPECT_EQ(probe(panel, "__oxle_panel('x')"), "threw: unknown panel command x");
    // The key lacks its quotes, so this isn't JSON. Searching backwards from position 0 tests for
    // a prefix, which leaves the rest of the parser's message open.
    EXPECT_EQ(probe(panel, "__oxle_panel('timers', '{next: 1}')").rfind("threw: [json.exception.parse_error.101]", 0),
              0u);
    // Cleared first, so that only the script's refresh can set it.
    panel.dirty = false;
    probe(panel, "oxle.ui.refresh()");
    EXPECT_TRUE(panel.dirty);
    const json theme = json::parse(probe(panel, "oxle.ui.theme"));
    EXPECT_EQ(theme.size(), 13u);
    EXPECT_EQ(theme["text"], hex(ui::theme::colors().text));
    EXPECT_EQ(theme["light"], false);
    // The colour number holds alpha in its top byte, then red, green and blue; the text puts alpha
    // last. So 80, FF, 10, 02 becomes ff, 10, 02, 80.
    EXPECT_EQ(hex(0x80FF1002u), "#ff100280");

    EXPECT_EQ(probe(panel, "oxle.addCommand('a', 'First', () => {})"), R"({"shortcut":null,"takenBy":null})");
    probe(panel, "oxle.addCommand('b', 'Other', () => {})");
    // Adding an id again replaces the command and moves it to the end. The order becomes b, a, and
    // the count stays at 2.
    const json second =
        json::parse(probe(panel, "oxle.addCommand('a', 'Second', () => {}, {shortcut: 'Mod+Alt+Shift+F8'})"));
    EXPECT_EQ(second["shortcut"], shortcutLabel("ext.test.ext.a"));
    EXPECT_FALSE(shortcutLabel("ext.test.ext.a").empty());
    EXPECT_TRUE(second["takenBy"].is_null());
    ASSERT_EQ(panel.commands.size(), 2u);
    EXPECT_EQ(panel.commands[0].id, "b");
    EXPECT_EQ(panel.commands[1].id, "a");
    EXPECT_EQ(panel.commands[1].name, "Second");
    EXPECT_EQ(findShortcut("ext.test.ext.a")->category, "Test Ext");

    std::string answer;
    // A taken shortcut isn't an error. The command is added without a key, the answer names the
    // owner, and the log says so.
    const std::string log =
        logOf([&] { answer = probe(panel, "oxle.addCommand('s', 'Save It', () => {}, {shortcut: 'Mod+S'})"); });
    EXPECT_EQ(answer, R"({"shortcut":null,"takenBy":"Save"})");
    EXPECT_NE(log.find("extension test.ext: Mod+S belongs to Save - \"Save It\" has no key"), std::string::npos);
    EXPECT_EQ(probe(panel, "oxle.addCommand('q', 'Q', () => {}, {shortcut: 'Hyper+Q'})"),
              R"(threw: unknown shortcut "Hyper+Q" (for example "Mod+Shift+K", "Alt+F5"))");
    EXPECT_EQ(probe(panel, "oxle.addCommand('', 'Q', () => {})"), "threw: addCommand needs an id and a name");

    probe(panel, "oxle.removeCommand('a')");
    // The two left are b and s: "Save It" was kept without its key, the calls with an unknown
    // shortcut and an empty id added nothing, and a was just removed.
    ASSERT_EQ(panel.commands.size(), 2u);
    EXPECT_EQ(findShortcut("ext.test.ext.a"), nullptr);
    EXPECT_NE(findShortcut("ext.test.ext.b"), nullptr);
}

TEST_F(ScriptPanelTest, DialogsAnswerKeptCallbacksWhileThePanelLives) {
    withWindow();
    const fs::path picked = TemporaryHome::home() / "Pick.png";
    write(picked, "png");
    // Only a pair of name and pattern counts as a filter. The bare string and the one-element list
    // are passed over, so the request carries Images alone.
    auto panel = std::make_unique<ScriptPanel>(*app, develop(R"(
        let answers = [];
        oxle.ui.chooseFile({filters: [["Images", "png;jpg"], "skipped", ["one"]]}, (p) => answers.push(p));
    )"));
    ASSERT_EQ(panel->failure, "");
    // A request as "id kind name filters...".
    const auto asked = [this] {
        std::string text;
        for (const platform::DialogRequest& r : dialogs->pending()) {
            // An open request without a default name leaves that place empty, which is why the
            // expected text has two spaces before Images.
            text += std::to_string(r.id) + (r.kind == platform::DialogKind::Save ? " save " : " open ") +
                    (r.allowMany ? "many" : r.defaultName);
            for (const platform::FileFilter& f : r.filters) text += " " + f.name + ":" + f.pattern;
        }
        return text;
    };
    EXPECT_EQ(asked(), "13 open  Images:png;jpg");

    EXPECT_FALSE(panel->api->fileAllowed(picked.string()));
    ASSERT_TRUE(dialogs->answer({picked.string()}));
    int request = 0;
    std::string path;
    // The test plays the part of the app's loop here: it takes the waiting choice and passes its
    // request number and path on. The panel must then both allow the file and call the script
    // back.
    ASSERT_TRUE(platform::takeDialogChoice(&request, &path));
    // Emptied here and not again, so the last check covers every answer from this point on. The
    // callbacks only fill a script array, and such answers must not leave undo steps.
    app->undoSteps.clear();
    app->onFileChosen(request, path);
    EXPECT_EQ(probe(*panel, "answers"), json::array({picked.string()}).dump());
    EXPECT_TRUE(panel->api->fileAllowed(picked.string()));
    // Picking a file allows that exact path. A different case or a neighbour in the same folder
    // stays refused.
    EXPECT_FALSE(panel->api->fileAllowed((TemporaryHome::home() / "PICK.png").string()));
    EXPECT_FALSE(panel->api->fileAllowed((TemporaryHome::home() / "other.png").string()));

    probe(*panel, "oxle.ui.chooseFile({save: true, name: 'out.json'}, () => {})");
    EXPECT_EQ(asked(), "13 save out.json");

    // Without hooks the answers come at once, before the call returns.
    EXPECT_EQ(
        probe(*panel, "(() => { let got = 'none'; oxle.ui.confirm('Sure?', (v) => { got = v; }); return got; })()"),
        "false");
    EXPECT_EQ(probe(*panel, "(() => { let got = 'none'; oxle.ui.prompt('Name', (v) => { got = v; }); return got; })()"),
              "null");

    std::function<void(bool)> confirmed;
    std::vector<std::string> confirmLines;
    // The hooks keep the answer function instead of calling it, so the test decides when to
    // answer. They also check the defaults: a confirm without a title is headed "Are you sure?",
    // and a prompt without an ok text gets "OK".
    app->confirmHook = [&](const std::string& heading, const std::vector<std::string>& lines, const std::string& ok,
                           std::function<void(bool)> done) {
        EXPECT_EQ(heading, "Are you sure?");
        EXPECT_EQ(ok, "Delete");
        confirmLines = lines;
        confirmed = std::move(done);
    };
    std::function<void(std::optional<std::string>)> prompted;
    app->promptHook = [&](const std::string& heading, const std::string& value, const std::string& placeholder,
                          const std::string& ok, std::function<void(std::optional<std::string>)> done) {
        EXPECT_EQ(heading, "Name");
        EXPECT_EQ(value, "v");
        EXPECT_EQ(placeholder, "p");
        EXPECT_EQ(ok, "OK");
        prompted = std::move(done);
    };
    probe(*panel, "oxle.ui.confirm({message: 'one\\ntwo\\n', ok: 'Delete'}, (v) => answers.push(v))");
    probe(*panel, "oxle.ui.prompt({title: 'Name', value: 'v', placeholder: 'p'}, (v) => answers.push(v))");
    // The trailing line break in the message must not produce an empty third line.
    EXPECT_EQ(confirmLines, (std::vector<std::string>{"one", "two"}));
    ASSERT_TRUE(confirmed && prompted);
    confirmed(true);
    prompted(std::string("typed"));
    // The prompt is answered a second time, now with no value, which reaches the script as null.
    // The slice below skips the picked path, the first answer.
    prompted(std::nullopt);
    EXPECT_EQ(probe(*panel, "answers.slice(1)"), R"([true,"typed",null])");

    // Answers after the panel is gone are dropped.
    panel.reset();
    // The hooks' functions outlive the panel, so they must notice that it is gone before touching
    // it. The same holds for a file choice that arrives with the old request number 13.
    confirmed(false);
    prompted(std::string("late"));
    app->onFileChosen(13, picked.string());
    EXPECT_TRUE(app->undoSteps.empty());
}

TEST_F(ScriptPanelTest, WithoutTheFilesPermissionOnlyPickedFiles) {
    const std::string project = (TemporaryHome::home() / "p.oxle").string();
    app->saveAs(project);
    const std::string folder = freshFolder("exports");
    fs::create_directories(folder);
    const std::string refused =
        R"(threw: this extension may only use files the user picks (it needs the "files" permission in its manifest): )";
    ScriptPanel panel(*app, develop("oxle.log(1);"));
    const struct {
        std::string call;
        std::string path;
    } cases[] = {
        {"oxle.project.open(P)", project},
        {"oxle.project.importFile(P)", project},
        {"oxle.activeComp.renderFrame(P)", folder + "/f.png"},
        {"oxle.activeComp.export({folder: P})", folder},
    };
    for (const auto& c : cases) {
        // The path goes in as a quoted JSON string, which is also a valid script literal. Every
        // capital P is replaced, so a new call in the table may contain no other one.
        const std::string call = std::regex_replace(c.call, std::regex("P"), json(c.path).dump());
        EXPECT_EQ(probe(panel, call), refused + c.path) << c.call;
    }

    // Same folder and id as the first panel; the permission is the only difference. The check asks
    // just that the refusal is absent and leaves open what the render itself answers.
    ScriptPanel trusted(*app, develop("oxle.log(1);", {"files"}));
    EXPECT_TRUE(trusted.api->unrestricted);
    EXPECT_EQ(probe(trusted, "oxle.activeComp.renderFrame(" + json(folder + "/f.png").dump() + ")")
                  .find("threw: this extension"),
              std::string::npos);
}

}  // namespace
}  // namespace oxle::app::test
