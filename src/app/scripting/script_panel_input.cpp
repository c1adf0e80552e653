// Input on an extension panel: what a press, drag, release, wheel turn or
// key does on each element type, the callback it calls with which
// arguments, and how a gesture's events become one undo step. Popups (the
// number field, dropdown menus and the colour picker) hold the panel's
// `alive` token and do nothing once the panel is gone.
#include "app/scripting/script_panel.h"
#include "app/scripting/script_panel_values.h"
#include "app/state/app_state.h"
#include "app/state/shortcuts.h"

#include "ui/color_picker.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/text_field.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace oxle::app {
namespace {

using nlohmann::json;
using Node = ScriptPanel::Node;
using ui::Point;
using ui::Rect;

// Painting lays list rows out with the same height of 22; if the two differ, a press picks another
// row than the one under the pointer.
constexpr float kListRow = 22;
// Pixels scrolled for one unit of wheel travel, in lists and in the panel itself.
constexpr float kWheelStep = 40;
constexpr float kHandleReach = 14;  // how near a curve handle a press takes it
constexpr float kSnapReach = 9;     // how near a grid line shift snaps a curve handle
// Stands in for a missing min or max. It is finite on purpose: a typed infinity is cut to 1e300,
// which JSON can carry, while an infinity has no JSON number.
constexpr double kNoLimit = 1e300;

// Within lo .. hi; lo wins when the two cross.
double limit(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

bool hasCallback(const json& props, std::string_view name) { return !cbOf(props, name).is_null(); }

bool shiftHeld(std::uint32_t mods) { return (mods & platform::kModShift) != 0; }
bool commandHeld(std::uint32_t mods) { return (mods & platform::kModCommand) != 0; }

// Whether a decimal number text too far from 1 for a double is large (an
// overflow) rather than tiny: its order of magnitude from the digits and
// the exponent.
bool overflows(std::string_view number) {
    // `magnitude` becomes the power of ten of the first non-zero digit. "123" climbs from -1 to 2,
    // "0.5" stays at -1 and "0.001" falls to -3; adding the exponent then tells large from tiny,
    // so "123e400" gives 402 and "0.001e-400" gives -403.
    std::size_t i = number.starts_with('-') ? 1 : 0;
    long long magnitude = -1;
    bool seen = false;  // a non-zero digit
    bool point = false;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        if (number[i] == '.') {
            point = true;
            continue;
        }
        // Set before the counting below, so the first non-zero whole digit is counted itself: "5"
        // must give 0, not -1.
        if (!seen && number[i] != '0') seen = true;
        if (!point && seen) ++magnitude;       // whole digits from the first non-zero one
        else if (point && !seen) --magnitude;  // zeros after the point before it
    }
    long long exponent = 0;
    if (i + 1 < number.size()) {
        std::string_view digits = number.substr(i + 1);
        // `from_chars` takes no plus sign, so "1e+999" would otherwise read as exponent 0.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        if (error == std::errc::result_out_of_range) exponent = digits.starts_with('-') ? -1'000'000 : 1'000'000;
    }
    return magnitude + std::clamp(exponent, -1'000'000LL, 1'000'000LL) > 0;
}

// The number a typed text starts with, read as "C" would read it whatever
// the locale: leading blanks and a plus sign are skipped, "12abc" gives 12,
// "1e3" 1000, an infinity counts (one written out or one past the doubles'
// range), "nan" and a text without a number give none.
std::optional<double> leadingNumber(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    while (first != last && (*first == ' ' || *first == '\t')) ++first;
    // `from_chars` skips neither blanks nor a plus, so both are stepped over by hand. The plus
    // stays when a minus follows, which makes "+-5" no number instead of -5.
    if (first != last && *first == '+' && (first + 1 == last || first[1] != '-')) ++first;
    double v = 0;
    const auto [end, error] = std::from_chars(first, last, v);
    if (end == first) return std::nullopt;
    // On this error `v` is left as it was, so the result is chosen here: "1e999" gives infinity,
    // "-1e-999" gives -0.0.
    if (error == std::errc::result_out_of_range) {
        const double sign = *first == '-' ? -1 : 1;
        return overflows({first, static_cast<std::size_t>(end - first)}) ? sign * HUGE_VAL : sign * 0.0;
    }
    if (error != std::errc() || std::isnan(v)) return std::nullopt;
    return v;
}

// Rounded to 3 decimals, halves away from zero.
double thousandths(double v) { return std::round(v * 1000) / 1000; }

// The first of the quarter lines of the unit square nearer than kSnapReach
// pixels, else the value itself.
double snapped(double v, double s) {
    // `s` is the pixels per unit. With s = 100, 0.30 lies 5 pixels from 0.25 and snaps to it,
    // while 0.37 is 12 pixels from 0.25 and 13 from 0.5 and stays.
    for (const double line : {0.0, 0.25, 0.5, 0.75, 1.0})
        if (std::fabs(v - line) * s < kSnapReach) return line;
    return v;
}

json canvasPoint(const Node& node, const ui::MouseEvent& event) {
    // Relative to the canvas's top left corner. During a drag the pointer may leave the canvas, so
    // values below 0 or past its size do occur.
    json point = json::object();
    point["x"] = static_cast<double>(event.x - node.rect.left);
    point["y"] = static_cast<double>(event.y - node.rect.top);
    return point;
}

Rect placeArea(const ui::Root& root) {
    return root.content() ? root.content()->bounds : Rect{0, 0, root.width(), root.height()};
}

// The gesture's undo name: "Change " + the label, or the extension's name.
std::string changeName(const json& props, const std::string& extension) {
    const std::string label = textOf(props, "label");
    return label.empty() ? extension : "Change " + label;
}

}  // namespace

