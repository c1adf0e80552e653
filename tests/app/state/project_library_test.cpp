// The project library on disk: path rules, the recent list and tabs files,
// thumbnails and autosaves, the library listing, rename, duplicate and
// remove. The whole binary runs under a home and XDG folders of its own in
// the test's temporary folder, emptied before every test.
#include "app/state/library_settings.h"
#include "app/state/project_library.h"
#include "app/temporary_home.h"
#include "base/ascii.h"
#include "platform/folders.h"
#include "platform/temp_folder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace oxle::app::library {
namespace {

namespace fs = std::filesystem;
using platform::readFile;

using test::TemporaryHome;

// Parent folders are made on the way, so a test can name a nested path at once. An existing file
// is truncated, and the temporary stream closes at the end of the statement, so the bytes are
// there for the next line to read.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Sets access and modification time alike, to whole seconds, so that order and times can be
// compared exactly. A failed assertion returns from this helper only: the test is marked failed
// but runs on.
void setModified(const fs::path& file, std::time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

std::vector<std::string> names(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& entry : entries) out.push_back(entry.name);
    return out;
}

// The result points into the caller's vector and is valid only while that vector lives unchanged,
// so the listing must be held in a variable first. The first of several equal names wins, and null
// means none.
const Entry* find(const std::vector<Entry>& entries, const std::string& name) {
    for (const Entry& entry : entries) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

class ProjectLibrary : public ::testing::Test {
protected:
    // The home is emptied before anything is looked up or made in it, so no test sees the files of
    // another. ext lies outside the library folder, which makes every project under it an external
    // one.
    void SetUp() override {
        TemporaryHome::empty();
        lib = libraryDir();
        ext = TemporaryHome::home() / "elsewhere";
        fs::create_directories(ext);
    }

    // A library project in its own folder: <lib><name>/<name>.oxle.
    std::string project(const std::string& name, const std::string& text = "project") {
        // lib ends in a slash, so names are appended to it without a separator here and in the
        // tests below.
        const std::string path = lib + name + "/" + name + ".oxle";
        write(path, text);
        return path;
    }

    std::string lib;
    fs::path ext;
};

// ---- Path rules ----

TEST(ProjectLibraryPaths, FollowTheLexicalRules) {
    // None of these paths exists, so the rules work on the text alone. In the first row "." and
    // the doubled slash drop out and "c/.." cancels, leaving a/b/d. A trailing slash survives and
    // gives an empty stem, only the last extension is cut, and a name that is nothing but ".oxle"
    // counts as a stem.
    const struct {
        const char* path;
        const char* normal;
        const char* stem;
    } cases[] = {
        {"a/./b//c/../d", "a/b/d", "d"},
        {"/x/Intro/", "/x/Intro/", ""},
        {"../x", "../x", "x"},
        {"/x//Intro/./Intro.oxle", "/x/Intro/Intro.oxle", "Intro"},
        {"My Film.final.oxle", "My Film.final.oxle", "My Film.final"},
        {".oxle", ".oxle", ".oxle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(normal(c.path), c.normal);
        EXPECT_EQ(stemOf(c.path), c.stem);
        EXPECT_TRUE(samePath(c.path, c.normal));
    }
    // Paths are compared with case, and a trailing slash makes a different path, even though names
    // and thumbnails elsewhere ignore ASCII case.
    EXPECT_FALSE(samePath("/x/Intro.oxle", "/x/intro.oxle"));
    EXPECT_FALSE(samePath("/x/Intro/", "/x/Intro"));
    // A file name on disk may hold bytes that are not UTF-8, and they have to come through the
    // conversion unchanged or the file could not be opened again.
    EXPECT_EQ(str(fs::path("/x/\xff.oxle")), "/x/\xff.oxle");
    EXPECT_EQ(base::lowerAscii("\xc3\x89t\xc3\xa9 ABC"), "\xc3\x89t\xc3\xa9 abc");  // É stays, ASCII lowers
    EXPECT_EQ(folderOf("/x/Intro/Intro.oxle"), "/x/Intro");
}

// ---- Recent list and tabs ----

TEST_F(ProjectLibrary, RememberPutsOnePathInNormalFormAtTheFront) {
    // The order after each call, newest first: a; b a; a b; b a; a b. The three odd spellings move
    // the entry already there instead of adding another, and the empty path adds nothing.
    remember("/p/a.oxle");
    remember("/p/b.oxle");
    remember("/p/./a.oxle");
    remember("/p//b.oxle");
    remember("/p/q/../a.oxle");
    remember("");
    EXPECT_EQ(loadList(), (std::vector<std::string>{"/p/a.oxle", "/p/b.oxle"}));

    forget("/p/b//a.oxle");  // not listed: the file is written all the same
    // With the file removed, the next forget has nothing to drop and still has to create it,
    // holding an empty list.
    fs::remove(listFile());
    forget("/p/nothing.oxle");
    EXPECT_EQ(readFile(listFile()), "{\n \"recent\": []\n}");
}

TEST_F(ProjectLibrary, RecentListKeepsTwoHundredDroppingTheOldest) {
    std::vector<std::string> full;
    // Builds a full list of 200, newest first, from 199 down to 0. One more makes 201, so the last
    // entry, /p/0.oxle, falls off and /p/1.oxle becomes the end.
    for (int i = 199; i >= 0; --i) full.push_back("/p/" + std::to_string(i) + ".oxle");
    saveList(full);
    remember("/p/200.oxle");
    const std::vector<std::string> list = loadList();
    ASSERT_EQ(list.size(), 200u);
    EXPECT_EQ(list.front(), "/p/200.oxle");
    EXPECT_EQ(list.back(), "/p/1.oxle");
}

TEST_F(ProjectLibrary, SettingsFilesAreWrittenInTheirExactForm) {
    remember("/p/\xc3\x89t\xc3\xa9.oxle");
    remember("/p/b.oxle");
    EXPECT_EQ(readFile(listFile()), "{\n \"recent\": [\n  \"/p/b.oxle\",\n  \"/p/\xc3\x89t\xc3\xa9.oxle\"\n ]\n}");

    // Stored b first and a second, yet the file shows a first: members are sorted by path, not by
    // time of use. The key is the normal form, so "/p/./a.oxle" is written as "/p/a.oxle".
    rememberTabs("/p/b.oxle", {7, 9}, 9);
    rememberTabs("/p/./a.oxle", {}, 0);
    EXPECT_EQ(readFile(tabsFile()),
              "{\n"
              " \"/p/a.oxle\": {\n  \"active\": 0,\n  \"comps\": []\n },\n"
              " \"/p/b.oxle\": {\n  \"active\": 9,\n  \"comps\": [\n   7,\n   9\n  ]\n }\n"
              "}");
    // Nothing is left beside them.
    std::vector<std::string> files;
    for (const auto& child : fs::directory_iterator(platform::prefDir())) files.push_back(child.path().filename());
    // A directory is read in no fixed order, so the names are sorted before they are compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"projects.json", "tabs.json"}));
}

TEST_F(ProjectLibrary, DamagedSettingsReadEmptyAndTheNextChangeWritesASoundFile) {
    // Valid JSON with some wrong elements loses only those: the number, the null and the nested
    // array are skipped and both strings stay.
    write(listFile(), "{\"recent\": [\"/a.oxle\", 5, \"/b.oxle\", null, [\"/c.oxle\"]]}");
    EXPECT_EQ(loadList(), (std::vector<std::string>{"/a.oxle", "/b.oxle"}));

    // In turn: text that breaks off, an array where an object belongs, a comment, a byte that is
    // not UTF-8, and an empty file. Each makes the whole file read as empty, with no part of it
    // rescued, and loadTabs still answers with an object so that callers can look up members.
    for (const std::string damaged : {"{\"recent\": [\"/a.oxle\"", "[\"/a.oxle\"]",
                                      "// note\n{\"recent\": [\"/a.oxle\"]}", "{\"recent\": [\"/a\xff.oxle\"]}", ""}) {
        SCOPED_TRACE(damaged);
        write(listFile(), damaged);
        write(tabsFile(), damaged);
        EXPECT_TRUE(loadList().empty());
        EXPECT_EQ(loadTabs(), nlohmann::json::object());
    }
    write(listFile(), "{\"recent\": \"/a.oxle\"}");
    EXPECT_TRUE(loadList().empty());
    // Both writes start from a bad file: the list holds a string in place of an array, and the
    // tabs file still has the empty text of the last round. Each must end up with just the new
    // entry.
    remember("/p/a.oxle");
    rememberTabs("/p/a.oxle", {3}, 3);
    EXPECT_EQ(readFile(listFile()), "{\n \"recent\": [\n  \"/p/a.oxle\"\n ]\n}");
    EXPECT_EQ(loadTabs().size(), 1u);
}

TEST_F(ProjectLibrary, TabsReadBackWhatWasStoredAndSkipWhatIsNotAnId) {
    // The 42s are markers: a project that is not in the file must leave both outputs as the caller
    // set them.
    std::vector<std::uint64_t> comps{42};
    std::uint64_t active = 42;
    EXPECT_FALSE(tabs("/p/unknown.oxle", comps, active));
    EXPECT_EQ(comps, std::vector<std::uint64_t>{42});
    EXPECT_EQ(active, 42u);

    // The largest 64-bit unsigned value must survive the trip through JSON exactly, which it would
    // not do as a floating-point number.
    rememberTabs("/p/a.oxle", {18446744073709551615ull, 1}, 1);
    ASSERT_TRUE(tabs("/p//a.oxle", comps, active));
    EXPECT_EQ(comps, (std::vector<std::uint64_t>{18446744073709551615ull, 1}));
    EXPECT_EQ(active, 1u);

    // For a.oxle the ids -1, 2.5 and "7" are skipped, leaving 4 and 5, while an active of 2.5 is
    // cut to 2. A missing active reads as 0, but one of the wrong type makes the call fail, as
    // does an entry that is no object.
    write(tabsFile(), R"({"/p/a.oxle": {"active": 2.5, "comps": [4, -1, 2.5, "7", 5]},)"
                      R"( "/p/b.oxle": {"comps": [1]}, "/p/c.oxle": {"active": "1", "comps": [8]}, "/p/d.oxle": [1]})");
    ASSERT_TRUE(tabs("/p/a.oxle", comps, active));
    EXPECT_EQ(comps, (std::vector<std::uint64_t>{4, 5}));
    EXPECT_EQ(active, 2u);
    ASSERT_TRUE(tabs("/p/b.oxle", comps, active));
    EXPECT_EQ(active, 0u);
    EXPECT_FALSE(tabs("/p/c.oxle", comps, active));
    EXPECT_EQ(comps, std::vector<std::uint64_t>{8});  // filled before "active" failed
    EXPECT_FALSE(tabs("/p/d.oxle", comps, active));
}

TEST_F(ProjectLibrary, TabsPastTwoHundredProjectsDropOnlyThoseWhoseFilesAreGone) {
    nlohmann::json all = nlohmann::json::object();
    // These 198 files exist, and with the two gone ones below the file holds exactly 200 members,
    // the most it keeps before it looks for something to drop. The four-digit numbers keep all the
    // names starting with "p1", after "a gone" and "b gone" in sort order.
    for (int i = 0; i < 198; ++i) {
        const fs::path file = ext / ("p" + std::to_string(1000 + i) + ".oxle");
        write(file, "");
        all[file.string()] = {{"active", 0}, {"comps", nlohmann::json::array()}};
    }
    // Two gone projects sort first; a key whose test fails (a name too long
    // for the file system) counts as still there.
    const std::string goneFirst = (ext / "a gone.oxle").string();
    const std::string goneSecond = (ext / "b gone.oxle").string();
    const std::string untestable = (ext / (std::string(300, 'a') + ".oxle")).string();
    for (const std::string& key : {goneFirst, goneSecond}) all[key] = {{"active", 0}, {"comps", {1}}};
    write(tabsFile(), all.dump());

    const std::string newcomer = (ext / "z.oxle").string();
    write(newcomer, "");
    rememberTabs(newcomer, {1}, 1);  // 201 members: the first gone one leaves
    nlohmann::json now = loadTabs();
    EXPECT_EQ(now.size(), 200u);
    EXPECT_FALSE(now.contains(goneFirst));
    EXPECT_TRUE(now.contains(goneSecond));

    // All of them there (or untestable): all 201 stay.
    write(goneSecond, "");
    all = loadTabs();
    all.erase(goneSecond);
    // The count goes from 200 to 199 by the erase and back to 200 here, so storing goneSecond
    // again makes 201. The limit gives way rather than lose the tabs of a project that may still
    // exist.
    all[untestable] = {{"active", 0}, {"comps", {1}}};
    write(tabsFile(), all.dump());
    rememberTabs(goneSecond, {2}, 2);
    now = loadTabs();
    EXPECT_EQ(now.size(), 201u);
    EXPECT_TRUE(now.contains(untestable));
}

// ---- Thumbnails and autosaves ----

TEST_F(ProjectLibrary, ThumbnailsAreNamedByTheHashOfTheLowerCasedNormalPath) {
    // The full names are spelled out because a picture is found by its name alone: any change to
    // the hash or to the text fed into it would leave thumbnails already on disk unfound. The
    // empty path has a name too.
    EXPECT_EQ(thumbnailPath("abc"), platform::prefDir() + "thumbnails/e16801510db89efd.png");
    EXPECT_EQ(thumbnailPath(""), platform::prefDir() + "thumbnails/14650fb0739d0383.png");
    for (const char* path : {"/x/A/Film.oxle", "/x/a/film.OXLE", "/x/A//Film.oxle"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(thumbnailPath(path).ends_with("/thumbnails/7af87c6b9f6c2a43.png"));
    }
    // Only ASCII letters are lowered before hashing, so a capital and a small accented letter give
    // different names.
    EXPECT_NE(thumbnailPath("/x/\xc3\x89t\xc3\xa9.oxle"), thumbnailPath("/x/\xc3\xa9t\xc3\xa9.oxle"));
    // Asking for a path has no effect on the disk; whoever writes the picture has to make the
    // folder.
    EXPECT_FALSE(fs::exists(platform::prefDir() + "thumbnails"));
}

TEST_F(ProjectLibrary, AutosavesAreListedByNameNewestFirst) {
    const std::string intro = (ext / "Intro/Intro.oxle").string();
    EXPECT_EQ(autosaveDir(intro), (ext / "Intro/Autosave/").string());
    EXPECT_TRUE(autosaves(intro).empty());  // no folder yet

    // This makes the Autosave folder but not the file, which is why the listing further down does
    // not contain it.
    const std::string fresh = newAutosavePath(intro);
    EXPECT_TRUE(fs::is_directory(autosaveDir(intro)));
    // The name carries the current time, so only its start and its length can be checked; the
    // length is that of a sample with the same date and time layout.
    EXPECT_TRUE(fresh.starts_with(autosaveDir(intro) + "Intro 20")) << fresh;
    EXPECT_EQ(fresh.size(), (autosaveDir(intro) + "Intro 2025-03-07 14-05-09.oxle").size());

    const fs::path dir = autosaveDir(intro);
    // Three of these seven count as autosaves. "Intro copy" has no date and time, ".bak" is the
    // wrong ending, the folder is not a file, and "Intros" is another stem. The case of the stem
    // and of the extension does not matter.
    write(dir / "Intro 2025-03-07 14-05-09.oxle", "");
    write(dir / "intro 2025-03-08 09-00-00.oxle", "");
    write(dir / "Intro copy.oxle", "");
    write(dir / "Intro 2025-03-07 14-05-09.oxle.bak", "");
    write(dir / "Intro 2025-03-09 10-00-00.oxle" / "inside.oxle", "");  // a folder named like one
    write(dir / "Intro 2025-03-09 11-00-00.OXLE", "");
    write(dir / "Intros 2025-03-09 11-00-00.oxle", "");
    setModified(dir / "Intro 2025-03-07 14-05-09.oxle", 1700000000);
    const std::vector<Entry> found = autosaves(intro);
    // Order comes from comparing names byte by byte, downwards, not from file times. A small "i"
    // ranks above a capital "I", so the autosave of the 8th comes before the one of the 9th;
    // within one spelling the date decides.
    EXPECT_EQ(names(found), (std::vector<std::string>{"intro 2025-03-08 09-00-00", "Intro 2025-03-09 11-00-00",
                                                      "Intro 2025-03-07 14-05-09"}));
    EXPECT_EQ(found.back().path, (dir / "Intro 2025-03-07 14-05-09.oxle").string());
    EXPECT_EQ(found.back().modified, 1700000000);
    EXPECT_FALSE(found.back().external);

    const fs::path other = ext / "Other/Autosave";
    write(other / "intro 2025-03-07 14-05-09.oxle", "");
    write(other / "Intro 2025-03-08 09-00-00.oxle", "");
    // Other/Intro.oxle is never written: the listing needs only the path, from which it takes the
    // folder and the stem.
    EXPECT_EQ(names(autosaves((ext / "Other/Intro.oxle").string())),
              (std::vector<std::string>{"intro 2025-03-07 14-05-09", "Intro 2025-03-08 09-00-00"}));

    // Non-ASCII letters of the stem match only themselves.
    write(other / "\xc3\x89t\xc3\xa9 2025-03-07 14-05-09.oxle", "");
    // The stem asked for is "ÉTé". Its ASCII "T" matches a small "t", but the capital "É" does not
    // match "é", so this file stays out.
    write(other / "\xc3\xa9t\xc3\xa9 2025-03-08 14-05-09.oxle", "");
    EXPECT_EQ(names(autosaves((ext / "Other/\xc3\x89T\xc3\xa9.oxle").string())),
              std::vector<std::string>{"\xc3\x89t\xc3\xa9 2025-03-07 14-05-09"});
}

TEST_F(ProjectLibrary, PruningKeepsTheFirstAutosaves) {
    const std::string intro = (ext / "Intro.oxle").string();
    // Twelve autosaves, of the 10th to the 21st. A limit of 20 removes nothing; a limit of 10
    // removes the two at the end of the listing, the 10th and the 11th.
    for (int day = 10; day < 22; ++day)
        write(autosaveDir(intro) + "Intro 2025-03-" + std::to_string(day) + " 09-00-00.oxle", "");
    pruneAutosaves(intro, 20);
    EXPECT_EQ(autosaves(intro).size(), 12u);
    pruneAutosaves(intro, 10);
    const std::vector<Entry> left = autosaves(intro);
    ASSERT_EQ(left.size(), 10u);
    EXPECT_EQ(left.front().name, "Intro 2025-03-21 09-00-00");
    EXPECT_EQ(left.back().name, "Intro 2025-03-12 09-00-00");
    EXPECT_FALSE(fs::exists(autosaveDir(intro) + "Intro 2025-03-11 09-00-00.oxle"));
}

TEST_F(ProjectLibrary, UnfinishedSavesGoFromTheLibraryAndBesideEveryRecentProject) {
    const std::string spot = project("Spot");
    const std::string intro = (ext / "Intro.oxle").string();
    const std::string gone = (ext / "deep" / "Gone.oxle").string();  // its first save never finished
    write(intro, "project");
    remember(intro);
    remember(gone);
    const std::vector<std::string> partial = {
        spot + ".tmp",
        lib + "Loose.oxle.tmp",
        autosaveDir(spot) + "Spot 2025-03-10 09-00-00.oxle.tmp",
        intro + ".tmp",
        autosaveDir(intro) + "Intro 2025-03-10 09-00-00.oxle.tmp",
        gone + ".tmp",
    };
    for (const std::string& path : partial) write(path, "{\"format\":");
    // notes.tmp is no unfinished project, and Other.oxle.tmp lies beside a recent project without
    // belonging to one. Outside the library the sweep must go by the names of the remembered
    // projects, not clear every match in their folders.
    const std::vector<std::string> kept = {spot, intro, lib + "Spot/notes.tmp", (ext / "Other.oxle.tmp").string(),
                                           autosaveDir(intro) + "Intro 2025-03-10 09-00-00.oxle"};
    for (const std::string& path : kept) write(path, "kept");

    std::vector<std::string> removed = removeUnfinishedSaves();
    // The order in which the sweep reports files is not part of what is tested, so both lists are
    // sorted.
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expected = partial;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const std::string& path : partial) EXPECT_FALSE(fs::exists(path)) << path;
    for (const std::string& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(removeUnfinishedSaves().empty());
}

// ---- The library folder and its listing ----

TEST_F(ProjectLibrary, LibraryFolderLiesInTheDocumentsFolder) {
    EXPECT_EQ(lib, normal(platform::oxleDocumentsDir() + "Projects/"));
    EXPECT_TRUE(lib.ends_with("/Documents/Oxle Zenthary/Projects/"));
    fs::remove_all(lib);
    // Asking for the path of a new project creates the library folder, but not the project's own
    // folder inside it.
    EXPECT_EQ(libraryPath("Intro"), lib + "Intro/Intro.oxle");
    EXPECT_TRUE(fs::is_directory(lib));
    EXPECT_FALSE(fs::exists(lib + "Intro"));
    // The path is brought to normal form before it is compared, so the detour through x, which
    // does not exist, still counts as inside.
    EXPECT_TRUE(inLibrary(lib + "x/../Intro.oxle"));
    // This gives ".../Projects2/Intro.oxle", which begins with the same letters as the library
    // folder but lies beside it, so a plain text prefix without the slash would be wrong.
    EXPECT_FALSE(inLibrary(lib.substr(0, lib.size() - 1) + "2/Intro.oxle"));
    EXPECT_FALSE(inLibrary((ext / "Intro.oxle").string()));
}

TEST(ProjectLibraryNames, UsableNames) {
    const struct {
        const char* name;
        bool usable;
    } cases[] = {
        {"", false},      {"   ", false},           {"a/b", false},
        {"a\\b", false},  {"a:b", false},           {"a*b", false},
        {"a?b", false},   {"a\"b", false},          {"a<b", false},
        {"a>b", false},   {"a|b", false},           {"name.", false},
        {"name ", false}, {" name", true},          {".name", true},
        {"\t", true},     {"Intro (v2) #1!", true}, {"\xc3\x89t\xc3\xa9", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nameUsable(c.name), c.usable);
    }
}

TEST_F(ProjectLibrary, UniqueNamesSkipListedProjectsAndTakenNamesCaseAside) {
    project("Intro");
    EXPECT_EQ(uniqueName("intro"), "intro 2");
    EXPECT_EQ(uniqueName("Film"), "Film");
    // Each number is blocked in its own way: "intro 2" by a plain file in the library folder, 3 by
    // a remembered project elsewhere whose name differs only in case. The first free one is 4.
    write(lib + "intro 2", "a plain file");
    write(ext / "INTRO 3.oxle", "");
    remember((ext / "INTRO 3.oxle").string());
    EXPECT_EQ(uniqueName("intro"), "intro 4");
    // A name no candidate of which can be tested comes back as it is.
    const std::string tooLong(300, 'n');
    EXPECT_EQ(uniqueName(tooLong), tooLong);
}

TEST_F(ProjectLibrary, ListingFindsProjectsOneFolderDeepNewestFirst) {
    setModified(project("Intro"), 1000);
    write(lib + "Loose.OXLE", "");
    setModified(lib + "Loose.OXLE", 3000);
    write(lib + "Stuff/Other.oxle", "");
    setModified(lib + "Stuff/Other.oxle", 2000);
    // What is written from here on must stay out of the listing: files two folders deep, other
    // file types, anything in a folder called Autosave in whatever case, and a folder with a
    // project's extension.
    write(lib + "Stuff/Deeper/Hidden.oxle", "");
    write(lib + "Stuff/notes.txt", "");
    write(lib + "Autosave/Auto1.oxle", "");
    write(lib + "Intro/Autosave/Intro 2025-03-07 14-05-09.oxle", "");
    write(lib + "Intro/autosave/Auto2.oxle", "");
    write(lib + "Intro/AUTOSAVE/Auto3.oxle", "");
    write(lib + "AutoSAVE/Auto4.oxle", "");
    fs::create_directories(lib + "Folder.oxle");
    // Following this link would reach Other.oxle under a second path.
    fs::create_symlink(lib + "Stuff", lib + "Linked");

    const std::vector<Entry> found = projects();
    EXPECT_EQ(names(found), (std::vector<std::string>{"Loose", "Other", "Intro"}));
    EXPECT_EQ(found.back().path, lib + "Intro/Intro.oxle");
    EXPECT_EQ(found.back().modified, 1000);
    for (const Entry& entry : found) EXPECT_FALSE(entry.external) << entry.name;
}

TEST_F(ProjectLibrary, ListingMergesTheRecentListAndDropsWhatIsGone) {
    const std::string intro = project("Intro");
    const std::string outside = (ext / "Outside.oxle").string();
    write(outside, "");
    const std::string gone = (ext / "Gone.oxle").string();
    const std::string spelled = lib + "Intro//./Intro.oxle";
    // Two of the five entries spell the same library project differently, and the listing shows it
    // once, under the path found in the library folder. The gone file and the folder named like a
    // project are not shown.
    saveList({gone, spelled, (ext / "folder.oxle").string(), outside, lib + "Intro/Intro.oxle"});
    fs::create_directories(ext / "folder.oxle");

    // Listing also writes: it saves the recent list again without the entries that are no longer
    // files. Duplicate spellings stay in the list and are merged only in the result.
    const std::vector<Entry> found = projects();
    ASSERT_EQ(found.size(), 2u);
    ASSERT_NE(find(found, "Outside"), nullptr);
    EXPECT_TRUE(find(found, "Outside")->external);
    EXPECT_EQ(find(found, "Intro")->path, intro);
    EXPECT_FALSE(find(found, "Intro")->external);
    // Kept in their order and exact form; the gone file and the folder leave.
    EXPECT_EQ(loadList(), (std::vector<std::string>{spelled, outside, lib + "Intro/Intro.oxle"}));
}

// ---- Rename ----

TEST_F(ProjectLibrary, RenameMovesAProjectsOwnFolderWithThumbnailAndAutosaves) {
    const std::string intro = project("Intro", "intro bytes");
    write(lib + "Intro/notes.txt", "notes");
    write(lib + "Intro/Autosave/Intro 2025-03-07 14-05-09.oxle", "a1");
    write(lib + "Intro/Autosave/Intro 2025-03-08 09-00-00.oxle", "a2");
    // A rename carries along only autosaves whose stem matches byte for byte, although the listing
    // ignores case, so this one keeps its name.
    write(lib + "Intro/Autosave/intro 2025-03-09 09-00-00.oxle", "other case");
    write(thumbnailPath(intro), "picture");
    rememberTabs(intro, {1}, 1);

    std::string error;
    const std::string renamed = rename(intro, "Film", &error);
    EXPECT_EQ(renamed, lib + "Film/Film.oxle") << error;
    EXPECT_EQ(readFile(renamed), "intro bytes");
    EXPECT_FALSE(fs::exists(lib + "Intro"));
    EXPECT_EQ(readFile(lib + "Film/notes.txt"), "notes");
    EXPECT_EQ(readFile(thumbnailPath(renamed)), "picture");
    EXPECT_FALSE(fs::exists(thumbnailPath(intro)));
    EXPECT_EQ(names(autosaves(renamed)),
              (std::vector<std::string>{"Film 2025-03-08 09-00-00", "Film 2025-03-07 14-05-09"}));
    EXPECT_EQ(readFile(lib + "Film/Autosave/Film 2025-03-08 09-00-00.oxle"), "a2");
    EXPECT_TRUE(fs::exists(lib + "Film/Autosave/intro 2025-03-09 09-00-00.oxle"));
    EXPECT_TRUE(loadList().empty());          // a library project is not remembered
    EXPECT_TRUE(loadTabs().contains(intro));  // tabs stay with the old path

    // Its own name, byte for byte: nothing moves.
    EXPECT_EQ(rename(renamed, "Film", &error), renamed) << error;
    EXPECT_EQ(readFile(renamed), "intro bytes");
    EXPECT_EQ(autosaves(renamed).size(), 2u);
    // A change of case alone is a rename on this file system.
    EXPECT_EQ(rename(renamed, "film", &error), lib + "film/film.oxle") << error;
}

TEST_F(ProjectLibrary, RenameOfAProjectWithoutItsOwnFolderRenamesOnlyTheFile) {
    // A project has its own folder when folder and file share a name, and then both are renamed.
    // Projects.oxle matches the name of the library folder itself, which must not be renamed with
    // it; Loose lies in the library directly, and Stuff is named differently from Intro.
    const struct {
        const char* file;
        const char* renamed;
    } cases[] = {
        {"Projects.oxle", "Film.oxle"},
        {"Loose.oxle", "Film.oxle"},
        {"Stuff/Intro.oxle", "Stuff/Film.oxle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write(lib + c.file, c.file);
        write(fs::path(lib + c.file).parent_path() / "Autosave" / (stemOf(c.file) + " 2025-03-07 14-05-09.oxle"), "");
        std::string error;
        EXPECT_EQ(rename(lib + c.file, "Film", &error), lib + c.renamed) << error;
        EXPECT_EQ(readFile(lib + c.renamed), c.file);
        EXPECT_TRUE(fs::is_directory(lib));
        EXPECT_TRUE(fs::exists(fs::path(lib + c.renamed).parent_path() / "Autosave/Film 2025-03-07 14-05-09.oxle"));
        // Every case renames to Film, so the Film.oxle of one round would block the next if it
        // stayed.
        fs::remove_all(lib);
        fs::create_directories(lib);
    }
    EXPECT_TRUE(fs::exists(lib));
}

TEST_F(ProjectLibrary, RenameOfAnExternalProjectKeepsTheRecentListInStep) {
    const std::string intro = (ext / "Intro.oxle").string();
    write(intro, "x");
    remember((ext / "Other.oxle").string());
    remember(intro);
    std::string error;
    const std::string renamed = rename(intro, "Film", &error);
    EXPECT_EQ(renamed, (ext / "Film.oxle").string()) << error;
    // The new path takes the place of the old one. Other.oxle was never written and still stays: a
    // rename does not drop missing files the way a listing does.
    EXPECT_EQ(loadList(), (std::vector<std::string>{renamed, (ext / "Other.oxle").string()}));
}

TEST_F(ProjectLibrary, RefusedRenamesChangeNothing) {
    const std::string intro = project("Intro", "intro");
    project("Film", "film");
    write(lib + "Intro/Autosave/Intro 2025-03-07 14-05-09.oxle", "a1");
    const std::string outside = (ext / "Intro.oxle").string();
    write(outside, "outside");
    write(ext / "Film.oxle", "outside film");
    // One line for each file and folder, as path=contents, sorted because folders are read in no
    // fixed order. Equal snapshots mean that no file was moved, added, removed or rewritten under
    // Documents or ext.
    const auto snapshot = [&] {
        std::vector<std::string> all;
        for (const auto& item : fs::recursive_directory_iterator(TemporaryHome::home() / "Documents")) {
            all.push_back(item.path().string() + "=" + (item.is_regular_file() ? readFile(item.path()) : ""));
        }
        for (const auto& item : fs::recursive_directory_iterator(ext)) {
            all.push_back(item.path().string() + "=" + (item.is_regular_file() ? readFile(item.path()) : ""));
        }
        std::sort(all.begin(), all.end());
        return all;
    };
    const std::vector<std::string> before = snapshot();

    // In the library the clash is with another project, outside it with a file in the same folder,
    // and the message says which. Names that can't be used get the same text in both places.
    const struct {
        std::string path;
        std::string name;
        std::string text;
    } cases[] = {
        {intro, "Film", "A project called \"Film\" already exists"},
        {outside, "Film", "A file called \"Film.oxle\" already exists there"},
        {intro, "Fi/lm", "That name can't be used for a file"},
        {outside, "Film.", "That name can't be used for a file"},
        {intro, "", "That name can't be used for a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " -> " + c.name);
        std::string error;
        EXPECT_EQ(rename(c.path, c.name, &error), "");
        EXPECT_EQ(error, c.text);
        EXPECT_EQ(rename(c.path, c.name), "");  // no error text wanted
    }
    // A file of the new name inside the project's own folder is never replaced.
    write(lib + "Intro/Clip.oxle", "clip");
    const std::vector<std::string> withClip = snapshot();
    std::string error;
    EXPECT_EQ(rename(intro, "Clip", &error), "");
    EXPECT_EQ(error, "File exists");
    EXPECT_EQ(snapshot(), withClip);
    fs::remove(lib + "Intro/Clip.oxle");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ProjectLibrary, AnAutosaveThatWouldLandOnAnotherStaysPut) {
    const std::string intro = project("Intro");
    // Renamed, this one would become "Film 2025-03-07 14-05-09.oxle", which is taken, so it keeps
    // its old name and neither is lost. Each autosave is decided by itself: the one of the 8th
    // still moves.
    write(lib + "Intro/Autosave/Intro 2025-03-07 14-05-09.oxle", "intro's");
    write(lib + "Intro/Autosave/Film 2025-03-07 14-05-09.oxle", "film's");
    write(lib + "Intro/Autosave/Intro 2025-03-08 09-00-00.oxle", "moves");
    std::string error;
    const std::string renamed = rename(intro, "Film", &error);
    ASSERT_EQ(renamed, lib + "Film/Film.oxle") << error;
    EXPECT_EQ(readFile(lib + "Film/Autosave/Film 2025-03-07 14-05-09.oxle"), "film's");
    EXPECT_EQ(readFile(lib + "Film/Autosave/Intro 2025-03-07 14-05-09.oxle"), "intro's");
    EXPECT_EQ(readFile(lib + "Film/Autosave/Film 2025-03-08 09-00-00.oxle"), "moves");
}

// ---- Duplicate and remove ----

TEST_F(ProjectLibrary, DuplicatesTakeTheNextFreeCopyName) {
    const std::string intro = project("Intro", "intro bytes");
    write(thumbnailPath(intro), "picture");
    write(lib + "Intro/notes.txt", "");
    std::string error;
    const std::string first = duplicate(intro, &error);
    EXPECT_EQ(first, lib + "Intro Copy/Intro Copy.oxle") << error;
    EXPECT_EQ(readFile(first), "intro bytes");
    EXPECT_EQ(readFile(thumbnailPath(first)), "picture");
    // A duplicate takes the project file and its thumbnail; other files in the folder are left
    // behind.
    EXPECT_FALSE(fs::exists(lib + "Intro Copy/notes.txt"));
    EXPECT_EQ(duplicate(lib + "Intro//Intro.oxle", &error), lib + "Intro Copy 2/Intro Copy 2.oxle") << error;
    EXPECT_TRUE(loadList().empty());

    const std::string outside = (ext / "Intro.oxle").string();
    write(outside, "outside");
    write(ext / "Intro Copy.oxle", "taken");
    const std::string copy = duplicate(outside, &error);
    EXPECT_EQ(copy, (ext / "Intro Copy 2.oxle").string()) << error;
    EXPECT_EQ(readFile(copy), "outside");
    EXPECT_EQ(readFile(ext / "Intro Copy.oxle"), "taken");
    // The copy outside the library is remembered, since the library folder would not lead to it;
    // the copies made inside were not. The source is not added either.
    EXPECT_EQ(loadList(), std::vector<std::string>{copy});

    EXPECT_EQ(duplicate(lib + "Gone/Gone.oxle", &error), "");
    EXPECT_EQ(error, "No such file or directory");
    // A failed copy must not leave the empty folder meant for it, or the name would count as taken
    // from then on.
    EXPECT_FALSE(fs::exists(lib + "Gone Copy"));
}

TEST_F(ProjectLibrary, RemoveSendsLibraryProjectsToTheTrashAndOnlyForgetsOthers) {
    const fs::path trash = TemporaryHome::home() / ".local/share/Trash/files";
    const std::string intro = project("Intro");
    write(lib + "Intro/Autosave/Intro 2025-03-07 14-05-09.oxle", "");
    write(thumbnailPath(intro), "picture");
    remember(intro);
    std::string error;
    EXPECT_TRUE(remove(intro, &error)) << error;
    EXPECT_FALSE(fs::exists(lib + "Intro"));
    // The project had a folder of its own, so the whole folder goes to the trash, autosaves
    // included. Its thumbnail is deleted and its entry in the recent list dropped.
    EXPECT_TRUE(fs::exists(trash / "Intro/Autosave/Intro 2025-03-07 14-05-09.oxle"));
    EXPECT_FALSE(fs::exists(thumbnailPath(intro)));
    EXPECT_TRUE(loadList().empty());

    write(lib + "Stuff/Other.oxle", "");
    write(lib + "Stuff/keep.txt", "");
    EXPECT_TRUE(remove(lib + "Stuff/Other.oxle", &error)) << error;
    // Stuff is not named after the project, so only the file goes and its neighbours stay.
    EXPECT_TRUE(fs::exists(trash / "Other.oxle"));
    EXPECT_TRUE(fs::exists(lib + "Stuff/keep.txt"));

    const std::string outside = (ext / "Outside.oxle").string();
    write(outside, "");
    remember(outside);
    EXPECT_TRUE(remove(outside, &error));
    // Removing an external project takes it off the recent list and leaves the file where it is.
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(loadList().empty());
}

TEST_F(ProjectLibrary, AFailedMoveToTheTrashKeepsEveryFile) {
    // The trash records each item in "<name>.trashinfo": past 245 bytes of
    // name that record can't be made, so no trash takes the folder.
    const std::string name(250, 'p');
    const std::string path = project(name);
    write(thumbnailPath(path), "picture");
    std::string error;
    EXPECT_FALSE(remove(path, &error));
    EXPECT_EQ(error, "Couldn't move it to the recycle bin");
    EXPECT_TRUE(fs::exists(path));
    // The thumbnail may go only once the move has succeeded, or a project that stays would lose
    // its picture.
    EXPECT_TRUE(fs::exists(thumbnailPath(path)));
}

TEST_F(ProjectLibrary, NamesThatAreNotUtf8AreListedRenamedAndLeftOutOfWrites) {
    // The byte 0xff never occurs in UTF-8, so JSON text can't hold this name, though the file
    // system can.
    const std::string bad = "Bad\xff";
    const std::string path = project(bad);
    ASSERT_EQ(names(projects()), std::vector<std::string>{bad});
    std::string error;
    const std::string renamed = rename(path, "Good", &error);
    EXPECT_EQ(renamed, lib + "Good/Good.oxle") << error;
    EXPECT_EQ(rename(renamed, "Again\xfe", &error), lib + "Again\xfe/Again\xfe.oxle") << error;

    const std::string outside = (ext / (bad + ".oxle")).string();
    write(outside, "");
    remember((ext / "Fine.oxle").string());
    remember(outside);
    rememberTabs((ext / "Fine.oxle").string(), {1}, 1);
    rememberTabs(outside, {2}, 2);
    // The path that can't be written is left out of both files without harm to the valid entry
    // beside it.
    EXPECT_EQ(loadList(), std::vector<std::string>{(ext / "Fine.oxle").string()});
    EXPECT_EQ(loadTabs().size(), 1u);
    const std::string copy = duplicate(outside, &error);
    EXPECT_EQ(copy, (ext / (bad + " Copy.oxle")).string()) << error;
    EXPECT_EQ(rename(outside, "Fine Too", &error), (ext / "Fine Too.oxle").string()) << error;
    // The old path could never be listed, yet the rename to a valid name puts the project at the
    // front of the list.
    EXPECT_EQ(loadList(), (std::vector<std::string>{(ext / "Fine Too.oxle").string(), (ext / "Fine.oxle").string()}));
}

}  // namespace
}  // namespace oxle::app::library
