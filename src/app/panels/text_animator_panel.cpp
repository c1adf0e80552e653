// The text animator panel: its children, the values it reads from the
// target layers, the layout of rows and chips and the painting.
#include "app/panels/text_animator_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/panels/text_animator_values.h"
#include "app/state/app_state.h"
#include "ui/button.h"
#include "ui/painter.h"
#include "ui/text_field.h"
#include "ui/text_layout.h"
#include "ui/theme.h"

namespace oxle::app {

namespace oxta = core::oxta;
using Kind = TextAnimatorPanel::Kind;
using Id = TextAnimatorPanel::Id;

namespace {

constexpr float kAnimatorMargin = 12;
constexpr float kCellGap = 6;
// A cell is thus at least 64 wide when there are several columns.
constexpr float kCellPitch = 70;  // the least cell width plus the gap
// A cell is 40 high, which leaves 6 between grid lines.
constexpr float kCellStep = 46;
constexpr float kChipGap = 4;
constexpr float kChipMinWidth = 76;
// A chip is 24 high, which leaves the same gap of 4 below it as beside it.
constexpr float kChipPitch = 28;

// snprintf cuts the text at 63 characters rather than overrunning the buffer.
std::string printed(int decimals, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

bool insideRect(const ui::Rect& r, ui::Point p) { return ui::rectContains(r, p); }

}  // namespace

// Creates the child controls once and wires their actions. Their bounds, and the visibility of
// those that come and go, are set again by buildRows on each layout. self_ holds a pointer to this
// panel that popup callbacks share and the destructor clears.
TextAnimatorPanel::TextAnimatorPanel(AppState& state) : app(state), self_(std::make_shared<TextAnimatorPanel*>(this)) {
    id = "textAnimator";
    title = "Text Animator";
    auto button = [this](const char* label, std::int32_t style, std::function<void()> action) {
        auto* b = add<ui::Button>();
        b->label = label;
        b->style = style;
        b->onClick = std::move(action);
        return b;
    };
    removeButton = button("Remove", ui::ButtonStyle::Normal, [this] { remove(); });
    sideSwitch = add<ui::Segmented>();
    sideSwitch->labels = {"In", "Out"};
    sideSwitch->onChange = [this](int index) {
        // Commits while side still names the old one; after the switch setValue would write the
        // number to the wrong side.
        endEdit(true);
        side = index == 0 ? 0 : 1;
        naming = false;
    };
    tabSwitch = add<ui::Segmented>();
    tabSwitch->labels = {"Standard", "User"};
    tabSwitch->onChange = [this](int index) {
        // Each side remembers its own tab, so going from In to Out and back keeps both choices.
        presetTab[side] = index == 0 ? 0 : 1;
        naming = false;
    };
    createButton = button("Create", ui::ButtonStyle::Normal, [this] { startNaming(false); });
    renameButton = button("Rename", ui::ButtonStyle::Normal, [this] { startNaming(true); });
    deleteButton = button("Delete", ui::ButtonStyle::Normal, [this] { deleteActiveUser(); });
    nameField = add<ui::SearchField>();
    nameField->placeholder = "Preset name";
    nameField->onChange = [](const std::string&) {};
    nameField->onEscape = [this] { naming = false; };
    okButton = button("OK", ui::ButtonStyle::Accent, [this] { commitName(); });
    cancelButton = button("", ui::ButtonStyle::Flat, [this] { naming = false; });
    cancelButton->icon = ui::Icon::Close;
    cancelButton->hasIcon = true;
    cancelButton->tip = "Cancel";
    valueEditor = add<ui::SearchField>();
    valueEditor->visible = false;
    // Nothing happens while typing; endEdit reads the text when the edit closes.
    valueEditor->onChange = [](const std::string&) {};
    // Escape inside the editor drops the typed text, like Escape in onKey.
    valueEditor->onEscape = [this] { endEdit(false); };
    loadUserPresets();
}

TextAnimatorPanel::~TextAnimatorPanel() {
    *self_ = nullptr;
    // A drag or a colour picker cut short by the panel's end still closes
    // its step, so the document is not left inside a transaction.
    if ((dragTransaction || colorTransaction) && app.depth > 0) app.endTransaction();
}

// ---- Values ----

std::vector<core::ObjectId> TextAnimatorPanel::targets() const {
    // Keeps the selection's order, so "the first layer" means the same thing in setups(), text()
    // and the drag's start value. Selected ids that are not in the active composition, or are not
    // text, are left out.
    std::vector<core::ObjectId> ids;
    for (const core::ObjectId layerId : app.selection()) {
        const core::Layer* layer = app.project.layer(app.activeComp, layerId);
        if (layer && layer->kind == core::LayerKind::Text) ids.push_back(layerId);
    }
    return ids;
}

std::vector<oxta::Setup> TextAnimatorPanel::setups() const {
    std::vector<oxta::Setup> all;
    for (const core::ObjectId layerId : targets()) {
        if (const core::Layer* layer = app.project.layer(app.activeComp, layerId)) all.push_back(oxta::setupOf(*layer));
    }
    return all;
}

// Reads a setting as a plain number, so that mixed() and toggleOn() can compare all kinds the same
// way. Flags become 1 or 0. The ids from On to Frequency refer to the parameter shown at the
// moment.
double TextAnimatorPanel::number(const oxta::Side& s, Id which) const {
    const oxta::ParamSettings& p = s.params[static_cast<std::size_t>(shownParam())];
    switch (which) {
        case Id::Follower: return s.follower;
        case Id::Spoken: return s.spoken ? 1 : 0;
        case Id::Delay: return s.delay;
        case Id::DelayPer: return s.delayPer;
        case Id::On: return p.on ? 1 : 0;
        case Id::Value: return p.value;
        case Id::Duration: return p.duration;
        case Id::Curve: return p.curve;
        case Id::Damping: return p.damping;
        case Id::Frequency: return p.frequency;
        case Id::Param:
        case Id::None: break;
    }
    return 0;
}

// True when at least two target layers differ in this setting on the shown side. Each layer is
// compared with the first, which is enough to find a difference.
bool TextAnimatorPanel::mixed(Id which) const {
    if (which == Id::Param || which == Id::None) return false;
    const std::vector<oxta::Setup> all = setups();
    if (all.size() < 2) return false;
    const bool out = outSide();
    const oxta::Side& first = sideOf(all.front(), out);
    // The colour parameter keeps its setting in color, while number() reads value, so it needs a
    // comparison of its own.
    const bool colour = which == Id::Value && shownParam() == oxta::ParamColor;
    for (std::size_t i = 1; i < all.size(); ++i) {
        const oxta::Side& s = sideOf(all[i], out);
        if (colour) {
            if (s.params[oxta::ParamColor].color != first.params[oxta::ParamColor].color) return true;
        } else if (number(s, which) != number(first, which)) {
            return true;
        }
    }
    return false;
}

bool TextAnimatorPanel::toggleOn(Id which) const {
    const std::vector<oxta::Setup> all = setups();
    // Without this test an empty selection would count as on, because std::all_of is true for an
    // empty list.
    if (all.empty()) return false;
    const bool out = outSide();
    return std::all_of(all.begin(), all.end(),
                       [&](const oxta::Setup& s) { return number(sideOf(s, out), which) != 0; });
}

// Gives the lowest value, the highest value, the drag step per unit of movement and the decimals.
// Delay runs from 0 to 10 in tenths, Duration from 1 to 100 in whole frames.
TextAnimatorPanel::SliderSpec TextAnimatorPanel::sliderSpec(Id which) const {
    switch (which) {
        case Id::Delay: return {0, 10, 0.1, 1};
        case Id::Duration: return {1, 100, 1, 0};
        case Id::Damping:
        case Id::Frequency: return {0, 20, 0.1, 1};
        case Id::Value: return valueSpec(shownParam());
        default: return {};
    }
}

// The text a row shows: the first target's value, the default setup's when there is no target, or
// a sign that the layers differ.
std::string TextAnimatorPanel::text(Id which) const {
    // Dropdowns have room for the word, numbers show a dash.
    if (which != Id::Param && mixed(which)) {
        return which == Id::Follower || which == Id::DelayPer || which == Id::Curve ? "Mixed" : "—";
    }
    const std::vector<oxta::Setup> all = setups();
    const oxta::Setup first = all.empty() ? oxta::defaultSetup() : all.front();
    const bool out = outSide();
    const oxta::Side& s = sideOf(first, out);
    const std::int32_t pi = shownParam();
    const oxta::ParamSettings& p = s.params[static_cast<std::size_t>(pi)];
    switch (which) {
        case Id::Follower: {
            // A setup read from a project may hold any number: such a value
            // shows the first name.
            const std::vector<std::string>& names = oxta::followerNames();
            const bool known = s.follower >= 0 && s.follower < static_cast<std::int32_t>(names.size());
            return names[known ? static_cast<std::size_t>(s.follower) : 0];
        }
        case Id::DelayPer: return s.delayPer == 0 ? "Follower" : "Letter";
        case Id::Param: return std::string(oxta::paramTitle(pi));
        case Id::Curve: {
            const std::vector<std::string>& names = oxta::curveNames(out, pi);
            const std::int32_t last = static_cast<std::int32_t>(names.size()) - 1;
            // Takes the stored curve, counted from 1, into the list's range. With four names,
            // curve 1 gives index 0, curve 0 also gives 0 and curve 9 gives 3. The list must hold
            // at least one name, or the limits would be out of order.
            return names[static_cast<std::size_t>(std::clamp(p.curve - 1, 0, last))];
        }
        // The decimals depend on the parameter, as do the limits in sliderSpec.
        case Id::Value: return printed(valueSpec(pi).decimals, p.value);
        case Id::Duration: return printed(0, p.duration);
        case Id::Delay: return printed(1, s.delay);
        case Id::Damping: return printed(1, p.damping);
        case Id::Frequency: return printed(1, p.frequency);
        case Id::Spoken:
        case Id::On:
        case Id::None: break;
    }
    return {};
}

// The common path of the panel's setting edits: runs the edit on the shown side of the setup of
// the target layers. The side is read once here, so one call writes to the same side on each
// layer.
void TextAnimatorPanel::change(const std::function<void(oxta::Side&)>& edit, const std::string& name) {
    const bool out = outSide();
    // edit is captured by reference, so it has to run before this call returns.
    app.changeTextAnimator(
        app.activeComp, targets(), [&edit, out](oxta::Setup& s) { edit(out ? s.out : s.in); }, name);
}

// Writes one number to the target layers. The parameter index is taken now and captured by value,
// so the setter does not depend on what the panel shows later.
void TextAnimatorPanel::setValue(Id which, double v) {
    const std::size_t pi = static_cast<std::size_t>(shownParam());
    std::function<void(oxta::Side&)> setter;
    switch (which) {
        case Id::Delay: setter = [v](oxta::Side& s) { s.delay = v; }; break;
        case Id::Value: setter = [v, pi](oxta::Side& s) { s.params[pi].value = v; }; break;
        // A drag arrives already limited by sliderSpec, but a typed number does not, so the lower
        // limit is held here too: typing 0 stores 1.
        case Id::Duration: setter = [v, pi](oxta::Side& s) { s.params[pi].duration = v < 1 ? 1 : v; }; break;
        case Id::Damping: setter = [v, pi](oxta::Side& s) { s.params[pi].damping = v; }; break;
        case Id::Frequency: setter = [v, pi](oxta::Side& s) { s.params[pi].frequency = v; }; break;
        // The remaining ids are not numbers and are changed by their own controls.
        default: return;
    }
    change(setter, "Text Animator");
}

// Finds the built-in preset that the shown side matches, or -1. A preset matches when applying it
// to a copy of each target's setup changes nothing on that side. Settings a preset leaves alone
// therefore do not matter, while one changed setting it does write ends the match. The first match
// wins.
int TextAnimatorPanel::activeBuiltin() const {
    const std::vector<oxta::Setup> all = setups();
    if (all.empty()) return -1;
    const bool out = outSide();
    const std::vector<std::string>& names = oxta::presetNames(out);
    // Entry 0 is passed over here as it is in the chips, so the result compares directly with
    // Chip::index.
    for (std::size_t k = 1; k < names.size(); ++k) {
        const bool matches = std::all_of(all.begin(), all.end(), [&](const oxta::Setup& s) {
            oxta::Setup copy = s;
            oxta::applyPreset(copy, out, names[k]);
            return sideOf(copy, out) == sideOf(s, out);
        });
        if (matches) return static_cast<int>(k);
    }
    return -1;
}

// ---- Layout ----

void TextAnimatorPanel::layout() {
    // Uses the content height from the layout before, as buildRows measures the new one further
    // on. If content shrinks from 500 to 350 in a panel of 300, this pass still allows a scroll of
    // 200 and the next one limits it to 50.
    scroll = std::clamp(scroll, 0.0f, std::max(contentHeight - bounds.height(), 0.0f));
    buildRows();
}

// Lays the panel out from top to bottom with a running y, refilling rows and chips and placing the
// child controls. editRow and pressedRow are indexes into rows, so the order in which rows are
// pushed matters to an edit or drag in progress.
void TextAnimatorPanel::buildRows() {
    rows.clear();
    chips.clear();
    // paint draws each note only when its rectangle is not empty, so they are cleared before the
    // conditions below are tested.
    emptyNoteRect = noTargetRect = needs3DRect = {};

    const float x = bounds.left + kAnimatorMargin;
    const float w = bounds.width() - 2 * kAnimatorMargin;
    // Starting higher by the scroll moves everything below with it.
    float y = bounds.top + kAnimatorMargin - scroll;
    const std::vector<core::ObjectId> ids = targets();
    const bool has = !ids.empty();
    const std::vector<oxta::Setup> all = setups();
    // The first target decides which rows appear and are enabled; where layers differ, mixed()
    // widens that below.
    const oxta::Setup first = all.empty() ? oxta::defaultSetup() : all.front();
    const bool out = outSide();
    const oxta::Side& s = sideOf(first, out);
    const std::int32_t pi = shownParam();
    const oxta::ParamSettings& p = s.params[static_cast<std::size_t>(pi)];
    bool anySpoken = false;
    bool any2D = false;
    for (const core::ObjectId layerId : ids) {
        if (const core::Layer* layer = app.project.layer(app.activeComp, layerId)) {
            anySpoken = anySpoken || !layer->spokenWords.empty();
            any2D = any2D || !layer->threeD;
        }
    }

    // The last column needs no gap after it, so one gap is added to the width first. A width of
    // 276 gives 282 / 70, so 4 columns of 64.5; a width of 130 gives 136 / 70, so 1.
    int cols = static_cast<int>(std::floor((w + kCellGap) / kCellPitch));
    // Also covers a panel so narrow that the division gives zero or less, which would otherwise
    // divide by zero below.
    if (cols < 2) cols = 1;
    const float cellW = (w - static_cast<float>(cols - 1) * kCellGap) / static_cast<float>(cols);
    int c = 0;
    // Ends a grid line that is partly filled. A full line has already moved y and reset c in
    // cell(), so it is not counted twice.
    auto closeGrid = [&] {
        if (c > 0) {
            y += kCellStep;
            c = 0;
        }
    };
    auto header = [&](const char* label) {
        closeGrid();
        rows.push_back({Kind::Header, Id::None, label, {x, y, x + w, y + 18}, {}, true});
        y += 18;
        closeGrid();
    };
    // The control fills the whole row, which tells paintRow to draw no label above it. It does not
    // close a grid line, so it has to follow a header.
    auto wide = [&](Id which, const char* label) {
        const ui::Rect r{x, y, x + w, y + 24};
        rows.push_back({Kind::Dropdown, which, label, r, r, has});
        y += 30;
    };
    // The control is the small track at the left; the row around it takes the press.
    auto toggle = [&](Id which, std::string label, bool flag) {
        closeGrid();
        rows.push_back(
            {Kind::Toggle, which, std::move(label), {x, y, x + w, y + 22}, {x, y + 4, x + 26, y + 18}, flag && has});
        y += 28;
    };
    // Adds a cell with 16 for the label above a control of 24, and goes to the next line when the
    // columns are used up.
    auto cell = [&](Kind kind, Id which, std::string label, bool flag) {
        const float cx = x + (cellW + kCellGap) * static_cast<float>(c);
        rows.push_back({kind,
                        which,
                        std::move(label),
                        {cx, y, cx + cellW, y + 40},
                        {cx, y + 16, cx + cellW, y + 40},
                        flag && has});
        if (++c == cols) {
            y += kCellStep;
            c = 0;
        }
    };

    removeButton->setBounds({x, y, x + w, y + 30});
    removeButton->enabled = has;
    y += 40;
    if (!has) {
        noTargetRect = {x, y - 4, x + w, y + 14};
        y += 18;
    }
    sideSwitch->selected = side;
    sideSwitch->setBounds({x, y, x + w, y + 28});
    y += 40;

    header("Follower");
    wide(Id::Follower, "Follower");
    // Word timing needs words that were timed from speech, so the row appears only on the In side,
    // with the word follower and at least one target that has spoken words.
    if (!out && s.follower == oxta::FollowWord && anySpoken) toggle(Id::Spoken, "Spoken Timing", true);
    // Without a follower there is nothing to delay. Mixed followers keep the cells enabled, since
    // some of the layers may have one.
    const bool delayOK = s.follower != oxta::FollowNone || mixed(Id::Follower);
    cell(Kind::Number, Id::Delay, "Delay (f)", delayOK);
    cell(Kind::Dropdown, Id::DelayPer, "Delay per", delayOK);

    closeGrid();
    y += 6;
    header("Parameter");
    wide(Id::Param, "Parameter");
    bool paramOK = true;
    // One flat layer among the targets is enough to disable the parameter, as an edit would go to
    // all of them.
    if (oxta::needsThreeD(pi) && any2D) {
        closeGrid();
        needs3DRect = {x, y, x + w, y + 18};
        y += 20;
        paramOK = false;
    }
    toggle(Id::On, "Enable " + std::string(oxta::paramTitle(pi)), paramOK);
    // p comes from the first layer. If the layers differ in On, the rows stay usable because the
    // parameter is on in one of them.
    const bool rowsOK = paramOK && (p.on || mixed(Id::On));
    const std::string start = out ? "End" : "Start";
    if (pi == oxta::ParamColor) {
        cell(Kind::Swatch, Id::Value, start, rowsOK);
    } else {
        cell(Kind::Number, Id::Value, start + valueSuffix(pi), rowsOK);
    }
    cell(Kind::Number, Id::Duration, "Duration (f)", rowsOK);
    cell(Kind::Dropdown, Id::Curve, "Curve", rowsOK);
    const bool curvesMixed = mixed(Id::Curve);
    // Damping applies from CurveEase upward and Frequency to CurveElastic alone; mixed curves
    // leave both usable.
    cell(Kind::Number, Id::Damping, "Damping", rowsOK && (p.curve >= oxta::CurveEase || curvesMixed));
    // A clamped parameter gets no Frequency cell at all rather than a disabled one.
    if (!oxta::clamped(pi)) {
        cell(Kind::Number, Id::Frequency, "Frequency", rowsOK && (p.curve == oxta::CurveElastic || curvesMixed));
    }

    closeGrid();
    y += 6;
    header("Presets");
    const bool user = presetTab[side] == 1;
    tabSwitch->selected = presetTab[side];
    tabSwitch->setBounds({x, y, x + w, y + 28});
    y += 36;

    std::vector<std::string> texts;
    if (user) {
        for (const int index : userIndices()) texts.push_back(userPresets[static_cast<std::size_t>(index)].name);
    } else {
        const std::vector<std::string>& names = oxta::presetNames(out);
        for (std::size_t k = 1; k < names.size(); ++k) texts.push_back(text_animator::chipName(names[k]));
    }
    // All chips share one width, set by the longest name plus 18; paintChips takes 8 of that on
    // each side.
    float w0 = kChipMinWidth;
    for (const std::string& t : texts) w0 = std::max(w0, ui::measureText(t, ui::Font::Small) + 18);
    // Same sum as for the cells: a width of 276 with chips of 76 gives 280 / 80, so 3 columns,
    // each then widened to 89.3.
    int cc = static_cast<int>(std::floor((w + kChipGap) / (w0 + kChipGap)));
    if (cc < 2) cc = 1;
    const float cw = (w - static_cast<float>(cc - 1) * kChipGap) / static_cast<float>(cc);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const float left = x + (cw + kChipGap) * static_cast<float>(static_cast<int>(i) % cc);
        const float top = y + kChipPitch * static_cast<float>(static_cast<int>(i) / cc);
        // Built-in texts start at entry 1 of presetNames, so 1 is added back. pressChip and
        // paintChips rely on this numbering.
        chips.push_back({{left, top, left + cw, top + 24}, static_cast<std::int32_t>(user ? i : i + 1)});
    }
    if (!texts.empty()) {
        // Rounds up to whole lines: 7 chips in 3 columns make (7 + 2) / 3 = 3 lines, and y moves
        // on by 88.
        const int lines = (static_cast<int>(texts.size()) + cc - 1) / cc;
        y += kChipPitch * static_cast<float>(lines) + 4;
    }