platform::Cursor ScriptPanel::cursorAt(Point) const { return platform::Cursor::Arrow; }

// A transaction that is already open is joined, not nested. `ownUndo` records that this panel
// opened one, so `endGesture` leaves a transaction started elsewhere alone.
void ScriptPanel::beginGesture(const std::string& name) {
    if (state.depth > 0) return;
    state.beginTransaction(name);
    ownUndo = true;
}

void ScriptPanel::endGesture() {
    // The depth is tested again because the transaction may have ended during the gesture; the
    // flag is cleared either way, so calling this without a gesture is harmless.
    if (ownUndo && state.depth > 0) state.endTransaction();
    ownUndo = false;
}

bool ScriptPanel::onMouseDown(const ui::MouseEvent& event) {
    if (event.button == 3) {
        openMenu({event.x, event.y});
        return true;
    }
    Node* node = nodeAt({event.x, event.y});
    // The press decides which canvas gets the keys from now on. A press on another element, or on
    // a canvas without key callbacks, empties the key and stops them. The key is kept instead of
    // the node, so it is looked up afresh for each key event.
    keyCanvas =
        node && node->type == "canvas" && (hasCallback(node->props, "onKeyDown") || hasCallback(node->props, "onKeyUp"))
            ? node->key
            : std::string();
    if (node && flagOf(node->props, "enabled", true)) pressNode(*node, event);
    return true;
}

