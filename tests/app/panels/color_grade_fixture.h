// What the colour corrector tests share: the panel kit with the colour
// corrector mounted, footage layers of still pictures that need not exist
// (with a colour profile when asked), the selection, grades read and
// written directly in the project, and the typing of a value into a field.
// The process-wide before/after bypass is off before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/panels/color_grade_panel.h"
#include "core/eval/grade_helpers.h"
#include "gpu/context.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/text_field.h"

namespace oxle::app::test {

// The CPU compute device, made once for the process.
inline gpu::Context& computeContext() {
    static const std::unique_ptr<gpu::Context> context = [] {
        std::string error;
        auto made = gpu::Context::create(nullptr, &error);
        EXPECT_TRUE(made) << error;
        return made;
    }();
    return *context;
}

class ColorGradeTest : public kit::PanelKit {
protected:
    void SetUp() override {
        PanelKit::SetUp();
        core::grade::setBypass(false);
    }
    void TearDown() override {
        root.setContent(nullptr);
        core::grade::setBypass(false);
        PanelKit::TearDown();
    }

    // A footage layer on top of the fixture composition.
    core::ObjectId footageLayer(const std::string& name, const std::string& profile = {}) {
        core::FootageData data;
        data.path = "/nowhere/" + name;
        data.width = 64;
        data.height = 48;
        data.video = true;
        data.colorProfile = profile;
        const core::ObjectId item = app->importFootage(name, data);
        const core::ObjectId layer = app->addLayer(fixture.comp, item, 0);
        app->undoSteps.clear();
        return layer;
    }

    void mountPanel(float width = 320, float height = 1400) {
        panel = mount(std::make_unique<ColorGradePanel>(*app), width, height);
    }

    void select(const std::vector<core::ObjectId>& layers) {
        app->focusedLayer = layers.empty() ? core::ObjectId{} : layers.front();
        app->selectedLayers = layers;
        repaint();
    }

    // Changes the stored grade without an undo step.
    void editGrade(core::ObjectId layer, const std::function<void(core::grade::Grade&)>& edit) {
        core::Layer* l = app->project.layer(fixture.comp, layer);
        ASSERT_NE(l, nullptr);
        if (!l->grade) l->grade.emplace();
        edit(*l->grade);
        repaint();
    }

    core::grade::Grade gradeOf(core::ObjectId layer) const {
        const core::Layer* l = app->project.layer(fixture.comp, layer);
        return l && l->grade ? *l->grade : core::grade::Grade{};
    }

    const ColorGradePanel::Field& field(ColorGradePanel::Id id) const {
        for (const ColorGradePanel::Field& f : panel->fields) {
            if (f.id == id) return f;
        }
        ADD_FAILURE() << "no field " << static_cast<int>(id);
        return panel->fields.front();
    }

    static ui::Point centre(const ui::Rect& r) { return {r.centerX(), r.centerY()}; }

    static std::string format2(double v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.2f", v);
        return buffer;
    }

    // Clicks the field's box, selects the entry's text and types over it.
    void typeInto(ColorGradePanel::Id id, const std::string& typed) {
        const ui::Point at = centre(field(id).box);
        click(at.x, at.y);
        ASSERT_TRUE(panel->entry->visible);
        key(kit::letter('A'), platform::kModCommand);
        send(ui::test::text(typed));
    }

    // The menu on top of the popup stack, or null.
    ui::Menu* openMenu() {
        if (root.popups().empty()) return nullptr;
        return dynamic_cast<ui::Menu*>(root.popups().back().widget.get());
    }

    ColorGradePanel* panel = nullptr;
};

}  // namespace oxle::app::test
