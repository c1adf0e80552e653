// Painting an extension panel: the laid-out element tree in the theme's
// colours, every node type, the error card after a failure, the pictures of
// "image" nodes with their cache, and the ease editor of "curve" nodes.
// Pictures are Cairo image surfaces; on the CPU compute device a picture's
// upload is the surface itself, so nothing is copied. They are drawn with
// Cairo's GOOD filter, which box-filters when it shrinks, so a reduced
// picture stays smooth without mipmaps.
#include "app/scripting/script_panel.h"
#include "app/scripting/script_panel_values.h"
#include "app/state/device_picture.h"

#include "media/image.h"
#include "media/still_image.h"
#include "platform/session_log.h"
#include "script/api/api.h"
#include "ui/painter.h"
#include "ui/text_field.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace oxle::app {
namespace {

using nlohmann::json;
using Node = ScriptPanel::Node;
using ui::Align;
using ui::Font;
using ui::Point;
using ui::Rect;
using ui::theme::Color;
using ui::theme::withAlpha;

// Height of a group's title bar, used for its hover tint, arrow and title.
constexpr float kHeader = 26;

int decimalsOf(const json& props) { return static_cast<int>(numberOf(props, "decimals", 1)); }

// Elements that hold others. `paintNode` must go through them even when their own rectangle is out
// of view.
bool isContainer(const std::string& type) { return type == "row" || type == "column" || type == "group"; }

float distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

void ScriptPanel::paint(ui::Painter& painter) {
    // Number fields that closed inside their own callbacks are released here, once those calls
    // have returned.
    for (ui::Widget* widget : dropWidgets) release(widget);
    dropWidgets.clear();
    // Events and menu picks only set the flag, so several of them between two paints cost one
    // render. The layout follows because painting reads each node's rectangle.
    if (dirty) {
        render();
        layout();
    }
    const ui::theme::Colors& c = ui::theme::colors();
    painter.save();
    painter.clipRect(bounds);
    if (hasTree) paintNode(painter, root);
    // The card goes over the bottom of the last tree, if there is one, so the user still sees the
    // panel as it was. It is 54 pixels high and ends 10 above the edge.
    if (!failure.empty()) {
        const Rect card{bounds.left + 10, bounds.bottom - 64, bounds.right - 10, bounds.bottom - 10};
        painter.fillRRect(card, 8, withAlpha(c.danger, 0x30));
        painter.strokeRRect(card, 8, withAlpha(c.danger, 0xA0), 1);
        // A developer gets the bare message, to leave more of the single line for it; others are
        // first told that the extension stopped.
        const std::string first = developerMode ? failure : "This extension stopped: " + failure;
        painter.text(painter.elide(first, Font::Small, card.width() - 16),
                     {card.left + 8, card.top + 4, card.right - 8, card.top + 26}, Font::Small, c.text, Align::Left);
        painter.text(developerMode ? "Right-click \u25B8 Reload Extension" : "See Developer \u25B8 Show Log Files",
                     {card.left + 8, card.top + 26, card.right - 8, card.bottom - 4}, Font::Small, c.text3,
                     Align::Left);
    } else if (!hasTree) {
        painter.text("Loading " + manifest.name + "\u2026", bounds, Font::Small, c.text3, Align::Center);
    }
    // Child widgets such as the number field come after the tree, because the nodes paint the
    // backgrounds they sit on. The clip to the panel still holds for them.
    paintChildren(painter);
    painter.restore();
}

void ScriptPanel::paintNode(ui::Painter& painter, const Node& node) {
    const Rect& r = node.rect;
    // Elements without area or outside the panel are skipped. Containers go on, and each child is
    // then tested by its own rectangle.
    if (r.isEmpty() || r.bottom < bounds.top || r.top > bounds.bottom) {
        if (!isContainer(node.type)) return;
    }
    const ui::theme::Colors& c = ui::theme::colors();
    const json& p = node.props;
    const std::string& type = node.type;
    // Hover, press and drag are remembered as keys, not as nodes, so they still match after the
    // tree has been rebuilt.
    const bool hovered = hoverKey == node.key;
    const bool pressed = pressedKey == node.key;
    const bool dragged = dragKey == node.key;
    const bool enabled = flagOf(p, "enabled", true);
    const float mid = r.centerY();

    if (type == "row" || type == "column") {
        for (const Node& child : node.children) paintNode(painter, child);
        return;
    }
    if (type == "group") {
        const Rect header{r.left, r.top, r.right, r.top + kHeader};
        const auto open = groupOpen.find(node.key);
        // The same choice as in `pressNode`; if the two differed, a press would toggle from
        // another state than the one shown.
        const bool isOpen = open != groupOpen.end() ? open->second : flagOf(p, "open", true);
        if (hovered) painter.fillRRect(header, 8, c.hoverTint);
        painter.icon(isOpen ? ui::Icon::DisclosureOpen : ui::Icon::DisclosureClosed,
                     {r.left, r.top, r.left + 18, r.top + kHeader}, c.text3, 12);
        painter.text(textOf(p, "title"), {r.left + 20, r.top, r.right, r.top + kHeader}, Font::BodyMedium, c.text,
                     Align::Left);
        // The children of a closed group stay in the tree but are not painted.
        if (isOpen)
            for (const Node& child : node.children) paintNode(painter, child);
        return;
    }

    // The label column.
    const float labelW = labelWidth(type, p, r);
    // A checkbox and a button draw their label themselves, so it must not appear a second time in
    // the label column.
    if (type != "checkbox" && type != "button" && hasProp(p, "label")) {
        painter.text(painter.elide(textOf(p, "label"), Font::Body, labelW), {r.left, r.top, r.left + labelW, r.bottom},
                     Font::Body, c.text2, Align::Left);
    }
    const Rect control = controlRect(type, p, r);
    const float cl = control.left, cr = control.right;

    if (type == "label") {
        // Without a colour of its own, a label takes the theme's text colour.
        const std::string align = wordOf(p, "align", "left");
        const auto font = static_cast<Font>(fontOf(p, "font"));
        painter.text(painter.elide(textOf(p, "text"), font, r.width()), r, font, colorOf(valueOf(p, "color"), c.text),
                     align == "right"    ? Align::Right
                     : align == "center" ? Align::Center
                                         : Align::Left);
    } else if (type == "button") {
        const std::string style = wordOf(p, "style", "secondary");
        const bool selected = flagOf(p, "selected", false);
        // 0 is fully transparent and means no background; a ghost button has one only while
        // hovered.
        Color fill = 0;
        if (style == "primary") fill = c.accent;
        else if (style == "inverse") fill = c.inverse;
        else if (style == "ghost") fill = hovered ? c.hoverTint : 0;
        else if (style == "chip") fill = selected ? c.control : hovered ? c.hoverTint : c.raised;
        else fill = hovered ? c.controlHover : c.control;
        // Darkened only while the pointer is still over the pressed button, which is also when a
        // release would click it. A transparent fill has nothing to darken, so the control colour
        // is used.
        if (hovered && pressed) fill = ui::theme::shade(fill >> 24 == 0 ? c.control : fill, 0.85f);
        // After the style, hover and press colours, so that a disabled button looks the same in
        // each of them.
        if (!enabled) fill = withAlpha(c.control, 0x60);
        // The top byte is the alpha; at 0 there is nothing to fill.
        if (fill >> 24 != 0) painter.fillRRect(r, 8, fill);
        if (selected) painter.strokeRRect(r, 8, withAlpha(c.accent, 0xA0), 1);
        const bool chip = style == "chip";
        const Font font = chip ? Font::Small : Font::BodyMedium;
        // Disabled is tested first, since it has to win over the colours of the styles.
        const Color color = !enabled             ? c.textDisabled
                            : style == "primary" ? c.onAccent
                            : style == "inverse" ? c.onInverse
                            : chip && !selected  ? c.text2
                                                 : c.text;
        const std::string label = painter.elide(textOf(p, "label"), font, r.width() - 12);
        if (chip) painter.text(label, {r.left + 8, r.top, r.right - 8, r.bottom}, font, color, Align::Left);
        else painter.text(label, r, font, color, Align::Center);
    } else if (type == "separator") {
        painter.line({r.left, mid}, {r.right, mid}, c.hairline, 1);
    } else if (type == "checkbox") {
        const Rect box{r.left + 1, mid - 7, r.left + 15, mid + 7};
        const bool value = flagOf(p, "value", false);
        if (enabled) painter.checkbox(box, value, hovered);
        else painter.checkboxDisabled(box, value);
        painter.text(textOf(p, "label"), {r.left + 22, r.top, r.right, r.bottom}, Font::Body,
                     enabled ? c.text : c.textDisabled, Align::Left);
    } else if (type == "slider") {
        const double min = numberOf(p, "min", 0), max = numberOf(p, "max", 1);
        const double value = numberOf(p, "value", min);
        // The insets of 6 and 62 are repeated in `onMouseMove`; both must change together, or the
        // knob no longer sits under the pointer.
        const Rect track{cl + 6, mid - 2, cr - 62, mid + 2};
        // An empty or reversed range puts the knob at the left instead of dividing by zero. From 0
        // to 10 a value of 2.5 gives 0.25, 50 pixels along a track of 200; values outside the
        // range stop at its ends.
        const auto t = static_cast<float>(min < max ? std::clamp((value - min) / (max - min), 0.0, 1.0) : 0.0);
        const float knobX = track.left + t * track.width();
        painter.fillRRect(track, 2, c.raised);
        painter.fillRRect({track.left, track.top, knobX, track.bottom}, 2, c.accent);
        painter.circle({knobX, mid}, hovered || dragged ? 7 : 6, c.text);
        painter.text(formatNumber(value, decimalsOf(p)), {cr - 52, r.top, cr, r.bottom}, Font::Mono, c.value,
                     Align::Right);
    } else if (type == "number") {
        painter.fillRRect(control, 6, hovered || dragged ? c.controlHover : c.raised);
        // While this number is being edited its field shows the text, and the old value would show
        // up behind it.
        if (editKey != node.key)
            painter.text(formatNumber(numberOf(p, "value", 0), decimalsOf(p)), {cl + 8, r.top, cr - 8, r.bottom},
                         Font::Mono, c.value, Align::Left);
    } else if (type == "dropdown") {
        painter.fillRRect(control, 6, hovered ? c.controlHover : c.raised);
        const json& options = valueOf(p, "options");
        const double index = std::trunc(numberOf(p, "value", 0));
        // An index outside the options leaves the control empty. The bounds are tested before the
        // cast, because a negative or huge double can't be turned into an index.
        const std::string text = index >= 0 && index < static_cast<double>(countOf(options))
                                     ? entryText(options, static_cast<std::size_t>(index))
                                     : std::string();
        painter.text(painter.elide(text, Font::Body, control.width() - 30), {cl + 8, r.top, cr - 22, r.bottom},
                     Font::Body, c.text, Align::Left);
        painter.icon(ui::Icon::DisclosureOpen, {cr - 22, r.top, cr - 4, r.bottom}, c.text3, 12);
    } else if (type == "text") {
        // Only the background: the typed text belongs to the field widget, which `paintChildren`
        // draws on top.
        painter.fillRRect(control, 6, c.raised);
    } else if (type == "color") {
        painter.fillRRect(control, 6, hovered ? c.controlHover : c.raised);
        // Falls back to opaque white, the same colour `openColor` starts the picker with.
        painter.fillRRect(control.inset(4, 4), 4, colorOf(valueOf(p, "value"), 0xFFFFFFFFu));
    } else if (type == "tabs") {
        painter.fillRRect(r, 8, c.raised);
        const json& options = valueOf(p, "options");
        const std::size_t n = countOf(options);
        // Equal cells, as `pressNode` divides them. On 300 pixels with 3 options the second box
        // runs from 102 to 198, with 2 pixels of gap on each side.
        const float cell = n == 0 ? 0 : r.width() / static_cast<float>(n);
        const double selected = std::trunc(numberOf(p, "value", 0));
        for (std::size_t i = 0; i < n; ++i) {
            const float x = r.left + cell * static_cast<float>(i);
            const Rect box{x + 2, r.top + 2, x + cell - 2, r.bottom - 2};
            const bool on = selected == static_cast<double>(i);
            if (on) painter.fillRRect(box, 6, c.control);
            painter.text(painter.elide(entryText(options, i), Font::BodyMedium, box.width() - 6), box, Font::BodyMedium,
                         on ? c.text : c.text2, Align::Center);
        }
    } else if (type == "list") {
        painter.fillRRect(r, 6, c.raised);
        // Without a value, -1 matches no row, so none is marked.
        const double selected = std::trunc(numberOf(p, "value", -1));
        // A list that hasn't been scrolled yet gets an entry of 0 here.
        const float offset = listScroll[node.key];
        const json& items = valueOf(p, "items");
        const std::size_t n = countOf(items);
        painter.save();
        painter.clipRect(r.inset(2, 2));
        for (std::size_t i = 0; i < n; ++i) {
            // `pressNode` turns this formula round to find the row. Scrolled by 44, row 2 stands
            // at the top, just below the inset of 2.
            const float top = r.top + 2 + 22 * static_cast<float>(i) - offset;
            const Rect row{r.left + 2, top, r.right - 2, top + 22};
            // Rows above the view are passed over, and the first one below it ends the loop since
            // the tops only increase. A long list thus draws just its visible rows.
            if (row.bottom < r.top) continue;
            if (row.top > r.bottom) break;
            // The selection wins over the hover tint, so a selected row looks the same under the
            // pointer.
            if (selected == static_cast<double>(i)) painter.fillRRect(row, 5, c.selection);
            else if (hovered && ui::rectContains(row, mouse)) painter.fillRRect(row, 5, c.hoverTint);
            painter.text(painter.elide(entryText(items, i), Font::Body, row.width() - 16),
                         {row.left + 8, row.top, row.right - 8, row.bottom}, Font::Body, c.text, Align::Left);
        }
        painter.restore();
    } else if (type == "progress") {
        const Rect bar{r.left, mid - 3, r.right, mid + 3};
        painter.fillRRect(bar, 3, c.raised);
        // Held to 0 .. 1: 0.25 fills 50 of 200 pixels, and 1.4 just fills the bar.
        const auto v = static_cast<float>(std::clamp(numberOf(p, "value", 0), 0.0, 1.0));
        painter.fillRRect({r.left, mid - 3, r.left + r.width() * v, mid + 3}, 3, c.accent);
    } else if (type == "canvas") {
        paintCanvas(painter, node);
    } else if (type == "image") {
        paintImage(painter, node);
    } else if (type == "curve") {
        paintCurve(painter, node);
    }
}

// Returns the cached picture for `src`, or loads it on first use. Failures are cached too, as a
// null picture with its reason; otherwise a broken source would be decoded and logged again at
// each paint. Null therefore means failed, not still loading.
std::shared_ptr<const ui::Image> ScriptPanel::image(const std::string& src, std::string* error) {
    const auto found = images.find(src);
    if (found != images.end()) {
        if (!found->second && error) *error = imageErrors[src];
        return found->second;
    }
    std::shared_ptr<const ui::Image> picture;
    std::string reason;
    try {
        media::Image decoded;
        std::string why;
        // A path from the root is a file outside the extension and needs permission before it is
        // opened. Any other path is read through `readOwn`.
        if (std::filesystem::path(src).has_root_directory()) {
            if (!api->fileAllowed(src)) {
                throw std::runtime_error("the extension may not read " + src +
                                         " (the \"files\" permission, or a file the user picked)");
            }
            // Counted before decoding, so the number includes attempts that fail.
            ++imagesDecoded;
            if (!media::decodeImage(src, decoded, &why)) throw std::runtime_error(src + ": " + why);
        } else {
            const std::string bytes = readOwn(src);
            // The decoder gets only bytes, so it must be told about SVG from the name. The
            // lowering is for ASCII letters and makes "Logo.SVG" count; the length test leaves out
            // a name that is just ".svg".
            std::string lower = src;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; });
            const bool svg = lower.size() >= 5 && lower.ends_with(".svg");
            ++imagesDecoded;
            if (!media::decodeImageData(bytes, svg, decoded, &why)) throw std::runtime_error(src + ": " + why);
        }
        ui::Image raster = uiImageOfDecoded(decoded);
        if (!raster) throw std::runtime_error(src + ": couldn't be made into a picture");
        picture = std::make_shared<const ui::Image>(std::move(raster));
    } catch (const std::exception& failure) {
        // This `failure` is the caught exception and hides the panel's field of that name. The
        // field stays as it was, so a bad picture gives a log line and an empty frame, not the
        // error card.
        reason = failure.what();
        platform::diag::log("extension " + manifest.id + ": image " + reason);
    }
    // Both maps are filled together, because a later hit on a null picture takes its reason from
    // the second one. As long as the entry stays, a changed file isn't read again.
    images[src] = picture;
    imageErrors[src] = reason;
    if (error) *error = reason;
    return picture;
}

