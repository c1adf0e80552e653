// Folders, the trash, URLs, helper processes and the desktop opener, all
// under the test's own HOME and a private PATH.
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/trash.h"
#include "platform/url.h"
#include "fake_programs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace oxle::platform {
namespace {

// Points HOME and the XDG folders at a fresh folder for one test.
class TemporaryHome : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart; a folder left behind
        // under the same id is cleared first.
        home = fs::path(::testing::TempDir()) / ("oxle_home_" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home);
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"}) {
            const char* value = std::getenv(name);
            // Saved before anything is changed. An unset variable is kept as nullopt, so that
            // TearDown can unset it again instead of leaving it empty.
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DOCUMENTS_DIR");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        fs::remove_all(home);
    }

    // Makes the parent folders too, so a test can name a deep path directly. The stream is a
    // temporary that closes at the end of its statement, so the text is in the file before the
    // next call reads it.
    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // A missing file reads as empty text, so a comparison with the expected content fails without
    // an exception.
    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path home;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

using Folders = TemporaryHome;

TEST_F(Folders, PreferencesAreMadeUnderTheDataHome) {
    const std::string prefs = prefDir();
    EXPECT_EQ(prefs, (home / ".local/share/Oxle Studios/Oxle Zenthary/").string());
    // Asking for the folder also creates it, in contrast to the documents folders below.
    EXPECT_TRUE(fs::is_directory(prefs));
    EXPECT_TRUE(executableDir().ends_with("/"));
    // The expected value resolves the /proc link, so it names the real folder of the binary, with
    // a slash at the end.
    EXPECT_EQ(programDir(), fs::canonical("/proc/self/exe").parent_path().string() + "/");
}

TEST_F(Folders, DocumentsFollowTheXdgRules) {
    // With neither a variable nor a user-dirs file, the answer falls back to Documents under HOME,
    // whether or not that folder exists.
    EXPECT_EQ(documentsDir(), (home / "Documents/").string());
    EXPECT_EQ(oxleDocumentsDir(), (home / "Documents/Oxle Zenthary/").string());
    EXPECT_FALSE(fs::exists(oxleDocumentsDir()));  // never made here

    write(home / ".config/user-dirs.dirs",
          "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
          "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Papers\\\"\"\n");
    // $HOME is expanded and the escaped quotes are unescaped, so they become part of the folder's
    // name.
    EXPECT_EQ(documentsDir(), (home / "My \"Papers\"/").string());

    write(home / "other/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
    ::setenv("XDG_CONFIG_HOME", (home / "other").c_str(), 1);
    // XDG_CONFIG_HOME decides which file is read: the earlier one still lies in .config but no
    // longer counts.
    EXPECT_EQ(documentsDir(), "/srv/docs/");

    write(home / "other/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"relative/docs\"\n");
    EXPECT_EQ(documentsDir(), (home / "Documents/").string());  // a relative entry is ignored

    ::setenv("XDG_DOCUMENTS_DIR", "/data/papers", 1);
    // The variable wins over the file, which is still in place.
    EXPECT_EQ(documentsDir(), "/data/papers/");
    EXPECT_EQ(oxleDocumentsDir(), "/data/papers/Oxle Zenthary/");
}

using Trash = TemporaryHome;

TEST_F(Trash, MovesFilesWithTheirRecordAndNumbersClashes) {
    const fs::path trash = home / ".local/share/Trash";
    write(home / "work/clip one.mov", "first");
    ASSERT_TRUE(moveToTrash((home / "work/clip one.mov").string()));
    EXPECT_FALSE(fs::exists(home / "work/clip one.mov"));
    EXPECT_EQ(read(trash / "files/clip one.mov"), "first");
    // Each trashed entry gets a record of the same name plus .trashinfo, holding the
    // percent-encoded original path and the time of deletion.
    const std::string info = read(trash / "info/clip one.mov.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + percentEncodePath((home / "work/clip one.mov").string()) +
                                 "\nDeletionDate="))
        << info;
    EXPECT_NE(info.find("%20"), std::string::npos);

    write(home / "work/clip one.mov", "second");
    ASSERT_TRUE(moveToTrash((home / "work/clip one.mov").string()));
    // The number goes before the extension, in the file and in its record alike: a second "clip
    // one.mov" becomes "clip one.2.mov", and the first is not overwritten.
    EXPECT_EQ(read(trash / "files/clip one.2.mov"), "second");
    EXPECT_TRUE(fs::exists(trash / "info/clip one.2.mov.trashinfo"));

    // A folder named with a trailing slash, and a link (moved itself, its
    // target stays).
    write(home / "work/renders/a.png", "a");
    ASSERT_TRUE(moveToTrash((home / "work/renders/").string()));
    // The trailing slash leaves an empty last path component, yet the entry must still be called
    // "renders" in the trash.
    EXPECT_TRUE(fs::exists(trash / "files/renders/a.png"));
    write(home / "target.txt", "kept");
    fs::create_symlink(home / "target.txt", home / "work/link");
    ASSERT_TRUE(moveToTrash((home / "work/link").string()));
    // is_symlink looks at the link itself, so this fails if the target was moved or copied in its
    // place.
    EXPECT_TRUE(fs::is_symlink(trash / "files/link"));
    EXPECT_EQ(read(home / "target.txt"), "kept");
}

