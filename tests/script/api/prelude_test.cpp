// The prelude against a recording bridge: every __oxle_call and __oxle_panel
// is kept with its parsed arguments and answered from a table by command name.
#include "script/api/prelude.h"

#include "js/realm.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::script::test {
namespace {

using json = nlohmann::json;

// One call as it crossed the bridge. The arguments are kept parsed, so comparisons don't depend on
// the order or spacing of the JSON text.
struct Recorded {
    std::string name;
    json args;
};

// One side of the bridge: records calls, answers from `answers` (an empty
// text, JSON null, for a command not listed) and refuses the names in `refuse`.
struct FakeBridge {
    // In the order of arrival, refused calls included. Tests clear it before the part they want to
    // count.
    std::vector<Recorded> calls;
    std::map<std::string, std::string> answers;
    std::set<std::string> refuse;

    // The call is recorded before it may be refused, so a test can see that a refused command was
    // sent. The function keeps a pointer to this bridge, which must therefore stay in place for as
    // long as the realm can call it.
    js::Native native() {
        return [this](js::Call& c) {
            std::string name = c.text(0);
            calls.push_back({name, json::parse(c.text(1))});
            if (refuse.count(name)) throw js::ScriptError(js::ErrorKind::InternalError, name + " refused");
            auto it = answers.find(name);
            c.setResult(it == answers.end() ? std::string_view() : std::string_view(it->second));
        };
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Recorded& r : calls) out.push_back(r.name);
        return out;
    }
    // There must be at least one recorded call.
    const Recorded& last() const { return calls.back(); }
};

class Prelude : public ::testing::Test {
protected:
    // The order matters: the prelude reads "app.info" while it is evaluated, so both the answer
    // and __oxle_call have to be in place first. Clearing the calls last drops that request, and
    // each test starts from an empty record with the clock at 1000.
    void SetUp() override {
        ASSERT_TRUE(realm.started());
        api.answers["app.info"] = R"({"version":"1.0.6","projectPath":"/work/p.oxle"})";
        ASSERT_TRUE(realm.addNative("__oxle_call", 2, api.native()));
        js::Outcome out = realm.evaluate(preludeSource(), "oxle.js", 10);
        ASSERT_TRUE(out.ok()) << out.error << "\n" << out.stack;
        // A clock the tests move by hand.
        run("globalThis.__now = 1000; Date.now = () => globalThis.__now;");
        api.calls.clear();
    }
    // Kept out of SetUp so that tests can see the refusals outside a panel first. The prelude has
    // been evaluated by then, so it has to look for __oxle_panel when a service is used, not when
    // it loads.
    void openPanel() { ASSERT_TRUE(realm.addNative("__oxle_panel", 2, host.native())); }

    // Gives the value of the last expression as text, so numbers and booleans are compared as "42"
    // or "true". A failing script is reported with its source, but the test goes on.
    std::string run(std::string_view src) {
        js::Value v;
        js::Outcome out = realm.evaluate(src, "test.js", 5, &v);
        EXPECT_TRUE(out.ok()) << src << "\n" << out.error;
        return v.isUndefined() ? "undefined" : v.toText();
    }
    // Gives the exception as "Name: message". A script that ends normally fails the check here.
    std::string error(std::string_view src) {
        js::Outcome out = realm.evaluate(src, "test.js", 5);
        EXPECT_EQ(out.status, js::Status::Exception) << src;
        return out.error;
    }

    js::Realm realm;
    FakeBridge api;   // __oxle_call
    FakeBridge host;  // __oxle_panel
};

// What oxle.$prop(1, 2, 0, 'transform.opacity') sends as its reference. Effect 0 means the layer's
// own property, and the member is then left out rather than sent as 0.
const json kPropRef = {{"comp", 1}, {"layer", 2}, {"match", "transform.opacity"}};

