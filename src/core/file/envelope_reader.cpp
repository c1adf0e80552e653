#include "core/file/envelope_reader.h"

#include "core/file/item_json.h"
#include "core/file/layer_json.h"

#include "base/parallel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace oxle::core {

using nlohmann::json;

namespace {

constexpr std::string_view kItemsKey = "items";
constexpr std::string_view kCompKey = "comp";
constexpr std::string_view kLayersKey = "layers";

// What an open object or array is to the reader.
enum class Role : std::uint8_t {
    Plain,     // built into the tree as it stands
    Envelope,  // the root object
    Items,     // the envelope's "items" array: each element is read on its own
    Item,      // an element of it that is an object
    Comp,      // that item's "comp" object
    Layers,    // the composition's "layers" array: each element is read on its own
};

// What a key of an object in `container` makes of a container value.
Role keyRole(Role container, std::string_view key) {
    if (container == Role::Envelope && key == kItemsKey) return Role::Items;
    if (container == Role::Item && key == kCompKey) return Role::Comp;
    if (container == Role::Comp && key == kLayersKey) return Role::Layers;
    return Role::Plain;
}

// What a container opened in `parent` is, `wanted` being what the key before
// it makes of it (Plain in an array); the root is opened in no parent.
Role openedRole(const Role* parent, Role wanted, bool object) {
    if (parent == nullptr) return object ? Role::Envelope : Role::Plain;
    if (*parent == Role::Items) return object ? Role::Item : Role::Plain;
    if (*parent == Role::Layers) return Role::Plain;
    if (wanted == Role::Comp && object) return Role::Comp;
    if ((wanted == Role::Items || wanted == Role::Layers) && !object) return wanted;
    return Role::Plain;
}

// A stretch of the text: one layer element, from its first byte to past its
// last.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The layer elements of the text, found ahead of the parser, and what
// reading each gave.
struct SpreadLayers {
    struct Read {
        Layer layer;
        std::exception_ptr failure;  // what reading the layer threw
        json kept;                   // oldRendererSource's answer, the layers before it taken as keeping none
        bool found = false;          // and whether this layer holds old renderer settings
        bool parsed = false;         // whether all before the layer's own reading went through
    };
    std::vector<Span> spans;          // every "layers" array's elements, in the order of the text
    std::vector<std::size_t> arrays;  // where each array's elements start in `spans`
    std::vector<Read> reads;          // one for each span
};

// Thrown when the parser meets the layer elements other than as they were
// found: the text is then read again the usual way.
struct SpreadMismatch {};

bool isJsonSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Finds the layer elements of the text with the parser's own idea of which
// arrays hold them (an array under "layers" in an object under "comp" in an
// object element of an array under the root object's "items"), looking only
// at the text's structure. Empty where the text is not JSON the scan can
// follow, or where a key that decides it holds an escape, which only the
// parser decodes; strict JSON is then left to it.
std::optional<SpreadLayers> findLayers(std::string_view t) {
    struct Open {
        Role role;
        bool object;
        bool wantKey;      // an object expecting a key (or its end)
        Role keyRole;      // what the latest key makes of a container value
        std::size_t from;  // where the container starts
    };
    SpreadLayers found;
    std::vector<Open> stack;
    const std::size_t n = t.size();
    std::size_t i = 0;
    // Past the string at i (its opening quote); false if it does not end.
    const auto passString = [&](bool& escaped) {
        for (++i; i < n; ++i) {
            if (t[i] == '"') {
                ++i;
                return true;
            }
            if (t[i] == '\\') {
                escaped = true;
                ++i;
            }
        }
        return false;
    };
    bool done = false;  // the root value is over
    while (true) {
        while (i < n && isJsonSpace(t[i])) ++i;
        if (i >= n) break;
        if (done) return std::nullopt;
        const char c = t[i];
        Open* top = stack.empty() ? nullptr : &stack.back();
        if (top != nullptr && top->object && top->wantKey && c != '}') {
            if (c != '"') return std::nullopt;
            const std::size_t from = i;
            bool escaped = false;
            if (!passString(escaped)) return std::nullopt;
            const std::string_view key = t.substr(from + 1, i - from - 2);
            const bool decides = top->role == Role::Envelope || top->role == Role::Item || top->role == Role::Comp;
            if (escaped && decides) return std::nullopt;
            top->keyRole = keyRole(top->role, key);
            while (i < n && isJsonSpace(t[i])) ++i;
            if (i >= n || t[i] != ':') return std::nullopt;
            ++i;
            top->wantKey = false;
            continue;
        }
        if (c == ',') {
            if (top == nullptr) return std::nullopt;
            if (top->object) top->wantKey = true;
            ++i;
            continue;
        }
        if (c == '}' || c == ']') {
            if (top == nullptr || top->object != (c == '}')) return std::nullopt;
            const std::size_t from = top->from;
            stack.pop_back();
            ++i;
            if (stack.empty()) {
                done = true;
            } else if (stack.back().role == Role::Layers) {
                found.spans.push_back({from, i});
            }
            continue;
        }
        // A value.
        const Role parent = top == nullptr ? Role::Plain : top->role;
        const Role wanted = top != nullptr && top->object ? top->keyRole : Role::Plain;
        if (top != nullptr && top->object) top->keyRole = Role::Plain;
        if (c == '{' || c == '[') {
            const bool object = c == '{';
            const Role role = openedRole(top == nullptr ? nullptr : &parent, wanted, object);
            if (role == Role::Layers) found.arrays.push_back(found.spans.size());
            stack.push_back({role, object, object, Role::Plain, i});
            ++i;
            continue;
        }
        const std::size_t from = i;
        if (c == '"') {
            bool escaped = false;
            if (!passString(escaped)) return std::nullopt;
        } else {
            while (i < n && !isJsonSpace(t[i]) && t[i] != ',' && t[i] != ']' && t[i] != '}') ++i;
        }
        if (top == nullptr) done = true;
        if (parent == Role::Layers) found.spans.push_back({from, i});
    }
    if (!stack.empty() || !done) return std::nullopt;
    return found;
}

// Reads every found layer element on the worker threads, each parsed from
// its own stretch of the text; false if one does not parse (or its renderer
// contents cannot be taken), which leaves the text to the usual reading and
// its errors.
bool readFoundLayers(std::string_view text, SpreadLayers& found) {
    const std::size_t count = found.spans.size();
    found.reads.resize(count);
    const auto threads = static_cast<std::size_t>(std::max(1, base::parallelThreadCount()));
    const auto grain = static_cast<std::int64_t>(std::max<std::size_t>(1, count / (threads * 8)));
    base::parallelFor({0, static_cast<std::int64_t>(count)}, grain, [&](base::IndexRange r) {
        for (auto k = static_cast<std::size_t>(r.begin); k < static_cast<std::size_t>(r.end); ++k) {
            const Span& span = found.spans[k];
            SpreadLayers::Read& read = found.reads[k];
            try {
                const json layer =
                    json::parse(text.begin() + static_cast<std::ptrdiff_t>(span.begin),
                                text.begin() + static_cast<std::ptrdiff_t>(span.end), nullptr, true, false);
                read.kept = oldRendererSource(layer, read.found);
                read.parsed = true;
                read.layer = layerFromJson(layer);
            } catch (...) {
                if (read.parsed) read.failure = std::current_exception();
            }
        }
    });
    return std::all_of(found.reads.begin(), found.reads.end(), [](const SpreadLayers::Read& r) { return r.parsed; });
}

// The SAX handler: builds the tree of what is not read on the way and reads
// each item and layer as soon as its element is complete.
class EnvelopeSax {
public:
    // `spread`, when given, holds the layer elements read beforehand, which
    // stand in the text as numbers.
    EnvelopeSax(ReadEnvelope& out, SpreadLayers* spread) : out_(out), spread_(spread) {}