    if (user) {
        if (chips.empty()) {
            emptyNoteRect = {x, y - 4, x + w, y + 32};
            y += 40;
        }
        if (naming) {
            // Placed from the right edge inward, with the name field taking what is left. In a
            // width of 276 the field ends at 188, OK runs from 194 to 242 and cancel from 248 to
            // 276.
            const ui::Rect cancel{x + w - 28, y, x + w, y + 28};
            const ui::Rect ok{cancel.left - 54, y, cancel.left - 6, y + 28};
            cancelButton->setBounds(cancel);
            okButton->setBounds(ok);
            nameField->setBounds({x, y, ok.left - 6, y + 28});
            y += 36;
        }
        // Three equal buttons with two gaps of 4.
        const float t = (w - 8) / 3;
        createButton->setBounds({x, y, x + t, y + 28});
        renameButton->setBounds({x + t + 4, y, x + 2 * t + 4, y + 28});
        deleteButton->setBounds({x + 2 * t + 8, y, x + 3 * t + 8, y + 28});
        createButton->enabled = has;
        // Rename and Delete act on the preset that is active now, while Create needs a text layer
        // to take the settings from.
        const bool active = activeUser() != -1;
        renameButton->enabled = active;
        deleteButton->enabled = active;
        y += 36;
    }
    // Controls hidden here keep their old bounds, since they are placed only while their part of
    // the panel shows.
    createButton->visible = renameButton->visible = deleteButton->visible = user;
    nameField->visible = okButton->visible = cancelButton->visible = user && naming;

