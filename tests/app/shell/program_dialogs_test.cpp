// The program on a desktop without a dialog helper (zenity) answers its file
// requests with the toolkit's own dialog: a person imports a picture, saves
// the project under a new name and opens it again, each through that dialog
// and driven by keys alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/process.h"
#include "program_kit.h"

namespace oxle {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDialogsHomeTitle = "Oxle Zenthary";

std::size_t dialogsCountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Waits until the session log holds `text` `times` times; whether it did.
bool dialogsLogSays(const fs::path& home, const std::string& text, std::size_t times = 1, double seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (dialogsCountOf(testing::sessionLog(home), text) >= times) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Presses the keys one by one on the window titled `title`, letting the
// dialog take in a folder's listing between them.
void dialogsPress(testing::ProgramRun& run, const std::string& title, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        ASSERT_TRUE(run.drive().pressKey(run.window(title, 10), key)) << key;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

TEST(ProgramDialogs, ImportSaveAsAndOpenGoThroughTheToolkitsDialog) {
    testing::ProgramRun run("oxle_program_dialogs");
    if (!run.serverRunning()) GTEST_SKIP() << "Xvfb is not available";
    // The documents folder holds the picture; the dialog starts there.
    const fs::path documents = run.home() / "Documents";
    fs::create_directories(documents);
    {
        // A 2 x 1 PNG, grey.
        const std::string png(
            "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00"
            "\x01\x08\x00\x00\x00\x00\xd1\x49\x20\x56\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x68\x68"
            "\x00\x00\x01\x83\x01\x01\x18\x35\x22\x15\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
            68);
        std::ofstream(documents / "card.png", std::ios::binary) << png;
    }
    // Whatever helpers the machine has, the toolkit's dialog answers.
    ::setenv("OXLE_FILE_DIALOGS", "toolkit", 1);
    const bool started = run.start({(documents / "card.png").string()});
    ::unsetenv("OXLE_FILE_DIALOGS");
    ASSERT_TRUE(started);
    ASSERT_NE(run.window(kDialogsHomeTitle), 0u);
    ASSERT_TRUE(dialogsLogSays(run.home(), "status: Imported card.png"));
    run.settled(kDialogsHomeTitle);

    // File ▸ Import File… (Ctrl+I) shows the documents folder: its folders,
    // then the picture, the last row, taken with End and Return. A second
    // import of the same path adds a layer and says so again.
    ASSERT_TRUE(run.drive().pressKey(run.window(kDialogsHomeTitle), "i", {"Control_L"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    run.settled(kDialogsHomeTitle, "oxle_dialog_import.png");
    dialogsPress(run, kDialogsHomeTitle, {"End", "Return"});
    ASSERT_TRUE(dialogsLogSays(run.home(), "status: Imported card.png", 2)) << testing::sessionLog(run.home());

    // Save As (Ctrl+Shift+S): the name field holds "Untitled" selected; the
    // typed name replaces it and Return saves.
    ASSERT_TRUE(run.drive().pressKey(run.window(kDialogsHomeTitle), "s", {"Control_L", "Shift_L"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    run.settled(kDialogsHomeTitle, "oxle_dialog_save_as.png");
    ASSERT_TRUE(run.drive().typeText(run.window(kDialogsHomeTitle), "Title Card"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    dialogsPress(run, kDialogsHomeTitle, {"Return"});
    const fs::path saved = documents / "Oxle Zenthary" / "Title Card.oxle";
    ASSERT_TRUE(dialogsLogSays(run.home(), "status: Saved " + saved.string())) << testing::sessionLog(run.home());
    EXPECT_TRUE(fs::is_regular_file(saved));
    const std::string title = "Title Card - Oxle Zenthary";
    ASSERT_NE(run.window(title, 10), 0u);

    // Open Project (Ctrl+O) starts where the last choice was made: its
    // folders, then the saved project, the last row.
    ASSERT_TRUE(run.drive().pressKey(run.window(title), "o", {"Control_L"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    run.settled(title, "oxle_dialog_open.png");
    dialogsPress(run, title, {"End", "Return"});
    EXPECT_TRUE(dialogsLogSays(run.home(), "status: Opened " + saved.string())) << testing::sessionLog(run.home());

    const std::optional<platform::ExitStatus> status = run.close(title);
    ASSERT_TRUE(status) << "the program did not end after the close request";
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(testing::sessionLog(run.home()).find("The program's own file dialog is not installed"),
              std::string::npos);
}

}  // namespace
}  // namespace oxle
