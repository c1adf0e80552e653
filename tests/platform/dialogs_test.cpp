// Dialog requests and their answers, through the headless window, the fake
// backend and the desktop backend with a stand-in zenity.
#include "platform/dialogs.h"
#include "platform/window.h"
#include "fake_programs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace oxle::platform {
namespace {

// Installs a fake backend for each test. The backend setter takes ownership, so the raw pointer
// kept here is good only until TearDown replaces the backend.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<FakeDialogs>();
        // Taken before the move, which leaves the unique_ptr null.
        dialogs = fake.get();
        setDialogBackend(std::move(fake));
        window = Window::create("test", 100, 80);
        ASSERT_NE(window, nullptr);
    }
    // The backend is shared by the whole process, so it is dropped here lest the next test inherit
    // it.
    void TearDown() override { setDialogBackend(nullptr); }

    std::vector<Event> drain() {
        std::vector<Event> events;
        Event event;
        while (window->poll(event)) events.push_back(event);
        return events;
    }

    FakeDialogs* dialogs = nullptr;
    std::unique_ptr<Window> window;
};

TEST_F(Dialogs, OneResultPerChosenFileInOrderAndNoneOnCancel) {
    window->openFileDialog(3, true, {{"Images", "png;jpg"}});
    window->openFolderDialog(4);
    EXPECT_TRUE(drain().empty());  // nothing until the user answers

    // Answers go to the oldest open request, here the file dialog with id 3. The empty answer that
    // follows still uses up the folder request and returns true, but adds no event: three paths
    // and a cancel make three events.
    ASSERT_TRUE(dialogs->answer({"/x/a.png", "/x/b.jpg", "/x/c d.png"}));
    ASSERT_TRUE(dialogs->answer({}));  // the folder chooser was cancelled
    const std::vector<Event> events = drain();
    ASSERT_EQ(events.size(), 3u);
    const char* paths[] = {"/x/a.png", "/x/b.jpg", "/x/c d.png"};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, EventKind::DialogResult);
        EXPECT_EQ(events[i].dialogId, 3);
        EXPECT_EQ(events[i].path, paths[i]);
        EXPECT_EQ(events[i].clicks, 1);
    }
    // Both requests have been answered, so there is none left to take this one.
    EXPECT_FALSE(dialogs->answer({"/late"}));
}

TEST_F(Dialogs, EachRequestKeepsItsOwnFiltersAndName) {
    window->openFileDialog(1, false, {{"Projects", "oxle"}});
    window->saveFileDialog(2, "Render.mp4", {{"MPEG-4", "mp4"}, {"All files", "*"}});
    window->openFileDialog(3, false, {{"Sound", "wav;mp3"}});
    // None of the three has been answered, so all are open at once; filters or names held in
    // common would show up as the last request's values in the earlier ones.
    const std::vector<DialogRequest> pending = dialogs->pending();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].kind, DialogKind::Open);
    ASSERT_EQ(pending[0].filters.size(), 1u);
    EXPECT_EQ(pending[0].filters[0].pattern, "oxle");
    EXPECT_EQ(pending[1].kind, DialogKind::Save);
    EXPECT_EQ(pending[1].defaultName, "Render.mp4");
    ASSERT_EQ(pending[1].filters.size(), 2u);
    EXPECT_EQ(pending[1].filters[1].pattern, "*");
    EXPECT_EQ(pending[2].filters[0].name, "Sound");
}

TEST_F(Dialogs, InjectedEventsComeBeforeResultsAnsweredOnAnotherThread) {
    window->saveFileDialog(9, "", {});
    // Joined at once, so the answer is complete before Quit is injected. Quit still comes out
    // first: the order follows the source of an event and not its time.
    std::thread([this] { dialogs->answer({"/out/a.oxle"}); }).join();
    Event quit;
    quit.kind = EventKind::Quit;
    window->inject(quit);
    const std::vector<Event> events = drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, EventKind::Quit);
    EXPECT_EQ(events[1].kind, EventKind::DialogResult);
    EXPECT_EQ(events[1].dialogId, 9);
}

