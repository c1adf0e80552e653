/*
 * Edits the settings of one composition, picked when the dialog is built, and writes them to the
 * document only when they are applied. Helpers at the top convert between ticks and frame counts
 * in 128-bit arithmetic and read the typed numbers. The duration is kept as a frame count paired
 * with the rate it was entered at, so that a new rate can be turned into a new count for the same
 * length of time. Applying checks the fields first and changes the document afterwards, inside a
 * transaction. Closing a newly made composition's dialog without applying takes its creation back
 * through undo.
 */
#include "app/dialogs/comp_settings_dialog.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "app/dialogs/dialog_controls.h"
#include "app/dialogs/timecode_field.h"
#include "app/state/app_state.h"
#include "core/model/project.h"
#include "ui/button.h"
#include "ui/color_picker.h"
#include "ui/menu.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

// A tick count times a rate's numerator can pass 64 bits, so the products are formed in this type
// and narrowed at the end. The __extension__ mark keeps pedantic builds from warning about the
// non-standard type.
__extension__ using Int128 = __int128;

// The limit is also spelled out in kSizeError, so the two have to change together.
constexpr std::int32_t kMaxSide = 16384;
// The destructor and apply recognise the creation step by this exact name at the top of the undo
// list. If the step were recorded under another text, neither would find it.
constexpr char kNewCompStep[] = "New Composition";
constexpr char kSizeError[] = "Width and height: 1 to 16384 px";
constexpr char kRateError[] = "Frame rate: a number like 24, 29.97 or 60";
constexpr char kDurationError[] = "Duration: too long";

struct SizePreset {
    const char* label;
    std::int32_t width;
    std::int32_t height;
};

constexpr std::array<SizePreset, 6> kSizePresets{{
    {"HD 1080p  1920 \xC3\x97 1080", 1920, 1080},
    {"UHD 4K  3840 \xC3\x97 2160", 3840, 2160},
    {"HD 720p  1280 \xC3\x97 720", 1280, 720},
    {"Vertical  1080 \xC3\x97 1920", 1080, 1920},
    {"Square  1080 \xC3\x97 1080", 1080, 1080},
    {"Portrait 4:5  1080 \xC3\x97 1350", 1080, 1350},
}};

// These go through parseRate like typed text, so an entry has to be something it accepts; "23.976"
// ends up as 24000/1001.
constexpr std::array<const char*, 10> kRatePresets{"23.976", "24", "25", "29.97", "30",
                                                   "48", "50", "59.94", "60", "120"};

constexpr std::array<core::FrameRate, 5> kFractionalRates{{
    {24000, 1001}, {30000, 1001}, {48000, 1001}, {60000, 1001}, {120000, 1001}}};

bool validRate(core::FrameRate r) { return r.num > 0 && r.den > 0; }

// Saturates instead of wrapping, so an oversized count stays huge and keeps its sign.
std::int64_t clampToInt64(Int128 v) {
    constexpr Int128 lo = std::numeric_limits<std::int64_t>::min();
    constexpr Int128 hi = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v < lo ? lo : (v > hi ? hi : v));
}

