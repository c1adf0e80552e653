// The timeline tests' fixture: the panel kit with a timeline mounted over
// the fixture project, and lookups into the records of its last pass.
#pragma once

#include <memory>

#include "app/kit/panel_kit.h"
#include "app/timeline/timeline_panel.h"

namespace oxle::app::test {

constexpr float kTimelineWidth = 1400;
constexpr float kTimelineHeight = 420;

class TimelineTest : public kit::PanelKit {
protected:
    void SetUp() override {
        PanelKit::SetUp();
        timeline = mount(std::make_unique<TimelinePanel>(*app), kTimelineWidth, kTimelineHeight);
    }

    // The layer's row of the last pass; fails the test when it has none.
    const TimelinePanel::LayerRow& rowOf(core::ObjectId layer) const {
        for (const TimelinePanel::LayerRow& row : timeline->layerRows) {
            if (row.id == layer) return row;
        }
        ADD_FAILURE() << "no row for layer " << layer.value;
        static const TimelinePanel::LayerRow none;
        return none;
    }

    // Whether a tooltip zone of the last pass has this text.
    bool hasTip(const std::string& text) const {
        for (const auto& [zone, tip] : timeline->tips) {
            if (tip == text) return true;
        }
        return false;
    }

    static ui::Point centre(const ui::Rect& r) { return {r.centerX(), r.centerY()}; }

    TimelinePanel* timeline = nullptr;
};

}  // namespace oxle::app::test