// The value of an element belongs to the script: a press sends the new value to the callback and
// leaves the props as they are. The last argument of `fire` is true for calls made during a
// gesture, such as a drag or colour picking, and false for single actions.
void ScriptPanel::pressNode(Node& node, const ui::MouseEvent& event) {
    const json& p = node.props;
    const std::string& type = node.type;
    const Rect& r = node.rect;
    const Rect control = controlRect(type, p, r);
    // Read again on release: a button fires only if the pointer is still over it, and reports the
    // click count of the press.
    pressedKey = node.key;
    pressClicks = event.clicks;

    if (type == "checkbox") {
        fire(cbOf(p, "onChange"), json::array({!flagOf(p, "value", false)}), false);
    } else if (type == "group") {
        // What the user toggled wins over the script's `open`, which serves only until the first
        // press. `paintNode` decides in the same way. The layout has to follow because the
        // elements below move.
        const auto open = groupOpen.find(node.key);
        const bool isOpen = open != groupOpen.end() ? open->second : flagOf(p, "open", true);
        groupOpen[node.key] = !isOpen;
        layout();
    } else if (type == "number" && event.clicks == 2) {
        // Tested before the drag branch below, which would otherwise take the second click as the
        // start of another drag.
        editNumber(node, control);
    } else if (type == "slider" || type == "number") {
        // `dragKey` must be set and the gesture begun before the move is handled: without the key
        // it would only update the hover, and without the gesture the first change would fall
        // outside the undo step. The immediate move makes a slider jump to the pressed spot; for a
        // number the distance is still 0.
        dragKey = node.key;
        dragStart = {event.x, event.y};
        dragValue = numberOf(p, "value", 0);
        beginGesture(changeName(p, manifest.name));
        onMouseMove(event);
    } else if (type == "dropdown") {
        openDropdown(node, control);
    } else if (type == "color") {
        openColor(node, control);
    } else if (type == "tabs") {
        const std::size_t n = countOf(valueOf(p, "options"));
        // No options means no cells, and the width below would be divided by zero.
        if (n == 0) return;
        const double cell = static_cast<double>(r.width()) / static_cast<double>(n);
        const double at = std::trunc(static_cast<double>(event.x - r.left) / cell);
        // With 3 tabs on 300 pixels a cell is 100 wide, so a press 250 from the left gives index
        // 2. One exactly on the right edge gives 3 and is held at 2; 0/0 on a tab bar without
        // width counts as 0.
        const auto index = static_cast<std::int64_t>(limit(std::isnan(at) ? 0 : at, 0, static_cast<double>(n - 1)));
        fire(cbOf(p, "onChange"), json::array({index}), false);
    } else if (type == "list") {
        const float offset = listScroll[node.key];
        // Undoes the painting: 2 pixels of inset, then the scroll offset. Scrolled by 44, a press
        // 10 pixels below the top gives 52 / 22, row 2. A press below the last row calls nothing.
        const double row = std::trunc((event.y - r.top - 2 + offset) / kListRow);
        if (row >= 0 && row < static_cast<double>(countOf(valueOf(p, "items"))))
            fire(cbOf(p, "onChange"), json::array({static_cast<std::int64_t>(row)}), false);
    } else if (type == "curve") {
        // Curve values grow upwards and pixels downwards, hence the minus before `v * s`.
        const auto [x1, y1, x2, y2] = curveValue(p);
        const auto [x0, y0, s, half] = curveBox(r, numberOf(p, "yMin", -0.15), numberOf(p, "yMax", 1.15));
        const auto reach = [&, x0 = x0, y0 = y0, s = s](double u, double v) {
            return std::hypot(static_cast<double>(event.x) - (x0 + u * s), static_cast<double>(event.y) - (y0 - v * s));
        };
        const double d1 = reach(x1, y1), d2 = reach(x2, y2);
        // The nearer handle within reach wins, and the first one when both are equally near. A
        // press farther off gives 0 and starts neither a drag nor an undo step.
        curveHandle = d1 <= d2 && d1 < kHandleReach ? 1 : d2 < kHandleReach ? 2 : 0;
        if (curveHandle != 0) {
            dragKey = node.key;
            beginGesture(manifest.name);
        }
    } else if (type == "canvas") {
        // The gesture opens before the callback, so what the script changes on the press, the
        // moves and the release lands in one undo step.
        dragKey = node.key;
        dropCanvas(node.key);
        beginGesture(manifest.name);
        json press = canvasPoint(node, event);
        press["button"] = static_cast<std::int64_t>(event.button);
        press["shift"] = shiftHeld(event.mods);
        press["ctrl"] = commandHeld(event.mods);
        press["clicks"] = static_cast<std::int64_t>(event.clicks);
        fire(cbOf(p, "onMouseDown"), json::array({std::move(press)}), true);
    }
    // A button acts on the release; a text node pressed beside its field does nothing.
}

