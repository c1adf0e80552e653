// The extension panel's element tree: the script's JSON turned into nodes
// with stable path keys, one text field per "text" node, and the layout of
// rows, columns and collapsible groups with gaps, padding and grow shares,
// scrolled inside the panel; and which node lies under a point.
// The tree is at most kMaxDepth levels deep, so that building, measuring,
// placing and painting, which recurse over it, stay within the stack.
#include "app/scripting/script_panel.h"
#include "app/scripting/script_panel_values.h"

#include "ui/canvas.h"
#include "ui/text_field.h"
#include "ui/text_layout.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace oxle::app {
namespace {

using nlohmann::json;
using Node = ScriptPanel::Node;
using ui::Rect;

constexpr int kMaxDepth = 256;
constexpr float kTreeHeader = 26;  // a group's header row

// The node for an element, its children keyed below `key`; `depth` counts
// the root as 1.
Node build(const json& element, const std::string& key, int depth) {
    // The root counts as 1, so an element at depth 256 is accepted and its child at 257 throws.
    // The exception unwinds through the whole recursion to render, which reports it.
    if (depth > kMaxDepth) throw std::runtime_error("nested deeper than " + std::to_string(kMaxDepth) + " levels");
    Node node;
    // value() throws when the element is not a JSON object or its type is not a string, so one
    // bare string among the children rejects the whole tree. An object without a type gets an
    // empty one.
    node.type = element.value("type", std::string());
    node.key = key;
    if (element.contains("props") && !element.at("props").is_null()) node.props = element.at("props");
    const auto children = element.find("children");
    if (children == element.end() || children->is_null()) return node;
    // get_ref throws unless children is an array. Only an absent or null list counts as no
    // children.
    const auto& list = children->get_ref<const json::array_t&>();
    node.children.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& child = list[i];
        const json* props = child.is_object() && child.contains("props") ? &child.at("props") : nullptr;
        // A key prop as text: a string as it is, any other value (null too) as compact JSON.
        const json* named = props && hasProp(*props, "key") ? &props->at("key") : nullptr;
        // Without a key prop the position names the child: the second child of the root is "r/1",
        // while one with the key "name" is "r/name" wherever it stands. Text fields and groupOpen
        // are looked up by this path, so a keyed element keeps its state when its siblings are
        // reordered and an unkeyed one does not.
        const std::string name = !named               ? std::to_string(i)
                                 : named->is_string() ? named->get<std::string>()
                                                      : named->dump();
        node.children.push_back(build(child, key + "/" + name, depth + 1));
    }
    return node;
}

// A row is left out because measure and place handle it in a branch of their own, before they ask
// this.
bool isTreeContainer(const std::string& type) { return type == "column" || type == "group"; }

// Every rectangle below the node, at every depth, becomes zero.
void clearBelow(Node& node) {
    // place does not descend into a collapsed group, so without this the nodes inside would keep
    // the rectangles of an earlier layout. hit skips an empty rectangle and layout hides a text
    // field that has one.
    for (Node& child : node.children) {
        child.rect = {};
        clearBelow(child);
    }
}

// The width a row gives a child before sharing out the rest; 0 for a flexible one.
float fixedWidth(const Node& child) {
    const json& p = child.props;
    // A numeric width wins over grow. A width of 0 or less still makes the child flexible, because
    // place takes only positive results as fixed.
    if (hasProp(p, "width") && p.at("width").is_number()) return static_cast<float>(p.at("width").get<double>());
    // The mere presence of grow makes the child flexible, even one whose text could be measured.
    if (hasProp(p, "grow")) return 0;
    if (child.type == "checkbox") return ui::measureText(textOf(p, "label"), ui::Font::Body) + 22;
    if (child.type == "button") return std::max(ui::measureText(textOf(p, "label"), ui::Font::BodyMedium) + 24, 26.0f);
    if (child.type == "spacer") return static_cast<float>(numberOf(p, "size", 8));
    if (child.type == "label") return ui::measureText(textOf(p, "text"), static_cast<ui::Font>(fontOf(p, "font"))) + 2;
    // Sliders, text fields, nested containers and other types without a width of their own share
    // what the row has left.
    return 0;
}

