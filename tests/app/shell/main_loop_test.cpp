/*
 * Runs the application's main loop one turn at a time against a fake window, swap chain and clock,
 * and checks what a turn does with events, files, plug-in messages and edits, the journal, pacing
 * and statistics. A test changes fields of the host, the loop or the application state, calls
 * turns(), and then reads back recorded sleeps, presents, status text, log lines or undo steps.
 * The fixture calls begin() once; tests that alter the rate, the costs or the journal call it
 * again so that the loop starts from the new values. The last test uses a real window and GPU
 * context instead.
 */
#include "app/shell/main_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/state/app_state.h"
#include "gpu/context.h"
#include "gpu/window_presenter.h"
#include "ofx/param_values.h"
#include "oxp/console.h"
#include "platform/event.h"
#include "platform/session_log.h"
#include "platform/window.h"
#include "ui/root.h"

namespace oxle::app {
namespace {

// A window, swap chain and clock that take no time unless told: sleeping
// moves the clock, and each part of a turn may cost a set time.
class FakeHost : public TurnHost {
public:
    double now() override { return clock; }
    // The request is recorded before the clock moves, so a test can check how often the loop slept
    // as well as how long: a request of 16667 moves the clock on by 0.016667 s.
    void sleep(std::int64_t microseconds) override {
        sleeps.push_back(microseconds);
        clock += static_cast<double>(microseconds) / 1e6;
    }
    // The cost is charged on each call, also on the one that finds the queue empty, so even a turn
    // without events takes one pollCost.
    bool poll(platform::Event& event) override {
        clock += pollCost;
        if (events.empty()) return false;
        event = events.front();
        events.pop_front();
        return true;
    }
    void pixelSize(int* w, int* h) override {
        *w = width;
        *h = height;
    }
    float pixelDensity() override { return density; }
    float refreshRate() override { return rate; }
    bool mailbox() override { return mailboxMode; }
    void configure(int w, int h) override { configured.emplace_back(w, h); }
    // A refused image costs no time and leaves the argument untouched. A granted one points into
    // pixels, which the host owns and refills on the next call, so the pointer must not be kept
    // beyond that.
    bool acquire(TurnImage& image) override {
        if (!images) return false;
        // Four bytes per pixel: 64 by 48 gives 12288 bytes with rows of 256 bytes. The cast comes
        // first so that the product is formed in size_t and not in int.
        pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
        image = {pixels.data(), width, height, static_cast<std::size_t>(width) * 4};
        clock += workCost;
        return true;
    }
    void present() override {
        ++presents;
        clock += presentCost;
    }

    // In seconds, like the costs below; only sleep() takes microseconds.
    double clock = 1000;
    double pollCost = 0;
    double workCost = 0;     // taken by acquiring the image
    double presentCost = 0;  // taken by presenting it
    std::deque<platform::Event> events;
    int width = 64;
    int height = 48;
    float density = 1;
    float rate = 60;
    bool mailboxMode = true;
    // When false, acquire() fails and the turn has nothing to paint on.
    bool images = true;
    std::vector<std::int64_t> sleeps;
    std::vector<std::pair<int, int>> configured;
    std::vector<std::uint8_t> pixels;
    int presents = 0;
};

platform::Event eventOf(platform::EventKind kind, const std::string& path = {}, std::int32_t dialog = 0) {
    platform::Event event;
    event.kind = kind;
    event.path = path;
    event.dialogId = dialog;
    return event;
}

// The order is that of the aggregate's fields. In the tests below a key of 0 marks a message
// without a key.
oxp::PluginMessage message(std::uint64_t key, std::string plugin, std::string level, std::string text) {
    return oxp::PluginMessage{key, std::move(plugin), std::move(level), std::move(text)};
}

class MainLoopTest : public test::AppStateTest {
protected:
    void SetUp() override {
        AppStateTest::SetUp();
        // Fixed figures in place of the real process: the shifts make 512 MB, 256 MB and 1024 MB,
        // which come back in the slow line as RAM, GPU use and GPU budget, with 0 MB spilled.
        app->processMemoryHook = [] {
            return platform::ProcessMemory{std::uint64_t{512} << 20, std::uint64_t{256} << 20, std::uint64_t{1} << 30,
                                           0};
        };
        auto fake = std::make_unique<kit::FakePreview>(*app);
        // The raw pointer is taken before ownership moves to the application state, and is good
        // for as long as that state keeps this preview.
        preview = fake.get();
        preview->enabled = true;
        app->preview = std::move(fake);
        loop = std::make_unique<MainLoop>(*app, root, host);
        // Nothing queued by other tests reaches these turns.
        loop->sources.openFxMessages = [this] { return std::exchange(openFx, {}); };
        // std::exchange empties the list as it hands it out, so a queued message reaches one turn
        // and is not seen again by the next.
        loop->sources.nativeMessages = [this] { return std::exchange(native, {}); };
        // Unlike the other sources this one returns a copy and keeps its list, so the loop is told
        // of the same library again and has to remember that it was announced.
        loop->sources.changedLibraries = [this] { return rebuilt; };
        loop->sources.pluginEdits = [this] { return std::exchange(edits, {}); };
        loop->begin();
    }

