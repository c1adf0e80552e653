/*
 * Extends the basic API test project with layers that the added commands can work on or must
 * refuse, and gives tests two ways to reach them: argument objects for direct calls and whole
 * scripts. The base SetUp has to run first, as the composition, its first layer and the sources
 * used here come from it. Ids are fixed constants, so the next free id is set by hand after the
 * layers are in.
 */
#include "added_commands_fixture.h"

#include "core/model/layer_kinds.h"
#include "core/model/modifiers.h"
#include "script/run/context.h"

namespace oxle::script::test {
namespace {

core::Layer makeLayer(core::ObjectId id, std::string name, core::LayerKind kind) {
    core::Layer layer;
    layer.id = id;
    layer.name = std::move(name);
    layer.kind = kind;
    layer.out = core::Time{10 * core::kTicksPerSecond};
    // Replaces the whole transform group, so these layers have opacity and position but no
    // rotation.
    layer.transform = {core::makeProperty("transform.opacity", "Opacity", 100.0, 0.0, 100.0),
                       core::makeProperty("transform.position", "Position", core::Vec2{0, 0})};
    return layer;
}

core::Layer textLayer(core::ObjectId id, std::string name, std::string text) {
    core::Layer layer = makeLayer(id, std::move(name), core::LayerKind::Text);
    layer.contents = {core::makeProperty("text.source", "Source Text", std::move(text))};
    return layer;
}

}  // namespace

void AddedCommandsTest::SetUp() {
    ApiTest::SetUp();
    core::CompData& comp = *document.project.comp(kComp);
    // Refers to a property inside comp.layers, so it is used up before the push_back calls below,
    // which may move the layers.
    core::Property& rotation = *comp.layers.front().transformProperty("transform.rotation");
    core::Modifier shake;
    shake.type = "shake";
    shake.settings = core::findModifier("shake")->settings;
    rotation.modifiers.push_back(shake);

    comp.layers.push_back(textLayer(kTitle, "Title",
                                    "\xC3\xA9"
                                    "clair au caf\xC3\xA9"));
    comp.layers.push_back(textLayer(kRepeats, "Repeats", "aaaaa"));
    core::Layer clip = makeLayer(kClip, "clip.mp4", core::LayerKind::Footage);
    clip.source = kVideo;
    comp.layers.push_back(clip);
    core::Layer adjust = makeLayer(kAdjust, "Adjust", core::LayerKind::Solid);
    adjust.source = kSolid;
    adjust.adjustment = true;
    comp.layers.push_back(adjust);
    core::Layer solid = makeLayer(kSolidLayer, "Red Solid", core::LayerKind::Solid);
    solid.source = kSolid;
    comp.layers.push_back(solid);
    // One above the highest id used, so that new objects do not collide with these layers.
    document.project.nextId = 25;
}

json AddedCommandsTest::on(core::ObjectId layer, json more) {
    more["comp"] = kComp.value;
    more["layer"] = layer.value;
    return more;
}

const core::Layer& AddedCommandsTest::layer(core::ObjectId id) const { return *document.project.layer(kComp, id); }

json AddedCommandsTest::script(std::string_view body) {
    Context context(api);
    EXPECT_TRUE(context.started.ok) << context.started.error;
    // The line breaks around the body keep a comment on its last line from swallowing the closing
    // brackets.
    const std::string source = "function main() { return JSON.stringify((() => {\n" + std::string(body) + "\n})()); }";
    Result result = context.eval(source, "test.js", 10);
    std::string answer;
    // Runs only if the source loaded, so the check below reports whichever step failed first.
    if (result.ok) result = context.call("main", {}, &answer, 10);
    EXPECT_TRUE(result.ok) << result.error << "\n" << body;
    // A body that returns nothing leaves no text, which would not parse, so it becomes JSON null.
    return answer.empty() ? json() : json::parse(answer);
}

}  // namespace oxle::script::test
