// The effect controls panel: the focused layer's own property groups
// (Transform, its contents, Geometry, Material, Physics, Character Styling)
// above its effect stack, each a collapsible group of property rows; picks
// of effects, groups, rows and modifiers for copying; the copy and paste
// menus; and reordering, switching, removing and resetting effects.
// Immediate mode: every paint rebuilds the hit lists from the project, and
// the pointer handlers test the lists of the last paint.
// Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/rows/char_style_rows.h"
#include "app/rows/row_painter.h"
#include "core/document/layer_pieces.h"
#include "core/model/project.h"
#include "ui/dock.h"
#include "ui/geometry.h"
#include "ui/menu.h"

namespace oxle::app {

class AppState;

class EffectControlsPanel : public ui::Panel {
public:
    // A top-level layer group header with every property of the group: the
    // unit a group is picked and copied as.
    struct NestRow {
        std::string key;
        std::string title;
        ui::Rect row;
        std::vector<core::PropertyRef> props;
    };

    // A group header's hit rectangle; a press opens or closes the group.
    struct GroupRow {
        std::string key;
        ui::Rect row;
    };

    // An effect header row and its buttons.
    struct FxRow {
        core::ObjectId id;
        ui::Rect row;
        ui::Rect twirl;
        ui::Rect badge;
        ui::Rect remove;
        std::int32_t index = 0;  // position in the stack
    };

    // A note under an effect header: its text and colour.
    struct Note {
        std::string text;
        std::uint32_t color = 0;
    };

    using ModifierPick = std::pair<core::PropertyRef, std::uint64_t>;

    explicit EffectControlsPanel(AppState& state);
    ~EffectControlsPanel() override;

    void paint(ui::Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    bool onMouseDown(const ui::MouseEvent& e) override;
    void onMouseMove(const ui::MouseEvent& e) override;
    void onMouseUp(const ui::MouseEvent& e) override;
    bool onWheel(const ui::MouseEvent& e) override;
    void onHover(bool inside) override;

    // Paints the groups and the effect stack and rebuilds every hit list.
    void paintContent(ui::Painter& painter);
    // Tints the picked rows of the last paint.
    void paintPicks(ui::Painter& painter);

    // Picks: each list keeps picking order and holds an item at most once.
    // With extend the item is toggled, else it becomes the only pick.
    void pick(std::vector<core::ObjectId>& list, core::ObjectId item, bool extend);
    void pick(std::vector<std::string>& list, const std::string& item, bool extend);
    void pick(std::vector<core::PropertyRef>& list, const core::PropertyRef& item, bool extend);
    void pick(std::vector<ModifierPick>& list, const ModifierPick& item, bool extend);
    void clearPicks();
    // The picks as pieces to copy; none without picks or without their layer.
    std::optional<core::LayerPieces> picked() const;

    // "Copy", "Copy All Effects" (withAllEffects and a focused layer with
    // effects) and "Paste".
    std::vector<ui::MenuItem> copyPasteItems(bool withAllEffects);
    // The notes under an effect's header, in order: why its descriptor is
    // missing, its plug-in's message, and `reason` (null for none).
    std::vector<Note> notesFor(const core::EffectInstance& effect, const char* reason) const;
    // The drop slot nearest to dragY: a header top, or listEnd for the end.
    std::int32_t dropSlot() const;
    // Starts typing into a text layer: brings the panel forward, opens the
    // layer's contents group, scrolls to the top and focuses the text row.
    void startTextEdit(core::ObjectId layer);

    core::ObjectId dragEffect;
    std::int32_t dragIndex = 0;
    float pressY = 0;
    float dragY = 0;
    bool effectPressed = false;
    bool dragStarted = false;
    float listEnd = 0;
    std::vector<NestRow> nestRows;
    core::ObjectId pickLayer;
    std::vector<core::ObjectId> pickedEffects;
    std::vector<std::string> pickedGroups;
    std::vector<core::PropertyRef> pickedProps;
    std::vector<ModifierPick> pickedModifiers;
    std::vector<GroupRow> groupRows;
    std::vector<ResetButton> resetButtons;
    ui::Point hover{-1e9f, -1e9f};
    std::set<std::string> toggledGroups;
    AppState& app;
    PropertyUi props;
    CharStyleUi charStyles;
    std::set<core::ObjectId> openEffects;
    std::vector<FxRow> fxRows;
    std::vector<PropertyUi::Row> propertyRows;
    float scrollY = 0;
    float contentHeight = 0;

private:
    // What paintContent keeps while it paints one pass.
    struct Pass;

    float visibleHeight() const { return bounds.height() - 34; }
    void clampScroll();
    void paintHeaderTexts(ui::Painter& painter, const core::Layer& layer);
    void paintLayerGroups(ui::Painter& painter, Pass& pass);
    bool paintGroupHeader(ui::Painter& painter, Pass& pass, const std::string& keyName, const std::string& title,
                          bool dimmed, const std::vector<std::string>& resetNames);
    void paintGroupRows(ui::Painter& painter, Pass& pass, const std::vector<const core::Property*>& list,
                        const char* groupNote, const char* groupTitle, bool transform);
    void paintCharStyling(ui::Painter& painter, Pass& pass);
    void paintEffectStack(ui::Painter& painter, Pass& pass);
    void paintEffectHeader(ui::Painter& painter, Pass& pass, const core::EffectInstance& effect, std::int32_t index);
    void paintEffectParams(ui::Painter& painter, Pass& pass, const core::EffectInstance& effect, bool dimmed);
    bool paintParamGroupHeader(ui::Painter& painter, Pass& pass, const core::EffectInstance& effect,
                               const std::string& path, const std::string& title, float x);
    // The picks of the row menu of a property row (index < 0) or modifier header.
    std::vector<ui::MenuItem> rowMenuItems(const core::PropertyRef& ref, int index);
    void openPanelMenu(ui::Point at);
    // The group becomes the only pick, and the picks-changed hook runs.
    void pickGroupAlone(const std::string& key);
    bool pressEffectRow(const ui::MouseEvent& e);
    void picksChanged();
};

}  // namespace oxle::app
