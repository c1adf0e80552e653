// Values held from C++, and the conversions between C++ text and JavaScript
// strings.
#include "js/value.h"

#include "base/utf8.h"
#include "js/internal.h"

#include <js/Array.h>
#include <js/CharacterEncoding.h>
#include <js/Conversions.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/String.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace oxle::js {

// Moves values between the engine and C++. Undefined, null, booleans and numbers are kept inside
// the Value itself, while strings, objects and other garbage-collected values sit in a shared Held
// together with their realm. makeValue and assignValue bring engine values in, toJs takes them
// back out, and ValueAccess gives these helpers the private fields. Methods that need the engine
// enter the held realm through Enter first. The detail helpers report failure with the exception
// still pending; the Value methods clear it and return a plain fallback, so no exception leaks
// into the next engine call.
struct ValueAccess {
    static const detail::Held* held(const Value& v) { return v.held_.get(); }
    static Value make(std::shared_ptr<const detail::Held> h) {
        Value v;
        v.tag_ = Value::Tag::Held;
        v.held_ = std::move(h);
        return v;
    }
    // A use count of 1 means no other Value shares the Held, and the realm must match because
    // rebind replaces only the value, not the realm.
    static bool reusable(const Value& v, const detail::RealmImpl& realm) {
        return v.held_ && v.held_.use_count() == 1 && v.held_->realm.get() == &realm;
    }
    // Call only after reusable has said yes: any other Value sharing this Held would change with
    // it.
    static void rebind(Value& v, JS::HandleValue to) { v.held_->value = to; }
    static Value primitive(Value::Tag tag, double n) {
        Value v;
        v.tag_ = tag;
        v.number_ = n;
        return v;
    }
};

namespace detail {
namespace {

// JavaScript's Number::toString for primitives that carry no realm.
std::string numberText(double v) {
    if (std::isnan(v)) return "NaN";
    // Negative zero compares equal to 0 as well, so it also prints without a sign.
    if (v == 0) return "0";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    char buf[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same double.
    // The sign is left out here and put in front later.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    // from_chars accepts a minus but not a plus, so a plus is stepped over.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    int k = static_cast<int>(digits.size());
    // n is where the decimal point falls, counted from the first digit. 1234.5 arrives as
    // 1.2345e+03: digits 12345, k = 5, n = 4, so the point goes after the fourth digit.
    int n = exponent + 1;
    std::string out(v < 0 ? 1 : 0, '-');
    if (k <= n && n <= 21) {
        out.append(digits).append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, static_cast<std::size_t>(n)).append(1, '.').append(digits, static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        // 0.00015 is 1.5e-04, so n = -3: three zeros follow the point, then 15.
        out.append(1, '0').append(1, '.').append(static_cast<std::size_t>(-n), '0').append(digits);
    } else {
        out.append(digits, 0, 1);
        if (k > 1) out.append(1, '.').append(digits, 1);
        // 1e21 has n = 22, just past the plain forms, and prints as 1e+21.
        out.append(1, 'e').append(1, n - 1 < 0 ? '-' : '+').append(std::to_string(std::abs(n - 1)));
    }
    return out;
}

}  // namespace

// The realm is used only by the last branch, so it may be null when v is a primitive without a
// realm. The Held shares ownership of the realm, which therefore lives at least as long as the
// values made from it.
Value makeValue(const std::shared_ptr<RealmImpl>& realm, JS::HandleValue v) {
    if (v.isUndefined()) return Value();
    if (v.isNull()) return Value::null();
    if (v.isBoolean()) return Value::boolean(v.toBoolean());
    if (v.isNumber()) return Value::number(v.toNumber());
    return ValueAccess::make(std::make_shared<const Held>(realm, v));
}

void assignValue(Value& out, RealmImpl& realm, JS::HandleValue v) {
    if (!v.isGCThing()) {
        out = makeValue(nullptr, v);
        return;
    }
    // Nothing else can see a Held that only out shares: it takes the new value
    // in place of a new one.
    if (ValueAccess::reusable(out, realm)) {
        ValueAccess::rebind(out, v);
        return;
    }
    // shared_from_this needs the RealmImpl to be owned by a shared_ptr already.
    out = makeValue(realm.shared_from_this(), v);
}

// The pointer leads into the Held, so it is valid only while some Value still shares that Held.
// Null means the value is a primitive without a Held.
const JS::Value* heldValue(const Value& value) {
    const Held* h = ValueAccess::held(value);
    return h ? h->value.address() : nullptr;
}

bool toJs(JSContext* cx, const Value& value, JS::MutableHandleValue out) {
    if (value.isUndefined()) {
        out.setUndefined();
    } else if (value.isNull()) {
        out.setNull();
    } else if (value.isBoolean()) {
        out.setBoolean(value.asBoolean());
    } else if (value.isNumber()) {
        out.setNumber(value.asNumber());
    } else {
        const Held* h = ValueAccess::held(value);
        // Engine values belong to one context's heap and cannot be wrapped across to another, so
        // this check must come before the value is handed out.
        if (h->realm->cx() != cx) {
            raise(cx, ErrorKind::InternalError, "a value of another thread's engine");
            return false;
        }
        out.set(h->value);
        // A value of the realm the context is in needs no wrapping.
        if (h->realm->jsRealm == JS::GetCurrentRealmOrNull(cx)) return true;
        // The context may be in a different realm from the value's own; wrapping makes the value
        // usable there.
        return JS_WrapValue(cx, out);
    }
    return true;
}

bool stringToUtf8(JSContext* cx, JSString* str, std::string& out) {
    // Flattening a string can allocate and so collect garbage; the root keeps the string alive
    // meanwhile.
    JS::RootedString s(cx, str);
    JSLinearString* linear = JS_EnsureLinearString(cx, s);
    if (!linear) return false;
    std::size_t length = JS::GetDeflatedUTF8StringLength(linear);
    out.resize(length);
    std::size_t written = JS::DeflateStringToUTF8Buffer(linear, mozilla::Span<char>(out.data(), length));
    out.resize(written);
    return true;
}

JSString* newString(JSContext* cx, std::string_view utf8) {
    if (base::isValidUtf8(utf8)) return JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(utf8.data(), utf8.size()));
    std::size_t length = 0;
    // The converter returns a raw buffer, which goes straight into an owning pointer so that a
    // failed string creation still frees it. Malformed bytes become replacement characters instead
    // of failing the call.
    JS::UniqueTwoByteChars chars(JS::LossyUTF8CharsToNewTwoByteCharsZ(cx, JS::UTF8Chars(utf8.data(), utf8.size()),
                                                                      &length, ::js::StringBufferArena)
                                     .get());
    if (!chars) return nullptr;
    return JS_NewUCString(cx, std::move(chars), length);
}

// For an object, ToString can run script, such as its toString method, and so can throw.
bool valueToText(JSContext* cx, JS::HandleValue v, std::string& out) {
    JS::RootedString s(cx, JS::ToString(cx, v));
    return s && stringToUtf8(cx, s, out);
}

}  // namespace detail

