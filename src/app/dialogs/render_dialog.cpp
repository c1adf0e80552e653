/*
 * Shows the render settings and starts the render. The choices live in the application state, not
 * in the dialog: menus and clicks write them there, and each paint reads them back. Layout places
 * the upper rows, while paint places everything below them, because the notes in between vary in
 * height. Paint also records the rectangles of the checkboxes and the sample picker, which the
 * mouse handler then tests, so clicks act on what was last drawn. An empty checkbox rectangle
 * marks a control that is closed for the current format. Rendering first asks for confirmation
 * when files would be replaced.
 */
#include "app/dialogs/render_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "app/dialogs/dialog_controls.h"
#include "app/state/app_state.h"
#include "core/eval/comp_helpers.h"
#include "core/model/project.h"
#include "media/sound_writer.h"
#include "media/video_writer.h"
#include "platform/window.h"
#include "render/export/render_presets.h"
#include "ui/button.h"
#include "ui/inline_controls.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::app {

using Check = RenderFormat::Check;

// The position in this table is the value stored in app.renderFormat, and code below relies on the
// grouping: 0 to 3 are video, 4 and 5 PNG, 6 and 7 sound. Reordering entries means changing the
// predicates, the menu separators and the comparisons with fixed numbers. The codec number is read
// as a video or an audio codec depending on the check. ProRes has an empty note because
// formatNote() words it by profile.
const std::array<RenderFormat, 8> kFormats{{
    {"H.264 (MP4)", 1, Check::Video, 0, ".mp4",
     "Hardware encoder when available (NVENC, AMF, Quick Sync) \xC2\xB7 BT.709 \xC2\xB7 AAC 320 kbit/s \xC2\xB7 "
     "fast start \xC2\xB7 no alpha"},
    {"H.265 / HEVC (MP4)", 3, Check::Video, 1, ".mp4",
     "Hardware encoder (NVENC, AMF, Quick Sync) \xC2\xB7 smaller files than H.264 \xC2\xB7 BT.709 \xC2\xB7 AAC "
     "\xC2\xB7 no alpha"},
    {"Apple ProRes (MOV)", 4, Check::Video, 2, ".mov", ""},
    {"Avid DNxHR (MOV)", 5, Check::Video, 3, ".mov",
     "LB / SQ / HQ 8-bit 4:2:2, HQX 10-bit 4:2:2, 444 10-bit 4:4:4 \xC2\xB7 24-bit PCM sound \xC2\xB7 for editing "
     "\xC2\xB7 at least 256 \xC3\x97 120"},
    {"PNG Sequence", 0, Check::None, 0, "_#####.png", "8-bit PNG \xC2\xB7 encoded on all CPU cores"},
    {"PNG Frame", 2, Check::None, 0, "_%05lld.png", "Only the current frame \xC2\xB7 8-bit PNG"},
    {"MP3 (Audio)", 7, Check::Audio, 1, ".mp3",
     "Audio only \xC2\xB7 the comp's sound as it plays \xC2\xB7 48 kHz stereo \xC2\xB7 MP3 320 kbit/s \xC2\xB7 no "
     "picture is rendered"},
    {"WAV (Audio)", 6, Check::Audio, 0, ".wav",
     "Audio only \xC2\xB7 the comp's sound as it plays \xC2\xB7 48 kHz stereo \xC2\xB7 24-bit PCM, lossless "
     "\xC2\xB7 no picture is rendered"},
}};

// Indexed by app.proresProfile. The entries above 3 are the 4444 variants, and the alpha row and
// the format note test for exactly that limit.
const std::array<const char*, 6> kProRes{"ProRes 422 Proxy", "ProRes 422 LT", "ProRes 422",
                                         "ProRes 422 HQ",    "ProRes 4444",   "ProRes 4444 XQ"};
const std::array<const char*, 5> kDnxhr{"DNxHR LB", "DNxHR SQ", "DNxHR HQ", "DNxHR HQX (10-bit)", "DNxHR 444 (10-bit)"};
const std::array<std::int32_t, 5> kBlurSamples{4, 8, 16, 32, 64};

// When set, it answers instead of the media library for the formats that need an encoder; formats
// without a check never reach it.
std::function<bool(const RenderFormat&)> encoderCheckHook;

