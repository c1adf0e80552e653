// The per-thread engine: start-up, the compiled-function cache, the nesting
// limit and deadline of evaluations, error texts and the error record.
#include "expr/engine.h"

#include "base/utf8.h"
#include "core/eval/property_eval.h"
#include "expr/convert.h"
#include "expr/engine_state.h"
#include "expr/random.h"
#include "expr/ref_key.h"
#include "expr/runtime_source.h"
#include "expr/saturate.h"
#include "js/acorn.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <charconv>
#include <map>
#include <memory>
#include <mutex>

#include <time.h>

namespace oxle::expr {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kNotStarted = "The expression engine failed to start";
constexpr const char* kNoPaths = "Expressions on paths aren't supported yet";
constexpr const char* kCycle = "The expression refers to itself (a cycle of expressions)";
constexpr const char* kTooLong = "The expression took too long (endless loop?)";
// A miss that finds more compiled functions than this empties the cache.
constexpr std::size_t kCacheLimit = 2'000;

thread_local std::unique_ptr<Engine> tEngine;

// Now or up to one tick of the coarse clock later, read in a few nanoseconds
// where Clock::now() takes a few tens: every evaluation starts with it, and a
// deadline made from it never ends an evaluation before its limit. (The two
// clocks count from the same start on Linux.)
Clock::time_point lateNow() {
    static const Clock::duration tick = [] {
        timespec r{};
        clock_getres(CLOCK_MONOTONIC_COARSE, &r);
        return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(r.tv_sec) +
                                                           std::chrono::nanoseconds(r.tv_nsec));
    }();
    timespec t{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &t) != 0) return Clock::now();
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(t.tv_sec) +
                                                                         std::chrono::nanoseconds(t.tv_nsec))) +
           tick;
}

// The last error of every property whose latest evaluation failed.
struct ErrorRecord {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> errors;
    // The number of entries, readable without the lock: a success with
    // nothing recorded anywhere leaves the lock alone.
    std::atomic<std::size_t> count{0};
};

ErrorRecord& errorRecord() {
    static ErrorRecord record;
    return record;
}

void record(const core::PropertyRef& ref, const Result& r) {
    ErrorRecord& rec = errorRecord();
    const bool failed = !r.value && !r.error.empty();
    if (!failed && rec.count.load(std::memory_order_acquire) == 0) return;
    const std::string key = refKey(ref);
    std::lock_guard lock(rec.mutex);
    if (failed) {
        rec.errors[key] = r.error;
    } else if (auto it = rec.errors.find(key); it != rec.errors.end()) {
        rec.errors.erase(it);
    }
    rec.count.store(rec.errors.size(), std::memory_order_release);
}

Result failure(std::string error) {
    Result r;
    r.error = std::move(error);
    return r;
}

// The user-facing text of a failed call: the thrown value as text, with the
// line of the expression the error came from.
std::string exceptionText(const js::Outcome& o) {
    if (o.timedOut() || o.error.starts_with("InternalError: interrupted")) return kTooLong;
    std::string text = o.error;
    constexpr std::string_view kPlace = "expression:";
    if (o.stack.size() > 10) {
        std::size_t at = o.stack.find(kPlace);
        if (at != std::string::npos) {
            const char* begin = o.stack.data() + at + kPlace.size();
            const char* end = o.stack.data() + o.stack.size();
            unsigned long long line = 0;
            auto r = std::from_chars(begin, end, line);
            if (r.ec == std::errc() && r.ptr != begin && line > 0)
                text.append(" (line ").append(begin, r.ptr).append(")");
        }
    }
    return text;
}

double framesPerSecondOf(const core::Project& project, core::ObjectId comp) {
    constexpr double kDefaultFps = 30;
    const core::CompData* c = project.comp(comp);
    // An invalid rate counts as a missing composition: every later step
    // divides by the rate.
    if (!c || c->frameRate.num <= 0 || c->frameRate.den <= 0) return kDefaultFps;
    return static_cast<double>(c->frameRate.num) / static_cast<double>(c->frameRate.den);
}

}  // namespace

const std::string& frameKey(Frame& f) {
    if (!f.keyed) {
        f.key.clear();
        appendRefKey(f.key, f.ref);
        f.hash = keyHash(f.key);
        f.keyRoundTrips = base::isValidUtf8(f.key) && f.key.find('\0') == std::string::npos;
        f.keyed = true;
    }
    return f.key;
}

