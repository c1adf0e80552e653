// A streaming JSON writer: text written straight from the records, in
// exactly the bytes the JSON library's dump gives for the same values (keys
// in ascending byte order, two-space indent or compact, shortest round-trip
// numbers, strings kept as UTF-8 with the library's escapes). Callers give
// the members of each object in ascending key order; a key out of order is a
// broken invariant and throws std::logic_error.
// One writer belongs to one thread; the free functions are safe on any.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {

class JsonWriter {
public:
    // Writes into `out` (appending), pretty with `indent` spaces per level,
    // or compact when `indent` is negative.
    JsonWriter(std::string& out, int indent);

    // Hands the text written so far to `drain` whenever it passes `bytes`,
    // and empties the buffer, so a long text need never be whole in memory.
    void drainEvery(std::size_t bytes, std::function<void(std::string_view)> drain);
    // Hands what is left to the drain, if there is one.
    void flush();

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The next member's key; must sort after the previous key of the object.
    void key(std::string_view name);

    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(const std::string& text) { value(std::string_view(text)); }
    void value(bool b);
    // A number that is not finite is written as null, as the library does.
    void value(double v);
    template <std::integral T>
    requires(!std::same_as<T, bool>) void value(T v) {
        if constexpr (std::is_signed_v<T>) {
            signedNumber(static_cast<std::int64_t>(v));
        } else {
            unsignedNumber(static_cast<std::uint64_t>(v));
        }
    }
    void null();

    // key(name) then value(v).
    template <typename T>
    void member(std::string_view name, const T& v) {
        key(name);
        value(v);
    }

private:
    struct Level {
        bool object = false;
        std::size_t count = 0;
        std::string_view lastKey;
    };

    void beforeValue();
    void open(char bracket, bool object);
    void close(char bracket, bool object);
    void newline(std::size_t depth);
    void quoted(std::string_view text);
    void signedNumber(std::int64_t v);
    void unsignedNumber(std::uint64_t v);
    void maybeDrain();

    std::string& out_;
    int indent_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
    std::size_t drainBytes_ = 0;
    std::function<void(std::string_view)> drain_;
};

// The text a writer function gives, pretty with two-space indent (the file
// form) or compact.
std::string jsonText(const std::function<void(JsonWriter&)>& write, bool pretty);

}  // namespace oxle::core