namespace {

// Enters the realm of a held value for the lifetime of the object.
struct Enter {
    // Members are initialised in declaration order: the realm is entered before the value is
    // rooted, and left after the root is gone. The root is a copy, so it keeps its value even if
    // script run meanwhile leads to the Held being rebound.
    explicit Enter(const detail::Held& h) : cx(h.realm->cx()), realm(cx, *h.realm->global), value(cx, h.value) {}
    JSContext* cx;
    JSAutoRealm realm;
    JS::RootedValue value;
};

// A name that spells an index becomes an integer id, so "0" reaches the same property as element
// 0.
bool propertyId(JSContext* cx, std::string_view name, JS::MutableHandleId id) {
    JS::RootedString s(cx, detail::newString(cx, name));
    return s && JS_StringToId(cx, s, id);
}

Value result(const detail::Held& h, JSContext* cx, bool ok, JS::HandleValue v) {
    if (!ok) {
        JS_ClearPendingException(cx);
        return Value();
    }
    return detail::makeValue(h.realm, v);
}

}  // namespace

Value Value::number(double v) { return ValueAccess::primitive(Tag::Number, v); }
// Stored as 1 or 0, which lets toNumber return number_ for booleans and numbers alike.
Value Value::boolean(bool v) { return ValueAccess::primitive(Tag::Boolean, v ? 1 : 0); }
Value Value::null() { return ValueAccess::primitive(Tag::Null, 0); }

bool Value::isString() const { return held_ && held_->value.get().isString(); }
bool Value::isObject() const { return held_ && held_->value.get().isObject(); }

bool Value::isFunction() const { return isObject() && JS::IsCallable(&held_->value.get().toObject()); }

bool Value::isArray() const {
    if (!isObject()) return false;
    Enter e(*held_);
    bool array = false;
    if (!JS::IsArrayObject(e.cx, e.value, &array)) {
        JS_ClearPendingException(e.cx);
        return false;
    }
    return array;
}

bool Value::isError() const {
    if (!isObject()) return false;
    Enter e(*held_);
    JS::RootedObject obj(e.cx, &e.value.toObject());
    ::js::ESClass cls;
    // Goes by the object's built-in class, not its prototype: an ordinary object made with
    // Error.prototype as its prototype is not an error here.
    if (!JS::GetBuiltinClass(e.cx, obj, &cls)) {
        JS_ClearPendingException(e.cx);
        return false;
    }
    return cls == ::js::ESClass::Error;
}

double Value::asNumber() const { return tag_ == Tag::Number ? number_ : std::numeric_limits<double>::quiet_NaN(); }

