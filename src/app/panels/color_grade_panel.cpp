// The colour corrector's list: the model reads and writes, the layout of the
// Input and Tone Mapping rows, the Tone grid and the section headers, the
// painting of the fields, presses, value drags, the inline entry and the
// three menus.
#include "app/panels/color_grade_panel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "app/panels/scopes.h"
#include "app/state/app_state.h"
#include "color/color.h"
#include "color/grade.h"
#include "core/eval/grade_helpers.h"
#include "platform/event.h"
#include "platform/window.h"
#include "ui/canvas.h"
#include "ui/menu.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::app {

namespace {

using Id = ColorGradePanel::Id;
using core::grade::Grade;

// What a control edits: its label, range, drag step per pixel, decimals and
// the value a double click gives it.
struct Control {
    const char* label;
    double min;
    double max;
    double step;
    // Used twice: for the digits shown by most fields, and for the grid a drag rounds to. Three
    // decimals on Black Point mean steps of 0.001, which its text shows as 0.1 %.
    int decimals;
    double reset;
};

constexpr double kDefaultPivot = 0.4135884024924423;

// Looked up by the integer value of Id, so the rows must stand in the order of that enum. A new Id
// needs its row at the same position, or the controls after it get the wrong label, range and
// step.
constexpr Control kControls[] = {
    {"Input", -1, 1, 0.004, 2, 0},
    {"Tone Mapping", -1, 1, 0.004, 2, 0},
    {"Exposure", -6, 6, 0.01, 2, 0},
    {"Contrast", 0, 3, 0.005, 2, 1},
    {"Pivot", 0, 1, 0.002, 3, kDefaultPivot},
    {"Saturation", 0, 3, 0.005, 2, 1},
    {"Hue", -180, 180, 0.25, 1, 0},
    {"Black Point", -0.1, 0.2, 0.0005, 3, 0},
    {"White Point", 0.8, 1.0, 0.0005, 3, 1},
    {"Lift", -1, 1, 0.004, 2, 0},
    {"Gamma", -1, 1, 0.004, 2, 0},
    {"Gain", -1, 1, 0.004, 2, 0},
    {"Offset", -1, 1, 0.004, 2, 0},
    {"Mesh", -1, 1, 0.004, 2, 0},
    {"Temp", -100, 100, 0.25, 1, 0},
    {"Tint", -100, 100, 0.25, 1, 0},
    {"", -1, 1, 0.004, 2, 0},
};

const Control& control(Id id) { return kControls[static_cast<int>(id)]; }

bool isMenu(Id id) { return id == Id::Input || id == Id::ToneMapping || id == Id::Mesh; }
// A range test: it holds only while Lift, Gamma, Gain and Offset are neighbours in the enum, with
// Lift first and Offset last.
bool isWheel(Id id) { return id >= Id::Lift && id <= Id::Offset; }
bool isNumber(Id id) { return !isMenu(id) && !isWheel(id) && id != Id::None; }

constexpr float kRowHeight = 40;
constexpr float kBoxHeight = 24;
constexpr float kHeaderHeight = 18;
constexpr float kScopeMinHeight = 110;
constexpr float kFooterTabs = 28;
constexpr double kMixedTolerance = 1e-9;
constexpr const char* kUndoName = "Color Corrector";
constexpr const char* kAutoPrefix = "Auto \xC2\xB7 ";

std::string format(const char* pattern, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, v);
    return buffer;
}
std::string format(const char* pattern, int precision, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, precision, v);
    return buffer;
}

// Magnitudes that would print as a signed zero print as zero.
double zeroBelow(double v, double limit) { return std::fabs(v) < limit ? 0.0 : v; }

// Each limit passed to zeroBelow is half of the last digit shown, so Exposure -0.004 prints
// "+0.00" and not "-0.00". The black and white points are stored as fractions and shown in
// percent: 0.02 prints "+2.0 %". endEdit() divides by 100 to get back, so the two must change
// together.
std::string numberText(Id id, double v) {
    const int d = control(id).decimals;
    switch (id) {
        case Id::Exposure: return format("%+.*f", d, zeroBelow(v, 0.005));
        case Id::Contrast:
        case Id::Pivot:
        case Id::Saturation: return format("%.*f", d, v);
        case Id::Hue: return format("%+.*f\xC2\xB0", d, zeroBelow(v, 0.05));
        case Id::BlackPoint: return format("%+.1f %%", zeroBelow(v, 0.0005) * 100);
        case Id::WhitePoint: return format("%.1f %%", v * 100);
        case Id::Temperature:
        case Id::Tint: return format("%+.*f", d, zeroBelow(v, 0.05));
        case Id::Lift:
        case Id::Gamma:
        case Id::Gain:
        case Id::Offset: return format("%.2f", zeroBelow(v, 0.005));
        default: return {};
    }
}