TEST(HeadlessWindow, KeepsItsSizeAndChecksPictures) {
    std::string error;
    // A width of zero is refused with a null window, and the reason comes back through the
    // optional last argument.
    EXPECT_EQ(Window::create("test", 0, 10, &error), nullptr);
    EXPECT_EQ(error, "The window size must be positive.");
    auto window = Window::create("test", 64, 32);
    ASSERT_NE(window, nullptr);
    int width = 0;
    int height = 0;
    window->pixelSize(&width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    // With no native surface to offer, the headless window hands out itself as the layer.
    EXPECT_EQ(window->nativeHandles().layer, window.get());
    // 64 x 32 pixels of 4 bytes make 8192 bytes, in rows of 256. The second call claims 33 rows,
    // which neither the window's height nor the buffer matches.
    const std::vector<std::uint8_t> picture(64 * 32 * 4);
    EXPECT_TRUE(window->showPicture(picture, 64, 32, 64 * 4, PictureFormat::Bgra8));
    EXPECT_FALSE(window->showPicture(picture, 64, 33, 64 * 4, PictureFormat::Bgra8));
    Event event;
    EXPECT_FALSE(window->poll(event));
}

// The desktop backend runs zenity; these stand-ins print what they are told
// to, so what the helper got comes back through the event stream.
class DesktopDialogs : public ::testing::Test {
protected:
    // No backend is set yet: each test first adds its script and then installs the backend. The
    // programs member is constructed before this runs, so PATH already begins with its folder.
    void SetUp() override { window = Window::create("test", 100, 80); }
    void TearDown() override { setDialogBackend(nullptr); }

    // Polls until `count` results arrived or a few seconds passed.
    std::vector<Event> waitForResults(std::size_t count) {
        std::vector<Event> events;
        // 500 turns of 10 ms give about five seconds. Each turn empties the whole queue, so more
        // than the wanted number can come back, and a timeout returns whatever has arrived.
        for (int turn = 0; turn < 500 && events.size() < count; ++turn) {
            Event event;
            while (window->poll(event)) events.push_back(event);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return events;
    }

    testing::FakePrograms programs;
    std::unique_ptr<Window> window;
};

TEST_F(DesktopDialogs, HandsEveryValueOverAsOneArgumentWithoutAShell) {
    // Prints each argument on a line of its own. The backend takes every output line for a chosen
    // path, so the events spell out the exact argument list.
    programs.add("zenity", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done");
    setDialogBackend(makeDesktopDialogs());
    DialogRequest request;
    request.id = 5;
    request.kind = DialogKind::Save;
    // Looks like an option and holds two command substitutions. Joined to --title= it stays one
    // argument, and with no shell in between nothing in it is run.
    request.title = "-x $(touch pwned) `id`";
    request.defaultName = "--help; rm -rf *.oxle";
    // A bar divides the name from the patterns in zenity's filter syntax, so the one in the name
    // becomes a slash. The patterns are split at the semicolon and trimmed: "mp4; mov" gives
    // "*.mp4 *.mov", while a lone "*" stays as it is.
    request.filters = {{"Movies | clips", "mp4; mov"}, {"All", "*"}};
    showDialog(request);
    const std::vector<std::string> expected = {
        "--file-selection",     "--title=-x $(touch pwned) `id`",   "--save",
        "--confirm-overwrite",  "--filename=--help; rm -rf *.oxle", "--file-filter=Movies / clips | *.mp4 *.mov",
        "--file-filter=All | *"};
    std::vector<std::string> args;
    for (const Event& event : waitForResults(expected.size())) {
        EXPECT_EQ(event.dialogId, 5);
        args.push_back(event.path);
    }
    EXPECT_EQ(args, expected);
    // Would exist in the working directory had a shell expanded the title.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(DesktopDialogs, ManyFilesComeBackOnePerLineAndCancelGivesNothing) {
    // Cancels at once when asked for one file; answers a many-file request
    // later, by which time the cancelled one has long ended.
    programs.add("zenity",
                 "case \"$*\" in *--multiple*) sleep 0.3; printf '/a b/one.png\\n/two.png\\n' ;; *) exit 1 ;; esac");
    setDialogBackend(makeDesktopDialogs());
    DialogRequest single;
    single.id = 1;
    // Not waited for, so both helpers can be running at the same time and each result has to find
    // its own request id.
    showDialog(single);
    DialogRequest many;
    many.id = 2;
    many.allowMany = true;
    showDialog(many);
    // The cancelled request adds nothing, so both results must carry id 2. The space in the first
    // path survives because only line ends divide the output.
    const std::vector<Event> chosen = waitForResults(2);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].dialogId, 2);
    EXPECT_EQ(chosen[0].path, "/a b/one.png");
    EXPECT_EQ(chosen[1].dialogId, 2);
    EXPECT_EQ(chosen[1].path, "/two.png");
}

TEST_F(DesktopDialogs, DroppingTheBackendStopsAnOpenHelper) {
    // With exec the shell is replaced by sleep, so stopping the helper stops the sleeper itself
    // and not just a shell around it.
    programs.add("zenity", "exec sleep 30");
    setDialogBackend(makeDesktopDialogs());
    DialogRequest request;
    request.id = 3;
    showDialog(request);
    const auto start = std::chrono::steady_clock::now();
    setDialogBackend(nullptr);
    // Far below the 30 seconds the helper would sleep, so a backend that waited for it to end by
    // itself would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    Event event;
    // A helper that was stopped reports no result.
    EXPECT_FALSE(window->poll(event));
}

// Which dialog answers: the desktop helper where one is found, the in-app
// one otherwise, and either when OXLE_FILE_DIALOGS forces it.
TEST_F(DesktopDialogs, TheHelperIsChosenByWhatIsFoundOrForced) {
    struct Case {
        const char* setting;  // null: unset
        bool helperPresent;
        const char* answer;  // null: no dialog at all
    };
    // "Desktop" and "desktop" both force the helper, whatever the case of the letters; when it is
    // missing, nothing takes its place. "toolkit" forces the in-app dialog even where the helper
    // exists, and an unknown word such as "other" leaves the choice to what is found.
    const Case cases[] = {
        {nullptr, true, "/from/zenity"}, {nullptr, false, "/from/toolkit"}, {"toolkit", true, "/from/toolkit"},
        {"Desktop", false, nullptr},     {"desktop", true, "/from/zenity"}, {"other", false, "/from/toolkit"},
        {"", true, "/from/zenity"},
    };
    std::string oldPath;
    // Copied, because a later setenv may invalidate the pointer that getenv returned.
    if (const char* path = std::getenv("PATH")) oldPath = path;
    int inAppShown = 0;
    // Answers at once and counts its calls. It refers to a local variable, so it has to be
    // uninstalled before this test returns.
    setInAppDialog([&inAppShown](DialogRequest, DialogDone done) {
        ++inAppShown;
        done({"/from/toolkit"});
    });
    // Raised before each use, so the seven cases get ids 21 to 27 and a result left over from an
    // earlier case would be noticed.
    int id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + (c.helperPresent ? " with" : " without") +
                     " zenity");
        // Only the stand-ins' folder is searched, so a real helper can't answer.
        std::filesystem::remove(programs.folder() / "zenity");
        if (c.helperPresent) programs.add("zenity", "printf '/from/zenity\\n'");
        ::setenv("PATH", programs.folder().c_str(), 1);
        if (c.setting) {
            ::setenv("OXLE_FILE_DIALOGS", c.setting, 1);
        } else {
            ::unsetenv("OXLE_FILE_DIALOGS");
        }
        // This looks only at PATH: with "toolkit" forced the helper still counts as found.
        EXPECT_EQ(desktopDialogHelperFound(), c.helperPresent);
        // Comes after the environment is set up, since the choice of backend is read from it.
        setDialogBackend(makeDialogs(dialogHelperFromEnvironment()));
        const int shownBefore = inAppShown;
        DialogRequest request;
        request.id = ++id;
        showDialog(request);
        const std::vector<Event> events = waitForResults(c.answer ? 1 : 0);
        setDialogBackend(nullptr);
        if (c.answer) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].dialogId, id);
            EXPECT_EQ(events[0].path, c.answer);
            // The in-app dialog must have been shown exactly once when it gave the answer, and not
            // at all when zenity did.
            EXPECT_EQ(inAppShown - shownBefore, std::string(c.answer) == "/from/toolkit" ? 1 : 0);
        } else {
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(inAppShown, shownBefore);
        }
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    ::unsetenv("OXLE_FILE_DIALOGS");
    setInAppDialog({});
    // Without an installed dialog the in-app backend answers nothing.
    setDialogBackend(makeInAppDialogs());
    DialogRequest request;
    request.id = 40;
    showDialog(request);
    Event event;
    EXPECT_FALSE(window->poll(event));
}

}  // namespace
}  // namespace oxle::platform