    bool null() { return scalar(json(nullptr)); }
    bool boolean(bool v) { return scalar(json(v)); }
    bool number_integer(json::number_integer_t v) { return scalar(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t& /*text*/) { return scalar(json(v)); }
    bool string(json::string_t& v) { return scalar(json(std::move(v))); }
    bool binary(json::binary_t& v) { return scalar(json(std::move(v))); }
    bool start_object(std::size_t /*size*/) { return open(json::value_t::object); }
    bool start_array(std::size_t /*size*/) { return open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& name) {
        const Frame& top = stack_.back();
        next_ = keyRole(top.role, name);
        if (next_ == Role::Items) {
            out_.itemsRead = false;
            out_.items.clear();
            itemFailed_ = false;
        } else if (next_ == Role::Comp || next_ == Role::Layers) {
            resetLayers();
        }
        slot_ = &top.node->get_ref<json::object_t&>()[std::move(name)];
        return true;
    }

    // The parser's own error, thrown as it would throw it.
    template <class Exception>
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& error) {
        throw error;
    }

private:
    struct Frame {
        json* node;
        Role role;
    };

    // Where a new value of the top container goes.
    json& place(json&& value) {
        json& node = *stack_.back().node;
        if (node.is_array()) {
            auto& elements = node.get_ref<json::array_t&>();
            elements.push_back(std::move(value));
            return elements.back();
        }
        *slot_ = std::move(value);
        return *slot_;
    }

