/*
 * Runs scripts against the sample project and checks what a run leaves behind: its result, the
 * undo steps, the transaction depth and the opacity. The run helper makes a new Runner over the
 * shared api for each call, so edits and undo steps carry over between runs of one test. The
 * scripts throw when a command gives an unexpected answer, which turns a check inside the script
 * into a failed result.
 */
#include "script/run/runner.h"

#include "run_fixture.h"

namespace oxle::script::test {
namespace {

using Steps = std::vector<std::string>;

class RunnerTest : public RunTest {
protected:
    // The 5 is the time limit in seconds, far more than these scripts need; the timeout test calls
    // Runner itself to set a shorter one.
    Result run(const std::string& script, bool cancelOnFailure = false, const std::string& undoName = "Script: tidy") {
        return Runner(api).run(script, "tidy.js", undoName, 5, cancelOnFailure);
    }
};

TEST_F(RunnerTest, ARunThatChangesNothingLeavesNoStep) {
    const Result r = run("var a = 1 + 1;");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(document.undoSteps.empty());
    EXPECT_EQ(document.depth, 0);
    EXPECT_TRUE(api.runStep.empty());
}

TEST_F(RunnerTest, EditsOfOneRunAreOneStep) {
    // Inside a run, undo.begin has to answer with an empty string. The name "inner" must not show
    // up, because the run's own step takes in both edits.
    const Result r = run(setOpacity(40) + setOpacity(30) +
                         "if (__oxle_call('undo.begin', '{\"name\": \"inner\"}') !== '') throw 'answer';");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(stepNames(), Steps{"Script: tidy"});
    EXPECT_EQ(document.depth, 0);  // the group the script never closed is closed too
    EXPECT_EQ(opacity(), 30);
    // One undo goes from 30 straight back to 100, past the 40 in between.
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(opacity(), 100);
}

// The object model of the prelude, over the real command table.
TEST_F(RunnerTest, TheObjectModelEditsThroughTheCommandTableInOneStep) {
    const Result r =
        run("const layer = oxle.project.comps[0].layer(0);\n"
            "oxle.undoGroup('two edits', () => {\n"
            "  layer.property('transform.opacity').setValue(25);\n"
            "  layer.property('transform.opacity').setValue(35);\n"
            "});\n");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(opacity(), 35);
    EXPECT_EQ(stepNames().size(), 1u);
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(opacity(), 100);
}

TEST_F(RunnerTest, AFailedRunKeepsItsEditsUnlessCancelled) {
    const std::string script =
        setOpacity(40) + "__oxle_call('undo.begin', '{}');\n" + setOpacity(20) + "throw new Error('half way');";
    const Result kept = run(script);
    EXPECT_FALSE(kept.ok);
    EXPECT_EQ(kept.error, "Error: half way (line 4)");
    EXPECT_EQ(kept.line, 4);
    EXPECT_EQ(stepNames(), Steps{"Script: tidy"});
    EXPECT_EQ(document.depth, 0);
    EXPECT_EQ(opacity(), 20);

    const core::Project before = document.project;
    const Result cancelled = run(setOpacity(70) + script, true);
    EXPECT_FALSE(cancelled.ok);
    // The second run also ends by setting 20, so the opacity alone would not tell a cancelled run
    // from a kept one; the missing second step does.
    EXPECT_EQ(stepNames(), Steps{"Script: tidy"});  // only the first run's
    EXPECT_EQ(document.depth, 0);
    EXPECT_TRUE(document.project == before);
}

TEST_F(RunnerTest, ATimeoutIsTheResultAndEndsTheStep) {
    const Result r =
        Runner(api).run(setOpacity(10) + "(function () { while (true) {} })();", "spin.js", "Script: spin", 0.3, false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "the script ran longer than 0 s and was stopped (line 2)");
    EXPECT_EQ(stepNames(), Steps{"Script: spin"});
    EXPECT_EQ(opacity(), 10);
}

TEST_F(RunnerTest, UndoInsideARunKeepsTheRunsStepOpen) {
    const Result r =
        run(setOpacity(40) + "if (__oxle_call('undo.undo', '{}') !== 'true') throw 'no undo';\n" + setOpacity(60));
    EXPECT_TRUE(r.ok) << r.error;
    // The first edit became a step and was undone; the second is the run's step.
    EXPECT_EQ(stepNames(), Steps{"Script: tidy"});
    EXPECT_EQ(opacity(), 60);
    // The edit to 60 follows the undo, so the undone edit to 40 can no longer be redone.
    EXPECT_EQ(document.redoSteps.size(), 0u);
}

TEST_F(RunnerTest, ARunInsideAnOpenTransactionJoinsIt) {
    document.beginTransaction("Outer");
    api.runStep = "Outer run";
    // Cancelling on failure is asked for here, yet the edit stays, because the open transaction
    // belongs to the caller and not to the run.
    const Result r = run(setOpacity(40) + "throw 'stop';", true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "stop");
    // Nothing was cancelled or closed, and the outer run's name stays.
    EXPECT_EQ(document.depth, 1);
    EXPECT_EQ(api.runStep, "Outer run");
    EXPECT_EQ(opacity(), 40);
    EXPECT_TRUE(document.undoSteps.empty());
    document.endTransaction();
    // The edit becomes a step only when the test closes its own transaction, and it takes that
    // transaction's name.
    EXPECT_EQ(stepNames(), Steps{"Outer"});
}

TEST_F(RunnerTest, ARunStartedFromInsideAScriptsUndoGroupJoinsThatGroup) {
    Context outer(api);
    // The nested Runner uses the same api as the outer context, so it meets the group the outer
    // script has just opened. The error text goes back to that script as the return value.
    outer.addNative("runNested", [this](const std::vector<std::string>& args) {
        const Result r = Runner(api).run(args.at(0), "nested.js", "Script: nested", 5, true);
        return r.ok ? std::string("ok") : r.error;
    });
    // setOpacity's line is placed inside a double-quoted JavaScript string, which can't span
    // lines, so substr cuts off its final newline. Its single quotes need no escaping there.
    const Result r = outer.eval(
        "__oxle_call('undo.begin', JSON.stringify({name: 'Group'}));\n"
        "const answer = runNested(\"" +
            setOpacity(25).substr(0, setOpacity(25).size() - 1) +
            " throw 'nested failed';\");\n"
            "__oxle_call('undo.end', '');\n"
            "if (answer !== 'nested failed') throw answer;",
        "outer.js", 5);
    EXPECT_TRUE(r.ok) << r.error;
    // The failure inside the group cancelled nothing and closed nothing of it.
    EXPECT_EQ(opacity(), 25);
    EXPECT_EQ(stepNames(), Steps{"Group"});
    EXPECT_EQ(document.depth, 0);
}

TEST_F(RunnerTest, WithoutAnUndoNameEachEditIsItsOwnStep) {
    // An empty undo name means no step around the run, so the edits to 40 and 30 stay two steps.
    const Result r = run(setOpacity(40) + setOpacity(30), false, "");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(document.undoSteps.size(), 2u);
    EXPECT_EQ(document.depth, 0);
}

TEST_F(RunnerTest, NothingOfOneRunSurvivesIntoTheNext) {
    ASSERT_TRUE(run("var left = 1;").ok);
    const Result r = run("if (typeof left !== 'undefined') throw 'left over';");
    EXPECT_TRUE(r.ok) << r.error;
}

}  // namespace
}  // namespace oxle::script::test
