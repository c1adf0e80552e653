// The monitor volume popover the timeline's volume button opens: a slider for
// the listening level in percent and a "Mute" box. It edits the application
// state's monitor volume and mute flag, never the project.
// Thread rule: UI thread only.
#pragma once

#include <string>

#include "ui/geometry.h"
#include "ui/widget.h"

namespace oxle::app {

class AppState;

// One wheel step of the monitor volume: 5 points up or down within 0..100 %, unmuted.
void stepMonitorVolume(AppState& app, float amount);

class VolumePopover : public ui::Widget {
public:
    explicit VolumePopover(AppState& state) : app(state) {}

    // 232 x 92, 6 px below the anchor, centred under it and kept 8 px inside the screen.
    void placeBelow(const ui::Rect& anchor, const ui::Rect& screen);
    // The volume at slider position x.
    void setFrom(float x);
    // "50 %": the volume in whole percent, halves away from zero.
    static std::string percentText(float volume);

    void paint(ui::Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    bool onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;

    AppState& app;
    ui::Rect track;
    ui::Rect muteRow;
    bool dragging = false;
};

}  // namespace oxle::app
