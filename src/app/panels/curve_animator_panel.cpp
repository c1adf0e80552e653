/*
 * Edits one ease curve, held as two handles in a unit square, and hands it to the application's
 * ease hook on request. Dragging a handle and clicking a preset tile both write the same two
 * handles, and painting derives the plot, the readout and the highlights from them. The layout
 * step computes the rectangles that painting and hit testing share, and it also sets which widgets
 * are visible and enabled. It therefore has to run again after the tab, the naming state, the
 * selection or the preset list changes. Pixel and curve coordinates are converted through one
 * square, whose size follows from the plot's height.
 */
#include "app/panels/curve_animator_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/state/app_state.h"
#include "platform/event.h"
#include "ui/button.h"
#include "ui/painter.h"
#include "ui/svg_path.h"
#include "ui/text_field.h"
#include "ui/text_layout.h"
#include "ui/theme.h"

namespace oxle::app {

namespace {

// The plot's height for a side of 1: the unit square keeps 0.15 of its side
// free above and below.
constexpr double kPlotRatio = (1 + 0.15) + 0.15;
// A fraction of the square's side, not pixels; it has to agree with the two margins inside
// kPlotRatio.
constexpr double kMargin = 0.15;
// Wider than the painted handles, whose radius is at most 6.5 px, so they are easier to grab.
constexpr float kHandleReach = 14;
constexpr float kSnapReach = 9;
// Slightly less than the 0.15 margin, so a dragged handle's centre stays inside the plot.
constexpr double kLowest = -0.13, kHighest = 1.13;
constexpr float kColumn = 80;
// The step is the tile height plus the 4 px gap that gridHeight also counts.
constexpr float kTileHeight = 24, kTileStep = 28;
constexpr float kIconTileWidth = 92;

// Lies outside any rectangle and out of any handle's reach, so it stands for no hover.
const ui::Point kFar{-1e9f, -1e9f};

// The height of a grid of k tiles in n columns.
float gridHeight(std::size_t k, std::size_t n) {
    // An empty grid takes no room; the return also keeps the unsigned rows - 1 below from
    // wrapping. For 4 tiles in 3 columns there are 2 rows: 48 + 4 + 8 = 60 px. n must be at least
    // 1.
    if (k == 0) return 0;
    const std::size_t rows = (k + n - 1) / n;
    return static_cast<float>(rows) * kTileHeight + static_cast<float>(rows - 1) * 4 + 8;
}

// Measures in pixels so that the pull feels the same at any plot size. With a side of 200, 0.27 is
// 4 px from 0.25 and snaps, while 0.3 is 10 px away and stays. Stops are tried in ascending order
// and the first within reach wins.
double snapped(double v, float side) {
    for (const double q : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const double distance = (q == 0 ? std::fabs(v) : std::fabs(v - q)) * side;
        if (distance < kSnapReach) return q;
    }
    return v;
}

}  // namespace

CurveAnimatorPanel::CurveAnimatorPanel(AppState& state) : app(state) {
    id = "curves";
    title = "Curve Animator";

    auto segmented = std::make_unique<ui::Segmented>();
    segmented->labels = {"Standard", "User"};
    segmented->selected = 0;
    // Switching tabs abandons a name being typed, then lays out again because the two tabs show
    // different tiles and buttons.
    segmented->onChange = [this](int index) {
        tab = index;
        naming = Naming::None;
        layout();
    };
    // The raw pointer must be taken before the move: adopt() receives the ownership, and the
    // member is only a way to reach the child.
    tabs = segmented.get();
    adopt(std::move(segmented));

    // Makes a button, passes it to the panel and returns a plain pointer to it; it is used only
    // during construction.
    auto button = [this](const char* label, std::int32_t style, std::function<void()> onClick) {
        auto b = std::make_unique<ui::Button>();
        b->label = label;
        b->style = style;
        b->onClick = std::move(onClick);
        ui::Button* raw = b.get();
        adopt(std::move(b));
        return raw;
    };
    applyButton = button("Apply", ui::ButtonStyle::Contrast, [this] { apply(); });
    createButton = button("Create", ui::ButtonStyle::Normal, [this] { startNaming(Naming::Create); });
    renameButton = button("Rename", ui::ButtonStyle::Normal, [this] { startNaming(Naming::Rename); });
    deleteButton = button("Delete", ui::ButtonStyle::Normal, [this] { deleteUserPreset(); });

    auto field = std::make_unique<ui::SearchField>();
    field->placeholder = "Preset name";
    field->searchStyle = false;
    field->onChange = [](const std::string&) {};  // the text is read when the name is committed
    nameField = field.get();
    adopt(std::move(field));

    okButton = button("OK", ui::ButtonStyle::Accent, [this] { commitName(); });
    // Cancelling only leaves the naming state; the new layout hides the name row and enables the
    // buttons again.
    cancelButton = button("", ui::ButtonStyle::Flat, [this] {
        naming = Naming::None;
        layout();
    });
    cancelButton->hasIcon = true;
    cancelButton->icon = ui::Icon::Close;
    cancelButton->tip = "Cancel";

    loadUserPresets();
}

CurveAnimatorPanel::~CurveAnimatorPanel() = default;

// Each preset is the out handle's x and y, then the in handle's: Ease In leaves (0, 0) towards
// (0.63, 0) and arrives at (1, 1) from (0.89, 0.27). The list is built on the first call and lives
// until the program ends, so the reference stays valid.
const std::vector<CurveAnimatorPanel::Preset>& CurveAnimatorPanel::standardPresets() {
    static const std::vector<Preset> presets = {
        {"Linear", 0.33, 0.33, 0.67, 0.67},
        {"Ease In", 0.63, 0, 0.89, 0.27},
        {"Easy Ease", 0.42, 0, 0.58, 1},
        {"Ease Out", 0.11, 0.73, 0.37, 1},
    };
    return presets;
}

// A tile's index refers to the list returned here, so the tiles must be laid out again whenever
// the tab or the user's list changes.
const std::vector<CurveAnimatorPanel::Preset>& CurveAnimatorPanel::presets() const {
    return tab == 1 ? userPresets : standardPresets();
}

void CurveAnimatorPanel::apply() {
    if (!app.easeHook) return;
    // The hook returns how many segments it changed, and the message depends on that count: 0 asks
    // for a selection, 1 has its own wording.
    const std::int32_t n = app.easeHook(easeOut, easeIn);
    if (n == 0) {
        app.say("Select at least 2 neighboring keyframes in the Timeline");
    } else if (n == 1) {
        app.say("Curve applied");
    } else {
        app.say("Curve applied to " + std::to_string(n) + " segments");
    }
}

// ---- Geometry ----

ui::Rect CurveAnimatorPanel::unitBox() const {
    // Recovers the side that layout() chose. For a side of 200 the plot is 276 px high; less the
    // two 8 px insets that is 260, and divided by 1.3 it is 200 again. The square is centred
    // across the plot, with 30 px free below and above.
    const ui::Rect inner = plotRect.inset(8, 8);
    const double side = static_cast<double>(inner.height()) / kPlotRatio;
    const double left = (inner.left + inner.right) / 2.0 - side / 2;
    const double bottom = inner.bottom - kMargin * side;
    return {static_cast<float>(left), static_cast<float>(bottom - side), static_cast<float>(left + side),
            static_cast<float>(bottom)};
}

ui::Point CurveAnimatorPanel::toPx(core::EaseHandle h) const {
    const ui::Rect box = unitBox();
    // The width serves both axes because the box is square. Curve y grows upwards, so (0, 0) is
    // the lower left corner, and a y above 1 lands above the box.
    return {static_cast<float>(box.left + box.width() * h.x), static_cast<float>(box.bottom - box.width() * h.y)};
}

core::EaseHandle CurveAnimatorPanel::fromPx(ui::Point p) const {
    const ui::Rect box = unitBox();
    const double side = box.width();
    // An empty plot gives a default handle instead of dividing by zero.
    if (side <= 0) return {};
    return {(p.x - box.left) / side, (box.bottom - p.y) / side};
}

std::int32_t CurveAnimatorPanel::handleAt(ui::Point p) const {
    // Returns 1 for the out handle, 2 for the in handle and 0 for neither. The nearer one wins,
    // and the out handle wins when they lie at the same distance, so only that one can be picked
    // up while they coincide.
    const ui::Point a = toPx(easeOut), b = toPx(easeIn);
    const float d1 = std::hypot(p.x - a.x, p.y - a.y);
    const float d2 = std::hypot(p.x - b.x, p.y - b.y);
    if (d1 <= d2 && d1 < kHandleReach) return 1;
    if (d2 < kHandleReach) return 2;
    return 0;
}

// Runs from the lower left to the upper right corner of any rectangle, scaling x and y separately,
// so it serves both the large plot and the 12 px tile icons. Handle values outside 0..1 carry the
// curve beyond the rectangle.
ui::Path CurveAnimatorPanel::easePath(const ui::Rect& r, core::EaseHandle out, core::EaseHandle in) {
    const float w = r.width(), h = r.height();
    ui::Path path;
    path.moveTo({r.left, r.bottom});
    path.cubicTo({static_cast<float>(r.left + w * out.x), static_cast<float>(r.bottom - h * out.y)},
                 {static_cast<float>(r.left + w * in.x), static_cast<float>(r.bottom - h * in.y)}, {r.right, r.top});
    return path;
}

void CurveAnimatorPanel::strokePath(ui::Painter& painter, const ui::Path& path, std::uint32_t color, float width) {
    ui::Stroke stroke;
    stroke.width = width;
    stroke.cap = ui::LineCap::Round;
    stroke.join = ui::LineJoin::Round;
    painter.strokePath(path, color, stroke);
}

// ---- Layout ----

void CurveAnimatorPanel::layout() {
    const float l = bounds.left, t = bounds.top, r = bounds.right, b = bounds.bottom;
    const float w = r - l - 24, x = l + 12;
    // Each column needs 80 px including its gap; the 4 added pixels stand for the gap the last
    // column lacks. A width of 316 gives 4 columns of 76 px tiles. There is at least one column,
    // since n is a divisor below.
    const std::size_t n = static_cast<std::size_t>(std::max(1.0f, std::floor((w + 4) / kColumn)));
    const bool named = naming != Naming::None;

    const float standardNeed = gridHeight(standardPresets().size(), n);
    // Room for the hint or the tiles, the name row while naming, and the row of three buttons.
    // These amounts must follow the steps by which v advances below.
    const float userNeed =
        (userPresets.empty() ? 40.0f : 0.0f) + gridHeight(userPresets.size(), n) + (named ? 36.0f : 0.0f) + 28 + 8;
    // Reserves the larger need of the two tabs, so the plot keeps its size when the tab changes.
    // Opening the name row can still shrink it.
    const double s0 = (b - t - 24 - (std::max(standardNeed, userNeed) + 60 + 4 + 30) - 16) / kPlotRatio;
    // The square is limited by both the width and the remaining height, but never drops below 40
    // px.
    const double side = std::max(std::min(static_cast<double>(w - 16), s0), 40.0);

    // The 16 px are the two 8 px insets that unitBox() takes off again.
    plotRect = {x, t + 12, x + w, static_cast<float>(t + 12 + side * kPlotRatio + 16)};
    readoutRect = {x, plotRect.bottom + 2, x + w, plotRect.bottom + 20};
    tabs->selected = tab;
    tabs->setBounds({x, readoutRect.bottom + 6, x + w, readoutRect.bottom + 34});

    const float y = readoutRect.bottom + 42;
    const float tileWidth = (w - static_cast<float>(n - 1) * 4) / static_cast<float>(n);
    // Rebuilt from scratch on each layout, which invalidates references to the old tiles.
    tiles.clear();
    const std::vector<Preset>& shown = presets();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Fills row by row: with 3 columns, tile 4 goes to column 1 of row 1.
        const float left = x + static_cast<float>(i % n) * (tileWidth + 4);
        const float top = y + static_cast<float>(i / n) * kTileStep;
        tiles.push_back({{left, top, left + tileWidth, top + kTileHeight}, static_cast<std::int32_t>(i)});
    }