std::string meshLabel(std::int32_t columns, std::int32_t rows) {
    return std::to_string(columns) + " hues \xC3\x97 " + std::to_string(rows) + " rings";
}

// The longest decimal number at the start of the text, a comma read as the
// decimal point; none when nothing reads or the number is not finite.
std::optional<double> readNumber(std::string text) {
    // The comma is replaced everywhere, so it can't serve as a thousands separator: "1,234.5"
    // becomes "1.234.5" and reads as 1.234.
    std::replace(text.begin(), text.end(), ',', '.');
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // from_chars takes a minus but no plus, and the panel itself prints values such as "+0.50", so
    // one plus is skipped here. It is kept when another sign follows, which makes "+-5" fail
    // instead of reading as -5.
    if (i + 1 < text.size() && text[i] == '+' && text[i + 1] != '-' && text[i + 1] != '+') ++i;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v);
    // Text after the number is ignored, so "12.5 %" reads as 12.5. The finite test is needed
    // because from_chars also accepts "inf" and "nan".
    if (ec != std::errc() || end == text.data() + i || !std::isfinite(v)) return std::nullopt;
    return v;
}

bool inside(const ui::Rect& r, ui::Point p) { return ui::rectContains(r, p); }

}  // namespace

ColorGradePanel::ColorGradePanel(AppState& state) : app(state) {
    id = "colorGrade";
    title = "Color Corrector";
    auto field = std::make_unique<ui::SearchField>();
    // The plain pointer is taken before the field is moved into adopt(); afterwards the local
    // unique_ptr is empty.
    entry = field.get();
    adopt(std::move(field));
    entry->visible = false;
    entry->searchStyle = false;
    entry->onChange = [](const std::string&) {};
    entry->onEscape = [this] { endEdit(false); };
}

ColorGradePanel::~ColorGradePanel() = default;

// ---- The model ----

std::vector<core::ObjectId> ColorGradePanel::targets() const {
    // Worked out anew on each call from the selection, keeping its order and leaving out layers
    // that can't be graded. The first entry is the reference: its grade is what the panel shows
    // and what the others are compared with in mixed().
    std::vector<core::ObjectId> out;
    for (const core::ObjectId layerId : app.selection()) {
        const core::Layer* layer = app.project.layer(app.activeComp, layerId);
        if (layer && core::grade::canGrade(app.project, *layer)) out.push_back(layerId);
    }
    return out;
}

const core::Layer* ColorGradePanel::firstLayer() const {
    const std::vector<core::ObjectId> list = targets();
    return list.empty() ? nullptr : app.project.layer(app.activeComp, list.front());
}

bool ColorGradePanel::firstIsAdjustment() const {
    const core::Layer* layer = firstLayer();
    return layer && layer->adjustment;
}

Grade ColorGradePanel::current() const {
    const core::Layer* layer = firstLayer();
    // Returns a copy, so changing it edits nothing; writes go through change(). A layer without a
    // grade, or no layer at all, reads as a default Grade.
    return layer && layer->grade ? *layer->grade : Grade{};
}

double ColorGradePanel::value(const Grade& g, Id id) {
    switch (id) {
        case Id::Exposure: return g.exposure;
        case Id::Contrast: return g.contrast;
        case Id::Pivot: return g.pivot;
        case Id::Saturation: return g.saturation;
        case Id::Hue: return g.hue;
        case Id::BlackPoint: return g.blackPoint;
        case Id::WhitePoint: return g.whitePoint;
        case Id::Lift: return g.lift.master;
        case Id::Gamma: return g.gamma.master;
        case Id::Gain: return g.gain.master;
        case Id::Offset: return g.offset.master;
        case Id::Temperature: return g.temperature;
        case Id::Tint: return g.tint;
        default: return 0;
    }
}

// The pointer leads into the Grade passed in and lives no longer than it does. An id that isn't a
// wheel gives null, which setValue() and wheelMoved() test for.
core::grade::Wheel* ColorGradePanel::wheelOf(Grade& g, Id id) {
    switch (id) {
        case Id::Lift: return &g.lift;
        case Id::Gamma: return &g.gamma;
        case Id::Gain: return &g.gain;
        case Id::Offset: return &g.offset;
        default: return nullptr;
    }
}