    // Runs turns and returns how many ran before the loop ended (at most n).
    int turns(int n) {
        // The turn that ends the loop is counted too, so a quit polled in the first turn gives 1.
        // A result of n does not tell whether the last turn ended the loop.
        for (int i = 0; i < n; ++i) {
            if (!loop->turn()) return i + 1;
        }
        return n;
    }

    // An effect instance on a new solid and its first number parameter.
    core::PropertyRef effectParam() {
        const core::ObjectId comp = app->activeComp;
        const core::ObjectId layer = app->addSolidLayer(comp, "Solid", core::Color{1, 0, 0, 1}, {100, 100}, 0);
        const core::ObjectId effect = app->addEffect(comp, layer, "oxle.gaussianBlur");
        // Looked up after the effect was added, because back() has to be that effect. The
        // parameter is chosen by its value type, so the tests do not depend on how the blur names
        // its parameters.
        const core::Layer* l = app->project.layer(comp, layer);
        for (const core::Property& p : l->effects.back().params) {
            if (std::holds_alternative<double>(p.value)) return {comp, layer, effect, p.match};
        }
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and an empty reference goes back to the caller.
        ADD_FAILURE() << "the blur has no number parameter";
        return {};
    }
    // The reference must lead to an existing property that holds a double; std::get throws for a
    // value of another type.
    double valueOf(const core::PropertyRef& ref) const {
        return std::get<double>(core::resolve(app->project, ref)->value);
    }

