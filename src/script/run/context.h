// A script context: one isolated JavaScript world in which a user script or
// an extension panel runs against the scripting API. Every path into the
// application goes through the one bridge function `__oxle_call` to
// Api::call; the owner adds natives of its own, evaluates source and calls
// global functions, each under a time limit in seconds.
// Thread rule: a context is made, used and destroyed on one thread (the UI
// thread in the application). Its global lives in that thread's JavaScript
// engine beside the other globals of the thread, sharing nothing visible
// with them. Limits nest: an evaluation made from inside another one (a
// native that runs a second context) ends no later than the outer limit.
// The engine's watchdog thread is what interrupts a script past its limit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::script {

struct Api;

// How a start, an evaluation or a call ended.
struct Result {
    bool ok = true;
    std::string error;      // the error text when not ok
    std::int32_t line = 0;  // the source line the error points at; 0 when none was found
};

class Context {
public:
    // A function the scripts may call: every argument as text in, text out.
    // An exception it throws reaches the script as an InternalError.
    using NativeFn = std::function<std::string(const std::vector<std::string>&)>;

    // Builds the context and evaluates the API prelude; a failure is in
    // `started`, never thrown. The Api outlives the context.
    explicit Context(Api& api);
    // The same with another prelude text in place of the program's.
    Context(Api& api, std::string_view prelude);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Evaluates source as a global script named fileName. Pending promise
    // jobs are left for the next call.
    Result eval(std::string_view source, std::string_view fileName, double seconds);
    // Calls the global function with the texts as arguments; *output (when
    // given) receives the text of its return value, empty for undefined.
    // Then runs pending promise jobs under the same limit.
    Result call(std::string_view function, const std::vector<std::string>& args, std::string* output, double seconds);
    // Defines the global function name calling fn.
    void addNative(std::string_view name, NativeFn fn);

    struct Impl;
    std::unique_ptr<Impl> impl;
    Api& api;
    Result started;  // the prelude's outcome; read it before using the context
};

namespace detail {

// The first positive line number that follows an occurrence of name + ":"
// in an error's stack text; 0 when there is none.
std::int32_t errorLine(std::string_view stack, std::string_view name);

// "the script ran longer than N s and was stopped", N the limit cut to whole seconds.
std::string timeoutText(double seconds);

}  // namespace detail

}  // namespace oxle::script
