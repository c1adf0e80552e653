#include "core/file/envelope_reader.h"

#include "core/file/item_json.h"
#include "core/file/layer_json.h"

#include <cstddef>
#include <cstdint>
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

// The SAX handler: builds the tree of what is not read on the way and reads
// each item and layer as soon as its element is complete.
class EnvelopeSax {
public:
    explicit EnvelopeSax(ReadEnvelope& out) : out_(out) {}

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
        next_ = Role::Plain;
        if (top.role == Role::Envelope && name == kItemsKey) {
            out_.itemsRead = false;
            out_.items.clear();
            itemFailed_ = false;
            next_ = Role::Items;
        } else if (top.role == Role::Item && name == kCompKey) {
            resetLayers();
            next_ = Role::Comp;
        } else if (top.role == Role::Comp && name == kLayersKey) {
            resetLayers();
            next_ = Role::Layers;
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
        if (stack_.empty()) {
            out_.root = json(type);
            stack_.push_back({&out_.root, object ? Role::Envelope : Role::Plain});
            return true;
        }
        const Role parent = stack_.back().role;
        if (parent == Role::Items) {
            item_ = json(type);
            resetLayers();
            stack_.push_back({&item_, object ? Role::Item : Role::Plain});
            return true;
        }
        if (parent == Role::Layers) {
            layer_ = json(type);
            stack_.push_back({&layer_, Role::Plain});
            return true;
        }
        json& node = place(json(type));
        Role role = Role::Plain;
        if (wanted == Role::Comp && object) role = Role::Comp;
        if ((wanted == Role::Items || wanted == Role::Layers) && !object) role = wanted;
        if (role == Role::Items) out_.itemsRead = true;
        if (role == Role::Layers) layersRead_ = true;
        stack_.push_back({&node, role});
        return true;
    }

    bool close() {
        stack_.pop_back();
        next_ = Role::Plain;
        if (stack_.empty()) return true;
        if (stack_.back().role == Role::Items) {
            finishItem();
        } else if (stack_.back().role == Role::Layers) {
            finishLayer();
        }
        return true;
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

ReadEnvelope readEnvelope(std::string_view text) {
    ReadEnvelope envelope;
    EnvelopeSax sax(envelope);
    json::sax_parse(text, &sax, json::input_format_t::json, true, false);
    return envelope;
}

}  // namespace oxle::core