    // The loop is given the root and the host, so it is declared after both and destroyed before
    // them.
    FakeHost host;
    ui::Root root;
    kit::FakePreview* preview = nullptr;
    std::unique_ptr<MainLoop> loop;
    std::vector<oxp::PluginMessage> openFx;
    std::vector<oxp::PluginMessage> native;
    std::vector<std::string> rebuilt;
    std::vector<ofx::PluginEdit> edits;
};

// ---- Files handed on and dropped ----

TEST_F(MainLoopTest, APackageNamedAtStartReachesTheInstallHookOnTheThirdTurnOnly) {
    std::vector<std::string> asked;
    app->installPackageHook = [&asked](const std::string& path) { asked.push_back(path); };
    // The wait is counted in turns and not in time: two turns leave the path pending, the third
    // hands it on, and five more do not repeat it.
    loop->pendingPackage = "tool.oxlex";
    turns(2);
    EXPECT_TRUE(asked.empty());
    turns(1);
    EXPECT_EQ(asked, std::vector<std::string>{"tool.oxlex"});
    turns(5);
    EXPECT_EQ(asked.size(), 1u);
    // Eight turns have run by now, yet the counter stands at its limit: it stops there instead of
    // counting on.
    EXPECT_EQ(loop->handOnTurns, MainLoop::kHandOnTurn);
}

TEST_F(MainLoopTest, ALayerSetWithoutItsHookIsDroppedOnTheThirdTurn) {
    // No hook takes the set, so the path is cleared without falling back to the import: neither
    // the project items nor the status line change.
    loop->pendingLayerSet = "set.oxlayers";
    const std::size_t items = app->project.items.size();
    turns(3);
    EXPECT_TRUE(loop->pendingLayerSet.empty());
    EXPECT_EQ(app->project.items.size(), items);
    EXPECT_TRUE(app->statusText.empty());
}

TEST_F(MainLoopTest, DropsGoByEndingAndHook) {
    struct Case {
        const char* label;
        std::string path;
        bool hooks;
        const char* hooked;  // the hook that takes it; empty for the import
    };
    // The ending alone does not decide. A package or layer set goes to the import when its hook is
    // not set, and ".oxp" with no name before it is not taken as a package even with the hooks in
    // place.
    const std::vector<Case> cases = {
        {"package with its hook", "/x/tool.oxlex", true, "package"},
        {"plug-in with its hook", "/x/blur.oxp", true, "package"},
        {"layer set with its hook", "/x/set.oxlayers", true, "layers"},
        {"package without its hook", "/x/tool.oxlex", false, ""},
        {"layer set without its hook", "/x/set.oxlayers", false, ""},
        {"only an extension", ".oxp", true, ""},
        {"footage", "/x/clip.mov", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string taken;
        // The hooks of the last case hold a reference to its local string, which no longer exists,
        // so they are removed before anything can call them.
        app->installPackageHook = nullptr;
        app->layerSetImportHook = nullptr;
        if (c.hooks) {
            app->installPackageHook = [&taken](const std::string&) { taken = "package"; };
            app->layerSetImportHook = [&taken](const std::string&) { taken = "layers"; };
        }
        app->statusText.clear();
        host.events.push_back(eventOf(platform::EventKind::FileDrop, c.path));
        turns(1);
        // Exactly one side may react. For "/x/tool.oxlex" with hooks the status line must be
        // empty; for "/x/clip.mov" the expected hook is empty, so the status line must have text.
        EXPECT_EQ(taken, c.hooked);
        // The import reports on the status line what it could not take.
        EXPECT_EQ(app->statusText.empty(), std::string(c.hooked).size() > 0) << app->statusText;
    }
}

TEST_F(MainLoopTest, ADroppedProjectOpensWithoutHooks) {
    const std::string path = (folder("drop") / "dropped.oxle").string();
    app->saveAs(path);
    // Saving has set the path, so a new project clears it. The path seen after the drop can then
    // only come from opening the file.
    app->newProject();
    ASSERT_TRUE(app->projectPath.empty());
    host.events.push_back(eventOf(platform::EventKind::FileDrop, path));
    turns(1);
    EXPECT_EQ(app->projectPath, path);
}

TEST_F(MainLoopTest, TwoImportDialogResultsInOneTurnMakeOneImport) {
    const std::size_t steps = app->undoSteps.size();
    // Both results carry the import dialog's id and are queued before the turn, so a single turn
    // polls them together. The paths are meant not to exist: no undo step is added and the status
    // report is the trace to count.
    host.events.push_back(eventOf(platform::EventKind::DialogResult, "/nowhere/a.png", 1));
    host.events.push_back(eventOf(platform::EventKind::DialogResult, "/nowhere/b.png", 1));
    const std::string log = logOf([&] { turns(1); });
    // One import of both files: one status report naming the two.
    EXPECT_EQ(app->undoSteps.size(), steps);
    std::size_t statusLines = 0;
    // Each search starts one character after the last hit, so an occurrence is counted once and
    // the loop moves forward to the end.
    for (std::size_t at = log.find("status: "); at != std::string::npos; at = log.find("status: ", at + 1)) {
        ++statusLines;
    }
    EXPECT_EQ(statusLines, 1u) << log;
}

TEST_F(MainLoopTest, OtherDialogResultsGoToTheFileAnswers) {
    const std::string path = (folder("open") / "chosen.oxle").string();
    app->saveAs(path);
    app->newProject();
    host.events.push_back(eventOf(platform::EventKind::DialogResult, path, 2));  // the open dialog
    turns(1);
    EXPECT_EQ(app->projectPath, path);
}

TEST_F(MainLoopTest, ButtonsSetTheHeldFlagAndInputIsNoted) {
    host.events.push_back(eventOf(platform::EventKind::MouseDown));
    // Read before the turn. Polling costs nothing here, so the event is handled at this same
    // instant and the noted input time has to match it exactly.
    const double start = host.clock;
    turns(1);
    EXPECT_TRUE(app->mouseHeld);
    EXPECT_DOUBLE_EQ(preview->lastInput, start);
    host.events.push_back(eventOf(platform::EventKind::MouseUp));
    turns(1);
    EXPECT_FALSE(app->mouseHeld);
}

TEST_F(MainLoopTest, AResizeConfiguresTheSwapChainAndSizesTheRoot) {
    // The swap chain is configured in pixels, 200 by 100, while the root is sized in pixels
    // divided by the density: at density 2 that is 100 by 50.
    host.width = 200;
    host.height = 100;
    host.density = 2;
    host.events.push_back(eventOf(platform::EventKind::Resize));
    turns(1);
    ASSERT_EQ(host.configured.size(), 1u);
    EXPECT_EQ(host.configured[0], std::make_pair(200, 100));
    turns(1);  // the root takes the new size on the next turn
    EXPECT_FLOAT_EQ(root.width(), 100);
    EXPECT_FLOAT_EQ(root.height(), 50);
}

// ---- The quit flag ----

TEST_F(MainLoopTest, AQuitEventEndsTheLoopAfterThatTurnAndALateQuitOneTurnLater) {
    host.events.push_back(eventOf(platform::EventKind::Quit));
    EXPECT_EQ(turns(5), 1);
    EXPECT_EQ(host.presents, 1);  // the last turn still paints

    // The flag is still set from the first half. Left so, the next call would end after its first
    // turn and hide the delay: here turn one sets the flag too late for itself and turn two ends
    // the loop.
    app->quitRequested = false;
    app->perIterationHook = [this] { app->quitRequested = true; };  // after the flag is read
    EXPECT_EQ(turns(5), 2);
}

// ---- The journal ----

TEST_F(MainLoopTest, UndoAndRedoAreLoggedAndJournaled) {
    std::string name;
    const std::string log = logOf([&] {
        app->journalReset();
        // Called after the reset so that the loop remembers the state of the fresh journal, and
        // what it reports next comes from the change below.
        loop->begin();
        change();
        name = app->undoSteps.back().name;
        turns(1);
        // The qualified name calls the document's own undo directly, past anything the application
        // state may define under that name, so it is left to the next turn to notice the change.
        app->core::Document::undo();
        turns(1);
        app->core::Document::redo();
        turns(1);
        turns(1);  // nothing new: nothing logged
    });
    // With an empty name the searches below would match any edit or undo line and prove nothing.
    ASSERT_FALSE(name.empty());
    const std::string edit = "edit: " + name;
    const std::size_t first = log.find(edit);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("undo: " + name), std::string::npos) << log;
    EXPECT_NE(log.find(edit, first + 1), std::string::npos) << "the redo is logged as an edit";
    // The edit and its redo account for two matches. A third would mean that the last turn, with
    // nothing new to report, logged again.
    EXPECT_EQ(log.find(edit, log.find(edit, first + 1) + 1), std::string::npos);
    // The search is case-sensitive, so the "undo: " line found above cannot satisfy it.
    EXPECT_NE(log.find("Undo " + name), std::string::npos) << "the journal names the undo";
}

TEST_F(MainLoopTest, ANewPathOrALowerSerialResetsTheJournal) {
    int afterPath = 0, afterSerial = 0, before = 0;
    logOf([&] {
        app->journalReset();
        loop->begin();
        before = app->journalSnapshots;
        turns(1);
        // A turn after begin() with no change of path or serial takes no snapshot, so the later
        // counts are due to the steps that follow.
        EXPECT_EQ(app->journalSnapshots, before);
        app->saveAs((folder("journal") / "other.oxle").string());
        turns(1);
        afterPath = app->journalSnapshots;
        // Leaving the saved project empties the path, which makes one snapshot. The two changes
        // raise the serial, so that the next new project starts below it; the path stays empty
        // then, and only the serial can cause the second snapshot.
        app->newProject();
        change();
        change();
        turns(1);
        app->newProject();  // the serial starts again, below the remembered one
        turns(1);
        afterSerial = app->journalSnapshots;
    });
    EXPECT_EQ(afterPath, before + 1);
    EXPECT_EQ(afterSerial, afterPath + 2);  // the path went back to empty, then the serial fell
}

// ---- Plug-in messages ----

TEST_F(MainLoopTest, PluginMessagesAreLoggedAndShownByTheirRules) {
    struct Case {
        const char* label;
        bool openFxSource;
        oxp::PluginMessage message;
        const char* logged;
        const char* shown;  // empty: not shown
    };
    // An OpenFX error is shown, a warning only when it has a key, and line breaks are kept. Native
    // warnings and errors are shown, but cut to their first line without the "\r": "bad\r\nmore"
    // becomes "bad". A missing name reads "Plug-in" on the status line and stays blank in the log.
    const std::vector<Case> cases = {
        {"OFX warning without a key", true, message(0, "Glow", "Warning", "dim"), "OFX Glow Warning: dim", ""},
        {"OFX error", true, message(0, "Glow", "Error", "broke"), "OFX Glow Error: broke", "Glow: broke"},
        {"OFX warning with a key", true, message(7, "Glow", "Warning", "dim"), "OFX Glow Warning: dim", "Glow: dim"},
        {"OFX error without a name", true, message(0, "", "Error", "x\ny"), "OFX  Error: x\ny", "Plug-in: x\ny"},
        {"native message", false, message(0, "Kit", "Message", "hi"), "plug-in Kit Message: hi", ""},
        {"native warning", false, message(0, "Kit", "Warning", "one\ntwo"), "plug-in Kit Warning: one\ntwo",
         "Kit: one"},
        {"native error without a name", false, message(0, "", "Error", "bad\r\nmore"), "plug-in  Error: bad",
         "Plug-in: bad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        app->statusText.clear();
        (c.openFxSource ? openFx : native).push_back(c.message);
        const std::string log = logOf([&] { turns(1); });
        // This looks for a part of the log only, so what follows the expected text in the line is
        // not checked; the status line is compared whole.
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(app->statusText, c.shown);
    }
}

TEST_F(MainLoopTest, ARebuiltLibraryIsAnnouncedOnce) {
    rebuilt = {"/dev/plugins/libglow.so"};
    turns(1);
    EXPECT_EQ(app->statusText, "libglow.so was built again - restart Oxle Zenthary to load it");
    // The source goes on naming the library, so a second announcement in either later turn would
    // fill the cleared status line again.
    app->statusText.clear();
    host.clock += 3;
    turns(1);
    host.clock += 3;
    turns(1);
    EXPECT_TRUE(app->statusText.empty());
}

// ---- Plug-in edits ----

TEST_F(MainLoopTest, PluginEditsMergeStartAStepOrJoinTheGesture) {
    enum class History { Empty, HasStep, OpenGesture };
    struct Case {
        const char* label;
        History history;
        const char* newest;  // the newest step's name once the turn and any gesture are done
        int stepsAdded;
    };
    // A null name means that the newest step must keep the name it had before the edit arrived.
    const std::vector<Case> cases = {
        {"empty history", History::Empty, "Plug-in Change", 1},
        {"merges into the newest step", History::HasStep, nullptr, 0},
        {"joins the open gesture", History::OpenGesture, "Drag Blur", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        app->newProject();
        const core::PropertyRef ref = effectParam();
        // Adding the solid and the effect has already made undo steps, so the history can be
        // emptied only after effectParam(). The second case relies on those same steps to have
        // something to merge into.
        if (c.history == History::Empty) app->undoSteps.clear();
        const std::string before = app->undoSteps.empty() ? "" : app->undoSteps.back().name;
        const std::size_t steps = app->undoSteps.size();
        if (c.history == History::OpenGesture) app->beginTransaction("Drag Blur");
        edits.push_back({ref.effect, ref.name, core::Value(42.5)});
        // An edit for an unknown instance must be passed over: it may neither add a step nor
        // disturb the valid edit before it.
        edits.push_back({core::ObjectId{987654}, ref.name, core::Value(1.0)});  // no such instance
        turns(1);
        if (c.history == History::OpenGesture) {
            // The turn must leave the gesture open. Its step is made by endTransaction(), so the
            // one added step of this case appears only after that call.
            EXPECT_EQ(app->depth, 1);
            app->endTransaction();
        }
        EXPECT_DOUBLE_EQ(valueOf(ref), 42.5);
        // Checked with ASSERT because back() on an empty list is undefined.
        ASSERT_EQ(app->undoSteps.size(), steps + static_cast<std::size_t>(c.stepsAdded));
        EXPECT_EQ(app->undoSteps.back().name, c.newest ? std::string(c.newest) : before);
    }
}

// ---- Pacing and ticks ----

TEST_F(MainLoopTest, MailboxPacingFollowsTheDisplayRateButNeverSlowerThan30) {
    struct Case {
        float rate;
        double period;
    };
    // A 24 Hz display would give 41.7 ms per turn, but the period is held at 33.3 ms.
    for (const Case& c : {Case{144, 1.0 / 144}, Case{60, 1.0 / 60}, Case{24, 1.0 / 30}}) {
        SCOPED_TRACE(c.rate);
        host.rate = c.rate;
        host.sleeps.clear();
        // Starts the schedule afresh at the current clock and with the new rate, so that no case
        // inherits the timing of the one before.
        loop->begin();
        const double start = host.clock;
        turns(10);
        // Whole microseconds each, and no drift: ten turns take ten periods.
        ASSERT_EQ(host.sleeps.size(), 10u);
        // At 144 Hz a period is 6944.4 microseconds, so sleeps of 6944 or 6945 both pass. The
        // total is held to one microsecond: dropping the fraction in every turn would lose 4.4
        // over ten turns and fail.
        for (const std::int64_t slept : host.sleeps) EXPECT_NEAR(static_cast<double>(slept), c.period * 1e6, 1.0);
        EXPECT_NEAR(host.clock - start, 10 * c.period, 1e-6);
    }
}

TEST_F(MainLoopTest, WaitsOfHalfAMillisecondOrLessAreNotSlept) {
    const double period = 1.0 / 60;
    struct Case {
        double work;
        std::size_t sleeps;
    };
    // The work leaves 0.4, 0.49 and 0.7 ms of the period. The first two waits are below the limit
    // and are skipped, the third is slept once.
    for (const Case& c : {Case{period - 0.0004, 0}, Case{period - 0.00049, 0}, Case{period - 0.0007, 1}}) {
        SCOPED_TRACE(c.work);
        host.workCost = c.work;
        host.sleeps.clear();
        loop->begin();
        turns(1);
        EXPECT_EQ(host.sleeps.size(), c.sleeps);
    }
}

TEST_F(MainLoopTest, ATickWithinFourMillisecondsOfTheFrameTimeSnapsToIt) {
    struct Case {
        bool mailbox;
        double late;
        bool snaps;
    };
    // 3 ms late snaps back to the scheduled time and 5 ms does not. Without mailbox mode even 3 ms
    // keeps the real time.
    for (const Case& c : {Case{true, 0.003, true}, Case{true, 0.005, false}, Case{false, 0.003, false}}) {
        SCOPED_TRACE(c.late);
        host.mailboxMode = c.mailbox;
        // The queue is empty, so the turn polls once and its tick comes exactly this much after
        // the time set by begin().
        host.pollCost = c.late;
        loop->begin();
        // Copied before the turn, since the turn may move the schedule on.
        const double scheduled = loop->scheduled;
        turns(1);
        EXPECT_DOUBLE_EQ(loop->lastTickTime, c.snaps ? scheduled : scheduled + c.late);
        EXPECT_DOUBLE_EQ(preview->lastTick, loop->lastTickTime);
    }
}

TEST_F(MainLoopTest, ATurnWithoutAnImagePaintsNothingAndDoesNotPace) {
    host.images = false;
    const std::int64_t pass = app->paintPass;
    // Painting empties this list, as the end of the test shows, so the entry surviving three turns
    // is proof that no paint ran.
    app->dropFields.push_back({});
    turns(3);
    EXPECT_EQ(app->paintPass, pass);
    EXPECT_EQ(app->dropFields.size(), 1u);
    EXPECT_EQ(host.presents, 0);
    EXPECT_TRUE(host.sleeps.empty());
    EXPECT_EQ(preview->ticks, 3);  // the rest of the turn still runs

    host.images = true;
    turns(1);
    EXPECT_EQ(app->paintPass, pass + 1);
    EXPECT_TRUE(app->dropFields.empty());
    EXPECT_EQ(host.presents, 1);
}

// ---- Statistics ----

TEST(SlowLine, FormatsEveryValue) {
    // Fields left unset print their defaults, such as "adaptive off", "0 models" and 0 MB spilled
    // to RAM.
    SlowFacts f;
    f.playing = true;
    f.editing = true;
    f.shownPerSecond = 12.34;
    f.compRate = 29.97;
    // Two inputs lie on a rounding edge: 3.05 is stored slightly below its written value and
    // prints as 3.0, and the paint maximum of 20.5 goes to the even neighbour, 20.
    f.livePerSecond = 3.05;
    f.renderMs = 42.4;
    f.cacheMs = 7.6;
    f.turnMax = 130.2;
    f.tickMax = 1.4;
    f.paintMax = 20.5;
    f.presentMax = 3;
    f.cacheOn = true;
    f.autoResolution = true;
    f.resolution = 2;
    f.viewWidth = 640;
    f.viewHeight = 360;
    f.layers = 5;
    f.threeD = 2;
    f.lights = 1;
    f.withEffects = 3;
    f.ramMB = 512;
    f.gpuMB = 256;
    f.gpuBudgetMB = 1024;
    EXPECT_EQ(slowLine(f),
              "slow: playing, editing, shown 12.3/s (comp 29.97 fps), live pictures 3.0/s, render 42 ms/picture "
              "(cache 8 ms), window loop max 130 ms (tick 1, paint 20, present 3); cache on, resolution auto 2, "
              "adaptive off, viewer renders 640x360; 5 layers (2 3D, 1 lights, 0 3D shapes, 0 particles, 0 models, "
              "3 with effects); memory: RAM 512 MB, GPU 256 of 1024 MB, GPU spilled to RAM 0 MB");
}

TEST_F(MainLoopTest, ASlowSecondIsLoggedOffTheStartPageOnlyAndAtMost600Times) {
    // Every turn takes 200 ms to present: a slow second.
    host.presentCost = 0.2;
    host.mailboxMode = false;
    app->home = true;
    // Eight turns of 200 ms make at least 1.6 s, enough to complete one second of statistics.
    const std::string onHome = logOf([&] { turns(8); });
    EXPECT_EQ(onHome.find("slow: "), std::string::npos);

    app->home = false;
    const std::string slow = logOf([&] { turns(8); });
    // The match stops before the frame rate, which depends on the project; the later parts are
    // searched from this position so that they come after this line's start.
    const std::size_t at = slow.find("slow: still, shown 0.0/s (comp ");
    ASSERT_NE(at, std::string::npos) << slow;
    EXPECT_NE(slow.find("window loop max 200 ms (tick 0, paint 0, present 200); cache ", at), std::string::npos)
        << slow;
    EXPECT_NE(slow.find("memory: RAM 512 MB, GPU 256 of 1024 MB, GPU spilled to RAM 0 MB", at), std::string::npos);

    // Setting the counter to the limit stands in for writing that many lines first.
    loop->slowLines = MainLoop::kSlowLineLimit;
    const std::string capped = logOf([&] { turns(8); });
    EXPECT_EQ(capped.find("slow: "), std::string::npos);
}

TEST_F(MainLoopTest, AQuickSecondIsNotLogged) {
    app->home = false;
    // 130 turns take about 2.17 s, so at least one full second is judged and found quick.
    const std::string log = logOf([&] { turns(130); });  // two seconds at 60 Hz
    EXPECT_EQ(log.find("slow: "), std::string::npos);
    EXPECT_EQ(loop->slowLines, 0);
}

// ---- The window's presenter ----

TEST(WindowPresenterMailbox, TheContextOfTheWindowPresentsInMailboxMode) {
    std::string error;
    std::unique_ptr<platform::Window> window = platform::Window::create("mailbox", 64, 48, &error);
    ASSERT_TRUE(window) << error;
    // The presenter is given the window and the context is given the presenter, so they are
    // created in this order and destroyed in reverse.
    gpu::WindowPresenter presenter(*window);
    EXPECT_TRUE(presenter.offersMailbox());
    const gpu::SurfaceSource source{&presenter};
    std::unique_ptr<gpu::Context> context = gpu::Context::create(&source, &error);
    ASSERT_TRUE(context) << error;
    EXPECT_TRUE(context->mailboxSupported());
}

}  // namespace
}  // namespace oxle::app
