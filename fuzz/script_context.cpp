// Script texts as extensions and journals bring them: the first byte holds
// flags (1: a failed run is cancelled), the rest is the script. It runs as a
// script run of its own, with a short time limit, against a restricted Api
// (no picked files) whose host is the base one, on a small project. Any text
// ends as a result (an ok one carries no error text); afterwards no
// transaction is open and undoing every step restores the project (a script
// may undo and redo inside its run, so it may leave more than one step).
#include "fuzz_main.h"
#include "sample_document.h"

#include "core/document/document.h"
#include "script/api/api.h"
#include "script/api/host.h"
#include "script/run/runner.h"

using namespace oxle::core;

// Short enough for many runs a second, long enough for the seeds.
constexpr double kLimitSeconds = 0.05;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool cancelOnFailure = (data[0] & 1) != 0;
    const std::string_view script = oxle::fuzz::text(data + 1, size - 1);

    Document document = oxle::fuzz::sampleDocument();
    const Project start = document.project;
    oxle::script::Host host;
    oxle::script::Api api;
    api.document = &document;
    api.host = &host;

    const oxle::script::Result r =
        oxle::script::Runner(api).run(script, "fuzz.js", "Script: fuzz", kLimitSeconds, cancelOnFailure);
    oxle::fuzz::check(!r.ok || r.error.empty());
    oxle::fuzz::check(r.line >= 0);
    oxle::fuzz::check(document.depth == 0 && api.runStep.empty());
    // The history keeps only the newest steps.
    const bool whole = document.undoSteps.size() < Document::kUndoLimit;
    while (document.undo()) {}
    if (whole) oxle::fuzz::check(document.project == start);
    return 0;
}