// C++ division cuts towards zero, which is one too high for a negative result with a remainder: -7
// / 2 gives -3, and the correction makes it -4. The divisor must not be zero.
Int128 floorDiv(Int128 a, Int128 b) {
    Int128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The frames that fit in a time at a rate, rounded towards minus infinity.
std::int64_t framesIn(core::Time t, core::FrameRate r) {
    if (!validRate(r)) return 0;
    // Five seconds at 30000/1001 hold 149.85 frames, so this gives 149. Other code that needs the
    // nearest count has to round for itself, as rateChanged does.
    return clampToInt64(floorDiv(Int128{t.ticks} * r.num, Int128{r.den} * core::kTicksPerSecond));
}

// The ticks of a frame count at a rate, cut towards zero, kept wide.
Int128 wideTicks(std::int64_t frames, core::FrameRate r) {
    // Multiplies before dividing so that only the final result loses a fraction. The rate's
    // numerator is the divisor and must not be zero.
    return Int128{frames} * r.den * core::kTicksPerSecond / r.num;
}

// The time of a frame count; none when it does not fit the time type.
std::optional<core::Time> durationOf(std::int64_t frames, core::FrameRate r) {
    const Int128 ticks = wideTicks(frames, r);
    // The comparison is made on the wide value; after the cast an overflow could no longer be
    // seen.
    if (ticks > std::numeric_limits<std::int64_t>::max() || ticks < std::numeric_limits<std::int64_t>::min()) {
        return std::nullopt;
    }
    return core::Time{static_cast<std::int64_t>(ticks)};
}

// A decimal integer as atoi reads it; none when it passes the int range.
std::optional<std::int32_t> readInt(const std::string& text) {
    // Reading stops at the first character that is not a digit, so "1920px" gives 1920. Text
    // without leading digits gives 0, which apply then turns down as out of range.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Checking at every digit keeps the sum far from 64-bit overflow however long the text is.
        // 2147483648 is still let through here because with a minus sign it is the smallest int;
        // the check after the loop rejects it when positive.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

ui::Rect rootArea(const ui::Root& root) { return {0, 0, root.width(), root.height()}; }

}  // namespace

// Turns typed text into a rate, trying the 1001-based fractions first, then whole numbers, then
// thousandths. Text after the number is ignored, so "24 fps" reads as 24.
std::optional<core::FrameRate> parseRate(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    if (end == start || !std::isfinite(v) || !(v > 0) || v > 1000) return std::nullopt;
    for (const core::FrameRate r : kFractionalRates) {
        // The tolerance accepts the usual short spellings: 23.98 lies about 0.004 from 24000/1001
        // and matches, while 24 lies 0.024 away and stays whole.
        if (std::fabs(v - static_cast<double>(r.num) / r.den) <= 0.006) return r;
    }
    const double whole = std::round(v);
    if (std::fabs(v - whole) <= 1e-6) return core::FrameRate{static_cast<std::int32_t>(whole), 1};
    // The fraction is not reduced: 12.5 becomes 12500/1000. With the limit of 1000 above, the
    // numerator is at most 1000000 and fits its type.
    return core::FrameRate{static_cast<std::int32_t>(std::round(v * 1000)), 1000};
}

// Three decimals are enough for parseRate to find the same 1001-based fraction again: 30000/1001
// prints as "29.970", is trimmed to "29.97" and reads back as 30000/1001.
std::string rateText(core::FrameRate rate) {
    char text[64];
    if (rate.den == 1) {
        std::snprintf(text, sizeof text, "%d", rate.num);
        return text;
    }
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(rate.num) / rate.den);
    std::string out = text;
    if (out.find('.') != std::string::npos) {
        while (out.ends_with('0')) out.pop_back();
        // The point goes only after the zeros, so 50/2 runs from "25.000" through "25." to "25".
        if (out.ends_with('.')) out.pop_back();
    }
    return out;
}

CompSettingsDialog::CompSettingsDialog(AppState& state) : app(state) {
    title = "Composition Settings";
    size = {520, 420};
    // The id is kept for the dialog's whole life. The active composition may change meanwhile,
    // which is why later code looks the composition up again by this id.
    compId = app.activeComp;
    const core::CompData* c = app.project.comp(compId);
    const core::Item* item = app.project.item(compId);
    if (c) background = c->background;

    nameField = addPlainField(*this, "Name", item ? item->name : std::string(), nullptr);
    widthField = addPlainField(*this, "Width", c ? std::to_string(c->width) : "1920", nullptr);
    heightField = addPlainField(*this, "Height", c ? std::to_string(c->height) : "1080", nullptr);
    rateField =
        addPlainField(*this, "fps", c ? rateText(c->frameRate) : "30", [this](const std::string&) { rateChanged(); });

    // Without a composition the fields start at 150 frames at 30 fps, which is five seconds.
    durationRate = c ? c->frameRate : core::FrameRate{30, 1};
    durationFrames = c ? framesIn(c->duration, c->frameRate) : 150;
    durationField = add<TimecodeField>(durationRate, std::max<std::int64_t>(durationFrames, 1), [this](std::int64_t n) {
        // Count and rate are stored together because a count means a length of time only at its
        // own rate; rateChanged converts from this pair.
        durationFrames = n;
        durationRate = durationField->rate;
    });
    durationField->part = 3;

    durationMode = add<ui::Segmented>();
    durationMode->labels = {"Fixed", "Auto"};
    durationMode->selected = c && c->autoDuration ? 1 : 0;
    durationMode->onChange = [this](int index) { setAuto(index == 1); };
    // Has to come after durationField is created, since setAuto uses it at once.
    setAuto(c && c->autoDuration);

    sizePresetsButton =
        addButton(*this, "Presets", ui::ButtonStyle::Normal, [this] { openMenu(0, sizePresetsButton->bounds); });
    ratePresetsButton =
        addButton(*this, "Presets", ui::ButtonStyle::Normal, [this] { openMenu(1, ratePresetsButton->bounds); });
    cancelButton = addButton(*this, "Cancel", ui::ButtonStyle::Normal, [this] { close(); });
    okButton = addButton(*this, "OK", ui::ButtonStyle::Accent, [this] { apply(); });

    freshComp = app.pendingNewComp.value != 0 && app.pendingNewComp == compId;
    // Cleared once read, so opening the dialog again for the same composition does not treat it as
    // new.
    app.pendingNewComp = {};
}

