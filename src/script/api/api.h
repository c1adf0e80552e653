// The scripting API: one table of named commands, each taking one JSON object
// of arguments and giving one JSON value back. An Api binds the table to the
// document being edited and to the application's Host; every call a script,
// the action journal's replay or an extension panel makes passes through
// Api::call. UI thread only: the document has no lock, and an Api is never
// shared between threads. The table itself is built once and read-only.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {
struct Document;
}

namespace oxle::script {

class Host;

// A script error: every refusal of a command throws it, and its text is the
// message the script sees (a short lower-case sentence, no final full stop).
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Api {
    // When set, "app.log" hands its text here instead of to Host::log.
    std::function<void(const std::string&)> logSink;
    // Keys that the property commands create become bezier keys with the easy-ease handles.
    bool easeNewKeys = false;
    core::Document* document = nullptr;  // not owned
    Host* host = nullptr;                // not owned
    // The undo step that wraps the script run in progress; empty when none does.
    std::string runStep;
    // The file rule: an unrestricted Api may touch any path, a restricted one
    // only the paths in allowedFiles (the files its user picked).
    bool unrestricted = false;
    std::vector<std::string> allowedFiles;

    // Runs one command with its arguments (a JSON object as text, empty for
    // none) and returns the result as compact JSON text ("null" for none).
    // Throws Error with the refusal; edits made before a refusal stay.
    std::string call(std::string_view command, std::string_view args);

    // Whether the file commands may touch the path. A restricted Api allows
    // only absolute paths that name exactly an allowed entry: both are
    // compared in lexically normal form with the links of their existing
    // part resolved, and an existing path also matches an allowed entry
    // that is the same file. A file inside an allowed folder is not allowed.
    bool fileAllowed(std::string_view path) const;

    // Every command name, in byte order.
    static std::vector<std::string> commands();
};

}  // namespace oxle::script