    const bool user = tab == 1;
    createButton->visible = renameButton->visible = deleteButton->visible = user;
    nameField->visible = okButton->visible = cancelButton->visible = user && named;
    // An empty rectangle means no hint; paint() tests for that.
    hintRect = {};

    // The y position of the next row, moved down by each block that is present.
    float v = y;
    if (!user) {
        v += standardNeed;
    } else if (userPresets.empty()) {
        hintRect = {x, y - 4, x + w, y + 32};
        v += 40;
    } else {
        v += gridHeight(userPresets.size(), n);
    }
    if (user && named) {
        // Placed from the right: the cross, then OK, and the name field takes what is left.
        const ui::Rect cross{r - 40, v, r - 12, v + 28};
        const ui::Rect ok{cross.left - 54, v, cross.left - 6, v + 28};
        cancelButton->setBounds(cross);
        okButton->setBounds(ok);
        nameField->setBounds({x, v, ok.left - 6, v + 28});
        v += 36;
    }
    if (user) {
        const float bw = (w - 8) / 3;
        createButton->setBounds({x, v, x + bw, v + 28});
        renameButton->setBounds({x + bw + 4, v, x + 2 * bw + 4, v + 28});
        deleteButton->setBounds({x + 2 * (bw + 4), v, x + 3 * bw + 8, v + 28});
        // While a name is being typed the three buttons are disabled, so a second naming or a
        // deletion cannot start. Rename and Delete also need a selected user preset.
        createButton->enabled = !named;
        renameButton->enabled = deleteButton->enabled = !named && userSelected >= 0;
        v += 36;
    }
    applyButton->setBounds({x, v + 4, x + w, v + 34});
}