void ScriptPanel::editNumber(const Node& node, const Rect& control) {
    // A field still open for another number is queued, not destroyed here; `paint` releases the
    // queue.
    if (editField) dropWidgets.push_back(editField);
    editKey = node.key;
    pressedKey.clear();
    const std::weak_ptr<int> token = alive;
    // The tree may be rebuilt while the user types, so the key is captured and the node is looked
    // up again on commit.
    const std::string key = node.key;
    auto field = std::make_unique<ui::TextField>(
        formatNumber(numberOf(node.props, "value", 0), static_cast<int>(numberOf(node.props, "decimals", 1))), nullptr,
        nullptr);
    ui::Widget* self = field.get();
    // The field finishes once; a field the panel no longer holds (a reload
    // dropped it) changes nothing.
    const auto close = [this, self] {
        // `close` runs inside the field's own callback. Releasing the field at once would destroy
        // the function being executed, so it only joins the queue.
        dropWidgets.push_back(self);
        editField = nullptr;
        editKey.clear();
    };
    field->onCommit = [this, token, self, key, close](const std::string& text) {
        // The token comes first because `this` may be gone. The second test stops a late commit
        // from a field that has been replaced or has already closed.
        if (token.expired() || editField != self) return;
        // Closes before the text is read, so an unreadable entry also ends the editing and leaves
        // the value as it was.
        close();
        const std::optional<double> typed = leadingNumber(text);
        Node* n = typed && hasTree ? find(root, key) : nullptr;
        if (!n) return;
        // The typed value is held to the range but not rounded: with max 10, "12abc" sends 10.
        const double value = limit(*typed, numberOf(n->props, "min", -kNoLimit), numberOf(n->props, "max", kNoLimit));
        fire(cbOf(n->props, "onChange"), json::array({value}), false);
    };
    field->onCancel = [this, token, self, close] {
        if (!token.expired() && editField == self) close();
    };
    field->setBounds(control);
    editField = adopt(std::move(field));
    editField->requestFocus();
}

void ScriptPanel::openDropdown(const Node& node, const Rect& control) {
    ui::Root* r = Widget::root();  // `root` is the element tree
    if (!r) return;
    const json& options = valueOf(node.props, "options");
    // The value is cut to a whole index, so 1.7 ticks entry 1; without a value, -1 ticks none.
    const double current = std::trunc(numberOf(node.props, "value", -1));
    // Copied, because the menu can outlive the node it was opened from.
    const json callback = cbOf(node.props, "onChange");
    const std::weak_ptr<int> token = alive;
    std::vector<ui::MenuItem> items;
    const std::size_t n = countOf(options);
    for (std::size_t i = 0; i < n; ++i) {
        ui::MenuItem item;
        item.label = entryText(options, i);
        item.checked = current == static_cast<double>(i);
        item.action = [this, token, callback, i] {
            if (!token.expired()) fire(callback, json::array({static_cast<std::int64_t>(i)}), false);
        };
        items.push_back(std::move(item));
    }
    auto menu = std::make_unique<ui::Menu>(std::move(items));
    menu->placeBelow(control, placeArea(*r));
    r->openPopup(std::move(menu), false);
}

void ScriptPanel::openColor(const Node& node, const Rect& control) {
    ui::Root* r = Widget::root();  // `root` is the element tree
    // Leaves before the gesture begins; no popup would be there to end it.
    if (!r) return;
    const ui::theme::Color argb = colorOf(valueOf(node.props, "value"), 0xFFFFFFFFu);
    // The colour is packed as alpha, red, green, blue from the top byte down: 0x80FF0000 gives red
    // 1.0 and alpha 128/255, about 0.5. The picker wants red first, hence the shifts 16, 8, 0, 24.
    const auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xFFu) / 255.0f; };
    const json callback = cbOf(node.props, "onChange");
    const std::weak_ptr<int> token = alive;
    beginGesture(changeName(node.props, manifest.name));
    // Tells `onMouseUp` to leave the undo step open when the opening press is released. It then
    // spans every colour tried until the picker closes.
    picking = true;
    auto change = [this, token, callback](ui::Color4f c) {
        if (token.expired()) return;
        json rgba = json::array(
            {static_cast<double>(c.r), static_cast<double>(c.g), static_cast<double>(c.b), static_cast<double>(c.a)});
        fire(callback, json::array({std::move(rgba)}), true);
    };
    auto closed = [this, token] {
        if (token.expired()) return;
        picking = false;
        endGesture();
    };
    auto picker = std::make_unique<ui::ColorPicker>(ui::Color4f{channel(16), channel(8), channel(0), channel(24)},
                                                    std::move(change), std::move(closed));
    picker->placeNear(control, placeArea(*r));
    r->openPopup(std::move(picker), false);
}