namespace {

constexpr char kNoEncoder[] = "Not available on this computer (no encoder for it)";
constexpr char kNoSound[] = "The comp has no sound: nothing to render";
constexpr float kDimmed = 0.35f;
constexpr int kOutputRequest = 4;

bool isVideo(std::int32_t f) { return f <= 3; }
bool isPng(std::int32_t f) { return f == 4 || f == 5; }
bool isSound(std::int32_t f) { return f >= 6; }

bool inside(const ui::Rect& r, const ui::MouseEvent& e) { return ui::rectContains(r, {e.x, e.y}); }

ui::Rect grown(const ui::Rect& r, float left, float top, float right, float bottom) {
    return {r.left - left, r.top - top, r.right + right, r.bottom + bottom};
}

// printf into a string.
[[gnu::format(printf, 1, 2)]] std::string textf(const char* pattern, ...) {
    // The arguments are walked twice, once to measure and once to write. The first vsnprintf uses
    // up its list, so the second needs a copy made beforehand.
    std::va_list args;
    va_start(args, pattern);
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::string out;
    // A formatting error gives a negative count and an empty result a zero; both return an empty
    // string.
    if (n > 0) {
        // One extra character makes room for the terminating zero that vsnprintf writes; the last
        // resize removes it again.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), pattern, again);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    return out;
}

// Shows the stored text while the user is not typing in the field.
void refresh(ui::SearchField& field, const std::string& text) {
    // Without the focus test, typing would be disturbed: "12." is stored as 12 and would be
    // written back as "12" before the decimals could follow.
    if (!field.focused() && field.edit.text != text) setFieldText(field, text);
}

}  // namespace

// An index outside the table is clamped to its nearest end. PNG needs no encoder and is available
// at once; the others ask the hook if there is one, otherwise the media library.
bool formatAvailable(std::int32_t index) {
    const RenderFormat& entry = kFormats[static_cast<std::size_t>(std::clamp(index, 0, 7))];
    if (entry.check == Check::None) return true;
    if (encoderCheckHook) return encoderCheckHook(entry);
    if (entry.check == Check::Video) return media::videoExportSupported(static_cast<media::VideoCodec>(entry.codec));
    return media::audioExportSupported(static_cast<media::AudioCodec>(entry.codec));
}

// Returns Mbit/s, with 0 standing for automatic. Reads the leading number and ignores what
// follows: "25 Mbit" gives 25, "900" is capped to 400, and empty text, "abc" or "-3" give 0.
double parseBitrate(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    // Written as !(v > 0) so that NaN, which strtod accepts as input, is turned away too.
    if (end == start || !(v > 0)) return 0;
    return std::min(v, 400.0);
}

RenderDialog::RenderDialog(AppState& state) : app(state) {
    title = "Render";
    size = {580, 560};
    const core::Item* item = app.project.comp(app.activeComp) ? app.project.item(app.activeComp) : nullptr;
    bitrateField =
        addPlainField(*this, "Auto", {}, [this](const std::string& text) { app.renderBitrate = parseBitrate(text); });
    // The comp's name is only the placeholder here. The field's text starts empty and is filled
    // from app.renderName by the first paint.
    nameField = addPlainField(*this, item ? item->name : std::string("Render"), {},
                              [this](const std::string& text) { app.renderName = text; });
    changeButton = addButton(*this, "Change\xE2\x80\xA6", ui::ButtonStyle::Normal, [this] { chooseOutput(); });
    cancelButton = addButton(*this, "Cancel", ui::ButtonStyle::Normal, [this] { close(); });
    renderButton = addButton(*this, "Render", ui::ButtonStyle::Accent, [this] { render(); });
    // A stored video format that this computer can't encode is replaced by the PNG sequence, which
    // needs no encoder. Sound formats are left as they are; formatNote() and canRender() deal with
    // those.
    if (app.renderFormat <= 3 && !formatAvailable(std::max(app.renderFormat, 0))) app.renderFormat = 4;
}

// The stored value is clamped on reading, so the result can index kFormats directly.
std::int32_t RenderDialog::format() const { return std::clamp(app.renderFormat, 0, 7); }

// Clamped like the format so that it can index the preset list, which must hold at least one entry
// for the upper bound to be valid.
std::int32_t RenderDialog::preset() const {
    return std::clamp(app.renderPreset, 0, static_cast<std::int32_t>(render::renderPresets().size()) - 1);
}

std::string RenderDialog::outputLine() const {
    const std::string base = app.renderOutputBase();
    const std::int32_t f = format();
    std::string suffix = kFormats[static_cast<std::size_t>(f)].suffix;
    // A single frame carries its number, taken from the current time: frame 42 ends in
    // "_00042.png". The sequence keeps its "#" characters as a pattern.
    if (f == 5) suffix = textf("_%05lld.png", static_cast<long long>(timeToFrame(app.time(), app.frameRate())));
    // Shows only the part after the last slash. Without any slash rfind gives npos, and adding 1
    // wraps to 0, so the whole base is shown.
    return "\xE2\x86\x92 " + base.substr(base.rfind('/') + 1) + suffix;
}

// Reasons that prevent rendering come before the description of the format: first a comp without
// sound for a sound format, then a missing encoder. They match the two conditions in canRender().
std::string RenderDialog::formatNote() const {
    const std::int32_t f = format();
    if (isSound(f) && !core::compHasSound(app.project, app.activeComp)) return kNoSound;
    if (!formatAvailable(f)) return kNoEncoder;
    if (f == 2) {
        return app.proresProfile > 3
                   ? "10-bit 4:4:4 (+ alpha) \xC2\xB7 24-bit PCM sound \xC2\xB7 for editing, grading and archiving"
                   : "10-bit 4:2:2 \xC2\xB7 24-bit PCM sound \xC2\xB7 for editing, grading and archiving";
    }
    return kFormats[static_cast<std::size_t>(f)].note;
}

// Compares aspect ratios, not sizes. A 1920 × 1080 comp has 1.78 and a 1080 × 1920 preset 0.56, so
// the note calls the preset "9:16 vertical" and the comp "landscape". It is empty without a comp,
// for a preset without a size, or when the ratios differ by no more than 0.01.
std::string RenderDialog::shapeNote() const {
    const core::CompData* comp = app.project.comp(app.activeComp);
    const render::RenderPreset& pre = render::renderPresets()[static_cast<std::size_t>(preset())];
    if (!comp || pre.width <= 0 || pre.height <= 0 || comp->height <= 0) return {};
    const double c = static_cast<double>(comp->width) / comp->height;
    const double a = static_cast<double>(pre.width) / pre.height;
    if (std::fabs(c - a) <= 0.01) return {};
    // A 1080 × 1350 preset has the ratio 0.8 and falls into the middle case. Every ratio from 0.9
    // up is called 16:9, so a preset of another wide or square shape would need a case of its own.
    const char* shape = a < 0.7 ? "9:16 vertical" : a < 0.9 ? "4:5 portrait" : "16:9";
    const char* compShape = c > 1.2 ? "landscape" : c < 0.8 ? "vertical" : "square";
    return textf("%s shows %s; this comp is %s, it is rendered as it is", pre.name, shape, compShape);
}

std::string RenderDialog::rateWarning() const {
    const core::CompData* comp = app.project.comp(app.activeComp);
    const render::RenderPreset& pre = render::renderPresets()[static_cast<std::size_t>(preset())];
    if (!comp || pre.width <= 0 || pre.maxFps <= 0 || comp->frameRate.den <= 0) return {};
    const double rate = static_cast<double>(comp->frameRate.num) / comp->frameRate.den;
    // The margin of 0.01 keeps a comp at the limit from being reported through rounding. With a
    // limit of 30, a comp at 30000/1001 (29.97) passes and one at 60 gets the warning.
    if (!(rate > pre.maxFps + 0.01)) return {};
    return textf("The comp runs at %.2f fps: %s takes at most %d. Change it in Composition Settings.", rate, pre.name,
                 pre.maxFps);
}

// Paint turns the answer into the enabled state of the Render button.
bool RenderDialog::canRender() const {
    const std::int32_t f = format();
    if (!formatAvailable(f)) return false;
    return !isSound(f) || core::compHasSound(app.project, app.activeComp);
}

// Handles the rows at fixed heights and the bottom buttons. The profile picker gets its place for
// every format, though it is drawn and clickable only for ProRes and DNxHR.
void RenderDialog::layout() {
    const ui::Rect k = content();
    const float x0 = k.left + 100;
    presetRect = {x0, k.top + 4, x0 + 240, k.top + 34};
    formatRect = {x0, k.top + 44, x0 + 220, k.top + 74};
    profileRect = {x0 + 228, k.top + 44, k.right, k.top + 74};
    bitrateField->setBounds({x0, k.top + 84, x0 + 90, k.top + 114});
    nameField->setBounds({x0, k.top + 134, k.right, k.top + 166});
    const float w = changeButton->preferredWidth();
    changeButton->setBounds({k.right - w, k.top + 176, k.right, k.top + 204});
    renderButton->setBounds({k.right - 96, k.bottom - 32, k.right, k.bottom});
    cancelButton->setBounds({k.right - 96 - 8 - 88, k.bottom - 32, k.right - 96 - 8, k.bottom});
}

void RenderDialog::paintPicker(ui::Painter& p, const ui::Rect& r, const std::string& text) const {
    const ui::theme::Colors& c = ui::theme::colors();
    p.fillRRect(r, 8, ui::rectContains(r, pointer) ? c.controlHover : c.control);
    // Of the 34 taken off the width, 10 is the left margin and 24 the space of the arrow, so a
    // long name is elided before it reaches the icon.
    p.text(p.elide(text, ui::Font::Body, r.width() - 34), {r.left + 10, r.top, r.right - 10, r.bottom}, ui::Font::Body,
           c.text, ui::Align::Left);
    p.icon(ui::Icon::DisclosureOpen, {r.right - 24, r.top, r.right - 8, r.bottom}, c.text3, 10);
}

void RenderDialog::paint(ui::Painter& p) {
    ui::Dialog::paint(p);
    const ui::theme::Colors& c = ui::theme::colors();
    const ui::Rect k = content();
    const float x0 = k.left + 100;
    const float w = k.right - x0;
    const std::int32_t f = format();
    const std::vector<render::RenderPreset>& presets = render::renderPresets();
    const render::RenderPreset& pre = presets[static_cast<std::size_t>(preset())];
    const bool soundOnly = isSound(f);
    const auto label = [&](const char* text, float top, float height) {
        p.text(text, {k.left, top, x0, top + height}, ui::Font::Body, c.text2, ui::Align::Left);
    };
    // Returns the height the text took, which callers add to y so that the following rows move
    // down under a wrapped note.
    const auto note = [&](const std::string& text, float top) {
        return ui::paintNote(p, text, {x0, top, x0 + w, top + 18});
    };
    // Draws a box the user can't change. It goes through a layer so that the whole box is dimmed
    // as one.
    const auto dimmedBox = [&](const ui::Rect& box, bool checked) {
        p.beginLayer();
        p.checkbox(box, checked, false);
        p.endLayer(kDimmed);
    };

    // The pickers.
    label("Preset", presetRect.top, 30);
    paintPicker(p, presetRect, pre.name);
    label("Format", formatRect.top, 30);
    paintPicker(p, formatRect, kFormats[static_cast<std::size_t>(f)].label);
    if (f == 2) paintPicker(p, profileRect, kProRes[static_cast<std::size_t>(std::clamp(app.proresProfile, 0, 5))]);
    if (f == 3) paintPicker(p, profileRect, kDnxhr[static_cast<std::size_t>(std::clamp(app.dnxhrProfile, 0, 4))]);

    // The bitrate row for the MP4 formats, or the alpha row.
    alphaBox = {};
    bitrateField->visible = f < 2;
    const ui::Rect field = bitrateField->bounds;
    const float y0 = field.top;
    if (f < 2) {
        label("Bitrate", y0, 30);
        refresh(*bitrateField, app.renderBitrate > 0 ? textf("%g", app.renderBitrate) : std::string());
        p.text(app.renderBitrate > 0 ? "Mbit/s \xC2\xB7 VBR, peaks up to 1.5\xC3\x97"
                                     : "Mbit/s \xC2\xB7 empty: automatic from size and frame rate",
               {field.right + 10, y0, k.right, y0 + 30}, ui::Font::Body, c.text3, ui::Align::Left);
    } else if (f == 2 || isPng(f)) {
        label("Alpha", y0, 30);
        const ui::Rect box{x0, y0 + 8, x0 + 14, y0 + 22};
        // In this branch 4 and above means PNG, which can always store alpha; ProRes needs one of
        // the two 4444 profiles.
        const bool offered = f >= 4 || app.proresProfile > 3;
        const char* text = "Export Alpha \xC2\xB7 only ProRes 4444 and 4444 XQ store alpha";
        if (offered) {
            p.checkbox(box, app.renderAlpha, ui::rectContains(grown(box, 6, 6, 300, 6), pointer));
            alphaBox = box;
            text = app.renderAlpha ? "Export Alpha \xC2\xB7 transparent where the comp has nothing"
                                   : "Export Alpha \xC2\xB7 off: the comp background fills the picture";
        } else {
            // Drawn unchecked whatever app.renderAlpha says. The setting itself is kept and shows
            // again once a format with alpha is chosen.
            dimmedBox(box, false);
        }
        p.text(text, {x0 + 24, y0, k.right, y0 + 30}, ui::Font::Body, offered && app.renderAlpha ? c.text : c.text3,
               ui::Align::Left);
    }

    // File name, folder and what the output will be called.
    refresh(*nameField, app.renderName);
    label("File Name", nameField->bounds.top, 30);
    const float v = changeButton->bounds.top;
    label("Folder", v, 28);
    const std::string base = app.renderOutputBase();
    const float folderRight = changeButton->bounds.left - 10;
    p.text(p.elide(displayPath(base.substr(0, base.rfind('/'))), ui::Font::Body, folderRight - x0),
           {x0, v, folderRight, v + 28}, ui::Font::Body, c.text, ui::Align::Left);
    p.text(p.elide(outputLine(), ui::Font::Small, w), {x0, v + 28, x0 + w, v + 46}, ui::Font::Small, c.text3,
           ui::Align::Left);

    // The composition, and where it does not fit the preset's platform.
    float y = v + 58;
    if (const core::CompData* comp = app.project.comp(app.activeComp)) {
        const core::Item* item = app.project.item(app.activeComp);
        const double rate = static_cast<double>(comp->frameRate.num) / static_cast<double>(comp->frameRate.den);
        label("Comp", y, 22);
        p.text(
            textf("%s \xC2\xB7 %d \xC3\x97 %d \xC2\xB7 %.2f fps \xC2\xB7 %lld frames", item ? item->name.c_str() : "",
                  comp->width, comp->height, rate, static_cast<long long>(app.frameCount())),
            {x0, y, x0 + w, y + 22}, ui::Font::Body, c.text, ui::Align::Left);
        y += 24;
        // Shape, description and frame rate limit are shown only for presets that set a size.
        if (pre.width > 0) {
            const std::string shape = shapeNote();
            if (!shape.empty()) y += note(shape, y) + 2;
            y += note(pre.description, y);
            const std::string warning = rateWarning();
            if (!warning.empty()) y += ui::paintWrapped(p, warning, {x0, y, x0 + w, y + 18}, c.danger);
        }
    }
    y += ui::paintNote(p, formatNote(), {x0, y + 2, x0 + w, y + 20}) + 14;

    // Motion blur, dimmed and closed for the sound formats.
    label("Motion Blur", y, 24);
    // The layers nest, and each beginLayer needs its endLayer under the same condition: this one
    // closes after the whole row, the inner one right after the sample picker.
    if (soundOnly) p.beginLayer();
    blurBox = {x0, y + 5, x0 + 14, y + 19};
    const bool blurHover =
        ui::rectContains(grown(blurBox, 6, 6, 6, 6), pointer) ||
        ui::rectContains({blurBox.right, blurBox.top - 5, blurBox.right + 100, blurBox.bottom + 5}, pointer);
    p.checkbox(blurBox, app.renderMotionBlur, blurHover && !soundOnly);
    p.text("180\xC2\xB0 shutter", {blurBox.right + 10, y, blurBox.right + 110, y + 24}, ui::Font::Body,
           app.renderMotionBlur ? c.text : c.text3, ui::Align::Left);
    // Stays clickable while motion blur is off and merely looks dimmed, since picking a count
    // there turns the blur on.
    samplesRect = {blurBox.right + 110, y - 3, blurBox.right + 240, y + 27};
    if (!app.renderMotionBlur) p.beginLayer();
    paintPicker(p, samplesRect, textf("%d samples", app.renderBlurSamples));
    if (!app.renderMotionBlur) p.endLayer(0.45f);
    p.text("per frame", {samplesRect.right + 10, y, samplesRect.right + 90, y + 24}, ui::Font::Body, c.text3,
           ui::Align::Left);
    if (soundOnly) {
        p.endLayer(kDimmed);
        // The rectangles were needed for drawing; emptying them afterwards closes the row to the
        // mouse for sound formats.
        blurBox = {};
        samplesRect = {};
    }

    // Audio: the comp's sound in a movie; fixed for the other formats.
    y += 36;
    label("Audio", y, 24);
    const ui::Rect box{x0, y + 5, x0 + 14, y + 19};
    audioBox = {};
    if (isVideo(f)) {
        p.checkbox(box, app.renderAudio, ui::rectContains(grown(box, 6, 6, 300, 6), pointer));
        audioBox = box;
    } else {
        // The box shows a fixed fact here: checked for sound files, unchecked for PNG, whatever
        // app.renderAudio holds.
        dimmedBox(box, soundOnly);
    }
    p.text(soundOnly ? "Export Audio \xC2\xB7 the file is the comp's sound" : "Export Audio",
           {x0 + 24, y, x0 + w, y + 24}, ui::Font::Body, isVideo(f) && app.renderAudio ? c.text : c.text3,
           ui::Align::Left);

    // Checked on each paint, so a change of format or comp reaches the button without a separate
    // notification.
    renderButton->enabled = canRender();
}

// Takes the focus away first, which ends typing in a field and lets refresh() show the stored
// value again. Does nothing while the dialog is not attached to a root.
void RenderDialog::openMenu(const ui::Rect& anchor, std::vector<ui::MenuItem> items) {
    ui::Root* r = root();
    if (!r) return;
    r->setFocus(nullptr);
    auto menu = std::make_unique<ui::Menu>(std::move(items));
    menu->placeBelow(anchor, {0, 0, r->width(), r->height()});
    r->openPopup(std::move(menu), false);
}

void RenderDialog::openPresetMenu() {
    std::vector<ui::MenuItem> items;
    const std::vector<render::RenderPreset>& presets = render::renderPresets();
    // The menu entries capture the application state instead of the dialog, so a choice does not
    // depend on the dialog still being there.
    AppState* state = &app;
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const auto index = static_cast<std::int32_t>(i);
        items.push_back(menuChoice(presets[i].name, index == app.renderPreset,
                                   [state, index] { state->applyRenderPreset(index); }));
        // Sets the first preset apart from the rest of the list.
        if (i == 0) items.push_back(ui::menuSeparator());
    }
    openMenu(presetRect, std::move(items));
}

