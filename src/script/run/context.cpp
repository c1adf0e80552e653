/*
 * Runs scripts and native callbacks in one js::Realm per Context, with a deadline on each
 * evaluation and call. The constructor registers __oxle_call, the bridge from JavaScript to the
 * Api, then evaluates the prelude through eval and leaves the outcome in started. Failures come
 * back as a Result whose line is found by searching the error's stack for the script's name, which
 * is why eval remembers the last name for later calls.
 */
#include "script/run/context.h"

#include "js/realm.h"
#include "script/api/api.h"
#include "script/api/prelude.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <utility>

namespace oxle::script {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPreludeName = "oxle.js";
constexpr double kPreludeSeconds = 10;
constexpr std::string_view kStartFailed = "the script API failed to start: ";
constexpr std::string_view kNoScript = "(no script)";
// Limits are taken in whole milliseconds; anything past about three years
// counts as that, which keeps the clock's arithmetic in range.
constexpr double kLongestMilliseconds = 1e11;

// Truncates, so 1.9996 s counts as 1999 ms. NaN and negative limits give 0, a deadline already
// due; infinity gives the cap.
double wholeMilliseconds(double seconds) {
    const double ms = std::trunc(seconds * 1000);
    if (std::isnan(ms) || ms < 0) return 0;
    return std::min(ms, kLongestMilliseconds);
}

Clock::time_point deadlineAfter(double seconds) {
    const auto ms = std::chrono::milliseconds(static_cast<std::int64_t>(wholeMilliseconds(seconds)));
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(ms);
}

// The outcome of a failed evaluation or call as a Result: the thrown value's
// text, with the line found in its stack under the name looked for.
Result failure(const js::Outcome& outcome, std::string_view name) {
    Result r;
    r.ok = false;
    r.error = outcome.error;
    r.line = detail::errorLine(outcome.stack, name);
    return r;
}

void appendLine(Result& r) {
    if (r.line > 0) r.error.append(" (line ").append(std::to_string(r.line)).append(")");
}

}  // namespace

namespace detail {

// Takes the first "name:" followed by a number above 0. For a.js, the text "a.js:x a.js:12:5"
// skips the first match, which has no digits, and returns 12. A result of 0 means no line was
// found.
std::int32_t errorLine(std::string_view stack, std::string_view name) {
    std::string needle(name);
    needle.push_back(':');
    for (std::size_t at = stack.find(needle); at != std::string_view::npos; at = stack.find(needle, at + 1)) {
        const char* begin = stack.data() + at + needle.size();
        const char* end = stack.data() + stack.size();
        const char* digits = begin;
        while (digits != end && *digits >= '0' && *digits <= '9') ++digits;
        if (digits == begin) continue;
        std::uint64_t n = 0;
        const auto parsed = std::from_chars(begin, digits, n);
        // More digits than fit read as the largest line.
        if (parsed.ec == std::errc::result_out_of_range) return std::numeric_limits<std::int32_t>::max();
        if (n > 0)
            return static_cast<std::int32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::int32_t>::max()));
    }
    return 0;
}

// Whole seconds, rounded down: 2.7 s reads as "2 s" and 0.5 s as "0 s".
std::string timeoutText(double seconds) {
    const auto whole = static_cast<std::int64_t>(wholeMilliseconds(seconds) / 1000);
    return "the script ran longer than " + std::to_string(whole) + " s and was stopped";
}

}  // namespace detail

struct Context::Impl {
    Api* api = nullptr;
    // Kept in a deque: a native may add natives while it runs, and its own
    // entry must stay where it is.
    std::deque<NativeFn> natives;
    std::string scriptName;  // the last source evaluated other than the prelude
    js::Realm realm;         // last member: freed first, before the natives it calls
};

Context::Context(Api& a) : Context(a, preludeSource()) {}

Context::Context(Api& a, std::string_view prelude) : impl(std::make_unique<Impl>()), api(a) {
    impl->api = &api;
    Impl* state = impl.get();
    // Registered before the prelude is evaluated, so the prelude can already use it. The lambda
    // holds the Impl, which owns the realm and so outlives it.
    impl->realm.addNative("__oxle_call", 2, [state](js::Call& call) {
        if (call.count() < 2) throw js::ScriptError(js::ErrorKind::TypeError, "__oxle_call(command, args)");
        std::string result = state->api->call(call.text(0), call.text(1));
        // A result of exactly null reaches the script as an empty string; a "null" in quotes stays
        // as it is.
        if (result == "null") result.clear();
        call.setResult(result);
    });
    started = eval(prelude, kPreludeName, kPreludeSeconds);
    if (!started.ok) started.error.insert(0, kStartFailed);
}

Context::~Context() = default;

Result Context::eval(std::string_view source, std::string_view fileName, double seconds) {
    js::DeadlineScope limit(impl->realm, deadlineAfter(seconds));
    // Noted before evaluating, so that call can find lines even in a script whose evaluation
    // failed partway. The prelude never replaces the name.
    if (fileName != kPreludeName) impl->scriptName = std::string(fileName);
    const js::Outcome outcome = impl->realm.evaluate(source, fileName);
    if (outcome.ok()) return {};
    Result r = failure(outcome, fileName);
    // Replaces the text alone: the line found in the stack stays and is appended next.
    if (outcome.timedOut()) r.error = detail::timeoutText(seconds);
    appendLine(r);
    return r;
}

Result Context::call(std::string_view function, const std::vector<std::string>& args, std::string* output,
                     double seconds) {
    // One deadline spans the arguments, the call and the jobs at the end.
    js::DeadlineScope limit(impl->realm, deadlineAfter(seconds));
    js::Realm& realm = impl->realm;
    const js::Value fn = realm.global(function);
    if (!fn.isFunction()) return {false, std::string(function) + " isn't defined", 0};
    std::vector<js::Value> values;
    values.reserve(args.size());
    for (const std::string& a : args) values.push_back(realm.text(a));
    js::Value returned;
    const js::Outcome outcome = realm.call(fn, values, 0, &returned);
    Result r;
    if (!outcome.ok()) {
        r = failure(outcome, impl->scriptName.empty() ? kNoScript : std::string_view(impl->scriptName));
        if (outcome.timedOut()) r.error = detail::timeoutText(seconds);
        else appendLine(r);
    } else if (output) {
        *output = returned.isUndefined() ? std::string() : returned.toText();
    }
    // Drops the returned value before the queued jobs run. They run after a failed call too, still
    // within limit's scope, and the Result is settled by now, so nothing a job does changes it.
    returned = js::Value();
    realm.runJobs();
    return r;
}

void Context::addNative(std::string_view name, NativeFn fn) {
    Impl* state = impl.get();
    // The lambda finds its function by index: with two natives present, the new one gets 2. The
    // entry goes in before the realm is asked and comes out again if the name is refused, so later
    // indexes stay in step.
    const std::size_t index = state->natives.size();
    state->natives.push_back(std::move(fn));
    const bool added = state->realm.addNative(name, 1, [state, index](js::Call& call) {
        std::vector<std::string> args;
        args.reserve(call.count());
        for (unsigned i = 0; i < call.count(); ++i) args.push_back(call.text(i));
        call.setResult(state->natives[index](args));
    });
    if (!added) state->natives.pop_back();
}

}  // namespace oxle::script