    bool scalar(json&& value) {
        const Role role = stack_.empty() ? Role::Plain : stack_.back().role;
        next_ = Role::Plain;
        if (role == Role::Layers && spread_ != nullptr) {
            takeLayer();
            return true;
        }
        if (stack_.empty()) {
            out_.root = std::move(value);
        } else if (role == Role::Items) {
            item_ = std::move(value);
            finishItem();
        } else if (role == Role::Layers) {
            layer_ = std::move(value);
            finishLayer();
        } else {
            place(std::move(value));
        }
        return true;
    }

    bool open(json::value_t type) {
        const bool object = type == json::value_t::object;
        const Role wanted = std::exchange(next_, Role::Plain);
        const Role* parent = stack_.empty() ? nullptr : &stack_.back().role;
        const Role role = openedRole(parent, wanted, object);
        if (parent == nullptr) {
            out_.root = json(type);
            stack_.push_back({&out_.root, role});
            return true;
        }
        // Where the layer elements were read beforehand, each stands as a
        // number.
        if (*parent == Role::Layers && spread_ != nullptr) throw SpreadMismatch{};
        if (*parent == Role::Items) {
            item_ = json(type);
            resetLayers();
            stack_.push_back({&item_, role});
            return true;
        }
        if (*parent == Role::Layers) {
            layer_ = json(type);
            stack_.push_back({&layer_, role});
            return true;
        }
        json& node = place(json(type));
        if (role == Role::Items) out_.itemsRead = true;
        if (role == Role::Layers) {
            layersRead_ = true;
            if (spread_ != nullptr) startFoundArray();
        }
        stack_.push_back({&node, role});
        return true;
    }

    bool close() {
        const Role closed = stack_.back().role;
        stack_.pop_back();
        next_ = Role::Plain;
        if (closed == Role::Layers && spread_ != nullptr) endFoundArray();
        if (stack_.empty()) return true;
        if (stack_.back().role == Role::Items) {
            finishItem();
        } else if (stack_.back().role == Role::Layers) {
            finishLayer();
        }
        return true;
    }

    // The found layer elements of the array being opened come next.
    void startFoundArray() {
        if (array_ >= spread_->arrays.size()) throw SpreadMismatch{};
        element_ = spread_->arrays[array_];
        arrayEnd_ = array_ + 1 < spread_->arrays.size() ? spread_->arrays[array_ + 1] : spread_->spans.size();
        ++array_;
    }

    void endFoundArray() const {
        if (element_ != arrayEnd_) throw SpreadMismatch{};
    }

