// What the text animator panel tests share: the panel kit's fixture with a
// second text layer, both selected, the panel mounted in the headless root,
// and readers of rows, controls and the layers' setups.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/panels/text_animator_panel.h"
#include "core/model/text_animator.h"
#include "ui/button.h"
#include "ui/text_field.h"
#include "app/kit/panel_kit.h"

namespace oxle::app::test {

namespace oxta = core::oxta;
using Panel = TextAnimatorPanel;
using Id = TextAnimatorPanel::Id;
using Kind = TextAnimatorPanel::Kind;

class TextAnimatorKit : public kit::PanelKit {
protected:
    void SetUp() override {
        PanelKit::SetUp();
        second = app->addTextLayer(fixture.comp, "Second", "Two words", 36, 0);
        select({fixture.text, second});
        panel = mount(std::make_unique<Panel>(*app), 300, 900);
    }

    void select(const std::vector<core::ObjectId>& ids) {
        app->focusedLayer = ids.empty() ? core::ObjectId{} : ids.front();
        app->selectedLayers = ids;
        repaint();
    }

    core::Layer& layer(core::ObjectId id) { return *app->project.layer(fixture.comp, id); }
    oxta::Setup setupOf(core::ObjectId id) { return oxta::setupOf(layer(id)); }
    oxta::Side inSide(core::ObjectId id) { return setupOf(id).in; }

    // Edits the In side of one layer through the document, as a step of its own.
    void edit(core::ObjectId id, const std::function<void(oxta::Side&)>& fn) {
        app->changeTextAnimator(
            fixture.comp, {id}, [&fn](oxta::Setup& s) { fn(s.in); }, "Setup");
        repaint();
    }
    void editBoth(const std::function<void(oxta::Side&)>& fn) {
        edit(fixture.text, fn);
        edit(second, fn);
    }

    // The row showing the id in the last layout; null when none does.
    const Panel::Row* row(Id id) const {
        for (const Panel::Row& r : panel->rows) {
            if (r.id == id) return &r;
        }
        return nullptr;
    }
    int rowIndex(Id id) const {
        for (std::size_t i = 0; i < panel->rows.size(); ++i) {
            if (panel->rows[i].id == id) return static_cast<int>(i);
        }
        return -1;
    }
    ui::Point controlCentre(Id id) const {
        const Panel::Row* r = row(id);
        EXPECT_NE(r, nullptr);
        return r ? ui::Point{r->control.centerX(), r->control.centerY()} : ui::Point{};
    }
    void clickRow(Id id) {
        const ui::Point p = controlCentre(id);
        click(p.x, p.y);
    }
    void showParam(std::int32_t index) {
        panel->param[panel->side] = index;
        repaint();
    }

    core::ObjectId second;
    Panel* panel = nullptr;
};

}  // namespace oxle::app::test