void RenderDialog::openFormatMenu() {
    std::vector<ui::MenuItem> items;
    AppState* state = &app;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(kFormats.size()); ++i) {
        // The separators fall before the PNG group and before the sound group of kFormats.
        if (i == 4 || i == 6) items.push_back(ui::menuSeparator());
        ui::MenuItem item = menuChoice(kFormats[static_cast<std::size_t>(i)].label, i == app.renderFormat,
                                       [state, i] { state->renderFormat = i; });
        // Formats without an encoder stay in the list but can't be picked.
        item.enabled = formatAvailable(i);
        items.push_back(std::move(item));
    }
    openMenu(formatRect, std::move(items));
}

void RenderDialog::openProfileMenu() {
    const std::int32_t f = format();
    if (f != 2 && f != 3) return;
    std::vector<ui::MenuItem> items;
    // Points straight into the application state, so one menu serves both formats and the entry
    // writes to the right profile.
    std::int32_t* profile = f == 2 ? &app.proresProfile : &app.dnxhrProfile;
    const std::size_t count = f == 2 ? kProRes.size() : kDnxhr.size();
    for (std::size_t i = 0; i < count; ++i) {
        const auto index = static_cast<std::int32_t>(i);
        items.push_back(
            menuChoice(f == 2 ? kProRes[i] : kDnxhr[i], index == *profile, [profile, index] { *profile = index; }));
    }
    openMenu(profileRect, std::move(items));
}