TEST_F(Prelude, DefinesOnlyItsGlobalsAndReadsTheVersionOnce) {
    EXPECT_EQ(run("oxle.version"), "1.0.6");
    // typeof gives "undefined" for a name that doesn't exist instead of throwing, so this finds
    // helpers that leaked from the prelude into the global scope.
    EXPECT_EQ(run("[typeof Property, typeof Layer, typeof call, typeof text, typeof panel].join()"),
              "undefined,undefined,undefined,undefined,undefined");
    EXPECT_EQ(run("[typeof setTimeout, typeof clearInterval, typeof __oxle_ui_render, typeof console.warn].join()"),
              "function,function,function,function");
    // Reading the version above sent nothing: it was fetched at load and kept.
    EXPECT_TRUE(api.calls.empty());
    // The panel half evaluated a second time keeps the first one's state.
    openPanel();
    run("oxle.setTimeout(() => {}, 5)");
    ASSERT_TRUE(realm.evaluate(panelPreludeSource(), "oxle.js").ok());
    // The first timer got id 1. State built anew would hand out 1 again, and two timers would
    // share an id.
    EXPECT_EQ(run("setTimeout(() => {}, 5)"), "2");
}

TEST_F(Prelude, SetKeySendsTheKeyInEitherForm) {
    // Each key lists what must be sent besides the property's reference. Members that are
    // undefined are left out, so setKey(2) sends no value. Where time and value are given as
    // arguments, the same names in the options lose: time stays 3, not 9.
    const struct {
        const char* call;
        json key;
    } cases[] = {
        {"setKey(1, 5)", {{"time", 1}, {"value", 5}}},
        {"setKey(2)", {{"time", 2}}},
        {"setKey(2, undefined, {interpolation: 'hold', easeIn: [0, 33]})",
         {{"time", 2}, {"interpolation", "hold"}, {"easeIn", {0, 33}}}},
        {"setKey(3, [1, 2], {time: 9, value: 0})", {{"time", 3}, {"value", {1, 2}}}},
        {"setKey({time: 4, value: 50, easeOut: [0, 10], extra: undefined})",
         {{"time", 4}, {"value", 50}, {"easeOut", {0, 10}}}},
    };
    run("var p = oxle.$prop(1, 2, 0, 'transform.opacity');");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        api.calls.clear();
        // setKey returns the property itself, so calls can be chained.
        EXPECT_EQ(run(std::string("p.") + c.call + " === p"), "true");
        ASSERT_EQ(api.calls.size(), 1u);
        json want = kPropRef;
        want.update(c.key);
        EXPECT_EQ(api.last().name, "prop.setKey");
        EXPECT_EQ(api.last().args, want);
    }
    // The object form is copied, not changed.
    EXPECT_EQ(run("var k = {time: 1}; p.setKey(k); JSON.stringify(k)"), R"({"time":1})");
    // An effect parameter's reference names the effect.
    api.calls.clear();
    run("oxle.$prop(1, 2, 7, 'blur.radius').setKey(0, 3)");
    EXPECT_EQ(api.last().args,
              json({{"comp", 1}, {"layer", 2}, {"effect", 7}, {"match", "blur.radius"}, {"time", 0}, {"value", 3}}));

    api.calls.clear();
    const std::string message =
        "Error: setKey(time, value, {interpolation, easeIn, easeOut}) or setKey({time, value, \xE2\x80\xA6}): "
        "time in seconds, got ";
    // A text isn't converted, even one that reads as a number, and the bad time is quoted as JSON
    // so that "1" can be told from 1. The check comes before the bridge, which sees no call.
    EXPECT_EQ(error("p.setKey('1', 5)"), message + "\"1\"");
    EXPECT_EQ(error("p.setKey({value: 5})"), message + "undefined");
    EXPECT_EQ(error("p.setKey(null, 5)"), message + "null");
    EXPECT_TRUE(api.calls.empty());
}

TEST_F(Prelude, UndoGroupClosesWhenItsFunctionThrows) {
    // undoGroup hands back what its function returns, here 42, once the group is closed.
    EXPECT_EQ(run("oxle.undoGroup('Move', () => { oxle.$prop(1, 2, 0, 'transform.opacity').value = 5; return 42; })"),
              "42");
    EXPECT_EQ(api.names(), (std::vector<std::string>{"undo.begin", "prop.set", "undo.end"}));
    EXPECT_EQ(api.calls[0].args, json({{"name", "Move"}}));

    api.calls.clear();
    // The caller gets the thrown object itself, not a new error made from its text: it is still a
    // RangeError. The group is closed on the way out, or later edits would go on joining it.
    EXPECT_EQ(run("var caught; try { oxle.undoGroup(undefined, () => { throw new RangeError('inner'); }); }"
                  " catch (e) { caught = e; } caught instanceof RangeError && caught.message"),
              "inner");
    EXPECT_EQ(api.names(), (std::vector<std::string>{"undo.begin", "undo.end"}));
    EXPECT_EQ(api.calls[0].args, json::object());  // the command names an unnamed group
    // A refused command inside the group surfaces with its own text, after the group closed.
    api.calls.clear();
    api.refuse.insert("prop.set");
    // The refusal is a C++ ScriptError in the bridge, which arrives in the script as an exception
    // named after its kind. The list below shows "undo.end" sent even so.
    EXPECT_EQ(error("oxle.undoGroup('Set', () => oxle.$prop(1, 2, 0, 'x').setValue(1))"),
              "InternalError: prop.set refused");
    EXPECT_EQ(api.names(), (std::vector<std::string>{"undo.begin", "prop.set", "undo.end"}));
}

