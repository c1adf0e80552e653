// The saved form of the dock tree: writing it as JSON text and reading it
// back, repairing unknown ids, empty groups and degenerate splits, and
// refusing anything else without touching the current tree.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/dock.h"

namespace oxle::ui {
namespace {

using Json = nlohmann::json;
using Node = DockArea::Node;

constexpr std::int64_t kLayoutVersion = 1;
// Real layouts nest a handful of levels; deeper text is refused rather than
// read until the stack runs out.
constexpr int kMaxDepth = 64;
constexpr double kMinRatio = 0.02;
// Keeps every share finite and their sum too.
constexpr double kMaxRatio = 1e6;

// The load gave up: the text is refused as a whole.
struct Refused {};

Json nodeJson(const Node& node) {
    Json out = Json::object();
    if (node.split) {
        Json children = Json::array();
        Json ratios = Json::array();
        for (const auto& child : node.children) children.push_back(nodeJson(*child));
        for (const float r : node.ratios) ratios.push_back(static_cast<double>(r));
        out["children"] = std::move(children);
        out["ratios"] = std::move(ratios);
        out["split"] = node.horizontal ? "h" : "v";
    } else {
        Json tabs = Json::array();
        for (const Panel* p : node.panels) tabs.push_back(p->id);
        out["active"] = node.active;
        out["tabs"] = std::move(tabs);
    }
    return out;
}

// A number member read as an integer: missing gives the default, fractions
// are cut toward zero, the result is clamped to lo..hi; anything but a
// number refuses the text.
std::int64_t readInteger(const Json& object, const char* key, std::int64_t fallback, std::int64_t lo, std::int64_t hi) {
    const auto it = object.find(key);
    if (it == object.end()) return std::clamp(fallback, lo, hi);
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(hi) ? hi : std::max(static_cast<std::int64_t>(v), lo);
    }
    if (it->is_number_integer()) return std::clamp(it->get<std::int64_t>(), lo, hi);
    if (it->is_number_float()) {
        const double v = std::trunc(it->get<double>());
        if (std::isnan(v)) return std::clamp<std::int64_t>(0, lo, hi);
        if (v <= static_cast<double>(lo)) return lo;
        if (v >= static_cast<double>(hi)) return hi;
        return static_cast<std::int64_t>(v);
    }
    throw Refused{};
}

const Json& member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) throw Refused{};
    return *it;
}

class Reader {
public:
    explicit Reader(const DockArea& dock) : dock_(dock) {}

    std::unique_ptr<Node> node(const Json& value, int depth) {
        if (depth > kMaxDepth) throw Refused{};
        if (!value.is_object()) throw Refused{};  // a group without a "tabs" member
        if (!value.contains("split")) return group(value);
        return split(value, depth);
    }

private:
    std::unique_ptr<Node> group(const Json& value) {
        const Json& tabs = member(value, "tabs");
        std::vector<const Json*> elements;
        if (tabs.is_array() || tabs.is_object()) {
            for (const Json& e : tabs) elements.push_back(&e);  // objects go in key order
        } else if (!tabs.is_null()) {
            elements.push_back(&tabs);
        }
        auto out = std::make_unique<Node>();
        for (const Json* e : elements) {
            if (!e->is_string()) throw Refused{};
            const std::string& id = e->get_ref<const std::string&>();
            Panel* p = dock_.panel(id);
            if (!p) continue;
            // A panel placed earlier keeps its place; this group goes.
            if (!placed_.insert(id).second) return nullptr;
            out->panels.push_back(p);
        }
        if (out->panels.empty()) return nullptr;
        out->active = static_cast<std::int32_t>(
            readInteger(value, "active", 0, 0, static_cast<std::int64_t>(out->panels.size()) - 1));
        return out;
    }

    std::unique_ptr<Node> split(const Json& value, int depth) {
        const Json& ratios = member(value, "ratios");
        const Json& children = member(value, "children");
        if (children.is_object() || ratios.is_object()) throw Refused{};  // not indexable
        if (!children.is_array() || !ratios.is_array() || children.size() < 2 || ratios.size() != children.size()) {
            return nullptr;
        }
        std::vector<std::pair<std::unique_ptr<Node>, float>> kept;
        for (std::size_t i = 0; i < children.size(); ++i) {
            std::unique_ptr<Node> child = node(children[i], depth + 1);
            const Json& ratio = ratios[i];
            if (!ratio.is_number()) throw Refused{};
            if (!child) continue;
            double r = ratio.get<double>();
            if (!(r >= kMinRatio)) r = kMinRatio;  // also NaN
            if (r > kMaxRatio) r = kMaxRatio;
            kept.emplace_back(std::move(child), static_cast<float>(r));
        }
        if (kept.empty()) return nullptr;
        if (kept.size() == 1) return std::move(kept.front().first);
        const Json& axis = member(value, "split");
        if (!axis.is_string()) throw Refused{};
        return DockArea::split(axis.get_ref<const std::string&>() == "h", std::move(kept));
    }

    const DockArea& dock_;
    std::set<std::string> placed_;
};

bool holds(const Node& node, const Panel* p) {
    if (!node.split) return std::find(node.panels.begin(), node.panels.end(), p) != node.panels.end();
    for (const auto& child : node.children) {
        if (holds(*child, p)) return true;
    }
    return false;
}

}  // namespace

std::string DockArea::saveLayout() const {
    if (!root) return "{}";
    Json doc = Json::object();
    doc["root"] = nodeJson(*root);
    doc["version"] = kLayoutVersion;
    return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool DockArea::loadLayout(std::string_view text) {
    const Json doc = Json::parse(text.begin(), text.end(), nullptr, false, false);
    if (doc.is_discarded() || !doc.is_object()) return false;
    std::unique_ptr<Node> tree;
    try {
        const auto version = readInteger(doc, "version", 0, std::numeric_limits<std::int64_t>::min(),
                                         std::numeric_limits<std::int64_t>::max());
        const auto v = doc.find("version");
        // 1 exactly: 1.5 is not cut down to 1.
        if (version != kLayoutVersion || (v->is_number_float() && v->get<double>() != 1.0)) return false;
        Reader reader(*this);
        tree = reader.node(member(doc, "root"), 0);
    } catch (const Refused&) { return false; } catch (const Json::exception&) {
        return false;
    }
    if (!tree) return false;
    // The viewer and the timeline must end up in the tree, not merely be named.
    const Panel* viewer = panel("viewer");
    const Panel* timeline = panel("timeline");
    if (!viewer || !timeline || !holds(*tree, viewer) || !holds(*tree, timeline)) return false;
    setLayout(std::move(tree));
    return true;
}

}  // namespace oxle::ui