TEST_F(Trash, RefusesWhatIsNotThereAndNamesOfNoEntry) {
    // Run from a scratch folder, so a fault trashes nothing outside the test.
    const fs::path scratch = home / "scratch/inner";
    fs::create_directories(scratch);
    const fs::path before = fs::current_path();
    fs::current_path(scratch);
    // Nothing at all, a missing file, the root in two spellings, and names made of dots that stand
    // for a folder without naming an entry in it.
    for (const std::string& path :
         {std::string(), (home / "missing.txt").string(), std::string("/"), std::string("//"),
          (scratch / "..").string(), std::string("."), std::string("./"), std::string("..")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(moveToTrash(path));
    }
    // Put back before TearDown removes the home, or the process would be left standing in a
    // deleted folder.
    fs::current_path(before);
    EXPECT_TRUE(fs::is_directory(scratch));
}

TEST(Url, WebAddressesAreHttpOrHttpsWithAHost) {
    struct Case {
        const char* address;
        bool ok;
    };
    const Case cases[] = {
        {"https://example.com", true},
        {"http://example.com/docs?q=a+b&x=%20#top", true},
        {"HTTPS://user@example.com:8080/", true},
        {"https://", false},
        {"https:///path", false},
        {"https://:80/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"-https://example.com", false},
        {"https://example.com/a b", false},
        {"https://example.com/\"quoted\"", false},
        {"https://example.com/\n", false},
        {"https://ex\xC3\xA4mple.com", false},
        {"not a url", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isWebAddress(c.address), c.ok);
    }
}

TEST(Url, FileUrlsAreAbsoluteAndEncoded) {
    // Encoding works byte by byte, so the two UTF-8 bytes of one letter become %C3%A4, while
    // slashes are kept.
    EXPECT_EQ(percentEncodePath("/a b/'x'\\\xC3\xA4.png"), "/a%20b/%27x%27%5C%C3%A4.png");
    // Dot parts are resolved first, leaving /tmp. The # has to become %23, since a bare one would
    // start the URL's fragment.
    EXPECT_EQ(fileUrl("/tmp/./x/../clip #1.mov"), "file:///tmp/clip%20%231.mov");
    // A relative name is made absolute against the working directory, so a leading dash can't be
    // taken for an option.
    EXPECT_EQ(fileUrl("-rf"), "file://" + percentEncodePath((fs::current_path() / "-rf").string()));
    EXPECT_EQ(fileUrl(""), "");
}

TEST(Process, ArgumentsReachTheProgramAsTheyAre) {
    // printf repeats its format until the arguments run out, so the five after "%s|" give five
    // pieces. The last one is empty and shows as the second bar at the end.
    const std::vector<std::string> args = {"printf", "%s|", "-n", "$(touch pwned)", "a b", "*", ""};
    std::optional<Process> child = Process::start(args, true);
    ASSERT_TRUE(child.has_value());
    // Read before waiting: a child that fills the pipe would block, and a wait for it would never
    // return.
    EXPECT_EQ(child->readAllOutput(), "-n|$(touch pwned)|a b|*||");
    EXPECT_EQ(child->wait(), 0);
    EXPECT_FALSE(fs::exists("pwned"));

    std::string error;
    // A program that can't be found is reported by start itself, without a child to wait for; an
    // empty argument list is refused as well.
    EXPECT_FALSE(Process::start(std::vector<std::string>{"no-such-program-oxle"}, false, &error));
    EXPECT_EQ(error, "The program \"no-such-program-oxle\" was not found.");
    EXPECT_FALSE(Process::start(std::vector<std::string>{}, false));
    EXPECT_EQ(findProgram("no-such-program-oxle"), "");
    EXPECT_NE(findProgram("sh"), "");
    EXPECT_EQ(fs::path(runningProgram()).filename(), "platform_tests");
}

// Polls until the child ends, for at most about five seconds.
std::optional<ExitStatus> pollUntilEnded(Process& child) {
    // 500 tries 10 ms apart. A child that outlives them gives nullopt, which the callers turn into
    // a failed assertion.
    for (int tries = 0; tries < 500; ++tries) {
        if (std::optional<ExitStatus> ended = child.poll()) return ended;
        ::usleep(10000);
    }
    return std::nullopt;
}

TEST(Process, PollReportsTheExitCodeOrTheSignal) {
    std::optional<Process> exits = Process::start(std::vector<std::string>{"sh", "-c", "exit 3"}, false);
    ASSERT_TRUE(exits.has_value());
    const std::optional<ExitStatus> code = pollUntilEnded(*exits);
    ASSERT_TRUE(code.has_value());
    // Code and signal exclude each other: a normal exit leaves the signal at 0, and a killed child
    // has code 0.
    EXPECT_EQ(code->code, 3);
    EXPECT_EQ(code->signal, 0);
    EXPECT_EQ(exits->pid(), -1);              // reaped
    EXPECT_FALSE(exits->poll().has_value());  // nothing left to report

    std::optional<Process> sleeper = Process::start(std::vector<std::string>{"sleep", "30"}, false);
    ASSERT_TRUE(sleeper.has_value());
    // Kept now, because pid() gives -1 once the child has been reaped.
    const pid_t pid = sleeper->pid();
    EXPECT_FALSE(sleeper->poll().has_value());  // still running
    sleeper->kill();
    const std::optional<ExitStatus> killed = pollUntilEnded(*sleeper);
    ASSERT_TRUE(killed.has_value());
    EXPECT_EQ(killed->signal, SIGKILL);
    EXPECT_EQ(killed->code, 0);
    // -1 means that the process has no such child any more; 0 would mean that it was still
    // running.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // no child left behind

    std::optional<Process> term = Process::start(std::vector<std::string>{"sleep", "30"}, false);
    ASSERT_TRUE(term.has_value());
    // The gentler request: it must show up as SIGTERM, where kill() gave SIGKILL.
    term->terminate();
    const std::optional<ExitStatus> stopped = pollUntilEnded(*term);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->signal, SIGTERM);
}

TEST(Process, AnInheritingChildWritesToOurOwnOutput) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Text still buffered here would otherwise be flushed into the pipe and mix with the child's
    // output.
    std::fflush(stdout);
    // Keeps the real standard output while descriptor 1 points at the pipe. The assertions wait
    // until it is restored, so that their messages don't end up in the pipe.
    const int saved = ::dup(1);
    ::dup2(ends[1], 1);
    std::optional<Process> child =
        Process::start(std::vector<std::string>{"printf", "inherited"}, Process::Streams::Inherit);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(ends[1]);
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(child->wait(), 0);
    char text[32] = {};
    // "inherited" has 9 bytes. Reading one byte less than the array holds keeps a zero at the end
    // for the string comparison.
    EXPECT_EQ(::read(ends[0], text, sizeof text - 1), 9);
    ::close(ends[0]);
    EXPECT_STREQ(text, "inherited");
}

