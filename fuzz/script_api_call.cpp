// Script calls as an extension would make them: the first byte holds flags
// (1: new keys are eased, 2: the call runs inside a script run's own undo
// step), then the command name, a line feed and the argument text. The Api
// is restricted with no picked files and its host is the base one, which
// refuses everything that touches files. A call may refuse only with a
// script error; an answer must be JSON; and every step it recorded must undo.
#include "fuzz_main.h"

#include "core/document/document.h"
#include "script/api/api.h"
#include "script/api/host.h"

#include <nlohmann/json.hpp>

using namespace oxle::core;

namespace {

// The same small project as the seeds are written for: a composition with a
// solid, a text and a shape layer, a keyed position, a blur, and footage.
Document sampleDocument() {
    Document doc;
    const ObjectId comp =
        doc.createComp("Main", 640, 360, FrameRate{30, 1}, Time{2 * kTicksPerSecond}, Color{0, 0, 0, 1}, 0, false);
    doc.importFootage("Clip", "media/clip.mov", 1920, 1080);
    const ObjectId solid = doc.addSolidLayer(comp, "Red", Color{1, 0, 0, 1}, Vec2{200, 100}, 0);
    doc.addTextLayer(comp, "Title", "Hello", 48, 0);
    doc.addShapeLayer(comp, LayerKind::Rectangle, "Box", Vec2{50, 50}, 0);
    doc.setKeyframe(PropertyRef{comp, solid, {}, "transform.position"}, Time{0}, Vec2{0, 0});
    doc.setKeyframe(PropertyRef{comp, solid, {}, "transform.position"}, Time{kTicksPerSecond}, Vec2{100, 50});
    doc.addEffect(comp, solid, "oxle.gaussianBlur");
    doc.undoSteps.clear();
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    const std::string_view input = oxle::fuzz::text(data + 1, size - 1);
    const std::size_t split = input.find('\n');
    const std::string_view command = input.substr(0, split);
    const std::string_view args = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);

    Document document = sampleDocument();
    oxle::script::Host host;
    oxle::script::Api api;
    api.document = &document;
    api.host = &host;
    api.easeNewKeys = (flags & 1) != 0;
    if ((flags & 2) != 0) {
        api.runStep = "Run Script";
        document.beginTransaction(api.runStep);
    }

    try {
        const std::string result = api.call(command, args);
        oxle::fuzz::check(nlohmann::json::accept(result));
    } catch (const oxle::script::Error&) {
    }

    // As the script runner does after a run: close every level still open.
    while (document.depth > 0) document.endTransaction();
    while (document.undo()) {
    }
    return 0;
}