void ScriptPanel::onMouseMove(const ui::MouseEvent& event) {
    // Kept even without a drag: painting uses it to find the hovered list row and the curve handle
    // under the pointer.
    mouse = {event.x, event.y};
    if (dragKey.empty()) {
        const Node* node = nodeAt(mouse);
        hoverKey = node ? node->key : std::string();
        return;
    }
    // Looked up on each move, since a callback may lead to a new tree. If the node is gone, the
    // moves do nothing until the release ends the drag.
    Node* node = hasTree ? find(root, dragKey) : nullptr;
    if (!node) return;
    const json& p = node->props;
    const std::string& type = node->type;
    if (type == "curve" && curveHandle != 0) {
        const double yMin = numberOf(p, "yMin", -0.15), yMax = numberOf(p, "yMax", 1.15);
        const auto [fx0, fy0, fs, half] = curveBox(node->rect, yMin, yMax);
        const double x0 = fx0, y0 = fy0, s = fs;
        // Holding both handles' x within 0 .. 1 keeps the curve a function of x, with one y for
        // each x. The y may overshoot the square but stays 0.02 inside the visible range.
        double u = limit((event.x - x0) / s, 0, 1);
        double v = limit((y0 - event.y) / s, yMin + 0.02, yMax - 0.02);
        if (shiftHeld(event.mods)) {
            u = snapped(u, s);
            v = snapped(v, s);
        }
        std::array<double, 4> value = curveValue(p);
        // The value is x1, y1, x2, y2, so the second handle starts at index 2.
        const std::size_t at = curveHandle == 1 ? 0 : 2;
        value[at] = thousandths(u);
        value[at + 1] = thousandths(v);
        fire(cbOf(p, "onChange"), json::array({json::array({value[0], value[1], value[2], value[3]})}), true);
    } else if (type == "slider") {
        const Rect control = controlRect(type, p, node->rect);
        // The same track as painted: 6 pixels in on the left, 62 kept free on the right for the
        // number. On a control from 0 to 268 the track is 200 long and a press at 106 gives 0.5.
        // The floor of 1 prevents a division by zero on a narrow control.
        const double left = control.left + 6.0;
        const double t = limit((event.x - left) / std::max(control.right - 62.0 - left, 1.0), 0, 1);
        const double min = numberOf(p, "min", 0), max = numberOf(p, "max", 1);
        // Rounds to the shown decimals: from 0 to 10 with one decimal, t = 0.333 gives 3.3. Moves
        // that round to the current value call nothing.
        const double f = std::pow(10.0, std::trunc(numberOf(p, "decimals", 1)));
        const double value = std::round((min + (max - min) * t) * f) / f;
        if (value != numberOf(p, "value", min)) fire(cbOf(p, "onChange"), json::array({value}), true);
    } else if (type == "number") {
        // One pixel is one step, by default the last shown decimal: with one decimal, 30 pixels to
        // the right turn 5 into 8, and with shift into 35.
        double step = numberOf(p, "step", std::pow(10.0, -numberOf(p, "decimals", 1)));
        if (shiftHeld(event.mods)) step *= 10;
        // Counted from the value at the press, not from the current one, so steps don't add up
        // twice and a drag past a limit comes back at the same pointer position.
        const double value = limit(dragValue + step * (event.x - dragStart.x), numberOf(p, "min", -kNoLimit),
                                   numberOf(p, "max", kNoLimit));
        if (value != numberOf(p, "value", 0)) fire(cbOf(p, "onChange"), json::array({value}), true);
    } else if (type == "canvas" && hasCallback(p, "onMouseMove")) {
        // Reached only during a drag: a move with no `dragKey` has returned above, so a canvas
        // hears nothing of plain hovering.
        dropCanvas(node->key);
        json move = canvasPoint(*node, event);
        move["shift"] = shiftHeld(event.mods);
        move["ctrl"] = commandHeld(event.mods);
        fire(cbOf(p, "onMouseMove"), json::array({std::move(move)}), true);
    }
}