std::uint64_t frameHash(Frame& f) {
    frameKey(f);
    return f.hash;
}

double frameFps(Frame& f) {
    if (!f.hasFps) {
        f.fps = framesPerSecondOf(*f.project, f.ref.comp);
        f.hasFps = true;
    }
    return f.fps;
}

void seedFrame(Frame& f) {
    if (f.seeded) return;
    const Seeds seeds = frameSeeds(frameHash(f), roundToInt64(core::toSeconds(f.time) * frameFps(f)));
    f.rng = seeds.rng;
    f.seed = seeds.seed;
    f.seeded = true;
}

Engine::Engine() {
    if (!realm.started() || !addNatives(*this)) return;
    if (!realm.evaluate(js::acornSource(), "acorn.js").ok()) return;
    if (!realm.evaluate(runtimeSource(), "runtime.js").ok()) return;
    wrapFn = realm.global("__wrap");
    resultFn = realm.global("__result");
    if (!wrapFn.isFunction() || !resultFn.isFunction()) return;
    // Bound to the runtime's __result as it was at start; no global holds it.
    js::Value makeCall;
    const js::Value args[] = {resultFn};
    if (!realm.evaluate("(function (result) { return function (f) { return result(f()); }; })", "engine", 0, &makeCall)
             .ok() ||
        !realm.call(makeCall, args, 0, &callFn).ok())
        return;
    ready = callFn.isFunction();
}

Engine& Engine::current() {
    if (!tEngine) tEngine = std::make_unique<Engine>();
    return *tEngine;
}

Engine* Engine::existing() { return tEngine.get(); }

const Arithmetic* Engine::arithmeticOf(const std::string& text) {
    if (!last.arithmetic || text != last.text) {
        auto it = arithmetic.find(text);
        if (it == arithmetic.end()) {
            if (arithmetic.size() > kCacheLimit) arithmetic.clear();  // `last` is set again below
            it = arithmetic.emplace(text, Arithmetic::parse(text)).first;
        }
        if (text != last.text) {
            last.text = text;
            last.compiled = false;
            last.function = js::Value();
        }
        last.arithmetic = &it->second;
    }
    return *last.arithmetic ? &**last.arithmetic : nullptr;
}

// A number property whose expression is plain arithmetic needs no script:
// `time` and `value` read as the runtime reads them, and the operators work
// on doubles as the runtime's do on numbers. A result the property cannot
// take (not finite) goes through the script, which says why; so does a
// `value` whose reference the runtime could not name (its key text must read
// back as itself, and only the name can keep it from doing so).
std::optional<double> Engine::plainArithmetic(const core::Property& property, const core::PropertyRef& ref,
                                              core::Time t) {
    if (!std::holds_alternative<double>(property.value)) return std::nullopt;
    const Arithmetic* a = arithmeticOf(property.expression);
    if (!a) return std::nullopt;
    if (a->readsValue() && (!base::isValidUtf8(ref.name) || ref.name.find('\0') != std::string::npos))
        return std::nullopt;
    const double time = core::toSeconds(t);
    double value = 0;
    if (a->readsValue()) {
        const core::Value v = property.valueAt(core::fromSeconds(time));
        const double* d = std::get_if<double>(&v);
        if (!d) return std::nullopt;
        value = *d;
    }
    const double result = a->run(time, value);
    if (!std::isfinite(result)) return std::nullopt;
    return result;
}

const js::Value* Engine::compile(const std::string& text, std::string* error) {
    if (last.compiled && text == last.text) return &last.function;
    if (auto it = cache.find(text); it != cache.end()) {
        rememberCompiled(text, it->second);
        return &last.function;
    }
    if (cache.size() > kCacheLimit) {
        cache.clear();
        last.compiled = false;
        last.function = js::Value();
    }
    const js::Value args[] = {realm.text(text)};
    js::Value source, function;
    js::Outcome o = realm.call(wrapFn, args, 0, &source);
    if (o.ok()) o = realm.evaluate(source.toText(), "expression", 0, &function);
    if (!o.ok()) {
        if (error) *error = exceptionText(o);
        return nullptr;
    }
    cache.emplace(text, function);
    rememberCompiled(text, function);
    return &last.function;
}

void Engine::rememberCompiled(const std::string& text, const js::Value& function) {
    if (text != last.text) {
        last.text = text;
        last.arithmetic = nullptr;
    }
    last.function = function;
    last.compiled = true;
}