void RenderDialog::openSamplesMenu() {
    std::vector<ui::MenuItem> items;
    AppState* state = &app;
    for (const std::int32_t n : kBlurSamples) {
        // 4 and 8 are labelled faster, 16 standard, 32 and 64 smoother and slower.
        const char* kind = n == 16 ? "standard" : n < 16 ? "faster" : "smoother, slower";
        items.push_back(menuChoice(textf("%d (%s)", n, kind), n == app.renderBlurSamples, [state, n] {
            state->renderBlurSamples = n;
            // Choosing a sample count implies wanting the effect, so the checkbox is switched on
            // along with it.
            state->renderMotionBlur = true;
        }));
    }
    openMenu(samplesRect, std::move(items));
}

void RenderDialog::chooseOutput() {
    if (!app.window) return;
    const std::int32_t f = format();
    std::string extension;
    std::string description;
    if (isVideo(f)) {
        extension = media::videoExtension(static_cast<media::VideoCodec>(kFormats[static_cast<std::size_t>(f)].codec));
        // The file name below adds its own dot and the filter uses the bare extension, so ".mov"
        // becomes "mov" first. The description then depends on the form without the dot.
        if (extension.starts_with('.')) extension.erase(0, 1);
        description = extension == "mov" ? "QuickTime movie" : "MP4 video";
    } else if (isPng(f)) {
        extension = "png";
        description = "PNG";
    } else if (f == 7) {
        extension = "wav";
        description = "WAV audio";
    } else {
        extension = "mp3";
        description = "MP3 audio";
    }
    app.window->saveFileDialog(kOutputRequest, app.renderOutputBase() + "." + extension,
                               {platform::FileFilter{description, extension}});
}