bool ColorGradePanel::mixed(Id id) const {
    const std::vector<core::ObjectId> list = targets();
    // One layer or none can't differ from itself, so the answer is false without reading any
    // grade.
    if (list.size() < 2) return false;
    const Grade first = current();
    for (std::size_t i = 1; i < list.size(); ++i) {
        const core::Layer* layer = app.project.layer(app.activeComp, list[i]);
        const Grade g = layer && layer->grade ? *layer->grade : Grade{};
        switch (id) {
            case Id::Input:
                if (g.input != first.input) return true;
                break;
            case Id::ToneMapping:
                if (g.toneMapping != first.toneMapping) return true;
                break;
            case Id::Mesh:
                if (!(g.warpMesh == first.warpMesh)) return true;
                break;
            default:
                // For a wheel this compares the master value alone; differences in the x and y of
                // its puck are left to wheelMoved().
                if (std::fabs(value(g, id) - value(first, id)) > kMixedTolerance) return true;
                break;
        }
    }
    return false;
}

bool ColorGradePanel::wheelMoved(Id id) const {
    const std::vector<core::ObjectId> list = targets();
    if (list.size() < 2) return false;
    Grade first = current();
    const core::grade::Wheel* a = wheelOf(first, id);
    if (!a) return false;
    for (std::size_t i = 1; i < list.size(); ++i) {
        const core::Layer* layer = app.project.layer(app.activeComp, list[i]);
        Grade g = layer && layer->grade ? *layer->grade : Grade{};
        const core::grade::Wheel* b = wheelOf(g, id);
        // b needs no null test: wheelOf() decides by id alone, and the same id already gave a
        // wheel for a.
        if (std::fabs(b->x - a->x) > kMixedTolerance || std::fabs(b->y - a->y) > kMixedTolerance) return true;
    }
    return false;
}

void ColorGradePanel::change(const std::function<void(Grade&)>& edit, const std::string& name) {
    // The targets are read when the edit runs, not when a menu or an entry was opened, so an edit
    // reaches the layers selected at that moment.
    app.changeGrade(app.activeComp, targets(), edit, name);
}

void ColorGradePanel::setValue(Id id, double number) {
    if (!isNumber(id) && !isWheel(id)) return;
    const Control& c = control(id);
    // Drags, typed numbers and double clicks all end here, so this clamp is what keeps them in
    // range: Exposure typed as 9 is stored as 6. Menu ids and None were turned away above and
    // change nothing.
    const double v = std::clamp(number, c.min, c.max);
    change(
        [id, v](Grade& g) {
            switch (id) {
                case Id::Exposure: g.exposure = v; break;
                case Id::Contrast: g.contrast = v; break;
                case Id::Pivot: g.pivot = v; break;
                case Id::Saturation: g.saturation = v; break;
                case Id::Hue: g.hue = v; break;
                case Id::BlackPoint: g.blackPoint = v; break;
                case Id::WhitePoint: g.whitePoint = v; break;
                case Id::Temperature: g.temperature = v; break;
                case Id::Tint: g.tint = v; break;
                default:
                    // Only the master is written; the x and y of the puck keep their values.
                    if (core::grade::Wheel* wheel = wheelOf(g, id)) wheel->master = v;
                    break;
            }
        },
        kUndoName);
}

std::string ColorGradePanel::text(Id id) const {
    if (mixed(id)) return "Mixed";
    const Grade g = current();
    switch (id) {
        case Id::Input: {
            const core::Layer* layer = firstLayer();
            if (layer && layer->adjustment) return "Rec.709 (the picture below)";
            if (g.input == "auto") {
                const std::string space = layer ? core::grade::resolvedInput(app.project, *layer, g) : "rec709";
                const color::Profile* profile = color::findProfile(space);
                return kAutoPrefix + (profile ? profile->shortLabel : std::string("Rec.709"));
            }
            const color::Profile* profile = color::findProfile(g.input);
            return profile ? profile->label : std::string("Rec.709 / sRGB");
        }
        // Any value other than 1 reads as ACES 2.0 here, while the menu ticks that row only for
        // exactly 0.
        case Id::ToneMapping: return g.toneMapping == 1 ? "Classic" : "ACES 2.0";
        case Id::Mesh: return meshLabel(g.warpMesh.hues, g.warpMesh.rings);
        default: return numberText(id, value(g, id));
    }
}

// ---- Layout ----

