// The timeline scenes' window: a dock holding the timeline alone.
#pragma once

#include <memory>

#include "app/state/app_state.h"
#include "app/timeline/timeline_panel.h"
#include "ui/dock.h"
#include "ui/root.h"

namespace oxle::uishot {

// A dock holding the timeline alone in `frame`, as the root's content at
// width x height; the panel is returned.
inline app::TimelinePanel* dockTimeline(ui::Root& root, app::AppState& state, float width, float height,
                                        const ui::Rect& frame) {
    auto area = std::make_unique<ui::DockArea>();
    ui::DockArea* dock = area.get();
    root.setContent(std::move(area));
    root.setSize(width, height);
    auto owned = std::make_unique<app::TimelinePanel>(state);
    app::TimelinePanel* timeline = owned.get();
    dock->addPanel(std::move(owned));
    dock->setLayout(dock->tabs({"timeline"}, 0));
    dock->setBounds(frame);
    return timeline;
}

}  // namespace oxle::uishot