void RenderDialog::render() {
    const std::string existing = app.renderOverwrites();
    // With nothing to replace, or no hook to ask through, rendering starts without a question.
    if (existing.empty() || !app.confirmHook) {
        close();
        app.startRender();
        return;
    }
    // A "#" in the name marks a frame sequence, as in the suffix "_#####.png", and selects the
    // wording for several files.
    const bool frames = existing.find('#') != std::string::npos;
    std::vector<std::string> lines{
        "\"" + existing + "\" already exists in this folder.",
        frames ? "Rendering replaces the frames it writes again." : "Rendering replaces it."};
    // The action may run after this dialog is gone; it closes it only while it is open.
    ui::Root* r = root();
    AppState* state = &app;
    const ui::Widget* self = this;
    // A refusal changes nothing and leaves the dialog open with its settings. On agreement, self
    // is only compared with the addresses of the open popups and never dereferenced, because it
    // may point to a dialog that no longer exists.
    app.confirmHook(frames ? "Replace Frames?" : "Replace File?", lines, "Replace", [r, state, self](bool replace) {
        if (!replace) return;
        if (r) {
            for (const ui::Root::Popup& popup : r->popups()) {
                if (popup.widget.get() == self) {
                    r->closePopup(popup.widget.get());
                    // Closing the popup changes the list being walked, so the loop must end here.
                    break;
                }
            }
        }
        state->startRender();
    });
}

