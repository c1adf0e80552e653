// The render dialog: the export choices of the application state (preset,
// format and profile, bitrate or alpha, file name and folder, motion blur
// and audio) shown and changed in place, and the start of the render, after
// a confirmation when it would replace existing files. The dialog keeps no
// choice of its own, so the next opening shows the last ones.
// Thread rule: UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/dialog.h"
#include "ui/menu.h"

namespace oxle::ui {
class Button;
class SearchField;
}  // namespace oxle::ui

namespace oxle::app {

class AppState;

// One entry of the format list.
struct RenderFormat {
    // Which encoder check tells whether the entry can be written here.
    enum class Check : std::int32_t { None, Video, Audio };
    const char* label;
    std::int32_t exportFormat;  // the export settings' format number
    Check check;
    std::int32_t codec;  // media::VideoCodec or media::AudioCodec by the check
    const char* suffix;  // after the file name; "PNG Frame" fills in the frame
    const char* note;    // empty for ProRes, whose note follows the profile
};

// 0 to 3 the movie formats, 4 and 5 the PNG ones, 6 and 7 sound alone.
extern const std::array<RenderFormat, 8> kFormats;
extern const std::array<const char*, 6> kProRes;
extern const std::array<const char*, 5> kDnxhr;
extern const std::array<std::int32_t, 5> kBlurSamples;

// Whether the encoder of a format entry exists on this computer; the PNG
// entries always pass. Through `encoderCheckHook` when it is set (tests
// report an encoder missing with it), else the media library's checks.
bool formatAvailable(std::int32_t index);
extern std::function<bool(const RenderFormat&)> encoderCheckHook;

// The bitrate a typed text stands for in Mbit/s: a number read as strtod
// reads it, above 0 and at most 400; 0 (automatic) otherwise.
double parseBitrate(const std::string& text);

// Thread rule: UI thread only.
class RenderDialog : public ui::Dialog {
public:
    // Falls back to "PNG Sequence" when the stored movie format has no encoder.
    explicit RenderDialog(AppState& state);

    // The stored format and preset as shown: kept within their tables.
    std::int32_t format() const;
    std::int32_t preset() const;
    // The output line: the arrow, the file name and the format's suffix.
    std::string outputLine() const;
    // The explanatory line under the format (or why it can't render).
    std::string formatNote() const;
    // Where the composition's shape differs from the preset's, and where its
    // frame rate passes the platform's limit; empty when it fits.
    std::string shapeNote() const;
    std::string rateWarning() const;
    // Whether the chosen format can render for this composition.
    bool canRender() const;

    void paintPicker(ui::Painter& painter, const ui::Rect& rect, const std::string& text) const;
    void openMenu(const ui::Rect& anchor, std::vector<ui::MenuItem> items);
    void openPresetMenu();
    void openFormatMenu();
    void openProfileMenu();
    void openSamplesMenu();
    // "Change…": the native save dialog for the output (request 4).
    void chooseOutput();
    // "Render": closes and starts, after asking when files would be replaced.
    void render();

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;

    AppState& app;
    ui::Rect blurBox;
    ui::Rect alphaBox;
    ui::Rect audioBox;
    ui::Rect presetRect;
    ui::Rect formatRect;
    ui::Rect profileRect;
    ui::Rect samplesRect;
    ui::Point pointer{-1e9f, -1e9f};
    ui::SearchField* bitrateField = nullptr;
    ui::SearchField* nameField = nullptr;
    ui::Button* changeButton = nullptr;
    ui::Button* cancelButton = nullptr;
    ui::Button* renderButton = nullptr;
};

}  // namespace oxle::app