    y += 4;
    // y includes the scroll shift, so adding scroll back gives a height that does not depend on
    // the scroll position.
    contentHeight = y + scroll - bounds.top;
    // Keeps the open editor over its number when the panel scrolls or the rows move.
    if (editRow >= 0 && editRow < static_cast<std::int32_t>(rows.size())) {
        valueEditor->setBounds(rows[static_cast<std::size_t>(editRow)].control);
    }
}

// ---- Painting ----

void TextAnimatorPanel::paint(ui::Painter& painter) {
    // Clicking elsewhere commits the number. This comes before layout so that the rows are built
    // from the new value.
    if (editRow != -1 && !valueEditor->focused()) endEdit(true);
    // Laying out on each paint keeps the rows in step with the selection and the document, without
    // the panel being told of changes.
    layout();
    const ui::theme::Colors& colors = ui::theme::colors();
    painter.save();
    painter.clipRect(bounds);
    if (!noTargetRect.isEmpty()) {
        painter.text("Select a text layer", noTargetRect, ui::Font::Small, colors.text3, ui::Align::Center);
    }
    if (!needs3DRect.isEmpty()) {
        painter.text("Only on 3D layers: switch the text layer to 3D", needs3DRect, ui::Font::Small, colors.text3,
                     ui::Align::Left);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) paintRow(painter, static_cast<int>(i));
    paintChips(painter);
    if (!emptyNoteRect.isEmpty()) {
        const ui::Rect& r = emptyNoteRect;
        painter.text("No presets yet", {r.left, r.top, r.right, r.top + 18}, ui::Font::Small, colors.text2,
                     ui::Align::Center);
        painter.text(painter.elide("Set it up, then press Create", ui::Font::Small, r.width()),
                     {r.left, r.top + 17, r.right, r.top + 35}, ui::Font::Small, colors.text3, ui::Align::Center);
    }
    // Children come after the rows, so the open editor covers the cell it edits.
    paintChildren(painter);
    painter.restore();
}

void TextAnimatorPanel::paintRow(ui::Painter& painter, int index) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const Row& row = rows[static_cast<std::size_t>(index)];
    const ui::Rect& control = row.control;
    // The pressed row stays lit while a drag takes the pointer outside it.
    const bool hovered = row.enabled && (insideRect(control, mouse) || index == pressedRow);
    // Tells a grid cell, whose control starts 16 below the top of its row, from a full-width
    // dropdown, where both tops are equal.
    const bool cellLabel = row.kind != Kind::Toggle && row.kind != Kind::Header && control.top > row.rect.top + 15;
    if (cellLabel) {
        painter.text(painter.elide(row.label, ui::Font::Small, row.rect.width()),
                     {row.rect.left, row.rect.top, row.rect.right, control.top}, ui::Font::Small,
                     row.enabled ? colors.text3 : colors.textDisabled, ui::Align::Center);
    }
    const ui::theme::Color fill = hovered ? colors.control : colors.raised;
    switch (row.kind) {
        case Kind::Dropdown: {
            painter.fillRRect(control, 6, fill);
            const bool mix = row.id != Id::Param && mixed(row.id);
            // Leaves the right 18 for the arrow, so a long name is shortened before it reaches it.
            const ui::Rect room{control.left + 8, control.top, control.right - 18, control.bottom};
            const ui::theme::Color ink = !row.enabled ? colors.textDisabled : mix ? colors.text3 : colors.text;
            painter.text(painter.elide(text(row.id), ui::Font::Small, room.width()), room, ui::Font::Small, ink,
                         ui::Align::Left);
            painter.icon(ui::Icon::DisclosureOpen, {control.right - 17, control.top, control.right - 7, control.bottom},
                         row.enabled ? colors.text3 : colors.textDisabled, 9);
            break;
        }
        case Kind::Number: {
            // The editor is drawn in this place instead.
            if (editRow == index) break;
            painter.fillRRect(control, 6, fill);
            const ui::theme::Color ink = mixed(row.id) ? colors.text3
                                         : row.enabled ? colors.value
                                                       : colors.textDisabled;
            painter.text(text(row.id), control, ui::Font::Mono, ink, ui::Align::Center);
            break;
        }
        case Kind::Toggle: {
            const bool on = toggleOn(row.id);
            const bool mix = mixed(row.id);
            // Shows three states: on has the full accent with the knob at the right, mixed a faint
            // accent with the knob in the middle, and off the plain track with the knob at the
            // left. A disabled row gets the plain track but keeps its knob position.
            const ui::theme::Color track = row.enabled && on    ? colors.accent
                                           : row.enabled && mix ? ui::theme::withAlpha(colors.accent, 0x60)
                                                                : colors.control;
            painter.fillRRect(control, control.height() / 2, track);
            const float knobX = on ? control.right - 7 : mix ? control.centerX() : control.left + 7;
            painter.circle({knobX, control.centerY()}, 5, on ? colors.onAccent : colors.text2);
            painter.text(row.label, {control.right + 8, row.rect.top, row.rect.right, row.rect.bottom}, ui::Font::Small,
                         row.enabled ? colors.text : colors.textDisabled, ui::Align::Left);
            break;
        }
        case Kind::Swatch: {
            // Layers with different colours show a dash, as no single colour would be true for
            // them.
            if (mixed(row.id)) {
                painter.fillRRect(control, 6, colors.raised);
                painter.text("—", control, ui::Font::Mono, colors.text3, ui::Align::Center);
            } else {
                const std::vector<oxta::Setup> all = setups();
                const oxta::Setup first = all.empty() ? oxta::defaultSetup() : all.front();
                const core::Color& c = sideOf(first, outSide()).params[oxta::ParamColor].color;
                // The layer colour's own alpha is left out; a disabled swatch is the same colour
                // at 0.35.
                painter.fillRRect(control, 6,
                                  ui::toColor({static_cast<float>(c.r), static_cast<float>(c.g),
                                               static_cast<float>(c.b), row.enabled ? 1.0f : 0.35f}));
            }
            if (hovered) painter.strokeRRect(control, 6, colors.text, 1);
            break;
        }
        case Kind::Header:
            painter.text(row.label, row.rect, ui::Font::Small, targets().empty() ? colors.textDisabled : colors.text2,
                         ui::Align::Left);
            break;
    }
}

