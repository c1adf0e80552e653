// User scripts: the Scripts folder's listing, runs of script files as one
// undo step with their messages, and the typings written beside them.
#include "app/scripting_fixture.h"
#include "script/run/typings.h"

#include <unistd.h>

#include <algorithm>

namespace oxle::app::test {
namespace {

using Steps = std::vector<std::string>;

// Paths made by script() lie in x, while the listing test fills the folder that scriptsDir()
// names. Runs therefore need no Scripts folder, because runScript takes the path of a file
// anywhere.
class ScriptRunsTest : public ScriptingTest {
protected:
    // A script file in the home's folder x.
    static std::string script(const std::string& name, const std::string& source) {
        const fs::path path = TemporaryHome::home() / "x" / name;
        write(path, source);
        return path.string();
    }

    std::size_t layerCount() const { return data().layers.size(); }

    static bool logged(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(ScriptRunsTest, TheListingKeepsLowerCaseJsFilesAndLinksToThemInByteOrder) {
    // This must come before the first write, which creates the folder. A missing folder gives an
    // empty list, not an error.
    EXPECT_TRUE(app->scriptFiles().empty());  // no folder at all
    const std::string dir = app->scriptsDir();
    EXPECT_EQ(dir, platform::oxleDocumentsDir() + "Scripts/");
    write(fs::path(dir) / "a.js", "");
    write(fs::path(dir) / "B.js", "");
    write(fs::path(dir) / "A.JS", "");
    write(fs::path(dir) / "notes.txt", "");
    fs::create_directories(fs::path(dir) / "tools.js");
    fs::create_symlink(fs::path(dir) / "a.js", fs::path(dir) / "link.js");
    fs::create_symlink(fs::path(dir) / "gone.js", fs::path(dir) / "broken.js");
    // A.JS and notes.txt drop out by their endings, tools.js because it is a folder, and broken.js
    // because gone.js was never written. link.js stays, as its target a.js is a file. In byte
    // order 'B' (66) comes before 'a' (97), so B.js leads.
    EXPECT_EQ(app->scriptFiles(), (Steps{dir + "B.js", dir + "a.js", dir + "link.js"}));
}

TEST_F(ScriptRunsTest, AFailingRunKeepsItsEditsAsOneStepAndSaysTheErrorWithItsLine) {
    const std::size_t before = layerCount();
    const std::string path = script("tidy.js",
                                    "const comp = oxle.activeComp;\n"
                                    "comp.addSolid({ name: 'One' });\n"
                                    "comp.addSolid({ name: 'Two' });\n"
                                    "throw new Error('tidy failed');\n");
    app->runScript(path);
    EXPECT_EQ(layerCount(), before + 2);
    // Two addSolid calls give one step, named after the file without its .js. The single undo
    // below must therefore take both layers away again.
    EXPECT_EQ(stepNames(), Steps{"Script: tidy"});
    EXPECT_EQ(app->statusText, "tidy.js: Error: tidy failed (line 4)");
    app->undo();
    EXPECT_EQ(layerCount(), before);

    app->runScript(script("fine.js", "oxle.log('hello');"));
    EXPECT_EQ(app->statusText, "Ran fine.js");

    // Read after both runs, so it holds lines from each. The log has the full path where a run
    // starts, while the status line has only the file name. Text from oxle.log gets the same
    // "script: " prefix as the host's own lines.
    const std::vector<std::string> lines = logLines();
    EXPECT_TRUE(logged(lines, "script: run " + path));
    EXPECT_TRUE(logged(lines, "script: tidy.js stopped: Error: tidy failed (line 4)"));
    EXPECT_TRUE(logged(lines, "script: hello"));
}

TEST_F(ScriptRunsTest, AnEndlessLoopIsStoppedAndItsEditsStay) {
    // The limit has to be set before the run, which would otherwise spin for the default time. The
    // message shows it in whole seconds, so 0.3 reads as "0 s".
    app->scriptTimeLimit = 0.3;
    const std::size_t before = layerCount();
    app->runScript(script("spin.js", "oxle.activeComp.addSolid({});\nwhile (true) {}\n"));
    EXPECT_EQ(layerCount(), before + 1);
    EXPECT_EQ(stepNames(), Steps{"Script: spin"});
    EXPECT_EQ(app->statusText, "spin.js: the script ran longer than 0 s and was stopped (line 2)");
}

TEST_F(ScriptRunsTest, ARunInsideAnOpenTransactionJoinsIt) {
    app->beginTransaction("Outer");
    app->runScript(script("add.js", "oxle.activeComp.addSolid({});"));
    EXPECT_EQ(app->statusText, "Ran add.js");
    app->endTransaction();
    // A step of the run's own would appear here as "Script: add". Inside an open transaction the
    // edits go into that one, under its name.
    EXPECT_EQ(stepNames(), Steps{"Outer"});
}

TEST_F(ScriptRunsTest, AMissingScriptIsSaidAndRunsNothing) {
    // The path is put together by hand, because script() would create the file.
    const std::string path = (TemporaryHome::home() / "x" / "none.js").string();
    app->runScript(path);
    EXPECT_EQ(app->statusText, "No script at " + path);
    EXPECT_TRUE(stepNames().empty());
    // The "run" line is kept for scripts that were found, so a missing one leaves no such line in
    // the log.
    EXPECT_FALSE(logged(logLines(), "script: run " + path));
}

// A script that can't be read (a folder named like one) is said to be so,
// never reported as run.
TEST_F(ScriptRunsTest, AScriptThatIsNoFileIsSaidAndRunsNothing) {
    const fs::path folder = TemporaryHome::home() / "x" / "tools.js";
    fs::create_directories(folder);
    app->runScript(folder.string());
    EXPECT_EQ(app->statusText, "tools.js: it's a folder, not a file");
    EXPECT_TRUE(stepNames().empty());
}

TEST_F(ScriptRunsTest, TypingsAreWrittenOnlyWhenChangedAndTheUsersConfigIsKept) {
    app->writeScriptTypes();
    const fs::path dir = app->scriptsDir();
    const fs::path types = dir / "oxle.d.ts";
    const fs::path config = dir / "jsconfig.json";
    std::ifstream in(types, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, script::typescriptDefinitions());
    // The first call also writes a default jsconfig.json. Its size stands for its content here,
    // and is compared again after the file has been removed.
    EXPECT_EQ(fs::file_size(config), 102u);

    // A fixed old time makes a rewrite visible, since writing would move the stamp to the present.
    // Without it, two writes close together could carry the same time. The stamp is read back from
    // the file because the epoch of file_time_type differs between libraries.
    setModified(types, 1'000'000);
    const fs::file_time_type stamped = fs::last_write_time(types);
    write(config, "{ \"mine\": true }\n");
    app->writeScriptTypes();
    EXPECT_EQ(fs::last_write_time(types), stamped);
    std::ifstream mine(config, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(mine)), std::istreambuf_iterator<char>()),
              "{ \"mine\": true }\n");

    fs::remove(config);
    // The five bytes differ from the typings, so this call must write them again, and it must also
    // put back the removed config.
    write(types, "stale");
    app->writeScriptTypes();
    EXPECT_EQ(fs::file_size(config), 102u);
    EXPECT_EQ(fs::file_size(types), text.size());
}

}  // namespace
}  // namespace oxle::app::test