Result Engine::run(const core::Project& project, const core::PropertyRef& ref, core::Time t) {
    const core::Property* property = core::resolve(project, ref);
    if (!property) return {};
    return run(project, ref, *property, t);
}

Result Engine::run(const core::Project& project, const core::PropertyRef& ref, const core::Property& named,
                   core::Time t) {
    const core::Property* property = &named;
    if (property->expression.empty()) return {};
    if (!ready) return failure(kNotStarted);
    if (std::holds_alternative<core::Path>(property->value)) return failure(kNoPaths);
    if (depth >= kMaxNesting) return failure(kCycle);
    if (std::optional<double> plain = plainArithmetic(*property, ref, t)) {
        Result r;
        r.value = core::Value{*plain};
        return r;
    }
    // The outermost evaluation sets the deadline that every evaluation
    // nested in it shares. The wrapped text may run code as it is compiled
    // (a text can close the wrapper early), so compiling keeps to it too.
    std::optional<js::DeadlineScope> limit;
    if (depth == 0) {
        deadline = lateNow() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeLimit));
        limit.emplace(realm, deadline);
    }

    // The call roots the function before any script runs, so a nested
    // evaluation that empties the cache (or compiles another text) frees no
    // running function.
    std::string error;
    const js::Value* function = compile(property->expression, &error);
    if (!function) return failure(std::move(error));

    // Filled in place: a slot that evaluated the same reference before keeps
    // its key text, hash and JavaScript string.
    Frame& frame = frames[depth];
    frame.project = &project;
    frame.property = property;
    if (frame.ref.comp != ref.comp || frame.ref.layer != ref.layer || frame.ref.effect != ref.effect ||
        frame.ref.name != ref.name) {
        frame.ref.comp = ref.comp;
        frame.ref.layer = ref.layer;
        frame.ref.effect = ref.effect;
        frame.ref.name = ref.name;
        frame.keyed = false;
        frame.keyText = js::Value();
    }
    frame.time = t;
    frame.posterize = 0;
    frame.hasFps = false;
    frame.seeded = false;
    ++depth;
    struct Pop {
        std::size_t& depth;
        ~Pop() { --depth; }
    } pop{depth};

    // One call: the compiled function, then __result on its value.
    js::Value& plain = frame.result;
    js::Outcome o = realm.call(callFn, std::span<const js::Value>(function, 1), 0, &plain);
    if (!o.ok()) return failure(exceptionText(o));
    Result r;
    r.value = fromJs(plain, *property, &r.error);
    return r;
}

namespace {

// The evaluation of the property the reference names (found here when
// `property` is null). Out of memory or a broken conversion fails it;
// nothing is thrown into the core.
Result evaluateCaught(const core::Project& project, const core::PropertyRef& ref, const core::Property* property,
                      core::Time t) {
    try {
        return property ? Engine::current().run(project, ref, *property, t) : Engine::current().run(project, ref, t);
    } catch (const std::exception& e) { return failure(e.what()); } catch (...) {
        return failure("The expression failed");
    }
}

// The same with its outcome recorded.
Result evaluateRecorded(const core::Project& project, const core::PropertyRef& ref, const core::Property* property,
                        core::Time t) {
    Result r = evaluateCaught(project, ref, property, t);
    try {
        record(ref, r);
    } catch (...) {
        // Only the record of this outcome is lost.
    }
    return r;
}

}  // namespace

void install() {
    core::setExpressionEvaluator([](const core::Project& project, const core::PropertyRef& ref,
                                    const core::Property& property,
                                    core::Time t) { return evaluateRecorded(project, ref, &property, t).value; });
}

Result evaluate(const core::Project& project, const core::PropertyRef& ref, core::Time t) {
    return evaluateRecorded(project, ref, nullptr, t);
}

std::string lastError(const core::PropertyRef& ref) {
    ErrorRecord& rec = errorRecord();
    std::lock_guard lock(rec.mutex);
    auto it = rec.errors.find(refKey(ref));
    return it == rec.errors.end() ? std::string() : it->second;
}

void setThreadTimeLimit(double seconds) {
    // Limits that aren't a positive number of seconds, or pass an hour,
    // would make no sense as a deadline (or overflow the clock's arithmetic).
    constexpr double kLongest = 3600;
    if (std::isfinite(seconds) && seconds > 0) Engine::current().timeLimit = std::min(seconds, kLongest);
}

std::size_t compiledExpressionCount() {
    Engine* e = Engine::existing();
    return e ? e->cache.size() : 0;
}

}  // namespace oxle::expr
