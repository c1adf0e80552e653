/*
 * Runs real project saves, kills them, blocks them or starves them of space, and checks what is
 * left on disk. A save writes to a temporary file next to its target, so the target must hold
 * either the old project or the new one, and the leftover must be removable once no save holds it.
 * Child runs a body in a forked process and learns through a pipe that it has started; the parent
 * then inspects the folder while the child runs or after it was killed. foldersNamed and namesIn
 * belong together: one marks each item of a project with the same name, the other reads the file
 * back and tells which project it holds.
 */
#include "core/file/unfinished_save.h"

#include "core/file/project_file.h"
#include "platform/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <variant>

namespace oxle::core {
namespace {

namespace fs = std::filesystem;

// A project of `count` folders named `name`: a file of about 100 bytes a folder.
Project foldersNamed(const std::string& name, int count) {
    Project project;
    for (int i = 0; i < count; ++i) {
        project.items.push_back(Item{ObjectId{static_cast<std::uint64_t>(i + 1)}, name, ObjectId{}, FolderData{}});
    }
    // The ids run from 1 to count, so the next free one is count + 1: three folders use 1, 2 and
    // 3, and nextId is 4.
    project.nextId = static_cast<std::uint64_t>(count + 1);
    return project;
}

// The name all of the file's folders share, "" when it does not load or the
// names differ.
std::string namesIn(const fs::path& file) {
    // A file mixing items of two saves gives "" just like an unreadable one, so a caller that
    // compares with "old" or "new" catches both.
    Project loaded;
    if (!loadProject(file, loaded) || loaded.items.empty()) return {};
    for (const Item& item : loaded.items) {
        if (item.name != loaded.items.front().name) return {};
    }
    return loaded.items.front().name;
}

// A child process that holds what it was told to until it is killed.
class Child {
public:
    // The child runs the body with the pipe's write end and leaves through _exit, which skips
    // destructors and exit handlers. Without that, the copied test process could carry on with the
    // tests or clean up folders the parent still uses. When the pipe or the fork fails, pid_ stays
    // -1 and begun() returns false.
    template <class Body>
    explicit Child(Body body) {
        int ends[2];
        if (::pipe(ends) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ends[0]);
            body(ends[1]);
            ::_exit(0);
        }
        ::close(ends[1]);
        // The parent has just closed its own copy of the write end. If it stayed open, begun()
        // would wait forever for a child that died without writing.
        ready_ = ends[0];
    }
    // Also ends the child when a failed ASSERT leaves the test early.
    ~Child() {
        kill();
        if (ready_ >= 0) ::close(ready_);
    }
    // Waits for the child's first byte: it has begun.
    bool begun() {
        char byte = 0;
        return pid_ > 0 && ::read(ready_, &byte, 1) == 1;
    }
    void kill() {
        // Makes a second call harmless, as the destructor calls this again after an explicit kill.
        // It also keeps -1 away from the system call, where it would mean every process the user
        // may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        // Waiting for the child means it is gone on return: it writes nothing more and its open
        // files are closed, so the folder can be inspected.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int ready_ = -1;
};

void say(int fd) {
    const char byte = 1;
    // begun() only counts the byte and ignores its value.
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
}

TEST(UnfinishedSave, ASaveKilledAnywhereLeavesTheProjectWholeAndItsTemporaryFileRemovable) {
    const platform::TempFolder folder("oxle_killed_save");
    const fs::path target = folder.path() / "big.oxle";
    const fs::path temporary = saveTemporaryOf(target);
    ASSERT_EQ(temporary, folder.path() / "big.oxle.tmp");
    constexpr int kFolders = 5000;  // a file of about 500 kB
    ASSERT_TRUE(saveProject(foldersNamed("old", kFolders), target));
    // Built before the forks, so a child spends its time on saving and not on making the project.
    const Project newer = foldersNamed("new", kFolders);

    // How long one save takes here, so the kills fall all over it.
    const auto start = std::chrono::steady_clock::now();
    // Saved under another name, so the target still holds "old" when the rounds begin.
    ASSERT_TRUE(saveProject(newer, folder.path() / "timing.oxle"));
    const auto saveTime = std::chrono::steady_clock::now() - start;
    // The seed is fixed but the range comes from a measured time, so the moments still differ
    // between runs. Delays go up to twice the save time: a save of 4 ms gives 0 to 8 ms, and some
    // kills come after it is done.
    std::mt19937 random(232);
    std::uniform_int_distribution<std::int64_t> killAt(
        0, std::chrono::duration_cast<std::chrono::microseconds>(saveTime).count() * 2);

    constexpr int kRounds = 12;
    int leftBehind = 0;
    int finished = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // The child reports before it saves, so the delay below is counted from about the start of
        // the save.
        Child saving([&](int ready) {
            say(ready);
            saveProject(newer, target);
        });
        ASSERT_TRUE(saving.begun());
        std::this_thread::sleep_for(std::chrono::microseconds(killAt(random)));
        saving.kill();

        const std::string names = namesIn(target);
        EXPECT_TRUE(names == "old" || names == "new") << "the project is broken after the kill";
        finished += names == "new" ? 1 : 0;
        if (fs::exists(temporary)) {
            ++leftBehind;
            // With its process dead nothing holds the file any more, so the removal has to
            // succeed.
            EXPECT_TRUE(removeUnfinishedSave(temporary));
        }
        EXPECT_FALSE(fs::exists(temporary));
        // Puts "old" back, so that "new" in the next round can only come from that round's child.
        ASSERT_TRUE(saveProject(foldersNamed("old", kFolders), target));
    }
    // The counts depend on timing, so they are printed and not checked.
    std::printf("of %d kills, %d left a temporary file and %d came after the save was done\n", kRounds, leftBehind,
                finished);
}

TEST(UnfinishedSave, ATemporaryFileASaveHoldsIsNeitherRemovedNorOpenedAgain) {
    const platform::TempFolder folder("oxle_held_save");
    const fs::path temporary = folder.path() / "x.oxle.tmp";
    Child holding([&](int ready) {
        const int fd = openSaveTemporary(temporary);
        say(ready);
        // The pause keeps the process, and with it the open file, alive until the kill.
        if (fd >= 0) ::pause();
    });
    ASSERT_TRUE(holding.begun());
    ASSERT_TRUE(fs::exists(temporary));
    EXPECT_FALSE(removeUnfinishedSave(temporary));
    // Sweeping the whole folder passes over a held file as well.
    EXPECT_TRUE(removeUnfinishedSaves(folder.path()).empty());
    EXPECT_EQ(openSaveTemporary(temporary), -1) << "a second save of the same file while the first runs";
    std::string error;
    // A save of the same project fails while the file is held, and must not remove the other
    // save's file on its way out.
    EXPECT_FALSE(saveProject(Project{}, folder.path() / "x.oxle", &error));
    EXPECT_TRUE(fs::exists(temporary));

    holding.kill();
    // The same file can be removed once its holder is dead: what protects it is the running
    // process, not its presence on disk.
    EXPECT_TRUE(removeUnfinishedSave(temporary));
    EXPECT_FALSE(fs::exists(temporary));
}

TEST(UnfinishedSave, AFolderLosesOnlyTheTemporaryFilesOfProjectSaves) {
    const platform::TempFolder folder("oxle_unfinished_folder");
    const fs::path& f = folder.path();
    // Only the first two names end in .oxle.tmp; the others each miss a part of it or carry
    // something after it.
    for (const char* name : {"a.oxle.tmp", "Autosave 2024-01-01 10-00-00.oxle.tmp", "keep.oxle", "layout.json.tmp",
                             "notes.tmp", "b.oxle.tmp.txt"}) {
        std::ofstream(f / name) << "partial";
    }
    fs::create_directory(f / "folder.oxle.tmp");
    std::ofstream(f / "elsewhere.txt") << "keep";
    // The folder above and this link have matching names, yet both must stay, as only regular
    // files are removed.
    fs::create_symlink(f / "elsewhere.txt", f / "link.oxle.tmp");

    const std::vector<fs::path> removed = removeUnfinishedSaves(f);
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_FALSE(fs::exists(f / "a.oxle.tmp"));
    EXPECT_FALSE(fs::exists(f / "Autosave 2024-01-01 10-00-00.oxle.tmp"));
    for (const char* kept : {"keep.oxle", "layout.json.tmp", "notes.tmp", "b.oxle.tmp.txt", "folder.oxle.tmp",
                             "elsewhere.txt", "link.oxle.tmp"}) {
        // symlink_status looks at the link itself and doesn't follow it, so the link and the file
        // it points to are checked separately.
        EXPECT_TRUE(fs::exists(fs::symlink_status(f / kept))) << kept;
    }
    EXPECT_TRUE(removeUnfinishedSaves(f / "missing").empty());
}

TEST(UnfinishedSave, AFullDiskLeavesNoPartialFileAndTheOldProjectWhole) {
    const platform::TempFolder folder("oxle_full_disk");
    const fs::path target = folder.path() / "big.oxle";
    ASSERT_TRUE(saveProject(foldersNamed("old", 100), target));

    // The file-size limit stands in for the disk: the save gets 1 MB of its
    // 4 MB before writes fail.
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Only the soft limit is lowered, to 1,048,576 bytes. Keeping the hard limit is what allows
    // the old value to be set again afterwards.
    const struct rlimit small { 1 << 20, limit.rlim_max };
    // Writing past the limit raises this signal, which ends the process by default. When it is
    // ignored, the write fails with an error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    // The result is kept and checked only after the limit and the signal handler are back, as both
    // apply to the whole test process.
    const bool saved = saveProject(foldersNamed("new", 40000), target, &error);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.empty());
    // Unlike a killed save, one that fails cleans up its own temporary file.
    EXPECT_FALSE(fs::exists(saveTemporaryOf(target)));
    EXPECT_EQ(namesIn(target), "old");
}

}  // namespace
}  // namespace oxle::core