TEST_F(Prelude, ProjectItemTakesANumberAsAnIdAndATextAsAName) {
    // The composition with id 7 is named "3", the same digits as the footage's id. Number and text
    // lookups therefore give different items, and a lookup that mixed them up would be caught.
    api.answers["project.items"] = R"([{"id":3,"name":"Footage","type":"footage"},{"id":7,"name":"3","type":"comp"}])";
    EXPECT_EQ(run("oxle.project.item(3).id"), "3");
    EXPECT_EQ(run("oxle.project.item('3').id"), "7");
    EXPECT_EQ(run("oxle.project.comp('3').id"), "7");
    EXPECT_EQ(run("oxle.project.comps.map(c => c.id).join()"), "7");
    EXPECT_EQ(error("oxle.project.item(4)"), "Error: the project has no item 4");
    EXPECT_EQ(error("oxle.project.item('Missing')"), "Error: the project has no item Missing");
    EXPECT_EQ(error("oxle.project.item({id: 3})"), R"(Error: the project has no item {"id":3})");
    EXPECT_EQ(error("oxle.project.comp('Footage')"), R"(Error: the project has no comp "Footage")");
    // The item asks for its own details with "project.item" when comp or proxy is read. The type
    // decides whether comp is refused, and an answer without a proxy reads as null.
    api.answers["project.item"] = R"({"id":3,"name":"Footage","type":"footage"})";
    EXPECT_EQ(error("oxle.project.item(3).comp"), R"(Error: "Footage" is no comp)");
    EXPECT_EQ(run("oxle.project.item(3).proxy"), "null");
}

TEST_F(Prelude, LogsJoinTheirArgumentsAndNullAnswersAreUndefined) {
    // Arguments are joined with a blank, texts as they are and objects as JSON. undefined has no
    // JSON form and is written as the word.
    run("oxle.log(1, 'a', {b: 2}, undefined); console.error('a', 1); oxle.alert({x: 1})");
    ASSERT_EQ(api.calls.size(), 3u);
    EXPECT_EQ(api.calls[0].args, json({{"text", R"(1 a {"b":2} undefined)"}}));
    EXPECT_EQ(api.calls[1].args, json({{"text", "a 1"}}));
    EXPECT_EQ(api.calls[2].name, "app.alert");
    EXPECT_EQ(api.calls[2].args, json({{"text", R"({"x":1})"}}));
    // What JSON can't write still shows, and logging it doesn't throw.
    api.calls.clear();
    // An object that contains itself makes JSON.stringify throw, and a function gives it nothing
    // to write. Both fall back to their ordinary text, so a log line can't stop a script.
    run("var cycle = {}; cycle.self = cycle; oxle.log(cycle, function f() {}, null, [1, 'x'])");
    EXPECT_EQ(api.last().args, json({{"text", R"([object Object] function f() {} null [1,"x"])"}}));
    // A script's own __oxle_call doesn't reach the objects.
    run("globalThis.__oxle_call = () => { throw new Error('replaced'); }; oxle.log('still')");
    EXPECT_EQ(api.last().args, json({{"text", "still"}}));
    // "comp.active" answers null: the bridge gives an empty text.
    EXPECT_EQ(run("oxle.activeComp"), "null");
    EXPECT_EQ(run("typeof oxle.call('undo.undo')"), "undefined");
    api.answers["comp.active"] = "5";
    EXPECT_EQ(run("oxle.activeComp.id"), "5");
}