void ScriptPanel::paintImage(ui::Painter& painter, const Node& node) {
    const json& p = node.props;
    const std::shared_ptr<const ui::Image> picture = image(textOf(p, "src"));
    // A faint outline keeps the place of a picture that couldn't be loaded; half a pixel of inset
    // keeps the line inside the node.
    if (!picture) {
        painter.strokeRRect(node.rect.inset(0.5f, 0.5f), 8, ui::theme::colors().hairline, 1);
        return;
    }
    Rect box = node.rect;
    // `width` can narrow the box but not widen it beyond the node; a value that isn't a number is
    // ignored.
    if (hasProp(p, "width") && p.at("width").is_number())
        box.right = box.left + std::min(static_cast<float>(p.at("width").get<double>()), box.width());
    const std::string fit = wordOf(p, "fit", "contain");
    const float sx = box.width() / static_cast<float>(picture->width());
    const float sy = box.height() / static_cast<float>(picture->height());
    Rect dst = box;
    if (fit != "fill") {
        // A picture of 400 x 200 in a box of 200 x 200 gives the scales 0.5 and 1. "contain" takes
        // 0.5 and shows it whole at 200 x 100; "cover" takes 1 and lets 100 pixels stick out on
        // either side. "fill" skips this and stretches it to the box.
        const float s = fit == "cover" ? std::max(sx, sy) : std::min(sx, sy);
        const float w = static_cast<float>(picture->width()) * s, h = static_cast<float>(picture->height()) * s;
        dst = {box.centerX() - w / 2, box.centerY() - h / 2, box.centerX() + w / 2, box.centerY() + h / 2};
    }
    const auto opacity = static_cast<float>(std::clamp(numberOf(p, "opacity", 1), 0.0, 1.0));
    painter.save();
    // Cuts off what "cover" leaves outside the box. The radius rounds the corners of the box, so a
    // smaller picture inside it may not reach them.
    painter.clipRRect(box, static_cast<float>(numberOf(p, "radius", 0)));
    painter.image(*picture, dst, ui::Sampling::Smooth, opacity);
    painter.restore();
}