bool interactive(const std::string& type) {
    static constexpr std::array<std::string_view, 11> kTypes{
        "text", "tabs", "color", "button", "slider", "number", "checkbox", "dropdown", "canvas", "curve", "list"};
    // Rows, columns, labels and other passive types never become the target themselves. A group is
    // one only through its header, which hit tests separately.
    return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

Node* hit(Node& node, ui::Point p) {
    // A child is reached only through its parent's rectangle, so a part of it that sticks out of
    // the parent cannot be hit.
    if (node.rect.isEmpty() || !ui::rectContains(node.rect, p)) return nullptr;
    // The header comes before the children: for a group whose top is 100, any y below 126 gives
    // the group itself.
    if (node.type == "group" && p.y < node.rect.top + kTreeHeader) return &node;
    // Where siblings overlap, the earlier one wins.
    for (Node& child : node.children)
        if (Node* found = hit(child, p)) return found;
    return interactive(node.type) ? &node : nullptr;
}

}  // namespace

void ScriptPanel::render() {
    // Cleared before the script runs, so a request made during the call is not wiped out
    // afterwards.
    dirty = false;
    drawLists.clear();
    if (!running()) return;
    std::string answer;
    // A failed call leaves root, hasTree and the text fields as they were. The draw lists are
    // already gone by then.
    if (!callScript("__oxle_ui_render", {}, std::string(), &answer)) return;
    if (answer.empty()) {
        hasTree = false;
        return;
    }
    try {
        // Built into a local first: if the JSON does not parse or an element is rejected, root
        // still holds the previous tree, and syncTextFields then runs over that one.
        Node fresh = build(json::parse(answer), "r", 1);
        root = std::move(fresh);
        hasTree = true;
    } catch (const std::exception& error) { failed(std::string("the panel's elements: ") + error.what()); }
    syncTextFields();
}

void ScriptPanel::syncTextFields() {
    // Fields are matched to nodes by path key. Each one still wanted moves from textFields to
    // kept, so what remains in textFields after the walk belongs to no node and is dropped.
    std::map<std::string, ui::SearchField*> kept;
    const auto visit = [&](const auto& self, const Node& node) -> void {
        if (node.type == "text") {
            ui::SearchField* field = nullptr;
            const auto found = textFields.find(node.key);
            if (found != textFields.end()) {
                field = found->second;
                textFields.erase(found);
            } else {
                auto made = std::make_unique<ui::SearchField>();
                made->searchStyle = false;  // Escape keeps the text
                // The callbacks hold the key and not the node's address, because render replaces
                // the whole tree and would leave such a pointer dangling. They look the node up at
                // the time of the event and do nothing when it is gone.
                const std::string key = node.key;
                made->onChange = [this, key](const std::string& text) {
                    Node* n = hasTree ? find(root, key) : nullptr;
                    if (n) fire(json(valueOf(n->props, "onChange")), json::array({text}), false);
                };
                made->onEscape = [this, key] {
                    Node* n = hasTree ? find(root, key) : nullptr;
                    if (n) fire(json(valueOf(n->props, "onCancel")), json::array(), false);
                };
                // The raw pointer is taken before the move, since made is empty afterwards. The
                // map only refers to the field and does not own it.
                field = made.get();
                adopt(std::move(made));
            }
            field->placeholder = textOf(node.props, "placeholder");
            const std::string value = textOf(node.props, "value");
            // While the user is typing, the field's own text stands and the script's value is not
            // copied over it. Otherwise a changed value replaces the text, with caret and anchor
            // together at its end, so nothing is selected.
            if (!field->focused() && field->edit.text != value) {
                field->edit.text = value;
                field->edit.caret = field->edit.anchor = value.size();
            }
            kept[node.key] = field;
        }
        for (const Node& child : node.children) self(self, child);
    };
    if (hasTree) visit(visit, root);
    // Leftover fields are only queued in dropWidgets; they are not destroyed here.
    for (auto& [key, field] : textFields) dropWidgets.push_back(field);
    textFields = std::move(kept);
}