TEST_F(Prelude, LayersAndEffectsAskAgainAtEveryUse) {
    api.answers["layer.info"] = R"({"id":2,"name":"Title","index":0,"parent":null,"matte":4,
        "effects":[{"id":7,"name":"Blur","matchName":"oxle.gaussianBlur","enabled":true}]})";
    run("var l = oxle.$prop(1, 2, 0, 'x').layer; var e = l.effect('oxle.gaussianBlur');");
    // An effect is found by position, by match name, or by its name in any case, as 'BLUR' shows.
    // join() writes null as an empty text, so the missing parent leaves the comma at the end.
    EXPECT_EQ(run("[e.id, e.name, e.index, l.effect(0).id, l.effect('BLUR').id, l.matte.id, l.parent].join()"),
              "7,Blur,0,7,7,4,");
    EXPECT_EQ(error("l.effect('Glow')"), R"(Error: layer "Title" has no effect "Glow")");

    api.calls.clear();
    // Three assignments make exactly three calls, so none of them asks for the layer first. A mode
    // that isn't given is left out, which leaves the current one to the command, and 1 is sent as
    // true.
    run("l.setMatte(oxle.$prop(1, 9, 0, 'x').layer); l.setMatte(null, 'Luma'); l.physics = 1;");
    ASSERT_EQ(api.calls.size(), 3u);
    EXPECT_EQ(api.calls[0].args, json({{"comp", 1}, {"layer", 2}, {"matte", 9}}));
    EXPECT_EQ(api.calls[1].args, json({{"comp", 1}, {"layer", 2}, {"matte", nullptr}, {"matteMode", "Luma"}}));
    EXPECT_EQ(api.calls[2].name, "physics.set");
    EXPECT_EQ(api.calls[2].args, json({{"comp", 1}, {"layer", 2}, {"on", true}}));
    EXPECT_EQ(run("l.physics"), "undefined");

    // Once the effect is gone its next use fails.
    api.answers["layer.info"] = R"({"id":2,"name":"Title","effects":[]})";
    // The effect object holds an id and looks it up in a new "layer.info" each time. Its name
    // can't be given any more, but index answers -1 instead of throwing, which lets a script test
    // for the effect.
    EXPECT_EQ(error("e.name"), "Error: the effect is gone");
    EXPECT_EQ(run("e.index"), "-1");
}

TEST_F(Prelude, ModifiersAndCompSettingsAreFoundByIdThenName) {
    api.answers["prop.modifiers"] = R"([{"index":0,"type":"shake","name":"Shake","enabled":true,
        "settings":[{"match":"transform.opacity#0/amount","setting":"amount","name":"Strength"}]}])";
    run("var p = oxle.$prop(1, 2, 0, 'transform.opacity'); var m = p.modifiers[0];");
    // The id 'amount' must match exactly, while the name "Strength" matches in any case. That is
    // why 'Amount' below finds nothing: it is neither the exact id nor the name.
    EXPECT_EQ(run("[m.name, m.setting('amount').matchName, m.setting('STRENGTH').matchName].join()"),
              "Shake,transform.opacity#0/amount,transform.opacity#0/amount");
    EXPECT_EQ(error("m.setting('Amount')"), R"(Error: the modifier has no setting "Amount")");
    api.calls.clear();
    run("m.enabled = 0");
    EXPECT_EQ(api.last().args,
              json({{"comp", 1}, {"layer", 2}, {"match", "transform.opacity"}, {"index", 0}, {"enabled", false}}));
    // The list is asked for again at the next use, so a modifier object whose place is now empty
    // fails instead of giving old data.
    api.answers["prop.modifiers"] = "[]";
    EXPECT_EQ(error("m.type"), "Error: the modifier is gone");

    // A composition setting is a property whose reference has a null layer.
    api.answers["comp.rendererProperties"] = R"([{"match":"renderer.engine","name":"Engine"},
        {"match":"physics.gravity","name":"renderer.engine"}])";
    run("var c = p.layer.comp;");
    EXPECT_EQ(run("c.rendererProperty('renderer.engine').matchName"), "renderer.engine");
    EXPECT_EQ(run("c.rendererProperty('Renderer.Engine').matchName"), "physics.gravity");
    EXPECT_EQ(run("c.rendererProperty('ENGINE').matchName"), "renderer.engine");
    EXPECT_EQ(error("c.rendererProperty('Fog')"),
              R"(Error: the comp has no setting "Fog" - rendererProperties lists them)");
    api.calls.clear();
    // Assigning the renderer is shorthand for setting the "renderer.engine" property of the
    // composition, hence the null layer.
    run("c.renderer = 'Oxle\\'s 2.5D'");
    EXPECT_EQ(api.last().name, "prop.set");
    EXPECT_EQ(api.last().args,
              json({{"comp", 1}, {"layer", nullptr}, {"match", "renderer.engine"}, {"value", "Oxle's 2.5D"}}));
}