double Value::toNumber() const {
    switch (tag_) {
        case Tag::Undefined: return std::numeric_limits<double>::quiet_NaN();
        case Tag::Null: return 0;
        case Tag::Boolean:
        case Tag::Number: return number_;
        case Tag::Held: break;
    }
    Enter e(*held_);
    double d = 0;
    // May run the object's own valueOf or toString. Symbols and BigInts throw, which gives NaN.
    if (!JS::ToNumber(e.cx, e.value, &d)) {
        JS_ClearPendingException(e.cx);
        return std::numeric_limits<double>::quiet_NaN();
    }
    return d;
}

std::string Value::toText() const {
    switch (tag_) {
        case Tag::Undefined: return "undefined";
        case Tag::Null: return "null";
        case Tag::Boolean: return number_ != 0 ? "true" : "false";
        case Tag::Number: return detail::numberText(number_);
        case Tag::Held: break;
    }
    Enter e(*held_);
    std::string out;
    if (!detail::valueToText(e.cx, e.value, out)) {
        JS_ClearPendingException(e.cx);
        return {};
    }
    return out;
}

std::size_t Value::length() const {
    if (!isArray()) return 0;
    Enter e(*held_);
    JS::RootedObject obj(e.cx, &e.value.toObject());
    std::uint32_t n = 0;
    if (!JS::GetArrayLength(e.cx, obj, &n)) {
        JS_ClearPendingException(e.cx);
        return 0;
    }
    return n;
}

Value Value::element(std::size_t i) const {
    // The engine call takes a 32-bit index. Without the limit, 4294967296 would be cut to 0 and
    // read the first element.
    if (!isObject() || i > std::numeric_limits<std::uint32_t>::max()) return Value();
    Enter e(*held_);
    JS::RootedObject obj(e.cx, &e.value.toObject());
    JS::RootedValue v(e.cx);
    bool ok = JS_GetElement(e.cx, obj, static_cast<std::uint32_t>(i), &v);
    return result(*held_, e.cx, ok, v);
}

bool Value::numberElements(std::vector<double>& out) const {
    out.clear();
    if (!isObject()) return false;
    Enter e(*held_);
    JS::RootedObject obj(e.cx, &e.value.toObject());
    bool array = false;
    std::uint32_t n = 0;
    // A non-array leaves by the same path as an engine failure; clearing is harmless when nothing
    // is pending.
    if (!JS::IsArrayObject(e.cx, obj, &array) || !array || !JS::GetArrayLength(e.cx, obj, &n)) {
        JS_ClearPendingException(e.cx);
        return false;
    }
    // An array's length says nothing about what it holds: grow as elements pass.
    JS::RootedValue v(e.cx);
    // n is read once, though a getter may shorten the array during the loop. Elements gone by then
    // normally read as undefined and end the pass with false, as holes do.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!JS_GetElement(e.cx, obj, i, &v)) {
            JS_ClearPendingException(e.cx);
            return false;
        }
        if (v.isNumber()) {
            out.push_back(v.toNumber());
        } else if (v.isBoolean()) {
            out.push_back(v.toBoolean() ? 1 : 0);
        } else {
            // No conversion is tried, so even the string "1" ends the pass. Nothing was thrown, so
            // there is nothing to clear.
            return false;
        }
    }
    return true;
}

Value Value::property(std::string_view name) const {
    if (!isObject()) return Value();
    Enter e(*held_);
    JS::RootedObject obj(e.cx, &e.value.toObject());
    JS::RootedId id(e.cx);
    JS::RootedValue v(e.cx);
    bool ok = propertyId(e.cx, name, &id) && JS_GetPropertyById(e.cx, obj, id, &v);
    return result(*held_, e.cx, ok, v);
}

bool Value::set(std::string_view name, const Value& v) const {
    if (!isObject()) return false;
    Enter e(*held_);
    JS::RootedObject obj(e.cx, &e.value.toObject());
    JS::RootedId id(e.cx);
    JS::RootedValue jv(e.cx);
    // The steps stop at the first failure. toJs wraps a value from another realm of this context,
    // but refuses one from another context, which ends here as false.
    bool ok = propertyId(e.cx, name, &id) && detail::toJs(e.cx, v, &jv) && JS_SetPropertyById(e.cx, obj, id, jv);
    if (!ok) JS_ClearPendingException(e.cx);
    return ok;
}

bool Value::set(std::size_t i, const Value& v) const {
    // Same limit as in element: a larger index would wrap round and overwrite a different element.
    if (!isObject() || i > std::numeric_limits<std::uint32_t>::max()) return false;
    Enter e(*held_);
    JS::RootedObject obj(e.cx, &e.value.toObject());
    JS::RootedValue jv(e.cx);
    bool ok = detail::toJs(e.cx, v, &jv) && JS_SetElement(e.cx, obj, static_cast<std::uint32_t>(i), jv);
    if (!ok) JS_ClearPendingException(e.cx);
    return ok;
}

}  // namespace oxle::js