// The order matters: the callbacks run first so that their changes still belong to the open undo
// step, then the gesture ends, and the keys are cleared last because the lookups need them.
void ScriptPanel::onMouseUp(const ui::MouseEvent& event) {
    if (Node* node = dragKey.empty() || !hasTree ? nullptr : find(root, dragKey);
        node && node->type == "canvas" && hasCallback(node->props, "onMouseUp")) {
        fire(cbOf(node->props, "onMouseUp"), json::array({canvasPoint(*node, event)}), true);
    }
    // Searched separately after the canvas callback, which may have changed the tree. Sliding off
    // a button before the release cancels the click.
    if (Node* node = pressedKey.empty() || !hasTree ? nullptr : find(root, pressedKey);
        node && node->type == "button" && ui::rectContains(node->rect, {event.x, event.y})) {
        json click = json::object();
        click["clicks"] = static_cast<std::int64_t>(pressClicks);
        fire(cbOf(node->props, "onClick"), json::array({std::move(click)}), false);
    }
    if (!picking) endGesture();  // the press that opened a picker ends with the picker
    dragKey.clear();
    pressedKey.clear();
}

bool ScriptPanel::onWheel(const ui::MouseEvent& event) {
    Node* node = nodeAt({event.x, event.y});
    if (node && node->type == "canvas" && hasCallback(node->props, "onWheel")) {
        json turn = canvasPoint(*node, event);
        turn["delta"] = static_cast<double>(event.wheel);
        fire(cbOf(node->props, "onWheel"), json::array({std::move(turn)}), false);
    } else if (node && node->type == "list") {
        // Rows plus 2 pixels of inset above and below. Ten rows make 224 pixels, so a list 100
        // high scrolls by at most 124, and one whose rows fit stays at 0.
        const float rows = static_cast<float>(countOf(valueOf(node->props, "items"))) * kListRow + 4;
        float& offset = listScroll[node->key];
        offset = std::clamp(offset - event.wheel * kWheelStep, 0.0f, std::max(rows - node->rect.height(), 0.0f));
    } else {
        scroll += event.wheel * -kWheelStep;
        layout();
    }
    return true;
}

void ScriptPanel::onHover(bool entered) {
    if (entered) return;
    hoverKey.clear();
    // Moves the remembered pointer away so that no row or handle keeps its highlight.
    mouse = {-1, -1};
}

bool ScriptPanel::onKey(const ui::KeyEvent& event) {
    // The canvas comes first, so a script that answers true to Enter keeps it from submitting a
    // text field.
    if (canvasKey(event, "onKeyDown")) return true;
    if (event.key != platform::Key::Enter || !hasTree) return false;
    for (const auto& [key, field] : textFields) {
        if (!field->focused()) continue;
        const Node* node = find(root, key);
        if (!node) continue;
        // Sends the text as typed so far, taken from the field and not from the node's props.
        fire(cbOf(node->props, "onSubmit"), json::array({field->edit.text}), false);
        return true;
    }
    return false;
}

bool ScriptPanel::onKeyUp(const ui::KeyEvent& event) { return canvasKey(event, "onKeyUp"); }

bool ScriptPanel::canvasKey(const ui::KeyEvent& event, const std::string& name) {
    const Node* node = keyCanvas.empty() || !hasTree ? nullptr : find(root, keyCanvas);
    if (!node || !hasCallback(node->props, name)) return false;
    json key = json::object();
    key["key"] = keyToken(event.key);
    key["shift"] = shiftHeld(event.mods);
    key["ctrl"] = commandHeld(event.mods);
    key["alt"] = (event.mods & platform::kModOption) != 0;
    key["repeat"] = event.repeat;
    std::string answer;
    fire(cbOf(node->props, name), json::array({std::move(key)}), false, &answer);
    // The answer comes back as text; anything but a plain true leaves the key unhandled.
    return answer == "true";
}

}  // namespace oxle::app