TEST_F(Prelude, CompLayerFindsByPositionIdOrExactName) {
    api.answers["comp.layers"] = R"([{"id":10,"name":"Top","index":0},{"id":11,"name":"Bottom","index":1}])";
    api.answers["comp.info"] = R"({"name":"Main","layerCount":2})";
    run("var c = oxle.$prop(1, 0, 0, 'x').layer.comp;");
    // A number is a position, so 1 gives the layer with id 11; an id has to be wrapped in an
    // object. Names must match in case here, unlike those of effects and settings, and 'top'
    // fails.
    EXPECT_EQ(run("[c.layer(1).id, c.layer({id: 10}).id, c.layer('Top').id, c.numLayers].join()"), "11,10,10,2");
    EXPECT_EQ(error("c.layer('top')"), R"(Error: comp "Main" has no layer top)");
    EXPECT_EQ(error("c.layer(2)"), R"(Error: comp "Main" has no layer 2)");
    api.calls.clear();
    // The options are merged into the command's arguments. Without any, just the composition and
    // the kind are sent.
    run("c.addText('Hello', {index: 1}); c.add3DShape()");
    EXPECT_EQ(api.calls[0].args, json({{"comp", 1}, {"kind", "text"}, {"text", "Hello"}, {"index", 1}}));
    EXPECT_EQ(api.calls[1].args, json({{"comp", 1}, {"kind", "shape3d"}}));
}

TEST_F(Prelude, RenderNumbersCallbacksAfreshAndEventsCallThem) {
    openPanel();
    // With no panel function set yet, the answer is an empty text. That differs from "null", which
    // a function returning something other than a tree gives below.
    EXPECT_EQ(run("__oxle_ui_render()"), "");
    run("var hits = [];"
        "oxle.ui.panel(() => oxle.ui.column({gap: 4}, ["
        "  oxle.ui.row([oxle.ui.button('A', () => hits.push('a'))]),"
        "  null, 'text', false,"
        "  oxle.ui.button('B', (x) => { hits.push('b' + x.clicks); return true; }, {style: 'primary'})"
        "]))");
    // Setting the panel function only asks the host to refresh. The function runs when the host
    // calls __oxle_ui_render.
    EXPECT_EQ(host.names(), std::vector<std::string>{"refresh"});
    json tree = json::parse(run("__oxle_ui_render()"));
    EXPECT_EQ(tree["type"], "column");
    EXPECT_EQ(tree["props"], json({{"gap", 4}}));
    ASSERT_EQ(tree["children"].size(), 2u);  // nulls and texts are dropped
    // A function can't cross the bridge as JSON, so each handler is replaced by a number. The host
    // sends that number back with the event.
    EXPECT_EQ(tree["children"][0]["children"][0]["props"]["onClick"], json({{"$cb", 0}}));
    EXPECT_EQ(tree["children"][1]["props"]["onClick"], json({{"$cb", 1}}));
    EXPECT_EQ(tree["children"][1]["props"]["style"], "primary");

    // The second text is a JSON array that is spread over the handler's parameters. Only a
    // returned true counts as true, and a number that no handler has answers false without an
    // error.
    EXPECT_EQ(run("__oxle_ui_event('1', '[{\"clicks\": 2}]')"), "true");
    EXPECT_EQ(run("__oxle_ui_event('0', '[]')"), "false");  // it returned a number, not true
    EXPECT_EQ(run("__oxle_ui_event('5', '[]')"), "false");
    // A second render starts at 0 again.
    tree = json::parse(run("__oxle_ui_render()"));
    // The numbers belong to the latest tree, so the host has to drop those of an earlier render.
    EXPECT_EQ(tree["children"][0]["children"][0]["props"]["onClick"], json({{"$cb", 0}}));
    EXPECT_EQ(run("hits.join()"), "b2,a");

    run("oxle.ui.panel(() => 'not a tree')");
    EXPECT_EQ(run("__oxle_ui_render()"), "null");
}