// Tests the rectangles of the last layout and paint. The enlarged areas repeat those used for
// hovering in paint, so both places have to change together. Clicks that hit nothing are still
// reported as handled, and each click takes the focus from the text fields.
bool RenderDialog::onMouseDown(const ui::MouseEvent& e) {
    if (ui::Root* r = root()) r->setFocus(nullptr);
    const std::int32_t f = format();
    if (inside(presetRect, e)) {
        openPresetMenu();
    } else if (inside(formatRect, e)) {
        // The profile rectangle is set for all formats, so the format has to be tested as well as
        // the position.
        openFormatMenu();
    } else if ((f == 2 || f == 3) && inside(profileRect, e)) {
        openProfileMenu();
    } else if (!alphaBox.isEmpty() && inside(grown(alphaBox, 6, 6, 300, 6), e)) {
        app.renderAlpha = !app.renderAlpha;
    } else if (inside(samplesRect, e)) {
        openSamplesMenu();
    } else if (!audioBox.isEmpty() && inside(grown(audioBox, 6, 6, 300, 6), e)) {
        app.renderAudio = !app.renderAudio;
    } else if (!blurBox.isEmpty() &&
               (inside(grown(blurBox, 6, 6, 6, 6), e) ||
                inside({blurBox.right, blurBox.top - 5, blurBox.right + 100, blurBox.bottom + 5}, e))) {
        // The clickable area covers the box and its label up to 100 to the right, ending 10 before
        // the sample picker.
        app.renderMotionBlur = !app.renderMotionBlur;
    }
    return true;
}

// Only remembers the position; paint compares it with each control to draw the hover state.
void RenderDialog::onMouseMove(const ui::MouseEvent& e) { pointer = {e.x, e.y}; }

}  // namespace oxle::app
