// The character style commands: a text layer's style runs, and setting a
// style over found text, a character range or the whole text. Scripts count
// characters; the runs hold byte offsets into the UTF-8 text, and these
// commands convert between the two.
#include "script/api/added_commands.h"

#include "core/document/document.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace oxle::script::detail {
namespace {

using ByteRange = std::pair<std::uint64_t, std::uint64_t>;

// The length of the character whose first byte this is, by the lead byte alone.
std::size_t charLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// The number of characters that begin before the byte offset.
std::uint64_t charIndex(std::string_view text, std::uint64_t offset) {
    std::uint64_t count = 0;
    for (std::size_t at = 0; at < text.size() && at < offset; at += charLength(static_cast<unsigned char>(text[at]))) {
        ++count;
    }
    return count;
}

// The byte offset reached by stepping that many characters, at most the text's end.
std::uint64_t byteOffset(std::string_view text, std::uint64_t chars) {
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < chars && at < text.size(); ++i)
        at += charLength(static_cast<unsigned char>(text[at]));
    return std::min<std::uint64_t>(at, text.size());
}

json styleJson(const core::CharStyle& style) {
    json out = json::object();
    if (style.font) out["font"] = *style.font;
    if (style.style) out["style"] = *style.style;
    if (style.size) out["size"] = *style.size;
    if (style.tracking) out["tracking"] = *style.tracking;
    if (style.baselineShift) out["baselineShift"] = *style.baselineShift;
    if (style.color) out["color"] = colorJson(*style.color);
    return out;
}

// What a "style" object asks of one field: absent leaves it, null clears it,
// a value sets it.
template <typename T>
struct FieldChange {
    bool given = false;
    std::optional<T> value;

    void applyTo(std::optional<T>& field) const {
        if (given) field = value;
    }
};

// Every field of a "style" object, read before any run changes, so a wrong
// value refuses the whole call.
struct StyleChange {
    FieldChange<std::string> font;
    FieldChange<std::string> style;
    FieldChange<double> size;
    FieldChange<double> tracking;
    FieldChange<double> baselineShift;
    FieldChange<core::Color> color;

    void applyTo(core::CharStyle& target) const {
        font.applyTo(target.font);
        style.applyTo(target.style);
        size.applyTo(target.size);
        tracking.applyTo(target.tracking);
        baselineShift.applyTo(target.baselineShift);
        color.applyTo(target.color);
    }
};

template <typename T>
FieldChange<T> fieldFrom(const json::object_t& style, const std::string& key) {
    FieldChange<T> change;
    const auto found = style.find(key);
    if (found == style.end()) return change;
    change.given = true;
    if (!found->second.is_null()) change.value = found->second.get<T>();
    return change;
}

StyleChange styleChangeOf(const json& given) {
    const auto style = given.get<json::object_t>();
    StyleChange change;
    change.font = fieldFrom<std::string>(style, "font");
    change.style = fieldFrom<std::string>(style, "style");
    change.size = fieldFrom<double>(style, "size");
    change.tracking = fieldFrom<double>(style, "tracking");
    change.baselineShift = fieldFrom<double>(style, "baselineShift");
    if (const auto found = style.find("color"); found != style.end()) {
        change.color.given = true;
        if (!found->second.is_null()) change.color.value = colorFrom(found->second);
    }
    return change;
}

// The byte ranges the arguments name; none means the whole text.
std::vector<ByteRange> rangesOf(const std::string& text, const json& args) {
    std::vector<ByteRange> ranges;
    if (present(args, "find")) {
        const std::string wanted = str(args, "find");
        if (wanted.empty()) fail("\"find\" is empty");
        for (std::size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + wanted.size())) {
            ranges.emplace_back(at, at + wanted.size());
        }
        if (ranges.empty()) fail(inQuotes(wanted) + " isn't in the text");
    } else if (present(args, "start") || present(args, "end")) {
        constexpr double kWholeText = 1'000'000'000;
        const std::uint64_t begin = byteOffset(text, saturatingUnsigned(num(args, "start", 0)));
        const std::uint64_t end = byteOffset(text, saturatingUnsigned(num(args, "end", kWholeText)));
        if (begin >= end) fail("end must come after start");
        ranges.emplace_back(begin, end);
    }
    return ranges;
}

json styles(Api& api, const json& args) {
    const core::Layer& layer = layerOf(documentOf(api).project, id(args, "comp"), id(args, "layer"));
    const std::string& text = textOf(layer);
    json out = json::array();
    for (const core::StyleRun& run : layer.charStyles) {
        const std::uint64_t begin = std::min<std::uint64_t>(run.begin, text.size());
        const std::uint64_t end = std::clamp<std::uint64_t>(run.end, begin, text.size());
        out.push_back(json{{"start", charIndex(text, run.begin)},
                           {"end", charIndex(text, run.end)},
                           {"text", text.substr(begin, end - begin)},
                           {"style", styleJson(run.charStyle)}});
    }
    return out;
}

json setStyle(Api& api, const json& args) {
    core::Document& document = documentOf(api);
    const core::ObjectId comp = id(args, "comp");
    const core::ObjectId layer = id(args, "layer");
    const std::vector<ByteRange> ranges = rangesOf(textOf(layerOf(document.project, comp, layer)), args);
    const StyleChange change = styleChangeOf(args.at("style"));
    return document.changeCharStyle(
        comp, layer, ranges, [&change](core::CharStyle& style) { change.applyTo(style); }, "Character Style");
}

}  // namespace

void registerStyleCommands(CommandMap& map) {
    map["text.styles"] = styles;
    map["text.setStyle"] = setStyle;
}

}  // namespace oxle::script::detail
