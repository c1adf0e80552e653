/*
 * Appends JSON text to the caller's string, using a stack of open brackets to decide where commas,
 * line breaks and indents go. A value first goes through beforeValue, which uses up the key just
 * written or, inside an array, writes the separator; key writes the separator for object members
 * and checks their order. The buffer may go to the drain only when a bracket closes, so text after
 * the last close waits for flush. jsonText drives a writer over a local buffer, collecting the
 * drained blocks and joining them at the end.
 */
#include "core/file/json_writer.h"

#include "base/utf8.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace oxle::core {

namespace {

constexpr std::size_t kNumberBuffer = 64;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kFirstNonAscii = 0x80;

constexpr std::array<char, 16> kHexDigits{'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

// The escape of a byte below 0x80, or 0 when it is written as it is.
char shortEscape(unsigned char c) {
    switch (c) {
        case '\b': return 'b';
        case '\t': return 't';
        case '\n': return 'n';
        case '\f': return 'f';
        case '\r': return 'r';
        case '"': return '"';
        case '\\': return '\\';
        default: return 0;
    }
}

}  // namespace

JsonWriter::JsonWriter(std::string& out, int indent) : out_(out), indent_(indent) {}

// Sets the threshold only; nothing is handed over until the next bracket closes with at least this
// many bytes buffered.
void JsonWriter::drainEvery(std::size_t bytes, std::function<void(std::string_view)> drain) {
    drainBytes_ = bytes;
    drain_ = std::move(drain);
}

void JsonWriter::flush() {
    if (!drain_ || out_.empty()) return;
    // The drain sees a view of the buffer itself, valid only during the call, so it has to copy
    // what it keeps. The buffer is cleared after the call, so a drain that throws leaves the text
    // in place.
    drain_(out_);
    out_.clear();
}

void JsonWriter::maybeDrain() {
    if (drain_ && out_.size() >= drainBytes_) flush();
}

// Call only when indent_ is zero or more: a negative one would turn into a huge unsigned count in
// the multiplication.
void JsonWriter::newline(std::size_t depth) {
    out_.push_back('\n');
    out_.append(depth * static_cast<std::size_t>(indent_), ' ');
}

// The separator and indent before an element of an array; a member of an
// object has had them written with its key.
void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (level.object) throw std::logic_error("JSON writer: a value in an object needs a key");
    if (level.count++ > 0) out_.push_back(',');
    if (indent_ >= 0) newline(levels_.size());
}

void JsonWriter::key(std::string_view name) {
    if (levels_.empty() || !levels_.back().object || afterKey_) {
        throw std::logic_error("JSON writer: a key outside an object");
    }
    Level& level = levels_.back();
    // The test is strict, so a repeated key is refused as well as a smaller one. The first key of
    // an object is not compared with anything.
    if (level.count > 0 && !(level.lastKey < name)) {
        throw std::logic_error("JSON writer: key \"" + std::string(name) + "\" out of order");
    }
    if (level.count++ > 0) out_.push_back(',');
    // Only a view is kept, so the characters of a key must stay alive until the next key of the
    // same object has been compared with it.
    level.lastKey = name;
    if (indent_ >= 0) newline(levels_.size());
    quoted(name);
    out_.append(indent_ >= 0 ? ": " : ":");
    afterKey_ = true;
}

void JsonWriter::open(char bracket, bool object) {
    // The bracket is itself a value of the enclosing level, so its separator is written and
    // counted there before the new level is pushed.
    beforeValue();
    out_.push_back(bracket);
    levels_.push_back(Level{object, 0, {}});
}

void JsonWriter::close(char bracket, bool object) {
    // The afterKey_ test catches a key left without its value, which would otherwise give text
    // such as {"a":}.
    if (levels_.empty() || levels_.back().object != object || afterKey_) {
        throw std::logic_error("JSON writer: unbalanced close");
    }
    const std::size_t count = levels_.back().count;
    levels_.pop_back();
    // The level is already popped, so the closing bracket lines up with the line that opened it.
    // An empty container gets no line break and stays [] or {}.
    if (count > 0 && indent_ >= 0) newline(levels_.size());
    out_.push_back(bracket);
    maybeDrain();
}

void JsonWriter::beginObject() { open('{', true); }
void JsonWriter::endObject() { close('}', true); }
void JsonWriter::beginArray() { open('[', false); }
void JsonWriter::endArray() { close(']', false); }

void JsonWriter::quoted(std::string_view text) {
    out_.push_back('"');
    bool unicode = false;
    std::size_t plain = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= kFirstNonAscii) {
            unicode = true;
            continue;
        }
        const char escape = shortEscape(c);
        if (escape == 0 && c >= kFirstPrintable) continue;
        out_.append(text.substr(plain, i - plain));
        plain = i + 1;
        out_.push_back('\\');
        if (escape != 0) {
            out_.push_back(escape);
        } else {
            out_.append("u00");
            out_.push_back(kHexDigits[c >> 4]);
            out_.push_back(kHexDigits[c & 0xF]);
        }
    }
    // Validity is checked only when a byte of 0x80 or above was seen. By then the opening quote is
    // already in the output, so an error leaves partial text behind.
    if (unicode && !base::isValidUtf8(text)) {
        // The library's own writer names the offending byte in its error.
        static_cast<void>(
            nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict));
        throw std::logic_error("JSON writer: invalid UTF-8 was not refused");
    }
    out_.append(text.substr(plain));
    out_.push_back('"');
}

void JsonWriter::value(std::string_view text) {
    beforeValue();
    quoted(text);
}

void JsonWriter::value(bool b) {
    beforeValue();
    out_.append(b ? "true" : "false");
}

void JsonWriter::null() {
    beforeValue();
    out_.append("null");
}

void JsonWriter::value(double v) {
    beforeValue();
    if (!std::isfinite(v)) {
        out_.append("null");
        return;
    }
    // The library's own shortest round-trip form, so the digits, the ".0" of
    // whole numbers and the exponent form match its dump exactly.
    std::array<char, kNumberBuffer> buffer{};
    char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    out_.append(buffer.data(), end);
}

void JsonWriter::signedNumber(std::int64_t v) {
    beforeValue();
    std::array<char, kNumberBuffer> buffer{};
    // The longest 64-bit number takes 20 characters, sign included, so the buffer cannot run out
    // and the error code needs no check.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    out_.append(buffer.data(), result.ptr);
}

void JsonWriter::unsignedNumber(std::uint64_t v) {
    beforeValue();
    std::array<char, kNumberBuffer> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    out_.append(buffer.data(), result.ptr);
}

std::string jsonText(const std::function<void(JsonWriter&)>& write, bool pretty) {
    constexpr int kFileIndent = 2;
    // A long text is gathered in blocks of exactly their size and joined once
    // at the end: growing one string would copy it over and over and hold up
    // to three times its size while it moves.
    constexpr std::size_t kBlockBytes = std::size_t{64} << 10;
    std::string buffer;
    std::vector<std::string> blocks;
    std::size_t total = 0;
    JsonWriter writer(buffer, pretty ? kFileIndent : -1);
    writer.drainEvery(kBlockBytes, [&](std::string_view bytes) {
        blocks.emplace_back(bytes);
        total += bytes.size();
    });
    write(writer);
    // A text that never reached the block size was never drained and is still whole in the buffer.
    if (blocks.empty()) return buffer;
    writer.flush();
    std::string text;
    text.reserve(total);
    for (std::string& block : blocks) {
        text.append(block);
        // Assigning a new string lets go of the block's memory as soon as it is copied; clear
        // could keep it allocated.
        block = std::string();
    }
    return text;
}

}  // namespace oxle::core