void ScriptPanel::paintCurve(ui::Painter& painter, const Node& node) {
    const ui::theme::Colors& c = ui::theme::colors();
    const json& p = node.props;
    const Rect& r = node.rect;
    const double yMin = numberOf(p, "yMin", -0.15), yMax = numberOf(p, "yMax", 1.15);
    const auto [x1, y1, x2, y2] = curveValue(p);
    const auto [x0, y0, s, half] = curveBox(r, yMin, yMax);
    // From curve units to pixels, with y upwards; the same mapping as in `pressNode`, so the
    // handles are drawn where a press looks for them.
    const auto at = [&, x0 = x0, y0 = y0, s = s](double u, double v) {
        return Point{x0 + static_cast<float>(u) * s, y0 - static_cast<float>(v) * s};
    };
    painter.fillRRect(r, 12, c.raised);
    const ui::Stroke thin{.width = 1};
    // The quarter lines are the ones a handle snaps to while shift is held.
    for (const double step : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        painter.strokeLine(at(step, 1), at(step, 0), c.hairline, thin);
        painter.strokeLine(at(0, step), at(1, step), c.hairline, thin);
    }
    // The diagonal is the even, linear ease, for comparison.
    painter.strokeLine(at(0, 0), at(1, 1), withAlpha(c.text3, 0x60), thin);

    painter.save();
    // Handles given by the script aren't limited as dragged ones are, so the curve and its arms
    // may run past the box and are cut off there.
    painter.clipRect(r);
    const Point h1 = at(x1, y1), h2 = at(x2, y2);
    ui::Path curve;
    // A cubic Bézier with fixed ends at (0, 0) and (1, 1); the two handles are its control points.
    curve.moveTo(at(0, 0)).cubicTo(h1, h2, at(1, 1));
    painter.strokePath(curve, c.text, {.width = 2, .cap = ui::LineCap::Round});
    painter.strokeLine(at(0, 0), h1, c.accent, {.width = 1.5f});
    painter.strokeLine(at(1, 1), h2, c.accent, {.width = 1.5f});
    float radius1 = 5, radius2 = 5;
    // During a drag the held handle stays enlarged even if the pointer is far from it or nearer to
    // the other one. Otherwise the hover decides, within the same 14 pixels in which a press takes
    // a handle.
    if (dragKey == node.key) {
        if (curveHandle == 1) radius1 = 6.5f;
        if (curveHandle == 2) radius2 = 6.5f;
    } else if (hoverKey == node.key) {
        if (distance(mouse, h1) < 14) radius1 = 6.5f;
        else if (distance(mouse, h2) < 14) radius2 = 6.5f;
    }
    painter.circle(h1, radius1, c.accent);
    painter.circle(h2, radius2, c.accent);
    // The fixed ends come last, over the arms and the curve; being smaller and in the text colour,
    // they don't look like handles.
    painter.circle(at(0, 0), 3, c.text);
    painter.circle(at(1, 1), 3, c.text);
    painter.restore();
}

}  // namespace oxle::app
