// A JavaScript value held from C++.
// Thread rule: a Value belongs to the thread whose realm made it and must be
// used and destroyed on that thread. Numbers, booleans, null and undefined
// carry no realm and may be made anywhere.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::js {

namespace detail {
struct Held;
}

class Value {
public:
    Value() = default;  // undefined
    static Value number(double v);
    static Value boolean(bool v);
    static Value null();

    bool isUndefined() const { return tag_ == Tag::Undefined; }
    bool isNull() const { return tag_ == Tag::Null; }
    bool isBoolean() const { return tag_ == Tag::Boolean; }
    bool isNumber() const { return tag_ == Tag::Number; }
    bool isString() const;
    bool isObject() const;
    bool isFunction() const;
    bool isArray() const;
    // An Error object (of any Error type).
    bool isError() const;

    // The boolean or number itself; other values give false / NaN.
    bool asBoolean() const { return tag_ == Tag::Boolean && number_ != 0; }
    double asNumber() const;
    // JavaScript's number conversion (ToNumber); NaN when it throws.
    double toNumber() const;
    // JavaScript's string conversion (String(v)) as UTF-8; empty when it throws.
    std::string toText() const;

    // Array length; 0 for anything that is not an array.
    std::size_t length() const;
    // Element i of an array or object; undefined when missing or on failure.
    Value element(std::size_t i) const;
    // The elements of an array whose every element is a number or a boolean
    // (true as 1, false as 0), read in one pass into out; false, with out
    // unspecified, for anything else or when reading an element fails.
    bool numberElements(std::vector<double>& out) const;
    // Property of an object; undefined when missing or on failure.
    Value property(std::string_view name) const;
    // Sets a property or element of an object; false when that fails.
    bool set(std::string_view name, const Value& v) const;
    bool set(std::size_t i, const Value& v) const;

private:
    friend struct ValueAccess;
    enum class Tag : unsigned char { Undefined, Null, Boolean, Number, Held };
    Tag tag_ = Tag::Undefined;
    double number_ = 0;
    std::shared_ptr<const detail::Held> held_;
};

}  // namespace oxle::js
