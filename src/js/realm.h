// One JavaScript global (a realm) in the calling thread's engine.
// SpiderMonkey allows one context per thread, so every realm of a thread
// (the expression engine, each script context, each extension panel) is a
// separate global of that one context: realms share nothing visible to
// scripts. Each evaluation can carry a deadline; deadlines nest, and the
// innermost effective one is the earliest of them all.
// Thread rule: a Realm, its values and its natives are used only on the
// thread that made it.
#pragma once

#include "js/value.h"

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace oxle::js {

namespace detail {
struct RealmImpl;
class EngineImpl;
}  // namespace detail

enum class Status { Ok, Exception, Timeout };

// How an evaluation, call or job run ended.
struct Outcome {
    Status status = Status::Ok;
    // The thrown value's string conversion ("TypeError: x is not a function",
    // or a thrown string itself); for a timeout a fixed sentence.
    std::string error;
    // The stack text of a thrown Error object (lines "function@file:line:column");
    // for a syntax error it begins with the error's own place; for a timeout
    // the stack where the script was stopped. Empty otherwise.
    std::string stack;
    bool ok() const { return status == Status::Ok; }
    bool timedOut() const { return status == Status::Timeout; }
};

enum class ErrorKind { Error, TypeError, InternalError };

// Thrown by a native to raise a JavaScript error of that kind with the
// message. Any other C++ exception leaving a native becomes an InternalError
// with the exception's text; nothing crosses into the engine.
class ScriptError : public std::runtime_error {
public:
    ScriptError(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    explicit ScriptError(const std::string& message) : ScriptError(ErrorKind::Error, message) {}
    ErrorKind kind() const { return kind_; }

private:
    ErrorKind kind_;
};

class Realm;

// The arguments of one call of a native and its result.
class Call {
public:
    Realm& realm() const { return realm_; }
    // The number of arguments the script passed.
    unsigned count() const;
    // Argument i; undefined past the end.
    Value arg(unsigned i) const;
    // Argument i by JavaScript's number conversion (undefined gives NaN). When
    // the conversion throws, the native ends and the script gets that exception.
    double number(unsigned i) const;
    // Argument i by JavaScript's string conversion, as UTF-8; empty when the
    // conversion fails.
    std::string text(unsigned i) const;

    // Whether argument i is the very string or object that v holds, without
    // any conversion (two equal strings made apart may differ); false when v
    // holds neither.
    bool argIs(unsigned i, const Value& v) const;

    void setResult(const Value& v);
    void setResult(double v);
    void setResult(std::string_view text);
    // A new array of the numbers.
    void setResult(std::span<const double> numbers);

private:
    friend struct CallAccess;
    Call(Realm& realm, void* args) : realm_(realm), args_(args) {}
    Realm& realm_;
    void* args_;
};

using Native = std::function<void(Call&)>;

class Realm {
public:
    Realm();
    ~Realm();
    Realm(const Realm&) = delete;
    Realm& operator=(const Realm&) = delete;

    // False when the engine or the global could not be made; then every
    // evaluation fails with "the JavaScript engine failed to start".
    bool started() const;

    // Evaluates source (UTF-8) as a global script named fileName. seconds > 0
    // sets a deadline for it (nested inside any evaluation in progress on the
    // thread); otherwise only the enclosing deadlines apply. On success the
    // completion value goes to *result when given.
    Outcome evaluate(std::string_view source, std::string_view fileName, double seconds = 0, Value* result = nullptr);
    // Calls a function value, or the global function of that name, with `this`
    // undefined. The function and the arguments are taken before any script
    // runs, so the values they come from may change during the call.
    Outcome call(const Value& function, std::span<const Value> args, double seconds = 0, Value* result = nullptr);
    Outcome call(std::string_view globalName, std::span<const Value> args, double seconds = 0, Value* result = nullptr);
    // Runs pending promise jobs of the thread's engine until none is left or
    // one of them throws (its error is dropped).
    void runJobs(double seconds = 0);
    // Lets the thread's engine collect garbage now if its heuristics find it
    // worth while; for callers that run many small calls in a loop.
    void collectIfWorthwhile();

    // Defines the global function name (declared length arity) calling fn.
    bool addNative(std::string_view name, unsigned arity, Native fn);

    Value global(std::string_view name) const;
    bool setGlobal(std::string_view name, const Value& v) const;
    Value text(std::string_view utf8) const;  // invalid UTF-8 becomes U+FFFD
    Value array(std::span<const Value> elements) const;
    Value array(std::span<const double> elements) const;
    Value object() const;  // a new plain object

private:
    friend struct RealmAccess;
    std::shared_ptr<detail::RealmImpl> impl_;
};

// A deadline over every evaluation, call and job run that the thread's
// engine makes while the scope lives, nested like theirs: within the scope
// the earliest of it and the deadlines around it holds. For callers that make
// many short calls under one limit, which then need no limit of their own.
// Thread rule: made and destroyed on the realm's thread, scopes nested.
class DeadlineScope {
public:
    DeadlineScope(const Realm& realm, std::chrono::steady_clock::time_point deadline);
    ~DeadlineScope();
    DeadlineScope(const DeadlineScope&) = delete;
    DeadlineScope& operator=(const DeadlineScope&) = delete;

private:
    // The thread's engine, which outlives every scope made on the thread;
    // null when the realm never started.
    detail::EngineImpl* engine_ = nullptr;
};

}  // namespace oxle::js