// Returns the height a node wants at the given width, without touching its rectangle. A column
// with padding 10 and the default gap of 8 that holds a body label and a button wants 20 + 18 + 8
// + 26 = 72.
float ScriptPanel::measure(const Node& node, float width) {
    const json& p = node.props;
    const std::string& type = node.type;
    if (type == "row") {
        // Equal shares stand in for the real widths, which place works out later before it
        // measures each child again. The minimum of 1 keeps an empty row from dividing by zero;
        // its height is 0.
        const float share = width / static_cast<float>(std::max<std::size_t>(node.children.size(), 1));
        float tallest = 0;
        for (const Node& child : node.children) tallest = std::max(tallest, measure(child, share));
        return tallest;
    }
    if (isTreeContainer(type)) {
        const bool group = type == "group";
        // An entry in groupOpen overrides the open prop, and a group with neither is open. place
        // repeats this test, and the two must agree or the space reserved would not match what is
        // placed.
        if (group && !(groupOpen.contains(node.key) ? groupOpen.at(node.key) : flagOf(p, "open", true)))
            return kTreeHeader;
        const auto padding = static_cast<float>(numberOf(p, "padding", 0));
        const auto gap = static_cast<float>(numberOf(p, "gap", 8));
        float height = 2 * padding + (group ? kTreeHeader : 0);
        for (std::size_t i = 0; i < node.children.size(); ++i)
            height += (i > 0 ? gap : 0) + measure(node.children[i], width - 2 * padding);
        if (group && !node.children.empty()) height += 4;
        return height;
    }
    if (type == "label") {
        const std::int32_t font = fontOf(p, "font");
        return font == static_cast<std::int32_t>(ui::Font::Title)   ? 24.0f
               : font == static_cast<std::int32_t>(ui::Font::Small) ? 16.0f
                                                                    : 18.0f;
    }
    // Six rows by default, which gives 6 * 22 + 4 = 136.
    if (type == "list") return static_cast<float>(numberOf(p, "rows", 6) * 22 + 4);
    if (type == "progress") return 10;
    if (type == "separator") return 9;
    if (type == "spacer") return static_cast<float>(numberOf(p, "size", 8));
    if (type == "canvas") return static_cast<float>(numberOf(p, "height", 160));
    if (type == "curve") return static_cast<float>(numberOf(p, "height", 200));
    if (type == "image") {
        if (hasProp(p, "height") && p.at("height").is_number()) return static_cast<float>(p.at("height").get<double>());
        const std::shared_ptr<const ui::Image> picture = image(textOf(p, "src"));
        // Without a picture to take proportions from, the node gets the same height as an ordinary
        // control.
        if (!picture) return 26;
        // The width prop can only narrow the picture. One of 400 by 200 in a space 300 wide gets a
        // height of 150, and with width 100 it gets 50.
        const float w = std::min(width, static_cast<float>(numberOf(p, "width", width)));
        const int pictureWidth = picture->width() == 0 ? 1 : picture->width();
        return w * static_cast<float>(picture->height()) / static_cast<float>(pictureWidth);
    }
    return 26;
}

