/*
 * Drives the app, undo and project script commands by name, then checks the fake document, its
 * undo steps or the fake host for the effect. call hands back a command's JSON answer, while
 * refusal hands back the message of a call that must fail. Tests first set the state they need on
 * the shared api, host and document, and later steps in a test build on earlier ones, so the order
 * of calls matters.
 */
#include "api_fixture.h"

#include "core/file/item_json.h"
#include "core/file/project_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::script::test {
namespace {

TEST_F(ApiTest, LogAndAlertReachTheHostOrTheSink) {
    call("app.alert", {{"text", "look"}});
    call("app.log", {{"text", "one"}});
    std::vector<std::string> sunk;
    // Once a sink is set, app.log goes to it instead of the host, so "two" must be absent from
    // host.logged.
    api.logSink = [&](const std::string& text) { sunk.push_back(text); };
    call("app.log", {{"text", "two"}});
    EXPECT_EQ(host.logged, (std::vector<std::string>{"look", "one"}));
    EXPECT_EQ(sunk, std::vector<std::string>{"two"});
}

TEST_F(ApiTest, UndoGroupsNameTheirStepAndRefuseAnUnmatchedEnd) {
    EXPECT_EQ(refusal("undo.end", ""), "no undo group is open");
    // A name given as null is refused; a name left out falls back to "Script", as the next call
    // does.
    EXPECT_EQ(refusal("undo.begin", R"({"name":null})"), "'name' must be text");
    call("undo.begin");
    call("prop.set", prop("transform.rotation", {{"value", 10}}));
    call("prop.set", prop("transform.opacity", {{"value", 50}}));
    call("undo.end");
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Script"});
    EXPECT_EQ(call("undo.undo"), json(true));
    EXPECT_EQ(property("transform.rotation").value, core::Value{0.0});
    EXPECT_EQ(call("undo.redo"), json(true));
    EXPECT_EQ(property("transform.opacity").value, core::Value{50.0});
    EXPECT_EQ(call("undo.redo"), json(false));
}

TEST_F(ApiTest, UndoInsideAWrappedRunUndoesTheRunSoFarAndGoesOn) {
    EXPECT_EQ(call("undo.undo"), json(false));  // nothing to undo yet
    // A non-empty runStep tells the api that the open transaction belongs to a wrapped run. The
    // test opens that transaction itself, under the same name.
    api.runStep = "Run Script";
    document.beginTransaction(api.runStep);
    call("prop.set", prop("transform.rotation", {{"value", 10}}));
    call("prop.set", prop("transform.opacity", {{"value", 50}}));
    // Undo takes back both edits made so far and leaves a transaction of the same name open at
    // depth 1, so edits that follow still land in the run's step.
    EXPECT_EQ(call("undo.undo"), json(true));
    EXPECT_EQ(property("transform.rotation").value, core::Value{0.0});
    EXPECT_EQ(property("transform.opacity").value, core::Value{100.0});
    EXPECT_EQ(document.depth, 1);
    EXPECT_EQ(document.open.name, "Run Script");

    // A group inside the run raises the depth to 2. Undoing now would cut through an unfinished
    // group, so both commands refuse and leave the depth alone.
    call("undo.begin", {{"name", "Mine"}});
    EXPECT_EQ(refusal("undo.undo", ""), "undo isn't possible inside oxle.undoGroup");
    EXPECT_EQ(refusal("undo.redo", ""), "undo isn't possible inside oxle.undoGroup");
    EXPECT_EQ(document.depth, 2);

    // With runStep empty the same open transactions no longer count as a wrapped run, which
    // selects the other refusal text.
    api.runStep.clear();
    EXPECT_EQ(refusal("undo.undo", ""), "undo isn't possible while an undo group is open");
    EXPECT_EQ(refusal("undo.redo", ""), "undo isn't possible while an undo group is open");
    EXPECT_EQ(document.depth, 2);
}

TEST_F(ApiTest, ItemsReportTheirTypeAndTheFieldsOfTheirKind) {
    const json items = call("project.items");
    ASSERT_EQ(items.size(), document.project.items.size());
    EXPECT_EQ(items[2], json::parse(R"({"id": 5, "name": "still.png", "type": "image", "parent": 8})"));

    // The missing flag comes from the host by item id, not from the project. Until a proxy path is
    // set, proxy is null and the state reads "making"; the path written further down turns it to
    // "ready".
    host.missing[kVideo.value] = true;
    const json video = call("project.item", {{"item", kVideo.value}});
    EXPECT_EQ(video, json::parse(R"({"id": 4, "name": "clip.mp4", "type": "video", "parent": 0,
        "path": "/media/clip.mp4", "width": 1280, "height": 720, "duration": 4.0, "fps": 25.0,
        "missing": true, "proxy": null, "proxyState": "making"})"));
    const json still = call("project.item", {{"item", kStill.value}});
    EXPECT_FALSE(still.contains("duration"));
    EXPECT_FALSE(still.contains("fps"));
    const json sound = call("project.item", {{"item", kSound.value}});
    EXPECT_EQ(sound["duration"], json(3.0));
    EXPECT_FALSE(sound.contains("fps"));
    EXPECT_EQ(call("project.item", {{"item", kSolid.value}}),
              json::parse(R"({"id": 7, "name": "Red Solid", "type": "solid", "parent": 0,
                              "width": 100, "height": 50, "color": [1.0, 0.0, 0.0, 1.0]})"));

    std::get<core::FootageData>(document.project.item(kVideo)->data).proxy = "/proxies/clip.mov";
    const json proxied = call("project.item", {{"item", kVideo.value}});
    EXPECT_EQ(proxied["proxy"], json("/proxies/clip.mov"));
    EXPECT_EQ(proxied["proxyState"], json("ready"));
    EXPECT_EQ(refusal("project.item", R"({"item": 99})"), "no project item 99");
}

TEST_F(ApiTest, CreateCompDerivesTheFrameRate) {
    // NTSC rates such as 29.97 become fractions over 1001, whole rates stand over 1, and the
    // others are counted in thousandths: 12.5 gives 12500/1000. 0.0001 would round to 0
    // thousandths, so it is raised to 1 to keep the rate above zero.
    const struct {
        double fps;
        core::FrameRate rate;
    } cases[] = {
        {29.97, {30000, 1001}}, {23.976, {24000, 1001}}, {59.94, {60000, 1001}}, {12.5, {12500, 1000}},
        {30, {30, 1}},          {240, {240, 1}},         {0.5, {500, 1000}},     {0.0001, {1, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        const core::ObjectId comp{call("project.createComp", {{"fps", c.fps}}).get<std::uint64_t>()};
        EXPECT_EQ(document.project.comp(comp)->frameRate, c.rate);
    }
}

TEST_F(ApiTest, CreateCompTakesDefaultsAndChecksItsArguments) {
    const core::ObjectId comp{call("project.createComp").get<std::uint64_t>()};
    const core::Item& item = *document.project.item(comp);
    const auto& data = std::get<core::CompData>(item.data);
    EXPECT_EQ(item.name, "Comp");
    EXPECT_EQ(data.width, 1920);
    EXPECT_EQ(data.height, 1080);
    EXPECT_EQ(data.frameRate, (core::FrameRate{30, 1}));
    EXPECT_EQ(data.duration, core::Time{10 * core::kTicksPerSecond});
    EXPECT_EQ(data.background, (core::Color{0, 0, 0, 1}));
    EXPECT_EQ(stepNames().back(), "New Composition");

    // Sizes are cut, not rounded, before the range check: 16384.9 becomes 16384 and passes, 1.5
    // becomes 1. 1e-12 s is far less than one tick, so it is raised to one tick instead of
    // becoming zero.
    const json odd{
        {"name", "Odd"}, {"width", 16384.9}, {"height", 1.5}, {"duration", 1e-12}, {"background", "#FF0000"}};
    const auto& made = *document.project.comp(core::ObjectId{call("project.createComp", odd).get<std::uint64_t>()});
    EXPECT_EQ(made.width, 16384);
    EXPECT_EQ(made.height, 1);
    EXPECT_EQ(made.duration, core::Time{1});
    EXPECT_EQ(made.background, (core::Color{1, 0, 0, 1}));

    // 240 passes in the test above, so 240.5 probes past the limit. A null is refused like a wrong
    // type, not taken as a request for the default.
    const struct {
        const char* args;
        const char* refusal;
    } cases[] = {
        {R"({"fps": 240.5})", "fps must be between 0 and 240"},
        {R"({"fps": 0})", "fps must be between 0 and 240"},
        {R"({"fps": -30})", "fps must be between 0 and 240"},
        {R"({"fps": "30"})", "'fps' must be a number"},
        {R"({"fps": null})", "'fps' must be a number"},
        {R"({"width": 0})", "width and height must be 1..16384"},
        {R"({"height": 1e300})", "width and height must be 1..16384"},
        {R"({"width": -1e300})", "width and height must be 1..16384"},
        {R"({"duration": 0})", "duration must be above 0"},
        {R"({"duration": null})", "'duration' must be a number"},
        {R"({"background": [1, 0]})", "a colour is [r, g, b(, a)] (0..1) or \"#rrggbb\""},
    };
    // Counted before the refused calls, so the check after the loop shows that none of them left a
    // comp behind.
    const std::size_t items = document.project.items.size();
    for (const auto& c : cases) EXPECT_EQ(refusal("project.createComp", c.args), c.refusal) << c.args;
    EXPECT_EQ(document.project.items.size(), items);
}

TEST_F(ApiTest, FoldersAreMadeRenamedMovedAndRemoved) {
    const std::uint64_t top = call("project.createFolder").get<std::uint64_t>();
    const std::uint64_t inner =
        call("project.createFolder", {{"name", "In"}, {"parent", kFolder.value}}).get<std::uint64_t>();
    // A parent that is no folder isn't refused; the new folder lands at the top level, with an
    // empty parent id.
    const std::uint64_t loose = call("project.createFolder", {{"parent", kSolid.value}}).get<std::uint64_t>();
    EXPECT_EQ(document.project.item(core::ObjectId{top})->name, "Folder");
    EXPECT_EQ(document.project.item(core::ObjectId{inner})->parent, kFolder);
    EXPECT_EQ(document.project.item(core::ObjectId{loose})->parent, core::ObjectId{});

    const std::size_t steps = document.undoSteps.size();
    call("project.renameItem", {{"item", kSolid.value}, {"name", "Red Solid"}});
    EXPECT_EQ(document.undoSteps.size(), steps);  // the same name records nothing
    EXPECT_EQ(refusal("project.renameItem", R"({"item": 99, "name": "x"})"), "no project item 99");
    EXPECT_EQ(refusal("project.renameItem", R"({"item": 7})"), "'name' must be text");

    // A folder into its own descendant moves nothing; a single id is one element.
    EXPECT_EQ(call("project.moveItems", {{"items", {kFolder.value}}, {"folder", inner}}), json(0));
    EXPECT_EQ(call("project.moveItems", {{"items", kSolid.value}, {"folder", top}}), json(1));
    // A target that is no folder moves nothing, and neither does a null list; both answer 0
    // instead of refusing.
    EXPECT_EQ(call("project.moveItems", {{"items", {kSound.value}}, {"folder", kVideo.value}}), json(0));
    EXPECT_EQ(call("project.moveItems", {{"items", nullptr}}), json(0));
    // rfind with position 0 is a starts-with test, so only the command's prefix is compared and
    // not the wording after it.
    EXPECT_EQ(refusal("project.moveItems", R"({"items": ["x"]})").rfind("project.moveItems: ", 0), 0u);

    EXPECT_EQ(call("project.removeItem", {{"item", top}}), json(0));
    // The solid was moved into this folder earlier, so removing the folder takes it along.
    EXPECT_EQ(document.project.item(kSolid), nullptr);
    EXPECT_EQ(refusal("project.removeItem", R"({"item": 99})"), "no project item 99");
}

TEST_F(ApiTest, RestoreReplacesItemsFromTheJournal) {
    // The reader completes hand-made layers; start from items in their file form.
    document.project = core::projectFromJson(core::projectToJson(document.project));
    json order = json::array();
    json texts = json::array();
    for (const core::Item& item : document.project.items) {
        order.push_back(item.id.value);
        texts.push_back(core::itemToJsonText(item));
    }
    const std::uint64_t next = document.project.nextId;
    // Restoring what is already there answers false and records no step, so a replay that changes
    // nothing leaves the undo history alone.
    EXPECT_EQ(call("project.restore", {{"items", texts}, {"order", order}, {"nextId", next}}), json(false));
    EXPECT_TRUE(document.undoSteps.empty());

    core::Item renamed = *document.project.item(kSolid);
    renamed.name = "Blue Solid";
    json reordered = order;
    reordered.erase(reordered.begin() + 5);  // the folder is dropped
    // items carries just the changed solid. Items that order names but items doesn't stay as they
    // are, and an item left out of order, here the folder, is removed.
    EXPECT_EQ(
        call("project.restore", {{"items", {core::itemToJsonText(renamed)}}, {"order", reordered}, {"nextId", next}}),
        json(true));
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Replay"});
    EXPECT_EQ(document.project.item(kSolid)->name, "Blue Solid");
    EXPECT_EQ(document.project.item(kFolder), nullptr);

    EXPECT_EQ(refusal("project.restore", R"({"order": [1, 77], "nextId": 80})"),
              "the journal names item 77, which this project doesn't have");
    EXPECT_EQ(
        refusal("project.restore", R"({"items": ["{"], "order": [1], "nextId": 80})").rfind("project.restore: ", 0),
        0u);
    EXPECT_EQ(refusal("project.restore", R"({"order": [1]})").rfind("project.restore: ", 0), 0u);
}

TEST_F(ApiTest, SaveOpenAndImportGoThroughTheHost) {
    EXPECT_EQ(refusal("project.save", ""), "Saving isn't available here");
    EXPECT_EQ(refusal("project.open", R"({"path": "/p/a.oxle"})"), "Opening projects isn't available here");
    // The fake host gives no reason at first, so the command supplies its own text with the path;
    // once importError is set, the host's text is passed on instead.
    EXPECT_EQ(refusal("project.import", R"({"path": "/p/a.png"})"), "couldn't import /p/a.png");
    host.importError = "that file type can't be imported";
    EXPECT_EQ(refusal("project.import", R"({"path": "/p/a.png"})"), "that file type can't be imported");
    host.importAnswer = core::ObjectId{42};
    EXPECT_EQ(call("project.import", {{"path", "/p/a.png"}}), json(42));

    // A restricted caller reaches the host only with a path the user picked.
    api.unrestricted = false;
    api.allowedFiles = {"/p/picked.png"};
    // Forgets the imports recorded so far, so the empty check below proves that refused paths stop
    // before the host.
    host.imported.clear();
    EXPECT_EQ(refusal("project.import", R"({"path": "/p/a.png"})"),
              "this extension may only use files the user picks (it needs the \"files\" permission in its manifest): "
              "/p/a.png");
    // The file rule comes before the host is asked; otherwise this would read "Opening projects
    // isn't available here".
    EXPECT_EQ(refusal("project.open", R"({"path": "/p/a.oxle"})").rfind("this extension may only use files", 0), 0u);
    EXPECT_TRUE(host.imported.empty());
    EXPECT_EQ(call("project.import", {{"path", "/p/picked.png"}}), json(42));
}

}  // namespace
}  // namespace oxle::script::test