// Runs however the dialog goes away, not just on Cancel. The creation is undone only if nothing
// was applied, the composition still exists, no transaction is open and the creation is still the
// latest undo step; otherwise undo would take back some other change.
CompSettingsDialog::~CompSettingsDialog() {
    if (!freshComp || applied || !app.project.comp(compId) || app.depth != 0) return;
    if (app.undoSteps.empty() || app.undoSteps.back().name != kNewCompStep) return;
    // The qualified name calls Document's own undo directly, even if AppState declares one too.
    app.core::Document::undo();
    // Picks what to show instead of the removed composition: the one active before it, else the
    // first composition among the items, else the default id.
    core::ObjectId back;
    if (app.project.comp(app.compBeforeNew)) {
        back = app.compBeforeNew;
    } else {
        for (const core::Item& it : app.project.items) {
            if (app.project.comp(it.id)) {
                back = it.id;
                break;
            }
        }
    }
    app.activeComp = back;
    app.focusedItem = back;
    app.focusedLayer = {};
}

// Keeps the length in time when the rate changes and recounts the frames. Unreadable text, such as
// a half-typed number, leaves the duration as it is.
void CompSettingsDialog::rateChanged() {
    const std::optional<core::FrameRate> r = parseRate(rateField->edit.text);
    if (!r) return;
    if (*r != durationField->rate && validRate(durationRate)) {
        // Starts from the stored pair, not from the count on display, which may already be
        // rounded. 150 frames at 30 fps are five seconds and become 120 at 24 fps; at 30000/1001
        // they come to 149.85 and round to 150.
        const Int128 ticks = wideTicks(durationFrames, durationRate);
        const Int128 scale = Int128{r->den} * core::kTicksPerSecond;
        const Int128 scaled = ticks * r->num;
        // Half away from zero; the ticks are never negative here.
        const Int128 n = (2 * scaled + scale) / (2 * scale);
        durationField->set(*r, std::max<std::int64_t>(clampToInt64(n), 1));
    }
    // Comes after the field has its new rate, because setAuto counts the automatic length at the
    // field's rate.
    if (autoDuration) setAuto(true);
}

// In automatic mode the field is locked and shows the computed length. Switching back to fixed
// unlocks it and leaves the shown value as the starting point.
void CompSettingsDialog::setAuto(bool on) {
    autoDuration = on;
    durationField->setEnabled(!on);
    if (!on) return;
    if (const core::CompData* c = app.project.comp(compId)) {
        const core::FrameRate r = durationField->rate;
        durationField->set(r, framesIn(core::autoDurationOf(core::CompData(*c)), r));
    }
}

