// Private to the engine layer: the SpiderMonkey types behind the public
// classes. Nothing outside src/js includes this file.
#pragma once

#include "js/engine.h"
#include "js/realm.h"
#include "js/value.h"

// GCC 12 takes a JS::Rooted linking itself into the context's list of roots
// (and out again in its destructor) for a dangling pointer.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

#include <jsapi.h>
#include <jsfriendapi.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace oxle::js::detail {

using Clock = std::chrono::steady_clock;

// One evaluation, call or job run in progress on the thread's engine.
struct Frame {
    Clock::time_point effective;  // the earliest deadline of this frame and every frame below it
    bool stopped = false;         // the interrupt stopped this frame because its deadline passed
    std::string stoppedAt;        // where it was stopped, in the form of an error's stack
};

// An engine's earliest deadline in force, read by the watchdog's thread
// (the count of Clock::time_point; max for none).
struct DeadlineSlot {
    JSContext* cx = nullptr;
    std::atomic<Clock::rep> deadline{Clock::time_point::max().time_since_epoch().count()};
};

// The thread's engine: the one JSContext of the thread, its deadline stack
// and the registration with the watchdog. Owned by the thread (a
// thread_local) and by every realm made on it; destroyed on that thread.
class EngineImpl {
public:
    static std::shared_ptr<EngineImpl> current();
    ~EngineImpl();
    EngineImpl(const EngineImpl&) = delete;
    EngineImpl& operator=(const EngineImpl&) = delete;

    JSContext* cx = nullptr;  // null when the engine could not start
    std::thread::id owner;
    std::vector<Frame> frames;
    bool drainingJobs = false;  // inside Realm::runJobs

    // Pushes a frame whose own deadline is now + seconds (no deadline of its own
    // when seconds is not a positive finite number) and returns its index.
    std::size_t pushFrame(double seconds);
    // Whether a run of that many seconds has a deadline of its own.
    static bool limits(double seconds);
    // The same with its own deadline given as a time (max for none).
    std::size_t pushFrameUntil(Clock::time_point own);
    // Pops the top frame and returns whether the interrupt stopped it.
    bool popFrame();
    bool expired(Clock::time_point now) const;

    // A realm's global has been let go. Small calls never make the engine
    // collect by itself, so every few dead realms it is asked to: a program
    // that makes and drops realms in a loop keeps its memory flat.
    void realmReleased();

private:
    EngineImpl();
    void publishDeadline();
    Clock::time_point published_ = Clock::time_point::max();
    DeadlineSlot deadline_;
    std::unique_ptr<class JobErrorHandler> jobErrors_;
    int deadRealms_ = 0;  // released since the last collection
};

// Stops the program loudly when an engine's object is used off its thread,
// where SpiderMonkey would corrupt memory without a word.
void checkThread(const EngineImpl& engine, const char* what);

struct NativeEntry;

// The state of one global; kept alive by the public Realm and by every value
// made in it, so rooted values never outlive the context.
struct RealmImpl : std::enable_shared_from_this<RealmImpl> {
    std::shared_ptr<EngineImpl> engine;  // first member: released last
    Realm* owner = nullptr;              // the public Realm, null once it is gone
    std::unique_ptr<JS::PersistentRootedObject> global;
    JS::Realm* jsRealm = nullptr;  // the global's realm
    std::vector<std::unique_ptr<NativeEntry>> natives;

    JSContext* cx() const { return engine->cx; }
    bool usable() const { return engine && engine->cx && global; }

    ~RealmImpl() {
        if (!global) return;
        global.reset();
        engine->realmReleased();
    }
};

struct NativeEntry {
    RealmImpl* realm = nullptr;
    Native fn;
};

// A rooted JavaScript value of a realm: the part of `Value` that the garbage
// collector must see.
struct Held {
    Held(std::shared_ptr<RealmImpl> r, JS::HandleValue v) : realm(std::move(r)), value(realm->cx(), v) {}
    ~Held() { checkThread(*realm->engine, "value"); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    std::shared_ptr<RealmImpl> realm;  // first member: released last
    // Set anew only while a single Value holds it (see assignValue).
    mutable JS::PersistentRootedValue value;
};

// Makes out hold v (a value of the realm the context is in), reusing the
// storage out holds when nothing else shares it.
void assignValue(Value& out, RealmImpl& realm, JS::HandleValue v);
// The SpiderMonkey value a Value holds when it is a string or an object; null otherwise.
const JS::Value* heldValue(const Value& value);
// Wraps a SpiderMonkey value (in the current realm of the context) as a Value.
Value makeValue(const std::shared_ptr<RealmImpl>& realm, JS::HandleValue v);
// The SpiderMonkey value of a Value, wrapped into the context's current
// compartment; false (with a pending exception) when wrapping fails.
bool toJs(JSContext* cx, const Value& value, JS::MutableHandleValue out);
// The UTF-8 text of a string; lone surrogates become U+FFFD.
bool stringToUtf8(JSContext* cx, JSString* str, std::string& out);
// A new string from UTF-8 bytes; invalid sequences become U+FFFD.
JSString* newString(JSContext* cx, std::string_view utf8);
// JavaScript string conversion of a value; false when the conversion throws
// (the exception stays pending).
bool valueToText(JSContext* cx, JS::HandleValue v, std::string& out);
// A Value of a newly made object of the realm the context is in; undefined,
// with the pending exception cleared, when making it failed (made is null).
Value madeObject(const std::shared_ptr<RealmImpl>& realm, JSObject* made);
// A new array of the numbers in the context's current realm; null with a
// pending exception on failure.
JSObject* newNumberArray(JSContext* cx, std::span<const double> numbers);
// Raises a JavaScript error of the kind with the message.
void raise(JSContext* cx, ErrorKind kind, std::string_view message);

// Thrown inside a native when a conversion left a JavaScript exception
// pending; the native boundary returns failure with it. Not a std::exception,
// so natives that catch std::exception let it through.
struct PendingException {};

}  // namespace oxle::js::detail
