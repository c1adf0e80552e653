// The script runner: runs one script text from start to end in a fresh
// context and makes the whole run one undo step of the document. For scripts
// that run once; extension panels keep contexts of their own.
// Thread rule: UI thread only, like the document it edits.
#pragma once

#include "script/run/context.h"

#include <string_view>

namespace oxle::script {

struct Api;

class Runner {
public:
    explicit Runner(Api& api) : api_(&api) {}

    // Runs the script under the limit. With an undo name, and no transaction
    // open, the run is one undo step of that name (none when it changed
    // nothing); with cancelOnFailure a failed run leaves the document as it
    // was. A run started inside an open transaction joins it. A script error
    // or a timeout is the returned Result, never an exception.
    Result run(std::string_view script, std::string_view fileName, std::string_view undoName, double seconds,
               bool cancelOnFailure);

private:
    Api* api_;
};

}  // namespace oxle::script