TEST_F(Prelude, DialogAnswersOutliveRenders) {
    openPanel();
    run("var got = []; oxle.ui.confirm('Delete it?', (ok) => got.push(ok));"
        "oxle.ui.prompt({title: 'Name', value: 'x'}, (t) => got.push(t)); oxle.ui.chooseFile(null, () => {});");
    ASSERT_EQ(host.calls.size(), 3u);
    // A text alone becomes the message, and the title and button get defaults. Dialogs count their
    // own ids from 0 and don't share the numbers of the handlers in a tree.
    EXPECT_EQ(host.calls[0].args,
              json({{"title", "Are you sure?"}, {"message", "Delete it?"}, {"ok", "OK"}, {"id", 0}}));
    EXPECT_EQ(host.calls[1].args,
              json({{"title", "Name"}, {"value", "x"}, {"placeholder", ""}, {"ok", "OK"}, {"id", 1}}));
    EXPECT_EQ(host.calls[2].args, json({{"filters", json::array()}, {"save", false}, {"name", ""}, {"id", 2}}));
    // Two renders renumber the button's handler from 0, which would overwrite an answer kept under
    // the same number. The "k" in front of a dialog's id keeps the two apart.
    run("oxle.ui.panel(() => oxle.ui.button('x', () => {})); __oxle_ui_render(); __oxle_ui_render();");
    // The second dialog is answered before the first: each answer finds its own function, in
    // whatever order they come.
    EXPECT_EQ(run("__oxle_ui_event('k1', '[\"typed\"]')"), "false");
    EXPECT_EQ(run("__oxle_ui_event('k0', '[true]'); got.join()"), "typed,true");
}

TEST_F(Prelude, MenuRowsAreEnabledUnlessExactlyFalse) {
    openPanel();
    EXPECT_EQ(run("__oxle_ui_menu()"), "[]");
    // A dash and a null both become separators and use up no id, so the three real rows are 0, 1
    // and 2. checked is read as a truth value, but enabled turns off only for an exact false: 0
    // leaves the row enabled.
    run("var picked = ''; oxle.ui.menu(() => [{label: 5}, '-', null,"
        "  {label: 'Off', enabled: false, checked: 1, onClick: () => { picked += 'off'; }},"
        "  {label: 'Zero', enabled: 0, onClick: () => { picked += 'zero'; }}])");
    EXPECT_EQ(json::parse(run("__oxle_ui_menu()")),
              json::parse(R"([{"label":"5","checked":false,"enabled":true,"id":0},{"separator":true},
                  {"separator":true},{"label":"Off","checked":true,"enabled":false,"id":1},
                  {"label":"Zero","checked":false,"enabled":true,"id":2}])"));
    // Row 0 has no onClick and id 9 doesn't exist, and both are passed over. The disabled row 1
    // still runs when picked, so keeping it from being picked is up to the host's menu.
    run("__oxle_ui_menuPick('0'); __oxle_ui_menuPick('2'); __oxle_ui_menuPick('1'); __oxle_ui_menuPick('9')");
    EXPECT_EQ(run("picked"), "zerooff");
}

TEST_F(Prelude, TimersWaitAtLeastTheirMinimumAndTellTheHostTheNextDueTime) {
    EXPECT_EQ(error("setTimeout(() => {}, 10)"),
              "Error: timers work in extension panels (a script runs once, from start to end)");
    // No panel is open yet, but the complaint is about the argument, so the function is checked
    // first.
    EXPECT_EQ(error("oxle.setInterval('tick', 10)"), "Error: setInterval takes a function");
    openPanel();
    // An interval lasts at least 1 ms, so 0 is due at 1001 on a clock at 1000. A timeout may be
    // due at once: a delay that isn't a number or is negative counts as 0, giving 1000.
    EXPECT_EQ(run("oxle.setInterval(() => {}, 0)"), "1");
    EXPECT_EQ(host.last().args, json({{"next", 1001}}));
    EXPECT_EQ(run("oxle.setTimeout(() => {}, 'soon')"), "2");
    EXPECT_EQ(host.last().args, json({{"next", 1000}}));
    EXPECT_EQ(run("oxle.setTimeout(() => {}, -50)"), "3");
    EXPECT_EQ(host.last().args, json({{"next", 1000}}));
    host.calls.clear();
    // Either clear function takes either kind of timer, since they share one row of ids. The two
    // real timers make one host call each and the unknown 99 makes none. With the last timer gone,
    // next is 0, meaning there is nothing to wait for.
    run("clearTimeout(2); clearInterval(3); clearTimeout(99)");
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.last().args, json({{"next", 1001}}));
    run("clearInterval(1)");
    EXPECT_EQ(host.last().args, json({{"next", 0}}));
}

