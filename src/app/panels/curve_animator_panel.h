// The curve animator: one cubic ease curve from (0, 0) to (1, 1) shaped with
// two handles, a readout of its four numbers, the Standard presets and the
// user's own presets as tiles, and "Apply", which hands both handles to the
// application state's ease hook. The panel never edits the document itself.
// The user presets live in the user's documents folder as
// "OxleEaseForge/user_presets.json".
// Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/value.h"
#include "ui/dock.h"
#include "ui/fonts.h"
#include "ui/geometry.h"

namespace oxle::ui {
class Button;
class Painter;
class SearchField;
class Segmented;
struct Path;
}  // namespace oxle::ui

namespace oxle::app {

class AppState;

class CurveAnimatorPanel : public ui::Panel {
public:
    struct Preset {
        std::string name;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // the out handle, then the in handle
    };
    enum class Naming : std::int32_t { None = 0, Create = 1, Rename = 2 };
    struct Tile {
        ui::Rect rect;
        std::int32_t index = 0;  // in the shown list
    };

    explicit CurveAnimatorPanel(AppState& state);
    ~CurveAnimatorPanel() override;

    void layout() override;
    void paint(ui::Painter& painter) override;
    platform::Cursor cursorAt(ui::Point p) const override;
    bool acceptsMouse() const override { return true; }
    bool onMouseDown(const ui::MouseEvent& e) override;
    void onMouseMove(const ui::MouseEvent& e) override;
    void onMouseUp(const ui::MouseEvent& e) override;
    void onHover(bool inside) override;
    bool onKey(const ui::KeyEvent& e) override;

    // The built-in list, made once and shared: Linear, Ease In, Easy Ease, Ease Out.
    static const std::vector<Preset>& standardPresets();
    // The list the tab shows.
    const std::vector<Preset>& presets() const;
    // Hands the curve to the ease hook and says how many segments took it.
    void apply();

    // The plot's unit square (a rectangle of side s) and the mapping of
    // curve points to pixels and back.
    ui::Rect unitBox() const;
    ui::Point toPx(core::EaseHandle h) const;
    core::EaseHandle fromPx(ui::Point p) const;
    // 1 for the out handle, 2 for the in handle within 14 px of p (the nearer;
    // a tie goes to the out handle), else 0.
    std::int32_t handleAt(ui::Point p) const;
    // The curve through the handles from the rectangle's bottom left to its top right.
    static ui::Path easePath(const ui::Rect& r, core::EaseHandle out, core::EaseHandle in);
    // Strokes anti-aliased with round caps.
    static void strokePath(ui::Painter& painter, const ui::Path& path, std::uint32_t color, float width);

    // The user presets (curve_animator_presets.cpp).
    static std::string userPresetFile();
    // Replaces the User list by the file's presets; a missing or malformed file gives none.
    void loadUserPresets();
    void saveUserPresets();
    void startNaming(Naming mode);
    void commitName();
    void deleteUserPreset();

    AppState& app;
    core::EaseHandle easeOut{0.33, 0.33};
    core::EaseHandle easeIn{0.67, 0.67};
    std::vector<Preset> userPresets;
    std::int32_t tab = 0;
    std::int32_t standardSelected = 0;
    std::int32_t userSelected = -1;
    std::int32_t dragHandle = 0;
    Naming naming = Naming::None;
    ui::Point hover{-1e9f, -1e9f};
    ui::Rect plotRect;
    ui::Rect readoutRect;
    ui::Rect hintRect;
    std::vector<Tile> tiles;
    ui::Segmented* tabs = nullptr;
    ui::Button* applyButton = nullptr;
    ui::Button* createButton = nullptr;
    ui::Button* renameButton = nullptr;
    ui::Button* deleteButton = nullptr;
    ui::SearchField* nameField = nullptr;
    ui::Button* okButton = nullptr;
    ui::Button* cancelButton = nullptr;

private:
    void paintReadout(ui::Painter& painter) const;
    void paintTiles(ui::Painter& painter) const;
};

// The text of the readout for a width: the first of the four formats that
// fits, with its font (the last one always).
struct ReadoutText {
    std::string text;
    ui::Font font = ui::Font::Mono;
};
ReadoutText curveReadout(core::EaseHandle out, core::EaseHandle in, float width);

}  // namespace oxle::app