    // finishLayer for a layer element read beforehand.
    void takeLayer() {
        if (element_ >= arrayEnd_) throw SpreadMismatch{};
        SpreadLayers::Read& read = spread_->reads[element_++];
        if (!rendererFound_) {
            if (!read.kept.is_null()) stack_.back().node->push_back(std::move(read.kept));
            rendererFound_ = read.found;
        }
        if (!layers_.failure && !itemFailed_) {
            if (read.failure) {
                layers_.failure = read.failure;
            } else {
                layers_.layers.push_back(std::move(read.layer));
            }
        }
    }

    void resetLayers() {
        layers_ = ReadLayers{};
        layersRead_ = false;
        rendererFound_ = false;
    }

    // The "layers" array keeps what older files' renderer settings are taken
    // from; the layer itself is read into the item's layers.
    void finishLayer() {
        if (!rendererFound_) {
            json kept = oldRendererSource(layer_, rendererFound_);
            if (!kept.is_null()) stack_.back().node->push_back(std::move(kept));
        }
        if (!layers_.failure && !itemFailed_) {
            try {
                layers_.layers.push_back(layerFromJson(layer_));
            } catch (...) { layers_.failure = std::current_exception(); }
        }
        layer_ = json();
    }

    // The item is read, and what stays of its object (all but "comp") goes
    // into the envelope's "items" array.
    void finishItem() {
        ReadItem read;
        if (!itemFailed_) {
            try {
                read.item = layersRead_ ? itemFromJson(item_, layers_) : itemFromJson(item_);
            } catch (...) {
                read.failure = std::current_exception();
                itemFailed_ = true;
            }
        }
        if (item_.is_object()) item_.erase(std::string(kCompKey));
        stack_.back().node->push_back(std::move(item_));
        out_.items.push_back(std::move(read));
        item_ = json();
        resetLayers();
    }

    ReadEnvelope& out_;
    SpreadLayers* spread_;
    std::size_t array_ = 0;     // the next found array
    std::size_t element_ = 0;   // the next found element of the array being read
    std::size_t arrayEnd_ = 0;  // past its last
    std::vector<Frame> stack_;
    json* slot_ = nullptr;     // the member the next value of an object goes to
    Role next_ = Role::Plain;  // what that value is to the reader if it opens a container
    json item_;                // the item element being built
    json layer_;               // the layer element being built
    ReadLayers layers_;        // the layers of the item being built
    bool layersRead_ = false;  // whether its "comp" object's "layers" is an array read into layers_
    bool rendererFound_ = false;
    bool itemFailed_ = false;
};

}  // namespace

namespace {

ReadEnvelope readInTurn(std::string_view text, SpreadLayers* spread) {
    ReadEnvelope envelope;
    EnvelopeSax sax(envelope, spread);
    json::sax_parse(text, &sax, json::input_format_t::json, true, false);
    return envelope;
}

}  // namespace

ReadEnvelope readEnvelope(std::string_view text, LayerReading how) {
    if (how == LayerReading::Auto) {
        const bool spread = text.size() >= kSpreadLayersFrom && base::parallelThreadCount() > 1 &&
                            base::parallelMode() == base::ParallelMode::Threads;
        how = spread ? LayerReading::Spread : LayerReading::InTurn;
    }
    if (how == LayerReading::Spread) {
        std::optional<SpreadLayers> found = findLayers(text);
        if (found && readFoundLayers(text, *found)) {
            // The rest of the text, each layer element standing as a 0: every
            // element parsed whole and the rest parsing makes the whole text
            // strict JSON, as a value may stand wherever the 0 does. Where the
            // rest does not parse, the whole text is read again for the
            // parser's own error.
            std::string rest;
            std::size_t from = 0;
            for (const Span& span : found->spans) {
                rest.append(text.substr(from, span.begin - from));
                rest.push_back('0');
                from = span.end;
            }
            rest.append(text.substr(from));
            try {
                ReadEnvelope read = readInTurn(rest, &*found);
                read.layersSpread = true;
                return read;
            } catch (const SpreadMismatch&) {
            } catch (const json::exception&) {}
        }
    }
    return readInTurn(text, nullptr);
}

}  // namespace oxle::core