void TextAnimatorPanel::paintChips(ui::Painter& painter) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const bool has = !targets().empty();
    const bool user = presetTab[side] == 1;
    // Both calls give -1 when nothing matches, which equals no chip's index, so no chip is marked.
    const int active = user ? activeUser() : activeBuiltin();
    const std::vector<int> indices = userIndices();
    const std::vector<std::string>& names = oxta::presetNames(outSide());
    for (const Chip& chip : chips) {
        const bool isActive = chip.index == active;
        const bool hover = has && insideRect(chip.rect, mouse);
        painter.fillRRect(chip.rect, 8, isActive ? colors.control : hover ? colors.hoverTint : colors.raised);
        if (isActive) painter.strokeRRect(chip.rect, 8, ui::theme::withAlpha(colors.accent, 0xa0), 1);
        std::string label;
        if (user) {
            // The chips come from the last layout while the names are read now, so the index is
            // checked before use; a chip without a name is drawn blank.
            if (chip.index >= 0 && chip.index < static_cast<int>(indices.size())) {
                label = userPresets[static_cast<std::size_t>(indices[static_cast<std::size_t>(chip.index)])].name;
            }
        } else if (chip.index >= 0 && chip.index < static_cast<int>(names.size())) {
            label = text_animator::chipName(names[static_cast<std::size_t>(chip.index)]);
        }
        const ui::Rect room{chip.rect.left + 8, chip.rect.top, chip.rect.right - 8, chip.rect.bottom};
        const ui::theme::Color ink = !has ? colors.textDisabled : isActive ? colors.text : colors.text2;
        painter.text(painter.elide(label, ui::Font::Small, room.width()), room, ui::Font::Small, ink, ui::Align::Left);
    }
}

}  // namespace oxle::app