void CompSettingsDialog::openMenu(int which, const ui::Rect& anchor) {
    ui::Root* r = root();
    if (!r) return;
    std::vector<ui::MenuItem> items;
    if (which == 0) {
        for (const SizePreset& preset : kSizePresets) {
            ui::MenuItem item;
            item.label = preset.label;
            // The preset is captured by value because the action runs after this loop has ended.
            item.action = [this, preset] {
                setFieldText(*widthField, std::to_string(preset.width));
                setFieldText(*heightField, std::to_string(preset.height));
            };
            items.push_back(std::move(item));
        }
    } else {
        for (const char* text : kRatePresets) {
            ui::MenuItem item;
            item.label = std::string(text) + " fps";
            item.action = [this, text] {
                setFieldText(*rateField, text);
                // Called explicitly so that the duration follows the chosen rate.
                rateChanged();
            };
            items.push_back(std::move(item));
        }
    }
    auto menu = std::make_unique<ui::Menu>(std::move(items));
    menu->placeBelow(anchor, rootArea(*r));
    r->openPopup(std::move(menu), false);
}

// All input is checked before the document is touched, so a rejected value leaves the document
// unchanged and the dialog open with a message.
void CompSettingsDialog::apply() {
    if (!app.project.comp(compId)) {
        close();
        return;
    }
    const std::optional<std::int32_t> width = readInt(widthField->edit.text);
    const std::optional<std::int32_t> height = readInt(heightField->edit.text);
    const auto inRange = [](std::optional<std::int32_t> v) { return v && *v >= 1 && *v <= kMaxSide; };
    if (!inRange(width) || !inRange(height)) {
        error = kSizeError;
        return;
    }
    const std::optional<core::FrameRate> r = parseRate(rateField->edit.text);
    if (!r) {
        error = kRateError;
        return;
    }
    // Brings the duration field to the parsed rate before its frames are read, since durationOf
    // counts them at that rate.
    rateChanged();
    const std::int64_t frames = durationField->frames();
    const std::optional<core::Time> duration = durationOf(frames, *r);
    if (!duration) {
        error = kDurationError;
        return;
    }
    // The current time is read before the rate changes. Two seconds are frame 60 at 30 fps but
    // frame 48 at 24, so the frame is worked out again from this time at the end.
    const core::Time t = app.time();

    bool reopened = false;
    if (freshComp && !app.undoSteps.empty() && app.undoSteps.back().name == kNewCompStep) {
        // For a new composition the creation step is opened again and the settings are nested in
        // it, so one undo covers both. The extra level needs its own endTransaction below.
        reopened = app.continueLastTransaction();
    }
    app.beginTransaction("Composition Settings");
    // An empty name field keeps the present name.
    if (!nameField->edit.text.empty()) app.renameItem(compId, nameField->edit.text);
    const core::Document::CompSettings settings{*width, *height, *r, *duration, background, autoDuration};
    app.setCompSettings(compId, settings);
    app.endTransaction();
    if (reopened) app.endTransaction();

    // Must be set before close, as the destructor would otherwise undo the creation of a new
    // composition.
    applied = true;
    error.clear();
    app.newCompDefaults = settings;
    AppState::callHook(app.layoutSaveHook);
    if (app.activeComp == compId) app.setFrame(framesIn(t, *r));
    close();
}

// The row offsets from the top are repeated in paint for the labels and hints, so a row has to be
// moved in both places.
void CompSettingsDialog::layout() {
    const ui::Rect k = content();
    const float e = k.left + 110;
    nameField->setBounds({e, k.top + 2, k.right, k.top + 34});
    widthField->setBounds({e, k.top + 50, e + 90, k.top + 82});
    heightField->setBounds({e + 118, k.top + 50, e + 208, k.top + 82});
    sizePresetsButton->setBounds({k.right - 96, k.top + 50, k.right, k.top + 82});
    rateField->setBounds({e, k.top + 98, e + 90, k.top + 130});
    ratePresetsButton->setBounds({k.right - 96, k.top + 98, k.right, k.top + 130});
    durationField->setBounds({e, k.top + 146, e + 230, k.top + 178});
    const float w = durationMode->preferredWidth();
    durationMode->setBounds({k.right - w, k.top + 146, k.right, k.top + 178});
    okButton->setBounds({k.right - 96, k.bottom - 32, k.right, k.bottom});
    cancelButton->setBounds({k.right - 96 - 8 - 88, k.bottom - 32, k.right - 96 - 8, k.bottom});
}

