// Script calls as an extension would make them: the first byte holds flags
// (1: new keys are eased, 2: the call runs inside a script run's own undo
// step), then the command name, a line feed and the argument text. The Api
// is restricted with no picked files and its host is the base one, which
// refuses everything that touches files. A call may refuse only with a
// script error; an answer must be JSON; and every step it recorded must undo.
#include "fuzz_main.h"
#include "sample_document.h"

#include "core/document/document.h"
#include "script/api/api.h"
#include "script/api/host.h"

#include <nlohmann/json.hpp>

using namespace oxle::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    const std::string_view input = oxle::fuzz::text(data + 1, size - 1);
    const std::size_t split = input.find('\n');
    const std::string_view command = input.substr(0, split);
    const std::string_view args = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);

    Document document = oxle::fuzz::sampleDocument();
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
    } catch (const oxle::script::Error&) {}

    // As the script runner does after a run: close every level still open.
    while (document.depth > 0) document.endTransaction();
    while (document.undo()) {}
    return 0;
}
