// The effects browser: every effect of the catalogue grouped by category,
// with a search field; a double click applies an effect to the selected
// layers and a drag drops one onto a layer of the timeline or the viewer.
// Effects of plug-ins that are turned off or uninstalled are left out.
// Immediate mode: every paint rebuilds the hit list the presses test.
// Thread rule: UI thread only.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "ui/dock.h"
#include "ui/geometry.h"

namespace oxle::ui {
class SearchField;
}

namespace oxle::app {

class AppState;

class EffectsPanel : public ui::Panel {
public:
    // One effect of the catalogue as the browser lists it.
    struct Entry {
        std::string name;
        std::string id;        // the catalogue's effect id
        std::string category;  // "Top" or "Top/Sub"
    };

    // One painted row: a group header (non-empty key, no entry) or an effect.
    struct Hit {
        ui::Rect row;
        std::string key;
        const Entry* entry = nullptr;
    };

    explicit EffectsPanel(AppState& state);

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    bool onMouseDown(const ui::MouseEvent& e) override;
    void onMouseMove(const ui::MouseEvent& e) override;
    void onMouseUp(const ui::MouseEvent& e) override;
    bool onWheel(const ui::MouseEvent& e) override;

    // The hint of the bottom bar for a panel of that width.
    static const char* hintFor(float width);

    AppState& app;
    ui::SearchField* search = nullptr;
    std::vector<Entry> entries;
    std::set<std::string> collapsed;
    std::vector<Hit> hits;
    const Entry* pressed = nullptr;
    ui::Point pressPoint;
    float scroll = 0;
    float contentHeight = 0;
    std::size_t catalogueSize = 0;
    std::string selectedName;

private:
    void copyCatalogue();
    // The rectangle the rows are painted into.
    ui::Rect listRect() const;
};

}  // namespace oxle::app