// ---- Painting ----

ReadoutText curveReadout(core::EaseHandle out, core::EaseHandle in, float width) {
    struct Format {
        const char* pattern;
        ui::Font font;
    };
    // Ordered from the widest form to the narrowest: first a smaller font, then no commas, then
    // one decimal.
    static constexpr std::array<Format, 4> kFormats{{
        {"%.2f, %.2f, %.2f, %.2f", ui::Font::Mono},
        {"%.2f, %.2f, %.2f, %.2f", ui::Font::MonoSmall},
        {"%.2f %.2f %.2f %.2f", ui::Font::MonoSmall},
        {"%.1f %.1f %.1f %.1f", ui::Font::MonoSmall},
    }};
    ReadoutText result;
    for (const Format& format : kFormats) {
        char text[64];
        // snprintf cuts the text at the buffer's size instead of overrunning it. A usual line such
        // as "0.42, 0.00, 0.58, 1.00" takes 22 characters.
        std::snprintf(text, sizeof text, format.pattern, out.x, out.y, in.x, in.y);
        result = {text, format.font};
        // Stops at the first form that fits. If none does, the last one stays in the result, even
        // though it is too wide.
        if (ui::measureText(result.text, format.font) <= width) break;
    }
    return result;
}

void CurveAnimatorPanel::paint(ui::Painter& painter) {
    const ui::theme::Colors& c = ui::theme::colors();
    painter.fillRRect(plotRect, 12, c.raised);

    const ui::Rect box = unitBox();
    const float s = box.width();
    // Five lines each way, at the same quarters a Shift drag snaps to.
    for (int k = 0; k <= 4; ++k) {
        const float at = s * static_cast<float>(k) / 4;
        painter.line({box.left + at, box.top}, {box.left + at, box.bottom}, c.hairline, 1);
        painter.line({box.left, box.top + at}, {box.right, box.top + at}, c.hairline, 1);
    }
    const ui::Point origin = toPx({0, 0}), corner = toPx({1, 1});
    // The diagonal is the linear curve, as a reference.
    painter.line(origin, corner, ui::theme::withAlpha(c.text3, 0x60), 1);

    painter.save();
    // Keeps the curve and handles inside the plot. The matching restore has to come before the
    // readout and tiles, which lie outside this clip.
    painter.clipRect(plotRect);
    strokePath(painter, easePath(box, easeOut, easeIn), c.text, 2);
    const ui::Point out = toPx(easeOut), in = toPx(easeIn);
    painter.line(origin, out, c.accent, 1.5f);
    painter.line(corner, in, c.accent, 1.5f);
    // During a drag the dragged handle stays highlighted even when the pointer is nearer to the
    // other one.
    const std::int32_t active = dragHandle != 0 ? dragHandle : handleAt(hover);
    painter.circle(out, active == 1 ? 6.5f : 5, c.accent);
    painter.circle(in, active == 2 ? 6.5f : 5, c.accent);
    painter.circle(origin, 3, c.text);
    painter.circle(corner, 3, c.text);
    painter.restore();

    paintReadout(painter);
    paintTiles(painter);
    if (!hintRect.isEmpty()) {
        painter.text("No presets yet", {hintRect.left, hintRect.top, hintRect.right, hintRect.top + 18},
                     ui::Font::Small, c.text2, ui::Align::Center);
        const std::string hint = painter.elide("Shape a curve, then press Create", ui::Font::Small, hintRect.width());
        painter.text(hint, {hintRect.left, hintRect.top + 17, hintRect.right, hintRect.top + 35}, ui::Font::Small,
                     c.text3, ui::Align::Center);
    }
    paintChildren(painter);
}