void ColorGradePanel::layout() {
    const float L = bounds.left, T = bounds.top, R = bounds.right, B = bounds.bottom;
    const float x0 = L + 12;
    const float w = R - L - 24;
    const float c = (w - 6) / 2;
    const float x1 = x0 + c + 6;

    // All rects are rebuilt on every layout, so a reference to a Field or WheelSlot must not be
    // kept across one. The open entry is therefore remembered by editIndex or editId and placed
    // again at the end.
    fields.clear();
    wheels.clear();
    headerRects.clear();
    headerTitles.clear();
    emptyNoteRect = {};
    scopeRect = {};

    const float scopeHeight = std::max(0.62f * w, kScopeMinHeight);
    float listBottom = B - kFooterTabs;
    if (!scopeHidden) listBottom -= scopeHeight + 8;
    listRect = {L, T, R, listBottom};
    layoutFooter(L, R, listBottom, x0, w, scopeHeight);

    const auto addField = [this](Id fieldId, float left, float top, float width) {
        Field f;
        f.id = fieldId;
        f.label = control(fieldId).label;
        f.row = {left, top, left + width, top + kRowHeight};
        f.box = {left, top + kRowHeight - kBoxHeight, left + width, top + kRowHeight};
        fields.push_back(std::move(f));
    };
    const auto addHeader = [this, x0, w](const char* name, float top) {
        headerRects.push_back({x0, top, x0 + w, top + kHeaderHeight});
        headerTitles.emplace_back(name);
    };

    // The scroll offset enters here once and moves everything below with it. Rects scrolled out of
    // view still exist outside listRect, which is why presses are tested against listRect as well.
    float y = T + 12 - scroll;
    if (targets().empty()) {
        emptyNoteRect = {x0, y, x0 + w, y + 34};
        y += 40;
    }

    addField(Id::Input, x0, y, w);
    resetRect = {x0 + w - 44, y - 1, x0 + w, y + 15};
    beforeRect = {x0 + w - 70, y - 3, x0 + w - 48, y + 17};
    y += 46;
    addField(Id::ToneMapping, x0, y, w);
    y += 52;

    addHeader("Tone", y);
    y += kHeaderHeight;
    const Id grid[5][2] = {{Id::Temperature, Id::Tint},
                           {Id::Exposure, Id::Contrast},
                           {Id::Pivot, Id::Saturation},
                           {Id::Hue, Id::None},
                           {Id::BlackPoint, Id::WhitePoint}};
    for (int r = 0; r < 5; ++r) {
        for (int k = 0; k < 2; ++k) {
            if (grid[r][k] != Id::None) addField(grid[r][k], k == 0 ? x0 : x1, y + 46.0f * r, c);
        }
    }
    // Five rows, 46 apart, take 230, and 6 more separate them from the next header. Adding a row
    // to the grid means raising this number and the loop bound.
    y += 236;

    addHeader("Color Wheels", y);
    wheelsResetRect = {x0 + w - 44, y, x0 + w, y + kHeaderHeight};
    y += kHeaderHeight;
    layoutWheels(x0, y, c);
    // Must equal the height s in layoutWheels(), which places the wheels in two rows of this size;
    // otherwise the warper section overlaps them or leaves a hole.
    const float slot = std::min(c, 150.0f) + 54;
    y += 2 * slot + 4;

    addHeader("Color Warper", y);
    warperResetRect = {x0 + w - 44, y, x0 + w, y + kHeaderHeight};
    pickerRect = {x0 + w - 68, y - 1, x0 + w - 48, y + 19};
    y += kHeaderHeight;
    addField(Id::Mesh, x0, y, w);
    y += 46;
    const float d = std::min(w, 300.0f);
    warperRect = {x0 + (w - d) / 2, y + 2, x0 + (w - d) / 2 + d, y + 2 + d};
    y = warperRect.bottom + 12;

    // y started at the top minus the scroll, so adding the scroll back gives a height that doesn't
    // depend on how far the list is scrolled.
    contentHeight = y + scroll - T;
    const float most = std::max(contentHeight - listRect.height(), 0.0f);
    // A taller panel or shorter content can leave the scroll beyond the end. It is pulled back and
    // the layout repeated, because the rects made so far used the old offset.
    if (scroll > most) {
        scroll = most;
        layout();
        return;
    }

    if (entry && entry->visible) {
        // Keeps the open entry on its field or wheel value while the list scrolls or the panel is
        // resized.
        if (editWheel) {
            for (const WheelSlot& s : wheels) {
                if (s.id == editId) entry->setBounds(s.valueRect);
            }
        } else if (editIndex >= 0 && editIndex < static_cast<std::int32_t>(fields.size())) {
            entry->setBounds(fields[static_cast<std::size_t>(editIndex)].box);
        }
    }
}

