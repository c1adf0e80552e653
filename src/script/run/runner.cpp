#include "script/run/runner.h"

#include "core/document/document.h"
#include "script/api/api.h"

#include <exception>
#include <string>

namespace oxle::script {

Result Runner::run(std::string_view script, std::string_view fileName, std::string_view undoName, double seconds,
                   bool cancelOnFailure) {
    core::Document* document = api_->document;
    const bool owned = document && !undoName.empty() && document->depth <= 0;
    if (owned) {
        document->beginTransaction(std::string(undoName));
        api_->runStep = std::string(undoName);
    }

    Result result;
    try {
        // The context, and its engine state, go before the step closes.
        Context context(*api_);
        result = context.started.ok ? context.eval(script, fileName, seconds) : context.started;
    } catch (const std::exception& e) { result = {false, e.what(), 0}; }

    if (owned) {
        api_->runStep.clear();
        if (cancelOnFailure && !result.ok) document->cancelTransaction();
        // Closes the run's own level and every undo group the script left open.
        while (document->depth > 0) document->endTransaction();
    }
    return result;
}

}  // namespace oxle::script
