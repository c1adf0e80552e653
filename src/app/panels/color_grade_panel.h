// The colour corrector panel: edits the colour grade of the selected layers
// that can be graded (input transform, tone mapping, nine numbers, four
// colour wheels, the colour warper mesh) and flips the process-wide
// before/after bypass; below the list it shows a Parade or Vectorscope of
// the one selected layer. Every change is one named document edit over all
// targets; a press-drag-release is one undo step. The panel caches nothing
// of the model: it reads the project on every paint.
//
// The list, its fields, menus and text entry live in color_grade_panel.cpp;
// the wheels in color_wheels.cpp, the warper in color_warper.cpp and the
// scopes in scopes.cpp.
// Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/model/grade.h"
#include "core/model/value.h"
#include "ui/dock.h"
#include "ui/geometry.h"

namespace oxle::core {
struct Layer;
}
namespace oxle::ui {
class Image;
class SearchField;
}  // namespace oxle::ui

namespace oxle::app {

class AppState;
namespace scopes {
struct Work;
}

class ColorGradePanel : public ui::Panel {
public:
    enum class Id : std::int32_t {
        Input,
        ToneMapping,
        Exposure,
        Contrast,
        Pivot,
        Saturation,
        Hue,
        BlackPoint,
        WhitePoint,
        Lift,
        Gamma,
        Gain,
        Offset,
        Mesh,
        Temperature,
        Tint,
        None,
    };

    // One laid-out control: the label line and the value box, 40 px high;
    // the box is the lower 24 px.
    struct Field {
        Id id = Id::None;
        std::string label;
        ui::Rect row;
        ui::Rect box;
    };

    // One colour wheel: its label, the square of the disc and the master's
    // value row.
    struct WheelSlot {
        Id id = Id::None;
        ui::Rect labelRect;
        ui::Rect wheelRect;
        ui::Rect valueRect;
    };

    explicit ColorGradePanel(AppState& app);
    ~ColorGradePanel() override;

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

    // ---- The model ----

    // The selected layers of the active composition that can be graded, in
    // selection order.
    std::vector<core::ObjectId> targets() const;
    // The first target's grade; the default grade without one.
    core::grade::Grade current() const;
    // The number behind a control (a wheel's master for the wheels); 0 for
    // the menus and None.
    static double value(const core::grade::Grade& grade, Id id);
    static core::grade::Wheel* wheelOf(core::grade::Grade& grade, Id id);
    // The targets disagree on the control (numbers within 1e-9 agree).
    bool mixed(Id id) const;
    // The targets disagree on the wheel's puck.
    bool wheelMoved(Id id) const;
    // One named document edit over every target.
    void change(const std::function<void(core::grade::Grade&)>& edit, const std::string& name);
    // Clamps to the control's range and writes it to every target.
    void setValue(Id id, double number);
    // What the control shows.
    std::string text(Id id) const;

    // ---- Menus and the text entry ----

    void openInputMenu(const ui::Rect& box);
    void openToneMenu(const ui::Rect& box);
    void openMeshMenu(const ui::Rect& box);
    void beginEdit(const Field& field);
    // Opens the entry over a wheel's value row with the master.
    void beginWheelEdit(const WheelSlot& slot);
    void endEdit(bool commit);

    // ---- The colour warper (color_warper.cpp) ----

    ui::Point warpPointAt(int index, const core::grade::Grade& grade) const;
    // The nearest mesh point within 8 px, the lower index on a tie; -1.
    int warpHit(ui::Point p, const core::grade::Grade& grade) const;
    ui::Point warpPlace(double hue, double saturation, int rows) const;
    void startWarperPicker();
    // A colour as the viewer shows it (0..1): the crosshair and the mesh
    // point it falls on.
    void probeWarper(const core::Color& color);

    // ---- The scopes (scopes.cpp) ----

    // Rebuilds the scope pictures when the layer, frame, document or
    // composition changed, within the throttle.
    void updateScope();

    // ---- Members, in declaration order ----

    AppState& app;
    ui::Rect resetRect;
    ui::SearchField* entry = nullptr;  // a child widget
    std::vector<Field> fields;
    std::vector<WheelSlot> wheels;
    ui::Rect emptyNoteRect, scopeRect, warperRect, warperResetRect, pickerRect;
    std::int32_t selectedPoint = -1;
    bool probeShown = false;
    double probeHue = 0;
    double probeSaturation = 0;
    std::shared_ptr<const ui::Image> discImage;
    std::int32_t discTone = -1;
    float discRadius = 0;
    ui::Rect wheelsResetRect, beforeRect, listRect, footerRect, paradeTabRect, vectorscopeTabRect, scopeToggleRect;
    std::int32_t scopeMode = 0;  // 0 Parade, 1 Vectorscope
    bool scopeHidden = true;
    std::shared_ptr<const ui::Image> vectorscopeImage;
    std::vector<ui::Rect> headerRects;
    std::vector<std::string> headerTitles;
    float scroll = 0;
    float contentHeight = 0;
    ui::Point pointer{-1e9f, -1e9f};  // far away: outside
    // 0 none, 1 a numeric field's value, 2 a wheel's puck, 3 a wheel's
    // master, 4 a warp point.
    std::int32_t dragKind = 0;
    std::int32_t dragPoint = -1;
    Id dragId = Id::None;
    ui::Point pressPoint;
    double dragStart[2] = {0, 0};
    bool dragMoved = false;
    bool ownTransaction = false;
    std::int32_t editIndex = -1;
    bool editWheel = false;
    Id editId = Id::None;
    std::string editOpened;  // the entry's text when it opened
    std::shared_ptr<const ui::Image> paradeImage;
    std::uint64_t scopeKey = 0;
    double scopeTime = -1.0;

private:
    // The first target's layer, or null.
    const core::Layer* firstLayer() const;
    bool firstIsAdjustment() const;
    void paintList(ui::Painter& p);
    void paintField(ui::Painter& p, const Field& field, std::size_t index, bool enabled);
    void layoutWheels(float x0, float y, float c);
    void paintWheels(ui::Painter& p);
    bool pressWheels(const ui::MouseEvent& event);
    void dragPuck(const ui::MouseEvent& event);
    void paintWarper(ui::Painter& p);
    bool pressWarper(const ui::MouseEvent& event);
    void dragWarpPoint();
    void resampleMesh(std::int32_t columns, std::int32_t rows);
    void rebuildDisc(std::int32_t tone, float radius);
    void layoutFooter(float left, float right, float y, float x0, float w, float h);
    void pressFooter(const ui::MouseEvent& event);
    void paintFooter(ui::Painter& p);

    // Gone with the panel: the picker's callbacks check it.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<scopes::Work> scopeWork_;  // the scope rebuilds' buffers
};

}  // namespace oxle::app
