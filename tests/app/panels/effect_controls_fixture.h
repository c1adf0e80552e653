// What the effect controls tests share: the panel mounted over the panel
// kit's fixture with the solid focused, a test effect registered once whose
// parameters cover an ungrouped row, a range pair, a point and two
// sub-groups of one top group, and readers of the panel's hit lists.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/panels/effect_controls_panel.h"
#include "core/catalogue/effect_catalogue.h"

namespace oxle::app::test {

inline constexpr const char* kStackEffect = "test.zqStack";

inline void registerStackEffect() {
    static const bool done = [] {
        auto number = [](const char* id, const char* label, const char* group) {
            core::EffectParamDesc p;
            p.id = id;
            p.label = label;
            p.defaultValue = 1.0;
            p.group = group;
            return p;
        };
        core::EffectDesc desc;
        desc.id = kStackEffect;
        desc.name = "Zq Stack";
        desc.category = "Zq Tools";
        core::EffectParamDesc low = number("zq.low", "Low", nullptr);
        low.pairPartner = "zq.high";
        low.pairLabel = "Range";
        core::EffectParamDesc high = number("zq.high", "High", nullptr);
        high.pairSecond = true;
        core::EffectParamDesc centre;
        centre.id = "zq.center";
        centre.label = "Center";
        centre.defaultValue = core::Vec2{0.5, 0.5};
        centre.point = true;
        desc.params = {
            number("zq.plain", "Plain", nullptr),    low, high, centre, number("zq.alpha", "Alpha", "Zq Top/Alpha"),
            number("zq.beta", "Beta", "Zq Top/Beta")};
        core::registerEffects({desc}, {});
        return true;
    }();
    (void)done;
}

class EffectControlsTest : public kit::PanelKit {
protected:
    static constexpr float kWidth = 420;
    static constexpr float kHeight = 900;

    void SetUp() override {
        PanelKit::SetUp();
        registerStackEffect();
        panel = mount(std::make_unique<EffectControlsPanel>(*app), kWidth, kHeight);
        focus(fixture.solid);
    }

    void focus(core::ObjectId layer) {
        app->selectLayer(layer, false, false);
        repaint();
    }
    // Adds a catalogue effect to the solid.
    core::ObjectId addEffect(const std::string& id) {
        const core::ObjectId effect = app->addEffect(fixture.comp, fixture.solid, id);
        repaint();
        return effect;
    }
    // Puts an instance of any effect id onto the solid, as a project made
    // where that effect was installed holds it.
    core::ObjectId addInstance(const std::string& effectId) {
        const core::ObjectId id = app->addEffect(fixture.comp, fixture.solid, "oxle.gaussianBlur");
        app->mutateLayer(fixture.comp, fixture.solid, [&](core::Layer& l) {
            l.effects.back().effect = effectId;
            l.effects.back().label = "Stored Name";
            return true;
        });
        repaint();
        return id;
    }
    const core::Layer& solid() const { return *app->project.layer(fixture.comp, fixture.solid); }
    std::vector<core::ObjectId> stack() const {
        std::vector<core::ObjectId> ids;
        for (const core::EffectInstance& e : solid().effects) ids.push_back(e.id);
        return ids;
    }
    const EffectControlsPanel::FxRow* fxRow(core::ObjectId id) const {
        for (const auto& r : panel->fxRows) {
            if (r.id == id) return &r;
        }
        return nullptr;
    }
    const PropertyUi::Row* rowOf(const std::string& name) const {
        for (const auto& r : panel->propertyRows) {
            if (r.ref.name == name) return &r;
        }
        return nullptr;
    }
    const EffectControlsPanel::GroupRow* group(const std::string& key) const {
        for (const auto& g : panel->groupRows) {
            if (g.key == key) return &g;
        }
        return nullptr;
    }
    const EffectControlsPanel::NestRow* nest(const std::string& name) const {
        for (const auto& n : panel->nestRows) {
            if (n.key == std::to_string(fixture.solid.value) + ":" + name) return &n;
        }
        return nullptr;
    }
    static ui::Point centre(const ui::Rect& r) { return {r.centerX(), r.centerY()}; }
    void clickAt(const ui::Rect& r, int button = 1, std::uint32_t mods = 0) {
        const ui::Point p = centre(r);
        click(p.x, p.y, 1, mods, button);
    }
    // A point inside a row's label area.
    static ui::Point label(const PropertyUi::Row& row) { return {row.rect.left + 60, row.rect.centerY()}; }

    EffectControlsPanel* panel = nullptr;
};

}  // namespace oxle::app::test