void CurveAnimatorPanel::paintReadout(ui::Painter& painter) const {
    // Leaves 4 px free on either side of the centred text.
    const ReadoutText readout = curveReadout(easeOut, easeIn, readoutRect.width() - 8);
    painter.text(readout.text, readoutRect, readout.font, ui::theme::colors().text2, ui::Align::Center);
}

void CurveAnimatorPanel::paintTiles(ui::Painter& painter) const {
    const ui::theme::Colors& c = ui::theme::colors();
    const std::vector<Preset>& shown = presets();
    // Each tab has its own selection; -1 matches no tile.
    const std::int32_t selected = tab == 1 ? userSelected : standardSelected;
    for (const Tile& tile : tiles) {
        // The tiles date from the last layout, so an index is checked against the current list
        // before it is used.
        if (tile.index < 0 || tile.index >= static_cast<std::int32_t>(shown.size())) continue;
        const Preset& preset = shown[static_cast<std::size_t>(tile.index)];
        const bool isSelected = tile.index == selected;
        const ui::Rect& r = tile.rect;
        painter.fillRRect(r, 8, isSelected ? c.control : ui::rectContains(r, hover) ? c.hoverTint : c.raised);
        if (isSelected) painter.strokeRRect(r, 8, ui::theme::withAlpha(c.accent, 0xa0), 1);
        float nameLeft = r.left + 8;
        // Narrower tiles drop the small curve and give the name its room. With the icon the name
        // starts at 26 px: 8 of margin, 12 of icon and 6 of gap.
        if (r.width() >= kIconTileWidth) {
            const float cy = r.centerY();
            const ui::Rect icon{r.left + 8, cy - 6, r.left + 20, cy + 6};
            strokePath(painter, easePath(icon, {preset.x1, preset.y1}, {preset.x2, preset.y2}),
                       isSelected ? c.accent : c.text3, 1.5f);
            nameLeft = r.left + 26;
        }
        const std::string name = painter.elide(preset.name, ui::Font::Small, r.right - 6 - nameLeft);
        painter.text(name, {nameLeft, r.top, r.right - 6, r.bottom}, ui::Font::Small, isSelected ? c.text : c.text2,
                     ui::Align::Left);
    }
}