void ColorGradePanel::layoutWheels(float x0, float y, float c) {
    const float q = std::min(c, 150.0f);
    // The 54 beyond the wheel is 16 for the label, 4 of gap, 24 for the value and 10 before the
    // next row. With c at 168 the wheel is 150 wide, u is 9 and each slot is 204 high.
    const float s = q + 54;
    const float u = (c - q) / 2;
    const Id order[4] = {Id::Lift, Id::Gamma, Id::Gain, Id::Offset};
    for (int i = 0; i < 4; ++i) {
        const float x = (i % 2 == 0) ? x0 : x0 + c + 6;
        const float top = y + (i / 2) * s;
        WheelSlot slot;
        slot.id = order[i];
        slot.labelRect = {x, top, x + c, top + 16};
        slot.wheelRect = {x + u, top + 16, x + u + q, top + 16 + q};
        slot.valueRect = {x, top + q + 20, x + c, top + q + 44};
        wheels.push_back(slot);
    }
}

// ---- Painting ----

void ColorGradePanel::paint(ui::Painter& p) {
    // An entry that lost the focus to another widget is committed here. This comes before the
    // layout and the drawing so that both already use the new value.
    if (entry->visible && !entry->focused()) endEdit(true);
    layout();
    updateScope();
    p.save();
    p.clipRect(listRect);
    paintList(p);
    paintWheels(p);
    paintWarper(p);
    // Children are painted inside the clip, so an entry scrolled partly out of the list is cut off
    // at its edge instead of covering the footer.
    paintChildren(p);
    p.restore();
    paintFooter(p);
}

void ColorGradePanel::paintList(ui::Painter& p) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const bool any = !targets().empty();

    if (!emptyNoteRect.isEmpty()) {
        const ui::Rect& r = emptyNoteRect;
        p.text("Select a video, image", {r.left, r.top, r.right, r.top + 17}, ui::Font::Small, colors.text3,
               ui::Align::Center);
        p.text("or adjustment layer", {r.left, r.top + 16, r.right, r.top + 33}, ui::Font::Small, colors.text3,
               ui::Align::Center);
    }
    for (std::size_t i = 0; i < headerRects.size(); ++i) {
        p.text(headerTitles[i], headerRects[i], ui::Font::Small, any ? colors.text2 : colors.textDisabled,
               ui::Align::Left);
    }

    // The before/after eye.
    if (core::grade::bypassed()) {
        p.fillRRect(beforeRect, 8, ui::theme::withAlpha(colors.accent, 0x40));
        p.text("Before", {beforeRect.left - 46, beforeRect.top, beforeRect.left - 4, beforeRect.bottom},
               ui::Font::Small, colors.accent, ui::Align::Right);
        p.icon(ui::Icon::Eye, beforeRect, colors.accent, 14);
    } else {
        p.icon(ui::Icon::Eye, beforeRect, inside(beforeRect, pointer) ? colors.text : colors.text3, 14);
    }

    for (const ui::Rect* r : {&resetRect, &wheelsResetRect}) {
        const ui::theme::Color color = !any ? colors.textDisabled : inside(*r, pointer) ? colors.text : colors.text3;
        p.text("Reset", *r, ui::Font::Small, color, ui::Align::Right);
    }

    const bool adjustmentFirst = firstIsAdjustment();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const bool enabled = any && !(fields[i].id == Id::Input && adjustmentFirst);
        paintField(p, fields[i], i, enabled);
    }
}

void ColorGradePanel::paintField(ui::Painter& p, const Field& f, std::size_t index, bool enabled) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const bool menu = isMenu(f.id);
    p.text(f.label, {f.row.left, f.row.top, f.row.right, f.box.top}, ui::Font::Small,
           enabled ? colors.text3 : colors.textDisabled, menu ? ui::Align::Left : ui::Align::Center);
    // The entry lies over this box while it is open, so only the label is drawn for the field.
    if (entry->visible && !editWheel && editIndex == static_cast<std::int32_t>(index)) return;

    const bool lit = enabled && (inside(f.row, pointer) || (dragKind == 1 && dragId == f.id));
    p.fillRRect(f.box, 6, lit ? colors.control : colors.raised);
    if (menu) {
        const std::string shown = p.elide(text(f.id), ui::Font::Body, f.box.width() - 26);
        p.text(shown, {f.box.left + 8, f.box.top, f.box.right - 18, f.box.bottom}, ui::Font::Body,
               enabled ? colors.text : colors.textDisabled, ui::Align::Left);
        p.icon(ui::Icon::DisclosureOpen, {f.box.right - 17, f.box.top, f.box.right - 7, f.box.bottom},
               enabled ? colors.text3 : colors.textDisabled, 9);
    } else {
        p.text(text(f.id), f.box, ui::Font::Mono, enabled ? colors.value : colors.textDisabled, ui::Align::Center);
    }
}