void CompSettingsDialog::paint(ui::Painter& p) {
    ui::Dialog::paint(p);
    const ui::theme::Colors& c = ui::theme::colors();
    const ui::Rect k = content();
    const auto label = [&](const char* text, float top) {
        p.text(text, {k.left, top, k.left + 100, top + 32}, ui::Font::Body, c.text2, ui::Align::Left);
    };
    label("Name", k.top + 2);
    label("Size", k.top + 50);
    label("Frame Rate", k.top + 98);
    label("Duration", k.top + 146);
    label("Background", k.top + 210);

    const ui::Rect wf = widthField->bounds;
    const ui::Rect hf = heightField->bounds;
    const ui::Rect rf = rateField->bounds;
    // Fills the 28-pixel gap that layout leaves between the width and height fields.
    p.text("\xC3\x97", {wf.right, wf.top, wf.right + 28, wf.bottom}, ui::Font::Body, c.text3, ui::Align::Center);
    p.text("px", {hf.right + 8, hf.top, hf.right + 38, hf.bottom}, ui::Font::Body, c.text3, ui::Align::Left);
    p.text("fps", {rf.right + 8, rf.top, rf.right + 48, rf.bottom}, ui::Font::Body, c.text3, ui::Align::Left);

    static constexpr std::array<const char*, 4> kPartNames{"Hours", "Minutes", "Seconds", "Frames"};
    for (int i = 0; i < 4; ++i) {
        const ui::Rect part = durationField->partRect(i);
        p.text(kPartNames[static_cast<std::size_t>(i)], {part.left - 8, k.top + 180, part.right + 8, k.top + 194},
               ui::Font::Small, c.text3, ui::Align::Center);
    }
    const std::int64_t n = durationField->preview();
    const std::string count = "= " + std::to_string(n) + (n == 1 ? " frame" : " frames");
    p.text(count, {durationMode->bounds.left, k.top + 180, k.right, k.top + 194}, ui::Font::Small, c.text3,
           ui::Align::Right);

    // Stored while painting because onMouseDown tests clicks against it.
    swatchRect = {k.left + 110, k.top + 214, k.left + 154, k.top + 238};
    const ui::Color4f fill{static_cast<float>(background.r), static_cast<float>(background.g),
                           static_cast<float>(background.b), 1};
    p.fillRRect(swatchRect, 6, ui::toColor(fill));
    p.strokeRRect(swatchRect, 6, c.outline, 1);

    p.text("Changing the frame rate keeps every key and cut at its time. Footage shows the frame at each",
           {k.left, k.top + 254, k.right, k.top + 272}, ui::Font::Small, c.text3, ui::Align::Left);
    p.text("new frame's time: lower rates skip frames, higher ones bring them back.",
           {k.left, k.top + 272, k.right, k.top + 290}, ui::Font::Small, c.text3, ui::Align::Left);
    if (!error.empty()) {
        // The two buttons and their gap take 96 + 8 + 88 = 192 pixels on the right; stopping at
        // 200 keeps the message 8 pixels clear of them.
        p.text(error, {k.left, k.bottom - 32, k.right - 200, k.bottom}, ui::Font::Body, c.danger, ui::Align::Left);
    }
}

bool CompSettingsDialog::onMouseDown(const ui::MouseEvent& event) {
    ui::Root* r = root();
    // A press that reaches the dialog itself takes the focus away from the field being edited.
    if (r) r->setFocus(nullptr);
    if (r && ui::rectContains(swatchRect, {event.x, event.y})) {
        const ui::Color4f start{static_cast<float>(background.r), static_cast<float>(background.g),
                                static_cast<float>(background.b), 1};
        auto picker = std::make_unique<ui::ColorPicker>(
            start, [this](ui::Color4f picked) { background = {picked.r, picked.g, picked.b, 1}; }, [] {});
        picker->placeNear(swatchRect, rootArea(*r));
        r->openPopup(std::move(picker), false);
    }
    return true;
}

// Enter counts as handled even when apply rejects the input and the dialog stays open.
bool CompSettingsDialog::onKey(const ui::KeyEvent& event) {
    if (event.key != platform::Key::Enter) return false;
    apply();
    return true;
}

}  // namespace oxle::app
