// The toolkit's file dialog behind the platform's dialog calls, driven
// through the root with synthetic events: filters, several files, saving
// with the replace question, folders, cancelling, unreadable and very large
// folders.
#include "ui/file_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include "platform/dialogs.h"
#include "root_fixture.h"
#include "ui/button.h"
#include "ui/canvas.h"
#include "ui/menu.h"
#include "ui/text_field.h"
#include "ui/text_layout.h"

namespace oxle::ui {
namespace {

namespace fs = std::filesystem;
using platform::Event;
using platform::EventKind;
using platform::Key;

// Gives a test its own folder on disk, with the home and documents places pointed into it, and a
// root in which the dialogs open. Requests go out through window's dialog calls. Answers come back
// as DialogResult events in the window's queue, where chosen collects them. A test therefore
// steers the dialog with input events and reads its answer as the program would.
class FileDialogs : public test::RootFixture {
protected:
    FileDialogs() : RootFixture(1000, 700) {}

    void SetUp() override {
        RootFixture::SetUp();
        // The process id keeps test programs running side by side apart. Tests in the same process
        // share the name, so whatever is left there is removed first.
        folder = fs::path(::testing::TempDir()) / ("oxle_file_dialog_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "home");
        fs::create_directories(folder / "docs");
        for (const char* name : {"HOME", "XDG_DOCUMENTS_DIR"}) {
            const char* value = std::getenv(name);
            // Copied into a string at once, since the setenv calls below may invalidate the
            // pointer from getenv. An unset variable is kept as nullopt, which is not the same as
            // one set to an empty value.
            oldEnvironment.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", (folder / "home").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (folder / "docs").c_str(), 1);
        // Ends in a slash: file names are appended to it directly, and the dialog's folder is
        // compared with it in that form.
        base = folder.string() + "/docs/";
        platform::setDialogBackend(platform::makeInAppDialogs());
        installFileDialogs(&root);
    }

    void TearDown() override {
        RootFixture::TearDown();
        installFileDialogs(nullptr);
        platform::setDialogBackend(nullptr);
        // The base class has been torn down by now, so drain tests window for null before polling
        // it.
        drain();
        // A test may leave a folder without permissions, which could be neither listed nor
        // emptied. The loop restores the rights of a folder when the iterator reaches it, before
        // the next step goes inside.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        }
        fs::remove_all(folder);
        for (const auto& [name, value] : oldEnvironment) {
            // A variable that was not set before is removed again, not left behind as empty.
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    // The temporary stream closes at the end of the statement, so the file is complete when the
    // call returns. The folder must already exist, because a failed open is not reported here.
    void makeFile(const std::string& name, const std::string& text = "x") { std::ofstream(base + name) << text; }

    // The dialog is the lowest popup; its filter menu or replace question opens above it, at the
    // back of the list. Gives null when nothing is open or the lowest popup is something else.
    FileDialog* dialog() const {
        if (root.popups().empty()) return nullptr;
        return dynamic_cast<FileDialog*>(root.popups().front().widget.get());
    }

    void paint() {
        Canvas canvas(1000, 700);
        root.paint(canvas.context(), 1);
    }

    // Waits for the folder's listing, then paints, which takes it in.
    void waitListed(FileDialog* d) {
        // Gives up after 2000 turns of 2 ms, about four seconds, so a listing that never arrives
        // fails the test and doesn't hang it.
        for (int turn = 0; turn < 2000 && d->loading() && !d->takeListing(); ++turn) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A fatal assertion returns from this helper alone; the calling test goes on.
        ASSERT_FALSE(d->loading());
        paint();
    }

    // Moves the open dialog to a given folder, whatever place it started in, and returns it with
    // its rows ready. The ASSERT macros need a void function, so a missing dialog is recorded with
    // EXPECT and passed on as null for the caller to assert on.
    FileDialog* showIn(const std::string& path) {
        FileDialog* d = dialog();
        EXPECT_NE(d, nullptr);
        if (!d) return nullptr;
        d->openFolder(path);
        waitListed(d);
        return d;
    }

    // Row names in the order shown, so comparing them checks sorting as well as filtering.
    std::vector<std::string> names(const FileDialog& d) const {
        std::vector<std::string> list;
        for (const FolderEntry& e : d.rows()) list.push_back(e.name);
        return list;
    }

    // Empties the queue, so a later check sees just the events that came after this one.
    std::vector<Event> drain() {
        std::vector<Event> events;
        Event event;
        while (window && window->poll(event)) events.push_back(event);
        return events;
    }

    // An answer of several files arrives as one event per path, all under the id of the request.
    // Any other kind of event in the queue fails the test, and no answer at all gives an empty
    // list.
    std::vector<std::string> chosen(int id) {
        std::vector<std::string> paths;
        for (const Event& e : drain()) {
            EXPECT_EQ(e.kind, EventKind::DialogResult);
            EXPECT_EQ(e.dialogId, id);
            paths.push_back(e.path);
        }
        return paths;
    }

    // A double click is sent as one press and release that carry a count of 2, without the single
    // click that would come before it. Both events carry the modifiers.
    void click(Point p, int clicks = 1, std::uint32_t mods = 0) {
        Event down = test::mouse(EventKind::MouseDown, p.x, p.y);
        down.clicks = clicks;
        down.mods = mods;
        root.dispatch(down);
        Event up = test::mouse(EventKind::MouseUp, p.x, p.y);
        up.clicks = clicks;
        up.mods = mods;
        root.dispatch(up);
    }
    void click(const Widget* w) { click({w->bounds.centerX(), w->bounds.centerY()}); }

    // Rows are 28 pixels high, so row 2 of an unscrolled list has its middle 28 * 2 + 14 = 70
    // below the list's top. The row has to be scrolled into view, since the point is not clipped
    // to the list.
    Point rowPoint(const FileDialog& d, const std::string& name) const {
        const Rect list = d.listRect();
        for (std::size_t i = 0; i < d.rows().size(); ++i) {
            if (d.rows()[i].name == name) {
                return {list.left + 60, list.top + 28 * static_cast<float>(i) + 14 - d.scroll};
            }
        }
        ADD_FAILURE() << "no row " << name;
        return {};
    }

    // The text arrives as a single event for whatever has the focus, which must be set beforehand.
    void type(const std::string& text) {
        Event e;
        e.kind = EventKind::Text;
        e.text = text;
        root.dispatch(e);
    }

    fs::path folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> oldEnvironment;
    std::string base;  // the documents folder, where the files of a test lie
};

TEST_F(FileDialogs, OpenListsFoldersFirstAndOnlyFilesOfTheFilter) {
    for (const char* name : {"a.png", "B.JPG", "c.txt", ".hidden.png", "photo.png.txt"}) makeFile(name);
    fs::create_directories(base + "sub");
    fs::create_directories(base + ".git");
    window->openFileDialog(1, false, {{"Images", "png;jpg"}, {"All files", "*"}});
    FileDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    waitListed(d);
    EXPECT_EQ(d->folder, base);  // no recent place yet: the documents folder
    // Extensions are matched without regard to case, so B.JPG passes "jpg". The last extension
    // decides, which keeps photo.png.txt out. Folders are listed whatever the filter says.
    EXPECT_EQ(names(*d), (std::vector<std::string>{"sub", "a.png", "B.JPG"}));

    click(d->hiddenButton);
    EXPECT_EQ(names(*d), (std::vector<std::string>{".git", "sub", ".hidden.png", "a.png", "B.JPG"}));
    // Hides the dotted names again, or they would turn up in the list and shift the rows used
    // below.
    click(d->hiddenButton);

    // The filter menu, as the user picks from it.
    click(d->filterButton);
    // The menu is the newest popup, so it is found at the back while the dialog stays at the
    // front.
    auto* menu = dynamic_cast<Menu*>(root.popups().back().widget.get());
    ASSERT_NE(menu, nullptr);
    const std::optional<Rect> all = menu->itemBounds("All files");
    ASSERT_TRUE(all);
    click({all->centerX(), all->centerY()});
    EXPECT_EQ(d->filterButton->label, "All files");
    EXPECT_EQ(names(*d), (std::vector<std::string>{"sub", "a.png", "B.JPG", "c.txt", "photo.png.txt"}));
    // Back to the images filter, which leaves sub, a.png and B.JPG for the keys that follow.
    d->setFilter(0);

    EXPECT_TRUE(drain().empty());
    // No row is current yet: the first Down lands on the folder sub in row 0, the second on a.png
    // in row 1.
    press(Key::Down);
    press(Key::Down);
    press(Key::Enter);
    EXPECT_EQ(chosen(1), std::vector<std::string>{base + "a.png"});
    EXPECT_EQ(dialog(), nullptr);

    // The next dialog starts where the last choice was made, and lists it.
    fs::create_directories(base + "sub/deeper");
    window->openFileDialog(2, false, {});
    d = showIn(base + "sub/");
    ASSERT_NE(d, nullptr);
    press(Key::Down);
    press(Key::Enter);  // a folder is entered, not answered
    waitListed(d);
    EXPECT_EQ(d->folder, base + "sub/deeper/");
    // Goes up one folder, from sub/deeper/ to sub/.
    press(Key::Backspace);
    waitListed(d);
    ASSERT_EQ(d->cursor, 0);  // back on the folder it came from
    EXPECT_TRUE(d->isSelected(0));
    press(Key::Escape);
    EXPECT_TRUE(drain().empty());
    window->openFileDialog(3, false, {});
    d = dialog();
    ASSERT_NE(d, nullptr);
    // The second dialog was cancelled in sub/, so the starting place is still the folder a.png was
    // chosen from.
    EXPECT_EQ(d->folder, base);
    press(Key::Escape);
}

TEST_F(FileDialogs, OpenManyTakesControlAndShiftClicksAndDoubleClickEntersFolders) {
    for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav"}) makeFile(name);
    fs::create_directories(base + "more");
    makeFile("more/5.wav");
    window->openFileDialog(4, true, {{"Sound", "wav"}});
    FileDialog* d = showIn(base);
    ASSERT_NE(d, nullptr);
    click(rowPoint(*d, "1.wav"));
    click(rowPoint(*d, "3.wav"), 1, platform::kModCommand);
    click(rowPoint(*d, "4.wav"), 1, platform::kModShift);
    // The folder more is row 0, so row 2 is 2.wav. The Command click on 3.wav made row 3 the start
    // of the range; Shift then selects rows 3 and 4 and drops 1.wav from the selection.
    EXPECT_FALSE(d->isSelected(2));  // the range runs from the last plain or toggled row
    click(d->acceptButton);
    EXPECT_EQ(chosen(4), (std::vector<std::string>{base + "3.wav", base + "4.wav"}));

    window->openFileDialog(5, true, {{"Sound", "wav"}});
    d = showIn(base);
    ASSERT_NE(d, nullptr);
    // The same double click enters a folder here and answers with a file further down.
    click(rowPoint(*d, "more"), 2);
    waitListed(d);
    EXPECT_EQ(d->folder, base + "more/");
    click(rowPoint(*d, "5.wav"), 2);
    EXPECT_EQ(chosen(5), std::vector<std::string>{base + "more/5.wav"});
}

// Each recent place has a row of its own under "Recent", and a click on it
// opens that place.
TEST_F(FileDialogs, RecentPlacesEachHaveTheirOwnRow) {
    // A place becomes recent through an answered choice, so both rounds open a folder and pick its
    // file. The order one, two makes two the newest.
    for (const char* sub : {"one", "two"}) {
        fs::create_directories(base + sub);
        makeFile(std::string(sub) + "/a.png");
        window->openFileDialog(1, false, {{"Images", "png"}});
        FileDialog* d = showIn(base + sub + "/");
        ASSERT_NE(d, nullptr);
        press(Key::Down);
        press(Key::Enter);
        // Discards the answer, which is not what this test is about.
        drain();
    }
    window->openFileDialog(1, false, {{"Images", "png"}});
    FileDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    waitListed(d);
    ASSERT_EQ(d->folder, base + "two/");  // the newest place first
    // The places column: its header, Home and Documents, the "Recent" header,
    // then two (newest first), 28 px a row.
    const Rect c = d->content();
    const float left = c.left + 40;
    // Adds up to 150 below the content's top, where the first recent row begins. The middle of the
    // second row is then at 150 + 28 + 14 = 192.
    const float recentTop = c.top + 30 + 12 + 26 + 2 * 28 + 26;
    click({left, recentTop + 28 + 14});
    waitListed(d);
    EXPECT_EQ(d->folder, base + "one/");
    // The first row still holds two: opening one by a click has not moved it to the top.
    click({left, recentTop + 14});
    waitListed(d);
    EXPECT_EQ(d->folder, base + "two/");
    press(Key::Escape);
}

// A filter name wider than its button is shortened on the button and shown
// whole in the filter menu.
TEST_F(FileDialogs, ALongFilterNameFitsItsButton) {
    const std::string name =
        "Videos, sound, still images, SVG drawings and 3D models of every kind that the program reads and can import";
    window->openFileDialog(1, true, {{name, "png"}, {"All files", "*"}});
    FileDialog* d = showIn(base);
    ASSERT_NE(d, nullptr);
    EXPECT_LE(d->filterButton->bounds.right, d->cancelButton->bounds.left);
    // The label and the 42 pixels the button needs beside it must fit its width; half a pixel is
    // allowed for rounding.
    EXPECT_LE(measureText(d->filterButton->label, Font::BodyMedium) + 42, d->filterButton->bounds.width() + 0.5f);
    EXPECT_TRUE(d->filterButton->label.ends_with("\u2026")) << d->filterButton->label;
    click(d->filterButton);
    auto* menu = dynamic_cast<Menu*>(root.popups().back().widget.get());
    ASSERT_NE(menu, nullptr);
    // Looked up by the full name, so a shortened entry in the menu would not be found.
    EXPECT_TRUE(menu->itemBounds(name));
    // The first Escape closes the menu, the second the dialog.
    press(Key::Escape);
    press(Key::Escape);
}

TEST_F(FileDialogs, SaveAnswersANewNameAndAsksBeforeReplacing) {
    makeFile("old.mp4", "keep");
    fs::create_directories(base + "renders");
    window->saveFileDialog(6, "Render.mp4", {{"MPEG-4", "mp4"}});
    FileDialog* d = showIn(base);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->nameField, nullptr);
    EXPECT_EQ(root.focus(), d->nameField);
    EXPECT_EQ(d->nameField->edit.selectedText(), "Render");  // ready to be typed over
    // Replaces the selected stem "Render" and leaves the extension, which makes the name
    // Final.mp4.
    type("Final");
    press(Key::Enter);
    EXPECT_EQ(chosen(6), std::vector<std::string>{base + "Final.mp4"});
    EXPECT_FALSE(fs::exists(base + "Final.mp4"));  // the dialog only chooses

    // This name exists in the folder, so accepting it must raise the question and not answer yet.
    window->saveFileDialog(7, "old.mp4", {});
    d = showIn(base);
    ASSERT_NE(d, nullptr);
    press(Key::Enter);
    ASSERT_EQ(root.popups().size(), 2u);  // the question, over the dialog
    EXPECT_TRUE(drain().empty());
    press(Key::Escape);  // not replaced: the dialog stays
    ASSERT_EQ(root.popups().size(), 1u);
    EXPECT_TRUE(drain().empty());
    // Asking again after a refusal shows that the first No was not remembered as a choice.
    click(d->acceptButton);
    ASSERT_EQ(root.popups().size(), 2u);
    paint();
    Widget* question = root.popups().back().widget.get();
    Button* replace = nullptr;
    // The button is found by its label among the question's direct children, as the test has no
    // other handle on it.
    for (const auto& child : question->children()) {
        if (auto* b = dynamic_cast<Button*>(child.get()); b && b->label == "Replace") replace = b;
    }
    ASSERT_NE(replace, nullptr);
    click(replace);
    EXPECT_EQ(chosen(7), std::vector<std::string>{base + "old.mp4"});
    // Answering the question closes both popups, the question and the dialog beneath it.
    EXPECT_TRUE(root.popups().empty());
    std::ifstream in(base + "old.mp4");
    std::string kept;
    in >> kept;
    // Choosing to replace leaves the file's content alone; writing is up to whoever receives the
    // path.
    EXPECT_EQ(kept, "keep");
}

TEST_F(FileDialogs, SaveExplainsBadNamesAndEntersTypedFolders) {
    fs::create_directories(base + "renders");
    window->saveFileDialog(8, "", {});
    FileDialog* d = showIn(base);
    ASSERT_NE(d, nullptr);
    press(Key::Down);  // onto the folder row: Return enters it
    press(Key::Enter);
    waitListed(d);
    EXPECT_EQ(d->folder, base + "renders/");
    click(d->upButton);
    waitListed(d);
    // Puts the focus back in the empty name field, so Return now accepts a name and no longer acts
    // on the list.
    click(d->nameField);
    press(Key::Enter);
    EXPECT_EQ(d->nameProblem, "Type a name for the file.");
    type("missing/a.mp4");
    // The message goes as soon as the text changes, before the new name has been tried.
    EXPECT_TRUE(d->nameProblem.empty());
    press(Key::Enter);
    // The typed path is taken from the shown folder, and the message names the folder part alone.
    // The escaped bytes are the curly quotes in UTF-8.
    EXPECT_EQ(d->nameProblem, "There is no folder \xE2\x80\x9C" + base + "missing\xE2\x80\x9D.");
    // Without this the next text would be added to the rejected path.
    d->nameField->edit.clear();
    type("renders");
    // A name that matches an existing folder opens that folder and gives no answer.
    press(Key::Enter);
    waitListed(d);
    EXPECT_EQ(d->folder, base + "renders/");
    // Typed without clicking or clearing: entering the folder has left the name field focused and
    // ready, since "renders" doesn't end up in the file name.
    type("out.wav");
    press(Key::Enter);
    EXPECT_EQ(chosen(8), std::vector<std::string>{base + "renders/out.wav"});
}

TEST_F(FileDialogs, FolderPickListsFoldersAndAnswersTheShownOrSelectedOne) {
    makeFile("file.txt");
    fs::create_directories(base + "b");
    fs::create_directories(base + "a");
    window->openFolderDialog(9);
    FileDialog* d = showIn(base);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->title, "Choose a Folder");
    // file.txt is left out, as a folder dialog lists folders alone.
    EXPECT_EQ(names(*d), (std::vector<std::string>{"a", "b"}));
    press(Key::Enter);
    // With no row selected the shown folder is the answer, given without the trailing slash that
    // base has.
    EXPECT_EQ(chosen(9), std::vector<std::string>{folder.string() + "/docs"});

    window->openFolderDialog(10);
    d = showIn(base);
    ASSERT_NE(d, nullptr);
    press(Key::End);
    // On a selected folder Return answers here, where a file dialog would enter it.
    press(Key::Enter);
    EXPECT_EQ(chosen(10), std::vector<std::string>{base + "b"});
}

TEST_F(FileDialogs, CancelAnswersNothingByEscapeButtonOrTheRootGoing) {
    makeFile("a.txt");
    window->openFileDialog(11, false, {});
    FileDialog* d = showIn(base);
    ASSERT_NE(d, nullptr);
    press(Key::Down);
    press(Key::Escape);
    EXPECT_EQ(dialog(), nullptr);
    window->saveFileDialog(12, "x.oxle", {});
    ASSERT_NE(dialog(), nullptr);
    press(Key::Escape);  // from the focused name field
    EXPECT_EQ(dialog(), nullptr);
    window->openFolderDialog(13);
    d = dialog();
    ASSERT_NE(d, nullptr);
    paint();
    click(d->cancelButton);
    EXPECT_EQ(dialog(), nullptr);
    window->openFileDialog(14, false, {});
    ASSERT_NE(dialog(), nullptr);
    root.closePopup(nullptr);  // taken away without an answer
    paint();
    // The queue has not been drained since the test began, so this one check covers all four
    // requests.
    EXPECT_TRUE(drain().empty());
}

TEST_F(FileDialogs, AnUnreadableFolderShowsItsErrorAndTheDialogStaysOpen) {
    makeFile("a.txt");
    window->openFileDialog(15, false, {});
    // This folder was never created, so reading it fails with the system's own message.
    FileDialog* d = showIn(base + "gone/");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->error, "This folder can't be read (No such file or directory).");
    EXPECT_TRUE(d->rows().empty());
    // With no rows and nothing selected there is nothing to answer, and the same dialog must
    // remain open.
    press(Key::Enter);
    EXPECT_EQ(dialog(), d);
    if (::geteuid() != 0) {  // root reads any folder
        fs::create_directories(base + "locked");
        ::chmod((base + "locked").c_str(), 0);
        d->openFolder(base + "locked/");
        waitListed(d);
        EXPECT_EQ(d->error, "This folder can't be read (Permission denied).");
    }
    // The parent is base from locked/ and, when run as root, from gone/ too, so the rest of the
    // test is the same for both.
    click({d->upButton->bounds.centerX(), d->upButton->bounds.centerY()});
    waitListed(d);
    EXPECT_TRUE(d->error.empty());
    // Going up puts the cursor on the folder just left. From locked in row 0, Down reaches a.txt
    // in row 1. As root there is no locked folder and no current row, so Down lands on a.txt in
    // row 0.
    press(Key::Down);
    press(Key::Enter);
    EXPECT_EQ(chosen(15), std::vector<std::string>{base + "a.txt"});
}

TEST_F(FileDialogs, ALargeFolderIsReadOffTheUiThread) {
    // A reader held at a gate: the dialog opens and answers input meanwhile.
    std::promise<void> gate;
    // Shared because the reader's function holds its own copy, and a plain future can't be copied.
    std::shared_future<void> opened = gate.get_future().share();
    platform::DialogRequest request;
    request.kind = platform::DialogKind::Open;
    std::vector<std::string> answer;
    bool answered = false;
    // Built directly and not through the window, since this constructor takes the function that
    // reads a folder. The answer then comes through the callback, not as a DialogResult event.
    auto held = std::make_unique<FileDialog>(
        request,
        [&](std::vector<std::string> paths) {
            answer = std::move(paths);
            answered = true;
        },
        base,
        [opened](const std::string& path, const std::atomic<bool>& cancel) {
            // Holds the reading back until the gate opens. If it ran on the thread that drives
            // this test, the test would wait here for a gate it could no longer open.
            opened.wait();
            return readFolder(path, cancel);
        });
    held->centerIn({0, 0, 1000, 700});
    // Taken before the move into the root, which owns the dialog from then on.
    FileDialog* d = held.get();
    root.openPopup(std::move(held), true);
    paint();
    EXPECT_TRUE(d->loading());
    // Keys and clicks must be handled while there are no rows; the toggled button proves that the
    // click got through.
    press(Key::Down);
    click(d->hiddenButton);
    EXPECT_TRUE(d->showHidden);

    constexpr int kFiles = 10000;
    // Created from the highest number down, so rows in creation order would not pass as sorted.
    // The zeros in front make the order of the names that of the numbers.
    for (int i = kFiles; i-- > 0;) {
        char name[32];
        std::snprintf(name, sizeof name, "clip%05d.mov", i);
        std::ofstream(base + name);
    }
    // Opened once the files exist, so the listing is sure to include all 10000.
    gate.set_value();
    waitListed(d);
    ASSERT_EQ(d->rows().size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(d->rows().front().name, "clip00000.mov");
    EXPECT_EQ(d->rows().back().name, "clip09999.mov");
    press(Key::End);
    EXPECT_EQ(d->cursor, kFiles - 1);
    // The last row lies far below the visible part, so End also has to scroll the list.
    EXPECT_GT(d->scroll, 0);
    paint();
    press(Key::Enter);
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer, std::vector<std::string>{base + "clip09999.mov"});
}

TEST(FileDialogParts, FiltersSizesAndOrder) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    // An extension counts from the last dot and without regard to case, and spaces around a
    // pattern are ignored. The name "png" has no dot and so no extension. An empty pattern, or a
    // "*" among several, lets any name through.
    const Case cases[] = {
        {"a.PNG", "png;jpg", true},   {"a.jpg", " png ; jpg ", true},
        {"a.tiff", "png;jpg", false}, {"png", "png", false},
        {"a.png.txt", "png", false},  {"a.txt", "*", true},
        {"a.oxle", "*.oxle", true},   {"a", "", true},
        {"a.mov", "mp4;*", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.pattern);
        EXPECT_EQ(matchesFilter(c.name, {"x", c.pattern}), c.matches);
    }
    EXPECT_EQ(formatSize(0), "0 bytes");
    EXPECT_EQ(formatSize(1), "1 byte");
    EXPECT_EQ(formatSize(999), "999 bytes");
    EXPECT_EQ(formatSize(1500), "1.5 KB");
    // 999.96 KB would round to 1000.0 KB, so the size moves up to the next unit. Units are steps
    // of 1000, not 1024.
    EXPECT_EQ(formatSize(999'960), "1.0 MB");
    EXPECT_EQ(formatSize(12'345'678'901), "12.3 GB");
    // A negative time stands for no date and gives an empty text.
    EXPECT_EQ(formatModified(-1), "");

    std::vector<FolderEntry> entries{{"b.txt"}, {"Zed", true}, {"A.txt"}, {"apple", true}, {"a.txt"}};
    sortEntries(entries);
    std::vector<std::string> order;
    for (const FolderEntry& e : entries) order.push_back(e.name);
    // Folders come first, then names without regard to case, which puts apple ahead of Zed. Where
    // two names differ in case alone, the capital goes first.
    EXPECT_EQ(order, (std::vector<std::string>{"apple", "Zed", "A.txt", "a.txt", "b.txt"}));
}

}  // namespace
}  // namespace oxle::ui