// ---- Input ----

platform::Cursor ColorGradePanel::cursorAt(ui::Point p) const {
    // A running drag keeps its cursor even when the pointer has left the field, so this test comes
    // before those on position.
    if (dragKind == 1 || dragKind == 3) return platform::Cursor::ResizeHorizontal;
    if (inside(footerRect, p) || targets().empty()) return platform::Cursor::Arrow;
    for (const Field& f : fields) {
        if (isNumber(f.id) && inside(f.box, p)) return platform::Cursor::ResizeHorizontal;
    }
    for (const WheelSlot& s : wheels) {
        if (inside(s.valueRect, p)) return platform::Cursor::ResizeHorizontal;
    }
    return platform::Cursor::Arrow;
}

bool ColorGradePanel::onMouseDown(const ui::MouseEvent& event) {
    const ui::Point at{event.x, event.y};
    pointer = at;
    // Done before anything else so that a typed number is stored first; a drag that starts with
    // this press then reads the new value as its start.
    endEdit(true);
    if (inside(footerRect, at)) {
        if (event.button == 1) pressFooter(event);
        return true;
    }
    // Only the left button edits.
    if (event.button != 1) return false;
    // The eye is tested before the check for targets because before/after is a global switch and
    // works with nothing selected.
    if (inside(beforeRect, at) && inside(listRect, at)) {
        core::grade::setBypass(!core::grade::bypassed());
        scopeKey = 0;
        app.say(core::grade::bypassed()
                    ? "Color Corrector: before (the log transform only, no correction) - click the eye again for after"
                    : "Color Corrector: after");
        return true;
    }
    if (targets().empty() || !inside(listRect, at)) return false;

    if (inside(resetRect, at)) {
        // Puts everything back to its default, the warp mesh included, except the input profile
        // and the tone mapping, which are carried over into the fresh Grade.
        change(
            [](Grade& g) {
                Grade fresh;
                fresh.input = g.input;
                fresh.toneMapping = g.toneMapping;
                g = std::move(fresh);
            },
            "Reset Color Corrector");
        return true;
    }
    if (inside(warperResetRect, at)) {
        // Clears the shifts of the points but leaves the mesh size as chosen.
        change([](Grade& g) { std::fill(g.warp.begin(), g.warp.end(), core::grade::WarpPoint{}); },
               "Reset Color Warper");
        selectedPoint = -1;
        probeShown = false;
        return true;
    }
    if (inside(pickerRect, at)) {
        startWarperPicker();
        return true;
    }
    if (inside(wheelsResetRect, at)) {
        change([](Grade& g) { g.lift = g.gamma = g.gain = g.offset = core::grade::Wheel{}; }, "Reset Color Wheels");
        return true;
    }
    if (pressWarper(event)) return true;

    for (const Field& f : fields) {
        if (!inside(f.box, at)) continue;
        switch (f.id) {
            case Id::Mesh: openMeshMenu(f.box); break;
            case Id::ToneMapping: openToneMenu(f.box); break;
            case Id::Input:
                if (!firstIsAdjustment()) openInputMenu(f.box);
                break;
            default:
                // A double click writes the control's reset value at once. A single press only
                // records where it began; onMouseMove() turns it into a drag, or onMouseUp() into
                // an open entry.
                if (event.clicks == 2) {
                    setValue(f.id, control(f.id).reset);
                } else {
                    dragKind = 1;
                    dragId = f.id;
                    pressPoint = at;
                    // The start is the value of the first target. As the drag writes absolute
                    // numbers, layers with different values all end up with the same one.
                    dragStart[0] = value(current(), f.id);
                    dragMoved = false;
                }
                break;
        }
        return true;
    }
    return pressWheels(event);
}

