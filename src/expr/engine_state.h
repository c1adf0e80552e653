// Private to the expression engine: the per-thread engine and its frames,
// shared by the evaluation and the natives.
// Thread rule: an Engine and its frames belong to the thread that made them.
#pragma once

#include "expr/arithmetic.h"
#include "expr/engine.h"
#include "js/realm.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace oxle::expr {

// One evaluation in progress. What only some expressions need (the key text,
// its hash, the frame rate and the seeds) is worked out on first use; the
// key text and its JavaScript string stay in the slot for as long as it
// evaluates the same reference.
struct Frame {
    const core::Project* project = nullptr;    // not owned
    const core::Property* property = nullptr;  // resolved when the run started; the project never changes during it
    core::PropertyRef ref;
    core::Time time;
    double posterize = 0;  // the rate set by __posterize; 0 is off

    // Of ref: valid while `keyed`.
    bool keyed = false;
    std::string key;         // refKey(ref)
    std::uint64_t hash = 0;  // keyHash(key)
    // The key as a JavaScript string once __ref made it; when `keyRoundTrips`
    // (valid UTF-8 without NUL) it reads back as exactly the key.
    js::Value keyText;
    bool keyRoundTrips = false;

    // Of this run: valid once `hasFps` / `seeded`.
    bool hasFps = false;
    double fps = 30;  // of the property's composition
    bool seeded = false;
    std::uint64_t rng = 1;  // the random generator's state, never 0
    double seed = 0;        // the noise seed

    // The result of the latest run in this slot (kept until the next run
    // here), whose storage serves the next result.
    js::Value result;
};

// The frame's key text, hash, frame rate and seeds, worked out on first use.
const std::string& frameKey(Frame& f);
std::uint64_t frameHash(Frame& f);
double frameFps(Frame& f);
// Fills in the seeds the frame starts with unless it has them.
void seedFrame(Frame& f);

// At most this many evaluations nest on a thread; the next is refused as a
// cycle of expressions.
constexpr std::size_t kMaxNesting = 32;

class Engine {
public:
    // Starts the engine: the natives, then the parser and the runtime scripts.
    Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The calling thread's engine, started on first use.
    static Engine& current();
    // The calling thread's engine when it has started, else null.
    static Engine* existing();

    // Evaluates the property's expression at t, nested inside any evaluation
    // in progress. Touches no error record.
    Result run(const core::Project& project, const core::PropertyRef& ref, core::Time t);
    // The same for the property the reference names, already found.
    Result run(const core::Project& project, const core::PropertyRef& ref, const core::Property& property,
               core::Time t);

    // The innermost frame; null when no evaluation is in progress. Frames
    // never move while they are in progress.
    Frame* top() { return depth == 0 ? nullptr : &frames[depth - 1]; }

    // Members are destroyed in reverse: the cached functions first, then the
    // runtime's two functions, then the global.
    js::Realm realm;
    js::Value wrapFn;    // the runtime's __wrap
    js::Value resultFn;  // the runtime's __result
    // Calls a compiled function and hands its value to resultFn, in one call
    // into the engine.
    js::Value callFn;
    bool ready = false;                                // both start-up scripts ran
    std::unordered_map<std::string, js::Value> cache;  // compiled functions by expression text
    // The plain arithmetic of every expression text seen, or empty for a text
    // that is more.
    std::unordered_map<std::string, std::optional<Arithmetic>> arithmetic;
    // What the two maps above hold for the text looked up last, so that a
    // property evaluated again and again finds both without hashing its text.
    struct LastText {
        std::string text;
        const std::optional<Arithmetic>* arithmetic = nullptr;  // the entry of `arithmetic`; null for none
        bool compiled = false;                                  // `function` is the entry of `cache`
        js::Value function;
    } last;
    // The evaluations in progress are frames[0 .. depth - 1], innermost
    // last. The slots are kept between evaluations, so their texts keep
    // their storage.
    std::vector<Frame> frames = std::vector<Frame>(kMaxNesting);
    std::size_t depth = 0;
    std::chrono::steady_clock::time_point deadline;
    double timeLimit = 2.0;  // seconds

private:
    const Arithmetic* arithmeticOf(const std::string& text);
    std::optional<double> plainArithmetic(const core::Property& property, const core::PropertyRef& ref, core::Time t);
    // The compiled function of the text, as `last` holds it until the next
    // compile; null with the error on failure.
    const js::Value* compile(const std::string& text, std::string* error);
    void rememberCompiled(const std::string& text, const js::Value& function);
};

// Adds the 23 natives of the expression runtime to the engine's global.
bool addNatives(Engine& engine);

}  // namespace oxle::expr
