// Realms: globals of the thread's engine, with evaluation, calls, natives,
// promise jobs and the text of thrown errors.
#include "js/realm.h"

#include "js/internal.h"

#include <js/Array.h>
#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <js/String.h>
#include <js/ValueArray.h>

#include <new>

namespace oxle::js {

// Makes JavaScript globals and moves control and values between C++ and scripts. An evaluation or
// call enters the realm, opens a Run for its deadline, converts its inputs into rooted values, and
// hands the engine's verdict to finish, which turns it into an Outcome. In the other direction, a
// script calling a native reaches trampoline, which finds the NativeEntry stored in the function
// object, lends the stdcall arguments to a Call and turns C++ exceptions into JavaScript ones. The
// engine's frame stack is shared by the realms of a thread, so frames have to be popped in the
// reverse order of their pushes.
struct CallAccess {
    static Call make(Realm& realm, JS::CallArgs* args) { return Call(realm, args); }
    static JS::CallArgs& args(const Call& c) { return *static_cast<JS::CallArgs*>(c.args_); }
};

namespace detail {
namespace {

constexpr const char* kNotStarted = "the JavaScript engine failed to start";
constexpr const char* kTimedOut = "the script ran past its time limit and was stopped";

const JSClass kGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// Error formats that carry one message argument unchanged, one per ErrorKind.
const JSErrorFormatString kErrorFormats[] = {
    {"Error", "{0}", 1, JSEXN_ERR},
    {"TypeError", "{0}", 1, JSEXN_TYPEERR},
    {"InternalError", "{0}", 1, JSEXN_INTERNALERR},
};

// The error number is the ErrorKind's numeric value, so the table must keep the order of that
// enum: TypeError is 1 and picks the second row. A number past the table gives null.
const JSErrorFormatString* errorFormat(void*, unsigned number) {
    return number < std::size(kErrorFormats) ? &kErrorFormats[number] : nullptr;
}

// The innermost frame of one evaluation, call or job run. A run without a
// deadline of its own inside a frame that has not been stopped shares that
// frame: its own would hold the same deadline and be stopped with it.
class Run {
public:
    // Inside a live frame, a run with seconds 0 pushes nothing and reads the enclosing frame's
    // state. Once that frame is stopped, a new run gets a frame of its own even without a limit,
    // so that its stopped flag and stoppedAt start fresh.
    Run(EngineImpl& engine, double seconds)
        : engine_(engine), own_(engine.frames.empty() || engine.frames.back().stopped || EngineImpl::limits(seconds)) {
        if (own_) engine_.pushFrame(seconds);
    }
    ~Run() {
        if (own_) engine_.popFrame();
    }
    // True when the run was stopped at, or failed after, its deadline.
    bool timedOut() const {
        // The top frame belongs to this run or is the one it shares, because the constructor
        // leaves the stack non-empty and nested runs have popped theirs by now. It must not be
        // read after end, which may have removed that frame.
        const Frame& f = engine_.frames.back();
        return f.stopped || f.effective <= Clock::now();
    }
    // Where the interrupt stopped the run (in compiled code the line may be
    // that of the running function's start); empty when it wasn't stopped.
    const std::string& stoppedAt() const { return engine_.frames.back().stoppedAt; }
    // Pops early, before the destructor would. Clearing own_ first makes a second end, or the
    // destructor, do nothing, so a frame is never popped twice.
    void end() {
        if (!own_) return;
        own_ = false;
        engine_.popFrame();
    }

private:
    EngineImpl& engine_;
    bool own_;  // a frame of its own, not yet popped
};

// The prefix that an error's own toString would put before its message, for use when toString
// can't run. Types without a case read as a plain Error.
std::string errorName(int type) {
    switch (type) {
        case JSEXN_INTERNALERR: return "InternalError: ";
        case JSEXN_AGGREGATEERR: return "AggregateError: ";
        case JSEXN_EVALERR: return "EvalError: ";
        case JSEXN_RANGEERR: return "RangeError: ";
        case JSEXN_REFERENCEERR: return "ReferenceError: ";
        case JSEXN_SYNTAXERR: return "SyntaxError: ";
        case JSEXN_TYPEERR: return "TypeError: ";
        case JSEXN_URIERR: return "URIError: ";
        default: return "Error: ";
    }
}

// Fills the outcome from the pending exception and clears it.
void describePending(JSContext* cx, Outcome& out) {
    // The exception is rooted here and cleared from the context before the conversion below, since
    // that conversion may run script, such as an object's toString, and must not start with an
    // exception pending.
    JS::RootedValue exn(cx);
    bool got = JS_GetPendingException(cx, &exn);
    JS_ClearPendingException(cx);
    if (!got) {
        out.error = "an exception that can't be read";
        return;
    }
    bool asText = valueToText(cx, exn, out.error);
    // The conversion itself threw: its exception is dropped, so the outcome still speaks of the
    // first one.
    if (!asText) {
        JS_ClearPendingException(cx);
        out.error = "an exception that can't be shown as text";
    }
    // A thrown primitive has no stack: throw "boom" gives the error text boom and an empty stack.
    if (!exn.isObject()) return;
    JS::RootedObject obj(cx, &exn.toObject());
    // Null when the object isn't an Error, for example after throw {}, so each use of the report
    // tests it. The report belongs to the error object, which obj keeps alive.
    JSErrorReport* report = JS_ErrorFromException(cx, obj);
    // Near the end of the stack (too much recursion) no script can run, not
    // even the error's toString: the error's report still has its message.
    if (!asText && report && report->message()) out.error = errorName(report->exnType) + report->message().c_str();
    JS::RootedValue stack(cx);
    // Reading the property may run a getter that throws. The stack then stays empty, and the clear
    // after this block drops the new exception.
    if (JS_GetProperty(cx, obj, "stack", &stack) && stack.isString()) {
        if (!stringToUtf8(cx, stack.toString(), out.stack)) out.stack.clear();
    }
    JS_ClearPendingException(cx);
    // A syntax error is raised where the source was compiled, so its stack
    // does not name the place of the error: put that place first.
    if (report && report->exnType == JSEXN_SYNTAXERR) {
        std::string place(1, '@');
        place.append(report->filename ? report->filename : "");
        place.append(1, ':').append(std::to_string(report->lineno));
        place.append(1, ':').append(std::to_string(report->column)).append(1, '\n');
        out.stack.insert(0, place);
    }
}

Outcome notStarted() { return {Status::Exception, kNotStarted, {}}; }

// Turns the result of an engine call into an Outcome and ends the run. The caller must still be
// inside the realm, with any exception still pending. On failure *result is left as it was.
Outcome finish(RealmImpl& realm, Run& run, bool ok, JS::HandleValue rv, Value* result) {
    JSContext* cx = realm.cx();
    Outcome out;
    if (ok) {
        // Success wins over the clock: a script that completed just after its deadline still
        // counts as Ok, because timedOut isn't asked here.
        run.end();
        if (result) assignValue(*result, realm, rv);
        return out;
    }
    // Asked before the pending exception, so an error thrown once the deadline has passed is
    // reported as a timeout and its own text is dropped. It also has to come before end, which may
    // pop the frame that holds the answer.
    if (run.timedOut()) {
        JS_ClearPendingException(cx);
        out.status = Status::Timeout;
        out.error = kTimedOut;
        out.stack = run.stoppedAt();
    } else if (JS_IsExceptionPending(cx)) {
        out.status = Status::Exception;
        // Runs while the frame is still in force, so a toString or stack getter called for the
        // description stays under the same deadline.
        describePending(cx, out);
    } else {
        // Execution ended with neither an exception nor a passed deadline, so there is nothing to
        // describe.
        out.status = Status::Exception;
        out.error = "the script was stopped";
    }
    run.end();
    return out;
}

// The one C++ entry point behind the functions that addNative defines. Returning false tells the
// engine that the call failed, with the pending exception as the reason.
bool trampoline(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Must come before the result is set: the return value shares its slot with the callee, so
    // writing it first would lose the function object and the entry pointer in its reserved slot
    // 0.
    auto* entry = static_cast<NativeEntry*>(::js::GetFunctionNativeReserved(&args.callee(), 0).toPrivate());
    args.rval().setUndefined();
    Realm* owner = entry->realm->owner;
    // The function object can outlive its Realm when a value keeps the global alive. The Realm's
    // destructor has then cleared both owner and fn, and the script gets an error instead of a
    // call into a dead object.
    if (!owner || !entry->fn) {
        raise(cx, ErrorKind::InternalError, "this function's script context is closed");
        return false;
    }
    // The Call points at args on this stack frame, so a native must not keep it after returning.
    Call call = CallAccess::make(*owner, &args);
    try {
        entry->fn(call);
        // The handlers below fall through to the final return false. PendingException raises
        // nothing because the exception is already pending, and the more specific types stand
        // before std::exception, which would otherwise catch them.
        return true;
    } catch (const ScriptError& e) { raise(cx, e.kind(), e.what()); } catch (const PendingException&) {
    } catch (const std::bad_alloc&) { JS_ReportOutOfMemory(cx); } catch (const std::exception& e) {
        raise(cx, ErrorKind::InternalError, e.what());
    } catch (...) { raise(cx, ErrorKind::InternalError, "an unknown C++ exception"); }
    return false;
}

}  // namespace

// The object is rooted before makeValue, which may allocate and so let the collector run.
Value madeObject(const std::shared_ptr<RealmImpl>& realm, JSObject* made) {
    JSContext* cx = realm->cx();
    if (!made) {
        JS_ClearPendingException(cx);
        return Value();
    }
    JS::RootedValue v(cx, JS::ObjectValue(*made));
    return makeValue(realm, v);
}

JSObject* newNumberArray(JSContext* cx, std::span<const double> numbers) {
    JS::RootedValueVector items(cx);
    // Space for the whole array is reserved up front, which is what allows the appends below to
    // skip failure checks.
    if (!items.reserve(numbers.size())) return nullptr;
    for (double d : numbers) items.infallibleAppend(JS::NumberValue(d));
    return JS::NewArrayObject(cx, items);
}

void raise(JSContext* cx, ErrorKind kind, std::string_view message) {
    // A string_view need not end in a zero byte, which the error call relies on, hence the copy.
    std::string text(message);
    JS_ReportErrorNumberUTF8(cx, errorFormat, nullptr, static_cast<unsigned>(kind), text.c_str());
}

}  // namespace detail

using detail::RealmImpl;

// --- Call ---------------------------------------------------------------

struct RealmAccess {
    static const std::shared_ptr<RealmImpl>& impl(const Realm& r) { return r.impl_; }
};

unsigned Call::count() const { return CallAccess::args(*this).length(); }

Value Call::arg(unsigned i) const {
    JS::CallArgs& args = CallAccess::args(*this);
    // Indexing past the passed arguments isn't allowed, so this is checked first. The conversions
    // below use get instead, which yields undefined there.
    if (i >= args.length()) return Value();
    return detail::makeValue(RealmAccess::impl(realm_), args[i]);
}

double Call::number(unsigned i) const {
    JS::CallArgs& args = CallAccess::args(*this);
    double d = 0;
    JSContext* cx = RealmAccess::impl(realm_)->cx();
    // The conversion can run script, such as valueOf. The exception it leaves pending travels
    // through the native as PendingException, and trampoline passes it on to the script.
    if (!JS::ToNumber(cx, args.get(i), &d)) throw detail::PendingException{};
    return d;
}

std::string Call::text(unsigned i) const {
    JS::CallArgs& args = CallAccess::args(*this);
    JSContext* cx = RealmAccess::impl(realm_)->cx();
    std::string out;
    if (!detail::valueToText(cx, args.get(i), out)) {
        // Unlike number, a failed conversion is swallowed here: the exception is cleared and the
        // native carries on with an empty string.
        JS_ClearPendingException(cx);
        return {};
    }
    return out;
}

bool Call::argIs(unsigned i, const Value& v) const {
    JS::CallArgs& args = CallAccess::args(*this);
    const JS::Value* held = detail::heldValue(v);
    // Compares the raw value bits, which for strings and objects include the address, so this is
    // identity and not equality.
    return held && i < args.length() && args[i].asRawBits() == held->asRawBits();
}

void Call::setResult(const Value& v) {
    JS::CallArgs& args = CallAccess::args(*this);
    JSContext* cx = RealmAccess::impl(realm_)->cx();
    // Writes straight into the return slot. On failure the exception stays pending for trampoline
    // to hand on.
    if (!detail::toJs(cx, v, args.rval())) throw detail::PendingException{};
}

void Call::setResult(double v) { CallAccess::args(*this).rval().setNumber(v); }

void Call::setResult(std::string_view text) {
    JS::CallArgs& args = CallAccess::args(*this);
    JSContext* cx = RealmAccess::impl(realm_)->cx();
    JSString* s = detail::newString(cx, text);
    if (!s) throw detail::PendingException{};
    args.rval().setString(s);
}

void Call::setResult(std::span<const double> numbers) {
    JS::CallArgs& args = CallAccess::args(*this);
    JSContext* cx = RealmAccess::impl(realm_)->cx();
    JSObject* a = detail::newNumberArray(cx, numbers);
    if (!a) throw detail::PendingException{};
    args.rval().setObject(*a);
}

// --- Realm --------------------------------------------------------------

Realm::Realm() : impl_(std::make_shared<RealmImpl>()) {
    impl_->engine = detail::EngineImpl::current();
    impl_->owner = this;
    JSContext* cx = impl_->engine->cx;
    // Returning with global still null is how a failed start is recorded: usable then says false
    // and the other methods give up early.
    if (!cx) return;
    JS::RealmOptions options;
    JS::RootedObject global(cx,
                            JS_NewGlobalObject(cx, &detail::kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
    if (!global) {
        JS_ClearPendingException(cx);
        return;
    }
    // The standard classes are created in the context's current realm, so the new global has to be
    // entered first.
    JSAutoRealm enter(cx, global);
    if (!JS::InitRealmStandardClasses(cx)) {
        JS_ClearPendingException(cx);
        return;
    }
    // Stored only after the standard classes exist, so a half-built global never counts as usable.
    // Until here the local root keeps it alive.
    impl_->global = std::make_unique<JS::PersistentRootedObject>(cx, global);
    impl_->jsRealm = JS::GetObjectRealmOrNull(global);
}

Realm::~Realm() {
    detail::checkThread(*impl_->engine, "realm");
    // Values of the realm may outlive it and keep its global; its natives then
    // refuse to run.
    impl_->owner = nullptr;
    // The entries themselves stay, because function objects still hold pointers to them. Emptying
    // fn releases whatever the callable captured.
    for (auto& n : impl_->natives) n->fn = nullptr;
}

bool Realm::started() const { return impl_->usable(); }

Outcome Realm::evaluate(std::string_view source, std::string_view fileName, double seconds, Value* result) {
    if (!impl_->usable()) return detail::notStarted();
    JSContext* cx = impl_->cx();
    JSAutoRealm enter(cx, *impl_->global);
    // The compile options need a zero-terminated name, which a string_view doesn't promise.
    std::string name(fileName);
    JS::CompileOptions options(cx);
    options.setFileAndLine(name.c_str(), 1);
    JS::SourceText<mozilla::Utf8Unit> text;
    JS::RootedValue rv(cx);
    detail::Run run(*impl_->engine, seconds);
    // An empty view may have a null data pointer, so a literal stands in for it. Borrowed means
    // the engine doesn't take over the source bytes, which must therefore stay valid until the
    // evaluation returns.
    bool ok = text.init(cx, source.empty() ? "" : source.data(), source.size(), JS::SourceOwnership::Borrowed) &&
              JS::Evaluate(cx, options, text, &rv);
    return detail::finish(*impl_, run, ok, rv, result);
}

Outcome Realm::call(const Value& function, std::span<const Value> args, double seconds, Value* result) {
    if (!impl_->usable()) return detail::notStarted();
    JSContext* cx = impl_->cx();
    JSAutoRealm enter(cx, *impl_->global);
    detail::Run run(*impl_->engine, seconds);
    JS::RootedValue fn(cx);
    JS::RootedValue rv(cx);
    // From here ok carries the first failure along: later conversions and the call are skipped,
    // and finish reports the exception that the failed step left pending.
    bool ok = detail::toJs(cx, function, &fn);
    // A few arguments, as most calls have, are rooted in place; more in a
    // vector.
    constexpr std::size_t kFew = 4;
    if (args.size() <= kFew) {
        JS::RootedValueArray<kFew> few(cx);
        for (std::size_t i = 0; ok && i < args.size(); ++i) ok = detail::toJs(cx, args[i], few[i]);
        // The subarray passes just the filled slots: with two arguments the function sees an
        // arguments.length of 2, not 4.
        ok = ok && JS::Call(cx, JS::UndefinedHandleValue, fn, JS::HandleValueArray::subarray(few, 0, args.size()), &rv);
        return detail::finish(*impl_, run, ok, rv, result);
    }
    JS::RootedValueVector argv(cx);
    for (std::size_t i = 0; ok && i < args.size(); ++i) {
        JS::RootedValue v(cx);
        ok = detail::toJs(cx, args[i], &v) && argv.append(v);
    }
    ok = ok && JS::Call(cx, JS::UndefinedHandleValue, fn, argv, &rv);
    return detail::finish(*impl_, run, ok, rv, result);
}

Outcome Realm::call(std::string_view globalName, std::span<const Value> args, double seconds, Value* result) {
    if (!impl_->usable()) return detail::notStarted();
    // The lookup gives no function both for a missing name and for a global of another type. The
    // outcome is then made directly, without raising a JavaScript exception.
    Value fn = global(globalName);
    if (!fn.isFunction())
        return {Status::Exception, "TypeError: " + std::string(globalName) + " is not a function", {}};
    return call(fn, args, seconds, result);
}

void Realm::runJobs(double seconds) {
    if (!impl_->usable()) return;
    JSContext* cx = impl_->cx();
    JSAutoRealm enter(cx, *impl_->global);
    detail::Run run(*impl_->engine, seconds);
    // Only the outermost call clears the flag. A job whose native calls runJobs again would
    // otherwise mark the draining as over while the outer call is still at it.
    bool outer = !impl_->engine->drainingJobs;
    impl_->engine->drainingJobs = true;
    ::js::RunJobs(cx);
    if (outer) impl_->engine->drainingJobs = false;
    JS_ClearPendingException(cx);
}

void Realm::collectIfWorthwhile() {
    if (impl_->usable()) JS_MaybeGC(impl_->cx());
}

bool Realm::addNative(std::string_view name, unsigned arity, Native fn) {
    if (!impl_->usable()) return false;
    JSContext* cx = impl_->cx();
    JSAutoRealm enter(cx, *impl_->global);
    auto entry = std::make_unique<detail::NativeEntry>();
    // A plain pointer back to the owner: the RealmImpl owns the entry, so a shared_ptr here would
    // form a cycle and keep both alive.
    entry->realm = impl_.get();
    entry->fn = std::move(fn);
    JS::RootedString nameString(cx, detail::newString(cx, name));
    JS::RootedId id(cx);
    if (!nameString || !JS_StringToId(cx, nameString, &id)) {
        JS_ClearPendingException(cx);
        return false;
    }
    JSFunction* f = ::js::NewFunctionByIdWithReserved(cx, detail::trampoline, arity, 0, id);
    if (!f) {
        JS_ClearPendingException(cx);
        return false;
    }
    // The entry's address goes into reserved slot 0, where trampoline looks for it. The entry
    // lives on the heap behind a unique_ptr, so moving it into natives, or that vector growing,
    // leaves the address valid.
    JS::RootedObject fo(cx, JS_GetFunctionObject(f));
    ::js::SetFunctionNativeReserved(fo, 0, JS::PrivateValue(entry.get()));
    JS::RootedObject global(cx, *impl_->global);
    if (!JS_DefinePropertyById(cx, global, id, fo, JSPROP_ENUMERATE)) {
        JS_ClearPendingException(cx);
        return false;
    }
    // The entry is kept once the global function is defined; the failure paths above let it go
    // with the local unique_ptr.
    impl_->natives.push_back(std::move(entry));
    return true;
}

Value Realm::global(std::string_view name) const {
    if (!impl_->usable()) return Value();
    JSContext* cx = impl_->cx();
    JSAutoRealm enter(cx, *impl_->global);
    // The global is treated as an ordinary object value, so the lookup goes through Value's own
    // property access.
    JS::RootedValue g(cx, JS::ObjectValue(**impl_->global));
    return detail::makeValue(impl_, g).property(name);
}

bool Realm::setGlobal(std::string_view name, const Value& v) const {
    if (!impl_->usable()) return false;
    JSContext* cx = impl_->cx();
    JSAutoRealm enter(cx, *impl_->global);
    JS::RootedValue g(cx, JS::ObjectValue(**impl_->global));
    return detail::makeValue(impl_, g).set(name, v);
}

Value Realm::text(std::string_view utf8) const {
    if (!impl_->usable()) return Value();
    JSContext* cx = impl_->cx();
    JSAutoRealm enter(cx, *impl_->global);
    JS::RootedValue v(cx);
    JSString* s = detail::newString(cx, utf8);
    if (!s) {
        JS_ClearPendingException(cx);
        return Value();
    }
    v.setString(s);
    return detail::makeValue(impl_, v);
}

Value Realm::array(std::span<const Value> elements) const {
    if (!impl_->usable()) return Value();
    JSContext* cx = impl_->cx();
    JSAutoRealm enter(cx, *impl_->global);
    JS::RootedValueVector items(cx);
    for (const Value& e : elements) {
        JS::RootedValue v(cx);
        // One element that can't be converted or stored abandons the whole array: the caller gets
        // undefined, never a shorter array.
        if (!detail::toJs(cx, e, &v) || !items.append(v)) {
            JS_ClearPendingException(cx);
            return Value();
        }
    }
    return detail::madeObject(impl_, JS::NewArrayObject(cx, items));
}

Value Realm::array(std::span<const double> elements) const {
    if (!impl_->usable()) return Value();
    JSContext* cx = impl_->cx();
    JSAutoRealm enter(cx, *impl_->global);
    return detail::madeObject(impl_, detail::newNumberArray(cx, elements));
}

Value Realm::object() const {
    if (!impl_->usable()) return Value();
    JSContext* cx = impl_->cx();
    JSAutoRealm enter(cx, *impl_->global);
    return detail::madeObject(impl_, JS_NewPlainObject(cx));
}

// --- DeadlineScope --------------------------------------------------------

DeadlineScope::DeadlineScope(const Realm& realm, std::chrono::steady_clock::time_point deadline) {
    const detail::RealmImpl& impl = *RealmAccess::impl(realm);
    // engine_ stays null here, so the destructor pops nothing for a realm that never started.
    if (!impl.usable()) return;
    detail::checkThread(*impl.engine, "deadline");
    // While this frame is on top, runs with seconds 0 share it. A run with its own limit adds a
    // frame whose effective deadline is the earlier of the two: a scope ending in 2 seconds still
    // cuts off a run given 5.
    impl.engine->pushFrameUntil(deadline);
    engine_ = impl.engine.get();
}

DeadlineScope::~DeadlineScope() {
    // Pops whichever frame is on top, so runs and scopes opened inside this one must have ended
    // before it.
    if (engine_) engine_->popFrame();
}

}  // namespace oxle::js