void ColorGradePanel::onMouseMove(const ui::MouseEvent& event) {
    pointer = {event.x, event.y};
    if (dragKind == 0) return;
    const float dx = pointer.x - pressPoint.x;
    const float dy = pointer.y - pressPoint.y;
    if (!dragMoved) {
        // Up to 2 pixels of movement, both directions added, still count as a click: 1 across and
        // 1 down does, 2 across and 1 down starts the drag.
        if (std::fabs(dx) + std::fabs(dy) <= 2) return;
        dragMoved = true;
        if (dragKind == 1) platform::beginEndlessDrag();
        // A transaction is opened only when none is running, and ownTransaction notes that this
        // drag must end it. It waits for real movement, so a plain click opens none.
        if (app.depth == 0) {
            app.beginTransaction(kUndoName);
            ownTransaction = true;
        }
    }
    // Kind 1 drags a number field and kind 3 the master value of a wheel, and both change it by
    // horizontal movement. Kind 2 moves a wheel's puck, kind 4 a point of the warper.
    if (dragKind == 1 || dragKind == 3) {
        const double f = (event.mods & platform::kModCommand) ? 0.1 : (event.mods & platform::kModShift) ? 4.0 : 1.0;
        const Control& c = control(dragId);
        const double scale = std::pow(10.0, c.decimals);
        // Worked out from the value at the press rather than added up per event, so rounding
        // doesn't build up. Exposure from 0.50 moved by 30 pixels gives 0.80, with Shift 1.70 and
        // with Command 0.53; Command wins when both are held.
        setValue(dragId, std::round((dragStart[0] + f * c.step * dx) * scale) / scale);
    } else if (dragKind == 2) {
        dragPuck(event);
    } else if (dragKind == 4) {
        dragWarpPoint();
    }
}

void ColorGradePanel::onMouseUp(const ui::MouseEvent&) {
    // A press that never became a drag opens the inline entry for the number or wheel value it
    // hit.
    if ((dragKind == 1 || dragKind == 3) && !dragMoved) {
        if (dragKind == 1) {
            for (const Field& f : fields) {
                if (f.id == dragId) {
                    beginEdit(f);
                    break;
                }
            }
        } else {
            for (const WheelSlot& s : wheels) {
                if (s.id == dragId) {
                    beginWheelEdit(s);
                    break;
                }
            }
        }
    }
    if (ownTransaction) {
        app.endTransaction();
        ownTransaction = false;
    }
    dragKind = 0;
    dragPoint = -1;
}

bool ColorGradePanel::onWheel(const ui::MouseEvent& event) {
    const float most = std::max(contentHeight - listRect.height(), 0.0f);
    scroll = std::clamp(scroll - 40 * event.wheel, 0.0f, most);
    return true;
}

void ColorGradePanel::onHover(bool inside) {
    // Moves the remembered pointer far outside every rect, so nothing stays lit after the mouse
    // has left.
    if (!inside) pointer = {-1e9f, -1e9f};
}

bool ColorGradePanel::onKey(const ui::KeyEvent& event) {
    if (!entry->visible) return false;
    if (event.key == platform::Key::Enter) {
        endEdit(true);
        return true;
    }
    if (event.key == platform::Key::Escape) {
        endEdit(false);
        return true;
    }
    return false;
}

// ---- The inline entry ----

namespace {

void openEntry(ui::SearchField& entry, const std::string& text, const ui::Rect& box) {
    entry.edit.text = text;
    // Caret and anchor at the same place mean that nothing is selected; typing continues at the
    // end of the shown value.
    entry.edit.caret = entry.edit.anchor = text.size();
    entry.scroll = 0;
    entry.setBounds(box);
    entry.visible = true;
    entry.requestFocus();
}

}  // namespace

void ColorGradePanel::beginEdit(const Field& field) {
    editId = field.id;
    editWheel = false;
    editIndex = -1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].id == field.id) editIndex = static_cast<std::int32_t>(i);
    }
    // Kept for endEdit() to compare with. When the layers differ this is "Mixed": closing it
    // untouched leaves them as they are, while typing a number gives it to all of them.
    editOpened = text(field.id);
    openEntry(*entry, editOpened, field.box);
}

void ColorGradePanel::beginWheelEdit(const WheelSlot& slot) {
    editId = slot.id;
    editWheel = true;
    editIndex = -1;
    // Taken from the value recorded at the press, not from text(), so layers that differ open with
    // a number here instead of "Mixed". dragStart[0] must be set before this call.
    editOpened = format("%.2f", dragStart[0]);
    openEntry(*entry, editOpened, slot.valueRect);
}

