// The text animator panel: edits the In or Out side of the text animator of
// every selected text layer at once, one parameter at a time, with the
// built-in presets of the side and the user's own presets, which live in a
// text file in the documents folder. It keeps no copy of the edited values:
// every layout reads the target layers again, so undo and edits made
// elsewhere show at once. Every change is a named document edit.
// Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/text_animator.h"
#include "ui/dock.h"
#include "ui/geometry.h"

namespace oxle::ui {
class Button;
class Segmented;
class SearchField;
}  // namespace oxle::ui

namespace oxle::app {

class AppState;

namespace text_animator {

// Letters, digits and -_.!~*'() stay; every other byte becomes "%XX".
std::string urlEncode(std::string_view text);
// "%XX" becomes the byte it names; a "%" among the last two characters stays.
std::string urlDecode(std::string_view text);
// The folder of the user preset file: the documents folder's
// "Text Animator", without a trailing separator.
std::string folder();
// A built-in preset's name on its chip: without its first " In" and its
// first " Out" word.
std::string chipName(std::string_view name);

}  // namespace text_animator

// Thread rule: UI thread only.
class TextAnimatorPanel : public ui::Panel {
public:
    enum class Kind : std::int32_t { Dropdown = 0, Number = 1, Toggle = 2, Swatch = 3, Header = 4 };
    enum class Id : std::int32_t {
        Follower = 0,
        Spoken = 1,
        Delay = 2,
        DelayPer = 3,
        Param = 4,
        On = 5,
        Value = 6,
        Duration = 7,
        Curve = 8,
        Damping = 9,
        Frequency = 10,
        None = 11,
    };

    // One row of the last layout: a grid cell, a wide dropdown, a toggle or a header.
    struct Row {
        Kind kind = Kind::Header;
        Id id = Id::None;
        std::string label;
        ui::Rect rect;
        ui::Rect control;  // empty for headers
        bool enabled = true;
    };

    // A preset chip: a built-in preset index on the Standard tab, a position
    // among the shown side's user presets on the User tab.
    struct Chip {
        ui::Rect rect;
        std::int32_t index = 0;
    };

    struct SliderSpec {
        double min = 0;
        double max = 1;
        double step = 0.1;
        std::int32_t decimals = 1;
    };

    struct UserPreset {
        bool out = false;
        std::string name;
        std::string csv;  // the side as core::oxta::sideToCsv writes it
    };

    explicit TextAnimatorPanel(AppState& app);
    // Ends a document transaction the panel left open; saves nothing.
    ~TextAnimatorPanel() override;

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    platform::Cursor cursorAt(ui::Point p) const override;
    bool onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;
    bool onWheel(const ui::MouseEvent& event) override;
    void onHover(bool inside) override;
    bool onKey(const ui::KeyEvent& event) override;

    // The selected text layers of the active composition, in selection order.
    std::vector<core::ObjectId> targets() const;
    // Copies of the targets' setups.
    std::vector<core::oxta::Setup> setups() const;
    // Some target differs from the first on the shown side and parameter.
    bool mixed(Id id) const;
    // Every target's value is non-zero; false without targets.
    bool toggleOn(Id id) const;
    // The value behind the id on a side as a number.
    double number(const core::oxta::Side& side, Id id) const;
    SliderSpec sliderSpec(Id id) const;
    // The display text of a row.
    std::string text(Id id) const;
    // One document edit of the shown side of every target.
    void change(const std::function<void(core::oxta::Side&)>& edit, const std::string& name);
    void setValue(Id id, double v);
    void buildRows();
    void openDropdown(int row);
    void beginEdit(int row);
    void endEdit(bool commit);
    // Removes the text animator from the targets and says how many had one.
    void remove();
    // The built-in preset the targets' shown side matches; -1 for none.
    int activeBuiltin() const;

    // ---- User presets ----

    // Indices into userPresets of the shown side's presets, in list order.
    std::vector<int> userIndices() const;
    // The position of the first user preset the targets' shown side matches; -1 for none.
    int activeUser() const;
    void startNaming(bool rename);
    void commitName();
    // Deletes the active user preset.
    void deleteActiveUser();
    // Replaces the targets' shown side by the user preset at the position.
    void applyUser(int position);
    void loadUserPresets();
    // Rewrites the file whole; a failure is not reported.
    void saveUserPresets() const;

    // ---- Members, in declaration order ----

    AppState& app;
    std::int32_t side = 0;  // 0 In, 1 Out
    std::int32_t param[2] = {0, 0};
    std::int32_t presetTab[2] = {0, 0};  // 0 Standard, 1 User
    std::vector<UserPreset> userPresets;
    std::string libNameIn = "My Presets";
    std::string libNameOut = "My Presets";
    std::vector<Row> rows;
    std::vector<Chip> chips;
    ui::Rect emptyNoteRect;
    ui::Rect noTargetRect;
    ui::Rect needs3DRect;
    float scroll = 0;
    float contentHeight = 0;
    ui::Point mouse{-1e9f, -1e9f};
    std::int32_t pressedRow = -1;
    float dragStartX = 0;
    double dragStartValue = 0;
    bool dragging = false;
    bool dragTransaction = false;
    bool colorTransaction = false;
    std::int32_t editRow = -1;
    bool naming = false;
    bool renaming = false;
    ui::Button* removeButton = nullptr;
    ui::Button* createButton = nullptr;
    ui::Button* renameButton = nullptr;
    ui::Button* deleteButton = nullptr;
    ui::Button* okButton = nullptr;
    ui::Button* cancelButton = nullptr;
    ui::Segmented* sideSwitch = nullptr;
    ui::Segmented* tabSwitch = nullptr;
    ui::SearchField* valueEditor = nullptr;
    ui::SearchField* nameField = nullptr;

private:
    // The pieces of the layout and of the press, in their own files.
    void paintRow(ui::Painter& painter, int index);
    void paintChips(ui::Painter& painter);
    void pressSwatch(const Row& row);
    void pressChip(const Chip& chip);
    // The selected parameter of the shown side.
    std::int32_t shownParam() const { return param[side == 0 ? 0 : 1]; }
    bool outSide() const { return side != 0; }

    // Reaches the panel from popups that may outlive it; cleared by the destructor.
    std::shared_ptr<TextAnimatorPanel*> self_;
};

}  // namespace oxle::app