TEST(Clock, NowSecondsMovesForward) {
    const double first = nowSeconds();
    const double second = nowSeconds();
    // Two readings in a row may be equal, so only a step backwards fails.
    EXPECT_GE(second, first);
    EXPECT_GT(first, 0.0);
}

// A stand-in opener records its arguments into a file.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        record = programs.folder() / "opened.txt";
        // The script fills a .part file and renames it once the closing "end" is written, so a
        // reader never meets a half-written record.
        programs.add("xdg-open", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() +
                                     ".part'; echo end >> '" + record.string() + ".part'; mv '" + record.string() +
                                     ".part' '" + record.string() + "'");
    }
    std::string opened() {
        std::string text = testing::FakePrograms::waitForFile(record);
        // Removed so that the next call waits for a new record instead of reading this one again.
        // After a timeout the text is empty and there is nothing to remove.
        fs::remove(record);
        return text;
    }
    testing::FakePrograms programs;
    fs::path record;
};

TEST_F(Desktop, OpensOnlyWebAddressesAndFilesAsUrls) {
    std::string error;
    EXPECT_FALSE(openUrl("javascript:alert(1)", &error));
    EXPECT_EQ(error, "it isn't a web address");
    EXPECT_FALSE(openUrl("file:///etc/passwd"));
    // The $(id) reaches the opener unexpanded, as one argument.
    EXPECT_TRUE(openUrl("https://example.com/a?b=$(id)"));
    EXPECT_EQ(opened(), "https://example.com/a?b=$(id)\nend\n");  // the refused ones never ran

    EXPECT_TRUE(openFolder("/tmp/-rf $(id)"));
    // The path goes out as a file URL, so its leading dash can't be read as an option; the space,
    // dollar sign and brackets are encoded.
    EXPECT_EQ(opened(), "file:///tmp/-rf%20%24%28id%29\nend\n");
    EXPECT_TRUE(openWithDefaultApp("/tmp/movie.mp4"));
    EXPECT_EQ(opened(), "file:///tmp/movie.mp4\nend\n");
}