// ---- Pointer and keys ----

bool CurveAnimatorPanel::onMouseDown(const ui::MouseEvent& e) {
    const ui::Point p{e.x, e.y};
    // A press inside the plot ends here: it either grabs a handle or is reported as not handled.
    if (ui::rectContains(plotRect, p)) {
        dragHandle = handleAt(p);
        return dragHandle != 0;
    }
    const std::vector<Preset>& shown = presets();
    for (const Tile& tile : tiles) {
        if (!ui::rectContains(tile.rect, p) || tile.index >= static_cast<std::int32_t>(shown.size())) continue;
        const Preset& preset = shown[static_cast<std::size_t>(tile.index)];
        easeOut = {preset.x1, preset.y1};
        easeIn = {preset.x2, preset.y2};
        // Only one tab can hold a selection, so choosing a tile in one clears the other.
        standardSelected = tab == 0 ? tile.index : -1;
        userSelected = tab == 1 ? tile.index : -1;
        // The handles are already set above, so a double click applies the preset that was
        // clicked.
        if (e.clicks >= 2) apply();
        // Updates Rename and Delete for the new selection. It also rebuilds the tiles this loop
        // runs over, so the function has to return straight afterwards.
        layout();
        return true;
    }
    return false;
}

void CurveAnimatorPanel::onMouseMove(const ui::MouseEvent& e) {
    // Recorded even without a drag, because paint() highlights the handle or tile under it.
    hover = {e.x, e.y};
    if (dragHandle == 0) return;
    const ui::Rect box = unitBox();
    const float s = box.width();
    // Keeping x within 0..1 means the curve never runs backwards in time; y may overshoot by up to
    // 0.13 at either end.
    double x = std::clamp((e.x - box.left) / static_cast<double>(s), 0.0, 1.0);
    double y = std::clamp((box.bottom - e.y) / static_cast<double>(s), kLowest, kHighest);
    // Snapping follows the clamp and can only return one of the stops or the clamped value, so the
    // limits still hold.
    if (e.mods & platform::kModShift) {
        x = snapped(x, s);
        y = snapped(y, s);
    }
    (dragHandle == 1 ? easeOut : easeIn) = {x, y};
    // A curve shaped by hand no longer stands for a preset, so both selections go. The two buttons
    // are disabled directly because a drag does not run layout().
    standardSelected = userSelected = -1;
    renameButton->enabled = deleteButton->enabled = false;
}

void CurveAnimatorPanel::onMouseUp(const ui::MouseEvent&) { dragHandle = 0; }

void CurveAnimatorPanel::onHover(bool inside) {
    // Otherwise the last handle or tile would stay highlighted after the pointer has left.
    if (!inside) hover = kFar;
}

platform::Cursor CurveAnimatorPanel::cursorAt(ui::Point p) const {
    return dragHandle != 0 || handleAt(p) != 0 ? platform::Cursor::Hand : platform::Cursor::Arrow;
}

bool CurveAnimatorPanel::onKey(const ui::KeyEvent& e) {
    // Enter is taken only while a name is being entered; otherwise the key is reported as not
    // handled.
    if (e.key == platform::Key::Enter && naming != Naming::None) {
        commitName();
        return true;
    }
    return false;
}

}  // namespace oxle::app
