/*
 * Builds the project that the API tests start from and wraps Api::call for them. SetUp fills the
 * document, then gives api the addresses of the fixture's own document and host, so commands work
 * on the same objects the tests read back. Results come back as parsed JSON and refusals as text,
 * while other helpers look into the document directly.
 */
#include "api_fixture.h"

#include "core/model/layer_kinds.h"

#include <filesystem>
#include <fstream>

namespace oxle::script::test {

// Only joins the parts, so a name like "dir/./pic.PNG" keeps its dots. An absolute name would
// replace the temporary folder.
std::string inside(const TempFolder& temp, std::string_view name) { return (temp.path() / name).string(); }

std::string writeFile(const TempFolder& temp, std::string_view name, std::string_view bytes) {
    const std::filesystem::path file = temp.path() / name;
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
}

void ApiTest::SetUp() {
    core::CompData comp;
    comp.duration = core::Time{10 * core::kTicksPerSecond};
    comp.renderer = {core::makeProperty("renderer.engine", "Renderer", std::int64_t{0})};
    core::Layer layer;
    layer.id = kLayer;
    layer.name = "Null 1";
    layer.kind = core::LayerKind::Null;
    layer.out = comp.duration;
    layer.transform = {core::makeProperty("transform.opacity", "Opacity", 100.0, 0.0, 100.0),
                       core::makeProperty("transform.position", "Position", core::Vec2{100, 50}),
                       core::makeProperty("transform.rotation", "Rotation", 0.0)};
    core::EffectInstance effect;
    effect.id = kEffect;
    effect.effect = "oxle.test";
    effect.params = {core::makeProperty("amount", "Amount", 10.0, 0.0, 50.0)};
    // push_back stores a copy, so effect, layer and comp must each be complete before they go into
    // their holder; later changes to the local would not reach the document.
    layer.effects.push_back(effect);
    comp.layers.push_back(layer);
    document.project.items.push_back(core::Item{kComp, "Main", {}, comp});

    core::FootageData video;
    video.path = "/media/clip.mp4";
    video.video = true;
    video.rate = core::FrameRate{25, 1};
    video.duration = core::Time{4 * core::kTicksPerSecond};
    video.width = 1280;
    video.height = 720;
    document.project.items.push_back(core::Item{kVideo, "clip.mp4", {}, video});
    core::FootageData still;
    still.path = "/media/still.png";
    still.width = 640;
    still.height = 480;
    // Refers to the folder by id, although the folder's own item is added only further down.
    document.project.items.push_back(core::Item{kStill, "still.png", kFolder, still});
    core::FootageData sound;
    sound.path = "/media/sound.wav";
    sound.audio = true;
    sound.audioOnly = true;
    sound.duration = core::Time{3 * core::kTicksPerSecond};
    document.project.items.push_back(core::Item{kSound, "sound.wav", {}, sound});
    document.project.items.push_back(core::Item{kSolid, "Red Solid", {}, core::SolidData{{1, 0, 0, 1}, 100, 50}});
    document.project.items.push_back(core::Item{kFolder, "Media", {}, core::FolderData{}});

    core::CompData lit;
    lit.renderer = {core::makeProperty("renderer.engine", "Renderer", std::int64_t{0})};
    core::Layer light;
    light.id = core::ObjectId{10};
    light.name = "Light";
    light.kind = core::LayerKind::Light;
    light.out = lit.duration;
    lit.layers.push_back(light);
    document.project.items.push_back(core::Item{kLitComp, "Lit", {}, lit});
    // Ids 1 to 9 are the header's constants and 10 is the light, so 11 is the first free one.
    // Another object added here with its own id needs this raised.
    document.project.nextId = 11;

    api.document = &document;
    api.host = &host;
    api.unrestricted = true;  // as for scripts the user runs; tests of the file rule restrict it
}

json ApiTest::call(const std::string& command, const json& args) { return json::parse(api.call(command, args.dump())); }

// Only Error counts as a refusal; any other exception passes through and fails the test.
std::string ApiTest::refusal(const std::string& command, const std::string& args) {
    try {
        api.call(command, args);
    } catch (const Error& e) { return e.what(); }
    return {};
}

// Replaces comp, layer and match if more already holds them, so it can't be used to aim at another
// layer.
json ApiTest::prop(const std::string& match, json more) {
    more["comp"] = kComp.value;
    more["layer"] = kLayer.value;
    more["match"] = match;
    return more;
}

// match must name a property the null layer has, such as "transform.opacity", because the result
// of resolve is dereferenced directly.
const core::Property& ApiTest::property(const std::string& match) const {
    return *core::resolve(document.project, core::PropertyRef{kComp, kLayer, {}, match});
}

std::vector<std::string> ApiTest::stepNames() const {
    std::vector<std::string> names;
    for (const auto& step : document.undoSteps) names.push_back(step.name);
    return names;
}

}  // namespace oxle::script::test