void ColorGradePanel::endEdit(bool commit) {
    if (!entry->visible) return;
    // The id, the text and the focus are read before the state is cleared below, since the commit
    // at the end still needs them. Hiding the entry before moving the focus makes a nested call
    // return at the check above.
    const Id edited = editId;
    const std::string typed = entry->edit.text;
    const bool hadFocus = entry->focused();
    entry->visible = false;
    // The focus comes back to the panel only if the entry still had it. When paint() closes an
    // entry that lost the focus, the widget that took it keeps it.
    if (hadFocus) {
        if (ui::Root* r = root()) r->setFocus(this);
    }
    editIndex = -1;
    editWheel = false;
    editId = Id::None;
    // An entry closed as it opened changes nothing: its text is the shown
    // value, rounded, and would otherwise move the exact one.
    if (!commit || typed == editOpened) return;
    std::optional<double> number = readNumber(typed);
    // Text that holds no number is dropped without a message, and the old value stays.
    if (!number) return;
    // These two are typed in percent as shown: 2 in Black Point becomes 0.02. A White Point of 50
    // becomes 0.5, which setValue() then raises to its minimum of 0.8.
    if (edited == Id::BlackPoint || edited == Id::WhitePoint) *number /= 100;
    setValue(edited, *number);
}

// ---- Menus ----

namespace {

void openMenu(ui::Widget& owner, std::vector<ui::MenuItem> rows, const ui::Rect& box) {
    ui::Root* r = owner.root();
    // A panel that isn't attached to a root has nowhere to show a popup, so nothing opens.
    if (!r) return;
    auto menu = std::make_unique<ui::Menu>(std::move(rows));
    menu->placeBelow(box, {0, 0, r->width(), r->height()});
    r->openPopup(std::move(menu), false);
}

ui::MenuItem row(std::string label, bool checked, std::function<void()> action) {
    ui::MenuItem item;
    item.label = std::move(label);
    item.checked = checked;
    item.action = std::move(action);
    return item;
}

}  // namespace

void ColorGradePanel::openInputMenu(const ui::Rect& box) {
    const Grade g = current();
    const core::Layer* layer = firstLayer();
    // Resolved with a default Grade instead of g, so the label of the Auto row doesn't depend on
    // the profile chosen now.
    const std::string space = layer ? core::grade::resolvedInput(app.project, *layer, Grade{}) : "rec709";
    const color::Profile* resolved = color::findProfile(space);
    std::vector<ui::MenuItem> rows;
    rows.push_back(row(kAutoPrefix + (resolved ? resolved->label : std::string("Rec.709 / sRGB")), g.input == "auto",
                       [this] { change([](Grade& e) { e.input = "auto"; }, "Color Corrector Input"); }));
    rows.push_back(ui::menuSeparator());
    for (const color::Profile& profile : color::profiles()) {
        // Copied so that the action, which runs after this loop has ended, owns its string.
        const std::string profileId = profile.id;
        rows.push_back(row(profile.label, g.input == profileId, [this, profileId] {
            change([profileId](Grade& e) { e.input = profileId; }, "Color Corrector Input");
        }));
    }
    openMenu(*this, std::move(rows), box);
}

void ColorGradePanel::openToneMenu(const ui::Rect& box) {
    const Grade g = current();
    std::vector<ui::MenuItem> rows;
    const std::pair<const char*, std::int32_t> choices[] = {{"ACES 2.0", 0}, {"Classic", 1}};
    for (const auto& choice : choices) {
        const std::int32_t tone = choice.second;
        rows.push_back(row(choice.first, g.toneMapping == tone,
                           [this, tone] { change([tone](Grade& e) { e.toneMapping = tone; }, "Tone Mapping"); }));
    }
    openMenu(*this, std::move(rows), box);
}

void ColorGradePanel::openMeshMenu(const ui::Rect& box) {
    const Grade g = current();
    std::vector<ui::MenuItem> rows;
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{6, 3}, {6, 4}, {8, 4}, {12, 4}, {12, 6}};
    for (const auto& size : sizes) {
        const std::int32_t columns = size.first, rings = size.second;
        // Both numbers must match: 6 by 3 and 6 by 4 share their hues, and so do the two sizes
        // with 12.
        const bool same = g.warpMesh.hues == columns && g.warpMesh.rings == rings;
        rows.push_back(row(meshLabel(columns, rings), same, [this, columns, rings] {
            resampleMesh(columns, rings);
            // The selected point is an index into the old mesh and would name a different point,
            // or none, in the new one.
            selectedPoint = -1;
            probeShown = false;
        }));
    }
    openMenu(*this, std::move(rows), box);
}

}  // namespace oxle::app