TEST_F(Prelude, ATickRunsEachDueTimerOnceAndALateIntervalDoesNotCatchUp) {
    openPanel();
    run("var runs = [];"
        "oxle.setInterval((a, b) => runs.push('i' + a + b), 100, 'x', 'y');"     // due 1100
        "oxle.setTimeout(() => { runs.push('t'); oxle.clearTimeout(4); }, 50);"  // due 1050
        "oxle.setInterval(() => runs.push('j'), 1000);"                          // due 2000
        "oxle.setTimeout(() => runs.push('never'), 10);");                       // due 1010, cleared by t
    // All four timers are due by 2100. They run in the order they were made, not by due time, so
    // the first timeout clears timer 4 before its turn even though that one was due earliest.
    run("__now = 2100; __oxle_timers_tick()");
    EXPECT_EQ(run("runs.join()"), "ixy,t,j");
    // Ten periods late: next due is now + 1; on time: one period after the old due time.
    EXPECT_EQ(host.last().args, json({{"next", 2101}}));
    run("runs = []; __now = 2101; __oxle_timers_tick()");
    EXPECT_EQ(run("runs.join()"), "ixy");
    // This time the interval was on time: due at 2101, so one period later is 2201. The slower
    // interval waits until 3000.
    EXPECT_EQ(host.last().args, json({{"next", 2201}}));
    run("runs = []; __now = 2200; __oxle_timers_tick()");
    EXPECT_EQ(run("runs.join()"), "");
    // The short interval was due at 2201 and its next time, 2301, has passed as well, so it moves
    // to 3001. The long one is exactly on time and moves to 4000.
    run("__now = 3000; __oxle_timers_tick()");
    EXPECT_EQ(run("runs.join()"), "ixy,j");
    EXPECT_EQ(host.last().args, json({{"next", 3001}}));
}

TEST_F(Prelude, FailingTimersAreRemovedAndTheFirstErrorComesAfterTheRest) {
    openPanel();
    // All three are due at 1010. The failing interval is dropped like a finished timeout,
    // otherwise it would throw again at every tick.
    run("var runs = [];"
        "oxle.setInterval(() => { runs.push(1); throw new Error('first'); }, 10);"
        "oxle.setTimeout(() => { runs.push(2); throw new Error('second'); }, 10);"
        "oxle.setInterval(() => runs.push(3), 10);");
    run("__now = 1010");
    EXPECT_EQ(error("__oxle_timers_tick()"), "Error: first");
    EXPECT_EQ(run("runs.join()"), "1,2,3");
    // The host learned the next due time although the tick ended in an error, so the healthy
    // interval isn't left without a wake-up: 1010 plus 10 is 1020. Only the first error comes out;
    // the second is lost.
    EXPECT_EQ(host.last().args, json({{"next", 1020}}));
    run("runs = []; __now = 1020; __oxle_timers_tick()");
    EXPECT_EQ(run("runs.join()"), "3");
}

