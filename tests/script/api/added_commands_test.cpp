// The added command set as two tables over the same small project, each row
// run on a fresh copy of it: refusals with their exact texts (which change
// nothing and leave no undo step), and calls with their results, the undo
// step they leave and what reading back shows.
#include "added_commands_fixture.h"

namespace oxle::script::test {
namespace {

// One call that must be turned down. Rows are independent of each other, because the project is
// put back before each. Where a call names several layers, one unsuitable layer refuses the whole
// call: with layers 20 and 24 the text layer is not animated either, since the project must equal
// its starting state afterwards.
struct Refusal {
    const char* command;
    // Passed on as text, so a row can hold values of the wrong type or far out of range. An index
    // or id of 1e30 is reported as 18446744073709551615, the greatest unsigned 64-bit number, and
    // then simply not found. An empty list, null and an empty object in "layers" all count as no
    // layers given, while leaving the key out asks for 'layer' instead.
    const char* args;
    // Compared as a whole, not as a fragment, so a change of wording has to be made here too. Some
    // rows hold the JSON library's own exception text behind the command's name; those also depend
    // on how the library words its errors. The row with start 14 shows that positions count
    // characters: the text on layer 20 has 14 of them, so the range up to the end is empty,
    // whereas in bytes two would be left.
    const char* error;
};

// Main composition 1: null layer 2 (its rotation carries one shake), text
// layers 20 "éclair au café" and 21 "aaaaa", video layer 22, adjustment layer
// 23 and solid layer 24.
const Refusal kRefusals[] = {
    // Modifiers.
    {"prop.addModifier", R"({"comp":1,"layer":2,"match":"transform.opacity","type":"wobble"})",
     R"(unknown modifier "wobble" - modifiers.list has them)"},
    {"prop.addModifier", R"({"comp":1,"layer":20,"match":"text.source","type":"shake"})",
     R"("Shake" doesn't go on "Source Text")"},
    {"prop.addModifier", R"({"comp":1,"layer":2,"match":"transform.opacity","type":"polyline"})",
     R"("Polyline" doesn't go on "Opacity")"},
    {"prop.addModifier", R"({"comp":1,"layer":2,"match":"transform.rotation#0/shake.amplitude","type":"linear"})",
     "couldn't add the modifier"},
    {"prop.addModifier", R"({"comp":1,"layer":2,"match":"transform.opacity"})", "'type' must be text"},
    {"prop.addModifier", R"({"comp":1,"layer":2,"match":"transform.skew","type":"shake"})",
     R"(no property "transform.skew" on layer "Null 1")"},
    {"prop.modifiers", R"({"comp":1,"layer":99,"match":"transform.opacity"})", "no layer 99 in comp 1"},
    {"prop.removeModifier", R"({"comp":1,"layer":2,"match":"transform.rotation","index":1})", "no modifier 1"},
    {"prop.removeModifier", R"({"comp":1,"layer":2,"match":"transform.rotation","index":1e30})",
     "no modifier 18446744073709551615"},
    {"prop.removeModifier", R"({"comp":1,"layer":2,"match":"transform.opacity","index":0})", "no modifier 0"},
    {"prop.removeModifier", R"({"comp":1,"layer":2,"match":"transform.rotation"})", "'index' must be a number"},
    {"prop.setModifier", R"({"comp":1,"layer":2,"match":"transform.rotation","index":1,"enabled":false})",
     "no modifier 1"},
    {"prop.setModifier", R"({"comp":1,"layer":2,"match":"transform.rotation","index":0,"enabled":"no"})",
     "'enabled' must be true or false"},
    {"prop.setModifier", R"({"comp":1,"layer":2,"match":"transform.rotation","index":0,"enabled":true})",
     "couldn't switch the modifier"},
    // The text animator.
    {"textAnimator.get", R"({"comp":1,"layer":24})", R"("Red Solid" is no text layer)"},
    {"textAnimator.get", R"({"comp":5,"layer":20})", "no comp 5"},
    {"textAnimator.set", R"({"comp":1,"layers":[20,24],"in":{"delay":4}})", R"("Red Solid" is no text layer)"},
    {"textAnimator.set", R"({"comp":1,"layers":[],"in":{"delay":4}})", "no layers given"},
    {"textAnimator.set", R"({"comp":1,"layers":null})", "no layers given"},
    {"textAnimator.set", R"({"comp":1,"layers":[20,99]})", "no layer 99 in comp 1"},
    {"textAnimator.set", R"({"comp":1})", "'layer' must be an id"},
    {"textAnimator.set", R"({"comp":1,"layers":[1e30]})", "no layer 18446744073709551615 in comp 1"},
    {"textAnimator.set", R"({"comp":1,"layers":["20"]})",
     "textAnimator.set: [json.exception.type_error.302] type must be number, but is string"},
    {"textAnimator.set", R"({"comp":1,"layer":20,"in":{"follower":"Sideways"}})",
     R"(unknown follower "Sideways" (Letter, Word, Line, Random Letter, Random Word, In and Out Letter, )"
     R"(Out and In Letter, None))"},
    {"textAnimator.set", R"({"comp":1,"layer":20,"preset":{"name":"Swirl"}})",
     R"(unknown preset "Swirl" (Default, Reset, Fade In Letter, Fade In Words, Fade In Words Up, )"
     R"(Fade In Words Down, Elastic In Words Up, Elastic In Words Down))"},
    {"textAnimator.set", R"({"comp":1,"layer":20,"preset":{"side":"out"}})",
     "textAnimator.set: [json.exception.out_of_range.403] key 'name' not found"},
    {"textAnimator.set", R"({"comp":1,"layer":20,"in":{"params":{"wiggle":{"on":true}}}})",
     R"(the Text Animator has no parameter "wiggle")"},
    {"textAnimator.set", R"({"comp":1,"layer":20,"in":{"params":[{"on":true}]}})",
     R"(the Text Animator has no parameter "0")"},
    {"textAnimator.set", R"({"comp":1,"layer":20,"out":{"params":{"opacity":{"curve":"Bouncy"}}}})",
     R"(unknown curve "Bouncy" (Linear, Ease In))"},
    {"textAnimator.set", R"({"comp":1,"layer":20,"in":{"delayPer":"word"}})",
     R"(delayPer: "letter" (each letter waits, long words take longer) or "follower" )"
     R"((per word / line as the follower counts))"},
    {"textAnimator.set", R"({"comp":1,"layer":20,"in":{"spoken":1}})",
     "textAnimator.set: [json.exception.type_error.302] type must be boolean, but is number"},
    // Character styles.
    {"text.styles", R"({"comp":1,"layer":2})", R"("Null 1" is no text layer)"},
    {"text.setStyle", R"({"comp":1,"layer":20,"find":"","style":{"size":10}})", R"("find" is empty)"},
    {"text.setStyle", R"({"comp":1,"layer":20,"find":"zz","style":{"size":10}})", R"("zz" isn't in the text)"},
    {"text.setStyle", R"({"comp":1,"layer":20,"start":14,"style":{"size":10}})", "end must come after start"},
    {"text.setStyle", R"({"comp":1,"layer":20,"start":3,"end":3,"style":{"size":10}})", "end must come after start"},
    {"text.setStyle", R"({"comp":1,"layer":20,"start":"2","style":{"size":10}})", "'start' must be a number"},
    {"text.setStyle", R"({"comp":1,"layer":20,"end":null,"style":{"size":10}})", "'end' must be a number"},
    {"text.setStyle", R"({"comp":1,"layer":20})",
     "text.setStyle: [json.exception.out_of_range.403] key 'style' not found"},
    {"text.setStyle", R"({"comp":1,"layer":20,"style":3})",
     "text.setStyle: [json.exception.type_error.302] type must be object, but is number"},
    {"text.setStyle", R"({"comp":1,"layer":20,"style":{"size":"big"}})",
     "text.setStyle: [json.exception.type_error.302] type must be number, but is string"},
    {"text.setStyle", R"({"comp":1,"layer":20,"style":{"color":"red"}})",
     R"(a colour is [r, g, b(, a)] (0..1) or "#rrggbb")"},
    // Grades, physics.
    {"grade.get", R"({"comp":1,"layer":24})",
     R"("Red Solid" can't be graded (video, image and adjustment layers can))"},
    {"grade.set", R"({"comp":1,"layers":[22,24],"grade":{"exposure":1}})", R"("Red Solid" can't be graded)"},
    {"grade.set", R"({"comp":1,"layer":22,"grade":{"toneMapping":"Filmic"}})",
     R"(unknown tone mapping "Filmic" (ACES 2.0, Classic))"},
    {"grade.set", R"({"comp":1,"layer":22,"reset":1})",
     "grade.set: [json.exception.type_error.302] type must be boolean, but is number"},
    {"grade.set", R"({"comp":1,"layer":22,"grade":{"exposure":"bright"}})",
     "grade.set: [json.exception.type_error.302] type must be number, but is string"},
    {"physics.set", R"({"comp":1,"layer":2,"on":false})", "couldn't switch physics"},
    {"physics.set", R"({"comp":1,"layer":2})", "'on' must be true or false"},
    {"physics.set", R"({"comp":1,"layer":98,"on":true})", "no layer 98 in comp 1"},
    {"physics.bake", R"({"comp":1,"layers":{}})", "no layers given"},
};

TEST_F(AddedCommandsTest, RefusalsChangeNothing) {
    // A copy of the project as SetUp left it. It serves both as the state that each row starts
    // from and as the state it must end in.
    const core::Project start = document.project;
    for (const Refusal& row : kRefusals) {
        SCOPED_TRACE(std::string(row.command) + " " + row.args);
        // Restored for each row, not just once, so a row that does change something fails alone
        // and does not disturb the ones after it.
        document.project = start;
        // Undo steps are kept beside the project, so putting the project back does not clear them.
        // Left over, they would show up in the next row's list of steps.
        document.undoSteps.clear();
        EXPECT_EQ(refusal(row.command, row.args), row.error);
        // Compares the entire project, which also catches a command that changes something first
        // and refuses afterwards. The undo list is checked separately, since a step could be left
        // behind without any change to the project.
        EXPECT_TRUE(document.project == start);
        EXPECT_TRUE(stepNames().empty());
    }
}

// One call that must succeed, with up to three things checked: what it returns, the undo step it
// leaves and what a second command then reads. The reading part is optional and is left out where
// the result says enough. Strings serve for all of it, so a row stays plain data, and an empty
// string switches a check off or stands for nothing.
struct Effect {
    const char* command;
    const char* args;
    // Parsed before comparing, so spacing and the order of keys don't matter. For the commands
    // that take several layers this is the number of layers changed, not the number named: styling
    // 20 and 21 with the text animator gives 2, but setting a delay of 2 and the follower
    // "letter", which layer 20 already has, gives 0.
    const char* result;  // JSON
    // Changing several layers in one call still leaves a single step. An empty name claims more
    // than a missing step: the project must also be equal to its starting state, which is how the
    // calls that set a value to what it already is are told from real changes.
    const char* step;    // the undo step left, "" for none
    const char* read;    // a command whose result is looked at, "" for none
    // May name another layer than the first one changed. The grade row writes to 22 and 23 and
    // reads 23, so it would fail if only the first layer of the list were graded.
    const char* readArgs;
    // An empty pointer stands for the whole result and "/0/type" for one value inside it. Pointing
    // at one value keeps a row independent of the other fields the command reports.
    const char* pointer;  // JSON pointer into that result
    // Shows limits and rounding as stored, not as sent. A white point of 2 reads back as 1 and a
    // temperature of -250 as -100, while exposure -9, hue 400 and pivot 7 are kept, and the
    // unknown key "bogus" is ignored. A curve of 9.7 reads as "9" and 1e300 as "2147483647".
    // Finding "aa" in "aaaaa" matches at 0 and 2, without overlaps, and the two touching runs read
    // back as one from 0 to 4.
    const char* shows;    // JSON
};

const Effect kEffects[] = {
    // Modifiers: a display name in another case, the new index, a negative
    // index naming the first modifier, no "enabled" changing nothing.
    {"prop.addModifier", R"({"comp":1,"layer":2,"match":"transform.opacity","type":"SHAKE"})", "0", "Add Shake",
     "prop.modifiers", R"({"comp":1,"layer":2,"match":"transform.opacity"})", "/0/type", R"("shake")"},
    {"prop.addModifier", R"({"comp":1,"layer":2,"match":"transform.rotation","type":"bounce"})", "1", "Add Bounce",
     "prop.modifiers", R"({"comp":1,"layer":2,"match":"transform.rotation"})", "/1/name", R"("Bounce")"},
    {"prop.modifiers", R"({"comp":1,"layer":2,"match":"transform.opacity"})", "[]", "", "", "", "", ""},
    {"prop.removeModifier", R"({"comp":1,"layer":2,"match":"transform.rotation","index":-3})", "null",
     "Remove Modifier", "prop.modifiers", R"({"comp":1,"layer":2,"match":"transform.rotation"})", "", "[]"},
    {"prop.setModifier", R"({"comp":1,"layer":2,"match":"transform.rotation","index":0})", "null", "", "prop.modifiers",
     R"({"comp":1,"layer":2,"match":"transform.rotation"})", "/0/enabled", "true"},
    {"prop.setModifier", R"({"comp":1,"layer":2,"match":"transform.rotation","index":0.9,"enabled":false})", "null",
     "Disable Modifier", "prop.modifiers", R"({"comp":1,"layer":2,"match":"transform.rotation"})", "/0/enabled",
     "false"},
    // The text animator: titles as keys in any case, curve 0 becoming 1,
    // a curve beyond the list read back as its number, the lower limits of
    // delay and duration, a preset with "in" keys over it.
    {"textAnimator.set", R"({"comp":1,"layer":20,"in":{"params":{"OPACITY":{"on":true}}}})", "1", "Text Animator",
     "textAnimator.get", R"({"comp":1,"layer":20})", "/in/params/opacity/on", "true"},
    {"textAnimator.set", R"({"comp":1,"layers":{"a":20,"b":21},"in":{"params":{"x position":{"on":true}}}})", "2",
     "Text Animator", "textAnimator.get", R"({"comp":1,"layer":21})", "/active", "true"},
    {"textAnimator.set", R"({"comp":1,"layer":20,"in":{"params":{"y":{"curve":0}}}})", "1", "Text Animator",
     "textAnimator.get", R"({"comp":1,"layer":20})", "/in/params/y/curve", R"("Linear")"},
    {"textAnimator.set", R"({"comp":1,"layer":20,"out":{"params":{"y":{"curve":9.7}}}})", "1", "Text Animator",
     "textAnimator.get", R"({"comp":1,"layer":20})", "/out/params/y/curve", R"("9")"},
    {"textAnimator.set", R"({"comp":1,"layer":20,"out":{"params":{"y":{"curve":1e300}}}})", "1", "Text Animator",
     "textAnimator.get", R"({"comp":1,"layer":20})", "/out/params/y/curve", R"("2147483647")"},
    {"textAnimator.set", R"({"comp":1,"layer":20,"out":{"params":{"y":{"curve":"ease in elastic"}}}})", "1",
     "Text Animator", "textAnimator.get", R"({"comp":1,"layer":20})", "/out/params/y/curve", R"("Ease In Elastic")"},
    {"textAnimator.set", R"({"comp":1,"layer":20,"in":{"delay":-2,"params":{"blur":{"duration":0.25}}}})", "1",
     "Text Animator", "textAnimator.get", R"({"comp":1,"layer":20})", "/in",
     R"({"follower":"Letter","delay":0,"delayPer":"letter","spoken":false,"params":{)"
     R"("opacity":{"on":false,"value":0,"curve":"Linear","duration":60},)"
     R"("x":{"on":false,"value":0,"curve":"Ease Out Elastic","duration":60,"damping":6,"frequency":10},)"
     R"("y":{"on":false,"value":0,"curve":"Ease Out Elastic","duration":60,"damping":6,"frequency":10},)"
     R"("size":{"on":false,"value":0,"curve":"Ease Out Elastic","duration":60,"damping":6,"frequency":10},)"
     R"("rotX":{"on":false,"value":0,"curve":"Ease Out Elastic","duration":60,"damping":6,"frequency":10},)"
     R"("rotY":{"on":false,"value":0,"curve":"Ease Out Elastic","duration":60,"damping":6,"frequency":10},)"
     R"("rotZ":{"on":false,"value":0,"curve":"Ease Out Elastic","duration":60,"damping":6,"frequency":10},)"
     R"("color":{"on":false,"value":0,"curve":"Linear","duration":60,"color":[0.0235,0.4863,0.9961,1.0]},)"
     R"("blur":{"on":false,"value":10,"curve":"Linear","duration":1},)"
     R"("z":{"on":false,"value":0,"curve":"Ease Out Elastic","duration":60,"damping":6,"frequency":10}}})"},
    {"textAnimator.set",
     R"({"comp":1,"layer":20,"preset":{"name":"fade in words up"},"in":{"params":{"y":{"value":0.5}}}})", "1",
     "Text Animator", "textAnimator.get", R"({"comp":1,"layer":20})", "/in/params/y",
     R"({"on":true,"value":0.5,"curve":"Ease Out","duration":60,"damping":6,"frequency":10})"},
    {"textAnimator.set", R"({"comp":1,"layer":20,"in":{"delay":2,"follower":"letter"}})", "0", "", "", "", "", ""},
    {"textAnimator.remove", R"({"comp":1,"layers":[20,21,22]})", "0", "", "", "", "", ""},
    // Character styles: characters to bytes over multi-byte characters, an
    // end beyond the text, "find" without overlaps, the whole text.
    {"text.setStyle", R"({"comp":1,"layer":20,"start":2,"end":5,"style":{"size":30}})", "true", "Character Style",
     "text.styles", R"({"comp":1,"layer":20})", "", R"([{"start":2,"end":5,"text":"lai","style":{"size":30}}])"},
    {"text.setStyle", R"({"comp":1,"layer":20,"start":-4,"end":1e300,"style":{"font":"Serif","style":"Bold"}})", "true",
     "Character Style", "text.styles", R"({"comp":1,"layer":20})", "/0",
     R"({"start":0,"end":14,"text":"éclair au café","style":{"font":"Serif","style":"Bold"}})"},
    {"text.setStyle", R"({"comp":1,"layer":20,"start":10,"end":100,"style":{"tracking":5}})", "true", "Character Style",
     "text.styles", R"({"comp":1,"layer":20})", "", R"([{"start":10,"end":14,"text":"café","style":{"tracking":5}}])"},
    {"text.setStyle", R"({"comp":1,"layer":20,"find":"é","style":{"color":"#ff0000"}})", "true", "Character Style",
     "text.styles", R"({"comp":1,"layer":20})", "",
     R"([{"start":0,"end":1,"text":"é","style":{"color":[1,0,0,1]}},)"
     R"({"start":13,"end":14,"text":"é","style":{"color":[1,0,0,1]}}])"},
    {"text.setStyle", R"({"comp":1,"layer":21,"find":"aa","style":{"baselineShift":2}})", "true", "Character Style",
     "text.styles", R"({"comp":1,"layer":21})", "",
     R"([{"start":0,"end":4,"text":"aaaa","style":{"baselineShift":2}}])"},
    {"text.setStyle", R"({"comp":1,"layer":21,"style":{"size":12}})", "true", "Character Style", "text.styles",
     R"({"comp":1,"layer":21})", "", R"([{"start":0,"end":5,"text":"aaaaa","style":{"size":12}}])"},
    {"text.setStyle", R"({"comp":1,"layer":21,"style":{"size":null}})", "false", "", "", "", "", ""},
    {"text.styles", R"({"comp":1,"layer":20})", "[]", "", "", "", "", ""},
    // Grades: the default, clamps, names in any case, nothing changed.
    {"grade.get", R"({"comp":1,"layer":22})",
     R"({"input":"auto","toneMapping":"ACES 2.0","exposure":0,"contrast":1,"pivot":0.4135884024924423,)"
     R"("saturation":1,"hue":0,"blackPoint":0,"whitePoint":1,"temperature":0,"tint":0,)"
     R"("lift":{"x":0,"y":0,"master":0},"gamma":{"x":0,"y":0,"master":0},"gain":{"x":0,"y":0,"master":0},)"
     R"("offset":{"x":0,"y":0,"master":0}})",
     "", "", "", "", ""},
    {"grade.set",
     R"({"comp":1,"layers":[22,23],"grade":{"whitePoint":2,"blackPoint":-5,"temperature":-250,"tint":300,)"
     R"("contrast":-1,"saturation":-2,"exposure":-9,"hue":400,"pivot":7,"gain":{"x":3,"master":-8},"bogus":1}})",
     "2", "Color Corrector", "grade.get", R"({"comp":1,"layer":23})", "",
     R"({"input":"auto","toneMapping":"ACES 2.0","exposure":-9,"contrast":0,"pivot":7,)"
     R"("saturation":0,"hue":400,"blackPoint":-0.1,"whitePoint":1,"temperature":-100,"tint":100,)"
     R"("lift":{"x":0,"y":0,"master":0},"gamma":{"x":0,"y":0,"master":0},"gain":{"x":1,"y":0,"master":-1},)"
     R"("offset":{"x":0,"y":0,"master":0}})"},
    {"grade.set", R"({"comp":1,"layers":22,"grade":{"toneMapping":"classic","input":"rec709"}})", "1",
     "Color Corrector", "grade.get", R"({"comp":1,"layer":22})", "/toneMapping", R"("Classic")"},
    {"grade.set", R"({"comp":1,"layer":22,"grade":{"exposure":0,"lift":{"y":0}}})", "0", "", "", "", "", ""},
    {"grade.set", R"({"comp":1,"layer":22,"reset":true})", "0", "", "", "", "", ""},
    // Physics and the background-work report.
    {"physics.set", R"({"comp":1,"layer":2,"on":true})", "null", "Physics On", "", "", "", ""},
    {"physics.bake", R"({"comp":1,"layer":2})", "0", "", "", "", "", ""},
    {"ai.status", "", R"("nothing running")", "", "", "", "", ""},
};

// Goes through the rows in a fixed order: restore, call, compare the result, compare the steps,
// and only then read back. The steps are looked at before the second command runs, so they can
// come from the call under test alone.
TEST_F(AddedCommandsTest, CallsGiveTheirResultsAndSteps) {
    const core::Project start = document.project;
    for (const Effect& row : kEffects) {
        SCOPED_TRACE(std::string(row.command) + " " + row.args);
        // Each row starts from the same project. Several results depend on that: the index 1
        // returned for "bounce" holds because the rotation carries just the one shake, and the 0
        // for removing text animators because none has been added yet.
        document.project = start;
        document.undoSteps.clear();
        // An exception from a call that is refused, or an answer that is not JSON, ends the test
        // here, so the rows after it do not run.
        EXPECT_EQ(json::parse(api.call(row.command, row.args)), json::parse(row.result));
        // Tests the first character, which is the terminating zero in an empty string. The
        // expected list then has one name or none, so a command that left two steps would fail
        // even if both had the right name.
        const std::vector<std::string> expected =
            *row.step ? std::vector<std::string>{row.step} : std::vector<std::string>{};
        EXPECT_EQ(stepNames(), expected);
        // Catches a command that changes the project without leaving a way to undo it. Rows that
        // do leave a step rely on reading back instead.
        if (*row.step == 0) { EXPECT_TRUE(document.project == start); }
        if (*row.read) {
            const json shown = json::parse(api.call(row.read, row.readArgs));
            // Looks the pointer up with at, which throws when the path is not there, so a missing
            // field cannot pass as null. Numbers are compared by value: 0 equals 0.0, but
            // fractions must match exactly, without a tolerance.
            EXPECT_EQ(shown.at(json::json_pointer(row.pointer)), json::parse(row.shows));
        }
    }
}

}  // namespace
}  // namespace oxle::script::test