TEST_F(Desktop, AnOpenerThatFailsIsReported) {
    // Replaces the recording script from SetUp. The failure can be reported only because the
    // opener's exit status is looked at.
    programs.add("xdg-open", "exit 3");
    std::string error;
    EXPECT_FALSE(openFolder("/tmp/logs", &error));
    EXPECT_EQ(error, "the desktop has no program set up to open it (xdg-open couldn't)");
}

// Where no opener is installed each service says so rather than doing
// nothing without a word.
TEST(DesktopWithoutOpener, SaysThatNothingOpensThePath) {
    testing::FakePrograms none;  // PATH holds only its empty folder
    std::string oldPath = std::getenv("PATH");
    ::setenv("PATH", none.folder().c_str(), 1);
    const std::string expected = "xdg-open, which hands files and folders to the desktop, isn't installed";
    std::string error;
    EXPECT_FALSE(openFolder("/tmp/logs", &error));
    EXPECT_EQ(error, expected);
    // Cleared between the calls, so a message left from the last one can't pass for the next.
    error.clear();
    EXPECT_FALSE(openWithDefaultApp("/tmp/guide.pdf", &error));
    EXPECT_EQ(error, expected);
    error.clear();
    EXPECT_FALSE(revealFile("/tmp/renders/frame 1.png", &error));
    EXPECT_EQ(error, expected);
    error.clear();
    EXPECT_FALSE(openUrl("https://example.com/", &error));
    EXPECT_EQ(error, expected);
    ::setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(Desktop, RevealFallsBackToTheFolderWhenTheFileManagerDoesNotAnswer) {
    // gdbus stands for the request to the file manager. When it fails, the folder holding the file
    // is opened through xdg-open instead, and the call still counts as a success.
    programs.add("gdbus", "exit 1");
    EXPECT_TRUE(revealFile("/tmp/renders/frame 1.png"));
    EXPECT_EQ(opened(), "file:///tmp/renders\nend\n");
}

}  // namespace
}  // namespace oxle::platform
