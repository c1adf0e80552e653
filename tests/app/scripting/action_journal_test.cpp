// The action journal: rotation of old journals, the header and the opened
// lines with their snapshots, steps appended as they happen, failures that
// lose no later step, and a journal replayed as a script.
#include "app/editing_fixture.h"
#include "script/run/journal.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace oxle::app::test {
namespace {

// Compared byte for byte with the file and also counted in a size limit below, so it has to match
// the header that the journal writes exactly. The escapes are UTF-8 bytes.
const std::string kHeader =
    "// Oxle Zenthary action journal: every undo step of a session. Run it (Tools \xE2\x96\xB8 Scripts \xE2\x96\xB8 "
    "Run "
    "Script File\xE2\x80\xA6) to\n"
    "// play the session again from the project it started with (its snapshot, opened by the line below).\n";

std::string readText(const fs::path& path) {
    // Binary mode keeps line ends as they are on disk, which the exact comparisons need. A file
    // that can't be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file names of the folder.
std::set<std::string> namesIn(const fs::path& dir) {
    // A set makes the result independent of the order in which the folder is listed, so two
    // listings can be compared directly.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// The application state with the session log in a folder of the test's own.
class JournalTest : public EditingTest {
protected:
    // The log writes into a folder of this test, so it has to stop before the base class tears
    // down.
    void TearDown() override {
        stopLog();
        EditingTest::TearDown();
    }

    // Has to come before journalReset: the journal is placed in the log's folder, and without a
    // log there is none. Old files a test needs must already be in the folder by then.
    void startLog(const std::string& name = "logs") {
        logFolder = folder(name);
        platform::diag::start(logFolder.string(), {.hangMs = 600'000});
        logging = true;
    }

    // The session-log lines without their times; the log stops here.
    std::vector<std::string> logLines() {
        // Stopped before reading so that the lines are complete on disk. Nothing later is logged,
        // so call this after the last action of a test.
        stopLog();
        std::vector<std::string> lines;
        for (const auto& entry : fs::directory_iterator(logFolder)) {
            // Journals and snapshots share the folder and must not be read as log lines.
            if (!entry.path().filename().string().starts_with("session-")) continue;
            std::ifstream in(entry.path());
            // The first 11 characters are the time. A shorter line is kept whole, since substr
            // would throw for a start beyond its end.
            for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 11 ? line.substr(11) : line);
        }
        return lines;
    }

    std::string journalText() const { return readText(app->journalPath); }

    // The snapshot path the journal gives the nth project.
    std::string snapshot(int n) const {
        const fs::path journal(app->journalPath);
        // For journal-20200101-120001.js and n = 2 this gives journal-20200101-120001-2.oxle
        // beside it. Numbers start at 1.
        return (journal.parent_path() / (journal.stem().string() + "-" + std::to_string(n) + ".oxle")).string();
    }

    // The journal's name for the step the last edit added.
    void stepLastEdit() { app->journalStep(app->undoSteps.back().name); }

    fs::path logFolder;

private:
    void stopLog() {
        // logLines stops the log early and TearDown calls this again; the flag makes the second
        // call do nothing.
        if (!logging) return;
        logging = false;
        platform::diag::stop();
    }

    bool logging = false;
};

TEST_F(JournalTest, TheOldestJournalsGoWithTheirSnapshotsSoThat21Remain) {
    const fs::path dir = folder("logs");
    // 24 time-stamped journals and journal-x.js, which sorts after them; each has a snapshot.
    std::vector<std::string> stems;
    for (int day = 1; day <= 24; ++day) {
        char stem[32];
        // Zero-padded days make the order of names the order of dates, which is what the expected
        // deletions are based on.
        std::snprintf(stem, sizeof stem, "journal-202001%02d-120000", day);
        stems.push_back(stem);
    }
    stems.push_back("journal-x");
    for (const std::string& stem : stems) {
        write(dir / (stem + ".js"), "//");
        write(dir / (stem + "-1.oxle"), "{}");
    }
    write(dir / "journal-notes.txt", "not a journal");

    startLog();
    app->journalReset();

    const std::set<std::string> names = namesIn(dir);
    for (std::size_t i = 0; i < stems.size(); ++i) {
        // There are 25 old journals. The first five, days 1 to 5, go, which leaves 20, and the new
        // one makes 21. Each snapshot must share the fate of its journal.
        const bool kept = i >= 5;
        EXPECT_EQ(names.count(stems[i] + ".js"), kept ? 1U : 0U) << stems[i];
        EXPECT_EQ(names.count(stems[i] + "-1.oxle"), kept ? 1U : 0U) << stems[i];
    }
    EXPECT_EQ(names.count("journal-notes.txt"), 1U);
    // Both ends of the name are tested, because snapshots and journal-notes.txt also start with
    // "journal-".
    const auto journals = std::count_if(names.begin(), names.end(), [](const std::string& name) {
        return name.starts_with("journal-") && name.ends_with(".js");
    });
    EXPECT_EQ(journals, 21);
    EXPECT_EQ(names.count(fs::path(app->journalPath).filename().string()), 1U);
}

TEST_F(JournalTest, OlderSessionsAreTrimmedOldestFirstToTheirShareOfTheFolder) {
    const fs::path dir = folder("logs");
    const std::string kilobytes100(100'000, 'x');
    // Four earlier sessions of 200 kB each, a log and a journal with its snapshot.
    for (int day = 1; day <= 4; ++day) {
        char stamp[32];
        // The last digit of the time is added below: 0 for the log and 1 for the journal. The two
        // are one second apart and must still count as one session.
        std::snprintf(stamp, sizeof stamp, "202001%02d-12000", day);
        write(dir / ("session-" + std::string(stamp) + "0.log"), kilobytes100);
        write(dir / ("journal-" + std::string(stamp) + "1.js"), "//");
        write(dir / ("journal-" + std::string(stamp) + "1-1.oxle"), kilobytes100);
    }
    // A leftover temporary file belongs to the first session and must go with it.
    write(dir / "journal-20200101-120001-2.oxle.tmp", "a snapshot whose save was stopped");
    // Not part of any session, so it is neither deleted nor counted. If its 200 kB were counted,
    // only one old session would fit the limit instead of two.
    write(dir / "notes.txt", kilobytes100 + kilobytes100);

    // The two newest sessions take about 400 kB and fit; a third would bring it to 600 kB.
    // Sessions go as a whole, so days 1 and 2 disappear completely.
    app->journalLimits.oldSessionsBytes = 450'000;
    startLog();
    app->journalReset();

    const std::set<std::string> names = namesIn(dir);
    for (const char* gone :
         {"session-20200101-120000.log", "journal-20200101-120001.js", "journal-20200101-120001-1.oxle",
          "journal-20200101-120001-2.oxle.tmp", "session-20200102-120000.log", "journal-20200102-120001.js",
          "journal-20200102-120001-1.oxle"}) {
        EXPECT_EQ(names.count(gone), 0U) << gone;
    }
    for (const char* kept :
         {"session-20200103-120000.log", "journal-20200103-120001.js", "journal-20200103-120001-1.oxle",
          "session-20200104-120000.log", "journal-20200104-120001-1.oxle", "notes.txt"}) {
        EXPECT_EQ(names.count(kept), 1U) << kept;
    }
    // The log and journal of the running session must survive the trimming that they trigger.
    EXPECT_EQ(names.count(fs::path(platform::diag::logPath()).filename().string()), 1U);
    EXPECT_EQ(names.count(fs::path(app->journalPath).filename().string()), 1U);
}

TEST_F(JournalTest, ASessionsJournalEndsAtItsShareOfTheFolder) {
    startLog();
    std::string error;
    // Saves the same project once only to learn how large its snapshot will be, so the limit below
    // can be set around it.
    ASSERT_TRUE(core::saveProject(app->project, folder("sizes") / "one.oxle", &error)) << error;
    const std::uint64_t snapshotBytes = fs::file_size(folder("sizes") / "one.oxle");
    // Leaves 4000 bytes after header and snapshot, for the opened line, some steps and the closing
    // note.
    app->journalLimits.sessionBytes = kHeader.size() + snapshotBytes + 4'000;
    app->journalReset();
    ASSERT_TRUE(fs::exists(snapshot(1)));

    int steps = 0;
    // The bound of 100 ends the loop if the journal never fills; the assertion after it then
    // fails.
    while (!app->journalFull && steps < 100) {
        solid("S" + std::to_string(++steps));
        stepLastEdit();
    }
    ASSERT_TRUE(app->journalFull);
    EXPECT_GT(steps, 1);
    const std::string full = journalText();
    EXPECT_TRUE(full.ends_with("\n// The journal is full (0 MB): nothing more is recorded this session.\n")) << full;
    // The closing note counts towards the limit as well, so the journal has to stop while there is
    // still room for it.
    EXPECT_LE(full.size() + snapshotBytes, app->journalLimits.sessionBytes);

    // Nothing more: no step, no snapshot of a project opened later.
    solid("After");
    stepLastEdit();
    app->projectPath = "/films/later.oxle";
    // Opening another project would normally add a line and a second snapshot. Once the journal is
    // full, neither may appear.
    app->journalReset();
    EXPECT_EQ(journalText(), full);
    EXPECT_FALSE(fs::exists(snapshot(2)));

    const std::vector<std::string> lines = logLines();
    // Logged once, although a step and a reset followed after the journal was full.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "journal: full (0 MB): nothing more is recorded this session"), 1);
}

TEST_F(JournalTest, AProjectLargerThanTheSessionsShareGetsNoSnapshot) {
    startLog();
    app->journalLimits.sessionBytes = 20'000;
    // Forty solids make the project larger than the 20 000 bytes allowed above, so even the first
    // snapshot doesn't fit.
    solids(40);
    app->journalReset();
    EXPECT_TRUE(app->journalFull);
    EXPECT_FALSE(fs::exists(snapshot(1)));
    // There is no opened line either, since it would name a snapshot that was never written.
    EXPECT_EQ(journalText(), kHeader + "\n// The journal is full (0 MB): nothing more is recorded this session.\n");
}

TEST_F(JournalTest, EachOpenedProjectGetsTheNextSnapshotInTheSameJournal) {
    startLog();
    app->journalReset();
    const std::string journalPath = app->journalPath;
    EXPECT_EQ(fs::path(journalPath).parent_path(), logFolder);
    const std::string name = fs::path(journalPath).filename().string();
    // "journal-" has 8 characters, the date and time with their hyphen 15 and ".js" 3, which makes
    // 26.
    EXPECT_TRUE(name.starts_with("journal-") && name.ends_with(".js") && name.size() == 26) << name;

    // Grows along with the journal and is compared with the whole file each time, so rewritten or
    // reordered earlier lines would be noticed as well.
    std::string expected = kHeader + "\n// opened: (new project)\noxle.project.open(\"" + snapshot(1) + "\");\n";
    EXPECT_EQ(journalText(), expected);
    core::Project saved;
    ASSERT_TRUE(core::loadProject(snapshot(1), saved));
    EXPECT_EQ(saved, app->project);

    // A step that changes nothing leaves the file as it was.
    app->journalStep("Nothing");
    EXPECT_EQ(journalText(), expected);

    // No such file is needed: the path only labels the entry, and the snapshot is saved from the
    // project in memory.
    app->projectPath = "/films/intro.oxle";
    solid("Title");
    app->journalReset();
    EXPECT_EQ(app->journalPath, journalPath);
    expected += "\n// opened: /films/intro.oxle\noxle.project.open(\"" + snapshot(2) + "\");\n";
    EXPECT_EQ(journalText(), expected);
    ASSERT_TRUE(core::loadProject(snapshot(2), saved));
    EXPECT_EQ(saved, app->project);

    // A line break in a file name can't end the comment and add a statement.
    app->projectPath =
        "/films/a\noxle.quit();\r\xE2\x80\xA8"
        "b.oxle";
    app->journalReset();
    expected += "\n// opened: /films/a oxle.quit();  b.oxle\noxle.project.open(\"" + snapshot(3) + "\");\n";
    EXPECT_EQ(journalText(), expected);
}

TEST_F(JournalTest, ASnapshotPathIsWrittenAsAJsonString) {
    // A quote and a backslash are escaped, an accent stays UTF-8 and a byte
    // that isn't UTF-8 becomes the replacement character.
    startLog("logs \"q\\b \xC3\xA9 \xFF");
    app->journalReset();
    // The file itself carries the unchanged name; only the text written to the journal is escaped.
    ASSERT_TRUE(fs::exists(snapshot(1)));
    const std::string text = journalText();
    std::string escaped;
    for (const char c : snapshot(1)) {
        if (c == '"' || c == '\\') escaped += '\\';
        // The byte is replaced by U+FFFD, three bytes in UTF-8. The two bytes of the accent pass
        // through unchanged.
        if (c == '\xFF') escaped += "\xEF\xBF\xBD";
        else escaped += c;
    }
    EXPECT_TRUE(text.ends_with("\noxle.project.open(\"" + escaped + "\");\n")) << text;
}

TEST_F(JournalTest, TheJournalReplaysTheSessionFromItsSnapshot) {
    startLog();
    app->journalReset();
    solid("A");
    stepLastEdit();
    solid("B");
    stepLastEdit();
    app->createFolder("Shots", {});
    stepLastEdit();
    app->renameItem(comp, "Main");
    stepLastEdit();
    solid("C");
    stepLastEdit();
    ASSERT_EQ(app->undoSteps.size(), 5U);
    // Leaves four of the five steps in effect, so the replay has to reproduce the undo too and
    // must end without the solid "C".
    app->undo();
    // redoName gives the step just undone, so it can only be read after the undo.
    app->journalStep("Undo " + app->redoName());
    const core::Project end = app->project;

    // A separate state with its own new project. What it holds doesn't matter, because the journal
    // begins by opening the snapshot.
    AppState replay;
    replay.newProject();
    replay.runScript(app->journalPath);
    EXPECT_EQ(replay.statusText, "Ran " + fs::path(app->journalPath).filename().string());
    EXPECT_EQ(replay.project, end);
}

TEST_F(JournalTest, AFailedSnapshotIsLoggedAndLaterStepsAreStillAppended) {
    startLog();
    app->journalReset();
    // A folder that isn't empty where the second snapshot goes.
    write(fs::path(snapshot(2)) / "in the way", "");
    app->projectPath = "/films/blocked.oxle";
    app->journalReset();
    const std::string afterFailure = journalText();
    // When the snapshot fails, the opened line is left out as well; otherwise a replay would stop
    // at a file that can't be opened.
    EXPECT_EQ(afterFailure.find("blocked"), std::string::npos);

    solid("Later");
    stepLastEdit();
    const std::string text = journalText();
    // The earlier text must still be there in full, with the new step after it, introduced by a
    // comment with the step's name.
    ASSERT_TRUE(text.starts_with(afterFailure));
    EXPECT_TRUE(text.substr(afterFailure.size()).starts_with("// " + app->undoSteps.back().name)) << text;

    const std::vector<std::string> lines = logLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("journal: snapshot failed: "); }),
              1);
}

TEST_F(JournalTest, AStepWhoseProjectIsNotUtf8IsLoggedAndSkipped) {
    startLog();
    app->journalReset();
    // The byte 0xFF never occurs in UTF-8, so this project can't be written as valid text.
    app->renameItem(comp, "bad \xFF name");
    const std::string before = journalText();
    EXPECT_NO_THROW(stepLastEdit());
    // The step is dropped as a whole, with no partial line that would break a replay.
    EXPECT_EQ(journalText(), before);
    // Replaces the bad name, after which steps are recorded again: one failure doesn't switch the
    // journal off.
    app->renameItem(comp, "Good");
    stepLastEdit();
    EXPECT_NE(journalText(), before);
    const std::vector<std::string> lines = logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("journal: step "); }));
}

TEST_F(JournalTest, WithoutASessionLogThereIsNoJournal) {
    // The log folder is state of the process, so this case can only be tested while no earlier
    // test has started the log.
    if (!platform::diag::logDir().empty()) GTEST_SKIP() << "an earlier test of this process started the log";
    const std::set<std::string> before = namesIn(TemporaryHome::home());
    app->journalReset();
    solid("A");
    stepLastEdit();
    EXPECT_FALSE(app->journal);
    EXPECT_TRUE(app->journalPath.empty());
    EXPECT_EQ(app->journalSnapshots, 0);
    // Nothing may be written to the home folder as a substitute, so its listing is compared before
    // and after.
    EXPECT_EQ(namesIn(TemporaryHome::home()), before);
}

}  // namespace
}  // namespace oxle::app::test