TEST_F(Prelude, PanelServicesOutsideAPanelAndCommandsEventsStorage) {
    EXPECT_EQ(error("oxle.ui.refresh()"),
              "Error: oxle.ui works in extension panels (Developer \xE2\x96\xB8 Extensions)");
    EXPECT_EQ(error("oxle.storage.get('k', 1)"),
              "Error: oxle.ui works in extension panels (Developer \xE2\x96\xB8 Extensions)");
    openPanel();
    // No stored value means an empty answer from the host, and the fallback is returned. A stored
    // one comes back parsed from its JSON.
    EXPECT_EQ(run("oxle.storage.get('never', 'fallback')"), "fallback");
    host.answers["storage.get"] = "{\"a\":1}";
    EXPECT_EQ(run("oxle.storage.get('k', 'fallback').a"), "1");

    EXPECT_EQ(error("oxle.addCommand('x', 'X', 'run')"), "Error: addCommand(id, name, run): run is a function");
    host.answers["command.add"] = R"({"shortcut":"","takenBy":"Save"})";
    // The id 5 is sent as the text "5", and later calls find the command by that text. A shortcut
    // that is taken raises no error: the host's answer is handed back for the script to look at.
    EXPECT_EQ(run("var ran = 0; oxle.addCommand(5, 'Five', () => ran++, {shortcut: 'Mod+S'}).takenBy"), "Save");
    EXPECT_EQ(host.last().args, json({{"id", "5"}, {"name", "Five"}, {"shortcut", "Mod+S"}}));
    // An unknown id is ignored, and so is one that has been removed. Only the first of these calls
    // runs the function, which leaves ran at 1.
    run("__oxle_command('5'); __oxle_command('6'); oxle.removeCommand(5); __oxle_command('5')");
    EXPECT_EQ(run("ran"), "1");
    EXPECT_EQ(host.last().args, json({{"id", "5"}}));

    // f is added twice and runs twice, around g, in the order of adding. One off() takes out both
    // entries, so the empty selection reaches g alone. An event without listeners does nothing.
    run("var seen = []; var f = (l) => seen.push('f' + l.length); oxle.on('selectionChanged', f);"
        "oxle.on('selectionChanged', (l) => seen.push('g')); oxle.on('selectionChanged', f);"
        "__oxle_dispatch('selectionChanged', '[[1, 2]]'); oxle.off('selectionChanged', f);"
        "__oxle_dispatch('selectionChanged', '[[]]'); __oxle_dispatch('timeChanged', '[1]');");
    EXPECT_EQ(run("seen.join()"), "f2,g,f2,g");
}

TEST_F(Prelude, ThePenRecordsDrawingWithItsDefaults) {
    openPanel();
    run("oxle.ui.panel(() => oxle.ui.column([oxle.ui.spacer(), oxle.ui.spacer(0), oxle.ui.canvas({height: 40,"
        "  draw: (pen, w, h) => { pen.fillRect(0, 0, w, h, 'panel'); pen.strokeRect(1, 2, 3, 4, '#fff', 0);"
        "    pen.text(5, 1, 2); pen.text('s', 1, 2, {size: 12, color: 'accent'}); pen.image('a.png', 0, 0, 0, 0, "
        "{opacity: 0});"
        "    pen.scale(2); pen.rotate(90); pen.setBlend(); pen.setShadow(null, 3);"
        "    pen.fill(pen.radialGradient(1, 2, 3, ['#000', '#fff'])); }})]))");
    json tree = json::parse(run("__oxle_ui_render()"));
    // A default is used only for a missing argument: spacer() is 8 wide, but spacer(0) stays 0.
    EXPECT_EQ(tree["children"][0]["props"], json({{"size", 8}}));
    EXPECT_EQ(tree["children"][1]["props"], json({{"size", 0}}));
    EXPECT_EQ(tree["children"][2]["props"]["draw"], json({{"$cb", 0}}));
    // The draw function doesn't paint. Its pen calls are collected as short lists, which the host
    // gets back as JSON. The id and size arrive as text and the size is turned into numbers, since
    // 300 and 40 appear unquoted. An opacity of 0 is kept, scale(2) applies to both axes, and a
    // text's size is added at the end only if it was given.
    EXPECT_EQ(json::parse(run("__oxle_ui_draw('0', '300', '40')")), json::parse(R"([
        ["fr", 0, 0, 300, 40, "panel", 0], ["sr", 1, 2, 3, 4, "#fff", 1, 0],
        ["tx", "5", 1, 2, "text", "body", "left"], ["tx", "s", 1, 2, "accent", "body", "left", 12],
        ["im", "a.png", 0, 0, 0, 0, 0], ["scl", 2, 2], ["ro", 90, 0, 0], ["bl", "normal"], ["sh", null, 3, 0, 0],
        ["fp", {"$grad": "radial", "p": [1, 2, 3], "stops": ["#000", "#fff"]}]])"));
    EXPECT_EQ(run("__oxle_ui_draw('7', '1', '1')"), "[]");
}

}  // namespace
}  // namespace oxle::script::test