// Sets this node's rectangle and then those of everything below it. The sizes come from measure,
// so both must treat gaps, padding and the header alike.
void ScriptPanel::place(Node& node, const Rect& rect) {
    node.rect = rect;
    const json& p = node.props;
    if (node.type == "row") {
        const auto gap = static_cast<float>(numberOf(p, "gap", 6));
        const std::size_t n = node.children.size();
        std::vector<float> fixed(n);
        float fixedTotal = 0;
        float weightTotal = 0;
        for (std::size_t i = 0; i < n; ++i) {
            fixed[i] = fixedWidth(node.children[i]);
            // A grow weight below 1 counts as 1, so every flexible child of a row gets a share.
            if (fixed[i] > 0) fixedTotal += fixed[i];
            else weightTotal += std::max(static_cast<float>(numberOf(node.children[i].props, "grow", 1)), 1.0f);
        }
        const float gaps = n > 1 ? gap * static_cast<float>(n - 1) : 0;
        // With 300 px, a button of 76, two flexible children of grow 1 and 3 and two gaps of 6,
        // 212 px are free and are split into 53 and 159. When the fixed children already overfill
        // the row, the flexible ones get 0.
        const float free = std::max(0.0f, rect.width() - fixedTotal - gaps);
        weightTotal = std::max(weightTotal, 1.0f);
        float left = rect.left;
        for (std::size_t i = 0; i < n; ++i) {
            Node& child = node.children[i];
            const float w = fixed[i] > 0 ? fixed[i]
                                         : free * std::max(static_cast<float>(numberOf(child.props, "grow", 1)), 1.0f) /
                                               weightTotal;
            const float h = measure(child, w);
            // Each child keeps its own height and is centred: a label of 18 in a row of 26 starts
            // 4 px down.
            const float top = rect.top + (rect.height() - h) / 2;
            place(child, {left, top, left + w, top + h});
            left += w + gap;
        }
        return;
    }
    if (!isTreeContainer(node.type)) return;
    const bool group = node.type == "group";
    float top = rect.top + (group ? kTreeHeader : 0);
    if (group && !(groupOpen.contains(node.key) ? groupOpen.at(node.key) : flagOf(p, "open", true))) {
        clearBelow(node);
        return;
    }
    const auto padding = static_cast<float>(numberOf(p, "padding", 0));
    const auto gap = static_cast<float>(numberOf(p, "gap", 8));
    const float left = rect.left + padding + (group ? 8 : 0);
    const float right = rect.right - padding;
    const std::size_t n = node.children.size();
    std::vector<float> heights(n);
    float fixedTotal = n > 1 ? gap * static_cast<float>(n - 1) : 0;
    float growTotal = 0;
    for (std::size_t i = 0; i < n; ++i) {
        heights[i] = measure(node.children[i], right - left);
        // The default is 0 here but 1 in a row: a child of a column keeps its measured height
        // unless it asks to grow.
        const auto grow = static_cast<float>(numberOf(node.children[i].props, "grow", 0));
        if (grow > 0) growTotal += grow;
        else fixedTotal += heights[i];
    }
    top += padding;
    // top is already past the header and the upper padding, so only the lower padding is still to
    // be taken off.
    const float free = std::max(0.0f, rect.bottom - padding - top - fixedTotal);
    for (std::size_t i = 0; i < n; ++i) {
        Node& child = node.children[i];
        const auto grow = static_cast<float>(numberOf(child.props, "grow", 0));
        // Growing never shrinks a child below its measured height. In a column 300 high without
        // padding, a label of 18 and a list with grow 1 leave 300 - 8 - 18 = 274, and the list
        // takes that in place of its 136. The division is reached only with a positive grow, so
        // growTotal is not 0.
        const float h = grow > 0 ? std::max(heights[i], free * grow / growTotal) : heights[i];
        place(child, {left, top, right, top + h});
        top += h + gap;
    }
}

void ScriptPanel::layout() {
    if (!hasTree) return;
    const Rect b = bounds;
    const float contentWidth = b.width() - 20;
    // The height has to be known before the scroll position can be limited to it.
    contentHeight = measure(root, contentWidth);
    const float view = b.height() - 20;
    // Content of 500 in a view of 300 scrolls from 0 to 200. Content that fits resets the position
    // to 0, also after the tree has shrunk.
    scroll = scroll < 0 ? 0 : std::min(scroll, std::max(0.0f, contentHeight - view));
    const float top = b.top + 10 - scroll;
    // The root is at least as high as the view, which gives children with grow some room to fill
    // when the content is short.
    place(root, {b.left + 10, top, b.left + 10 + contentWidth, top + std::max(contentHeight, view)});

    const auto visit = [&](const auto& self, const Node& node) -> void {
        if (node.type == "text") {
            const auto found = textFields.find(node.key);
            if (found != textFields.end()) {
                ui::SearchField* field = found->second;
                // An empty rectangle marks a field inside a collapsed group. It is passed on as it
                // is, because controlRect would shift its left edge for a label.
                const Rect r = node.rect.isEmpty() ? Rect{} : controlRect(node.type, node.props, node.rect);
                field->setBounds(r);
                // A field scrolled wholly above or below the panel is hidden; one that is partly
                // inside stays visible.
                field->visible = !r.isEmpty() && r.bottom > b.top && r.top < b.bottom;
            }
        }
        for (const Node& child : node.children) self(self, child);
    };
    visit(visit, root);
}

// Searches depth first and returns a pointer into the tree, which is valid only until render
// replaces root.
ScriptPanel::Node* ScriptPanel::find(Node& node, const std::string& key) {
    if (node.key == key) return &node;
    for (Node& child : node.children)
        if (Node* found = find(child, key)) return found;
    return nullptr;
}

// Works on the rectangles of the last layout, so a tree that has just been rendered needs layout
// first.
ScriptPanel::Node* ScriptPanel::nodeAt(ui::Point p) { return hasTree ? hit(root, p) : nullptr; }

}  // namespace oxle::app
