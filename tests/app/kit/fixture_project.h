// The project every panel test and picture starts from, made with the
// document's own calls: a 320 x 180 composition at 30 fps, 4 seconds long,
// with a solid, a text, a shape path, a null, a camera and a light, keyed
// properties and two markers. It becomes the active composition.
#pragma once

#include <string>

#include "app/state/app_state.h"
#include "core/eval/option_tables.h"
#include "core/model/value.h"

namespace oxle::app::kit {

constexpr std::int32_t kFixtureWidth = 320;
constexpr std::int32_t kFixtureHeight = 180;
constexpr std::int64_t kFixtureFrames = 120;

struct FixtureProject {
    core::ObjectId comp;
    core::ObjectId solid;
    core::ObjectId text;
    core::ObjectId shape;
    core::ObjectId null;
    core::ObjectId camera;
    core::ObjectId light;
};

inline core::Time fixtureSeconds(double seconds) {
    return core::Time{static_cast<std::int64_t>(seconds * static_cast<double>(core::kTicksPerSecond))};
}

// Adds the fixture to the state's project, opens it and leaves the playhead
// at frame 0. The state needs a project (`newProject`) first.
inline FixtureProject buildFixtureProject(AppState& app) {
    FixtureProject f;
    f.comp = app.createComp("Fixture", kFixtureWidth, kFixtureHeight, core::FrameRate{30, 1}, fixtureSeconds(4),
                            core::Color{0.12, 0.14, 0.2, 1}, 2, false);
    app.openComp(f.comp, false, core::Time{});
    f.light = app.addLightLayer(f.comp, "Light", core::LightType::Point, 0);
    f.camera = app.addCameraLayer(f.comp, "Camera", 0);
    f.null = app.addNullLayer(f.comp, "Null", 0);
    core::Path path;
    path.v = {{40, 140, 0, 0, 20, -30}, {120, 120, -20, 0, 0, 0}, {160, 160, 0, 0, 0, 0}};
    f.shape = app.addPathLayer(f.comp, "Path", path, 0);
    f.solid = app.addSolidLayer(f.comp, "Solid", core::Color{0.9, 0.45, 0.2, 1}, core::Vec2{120, 80}, 1);
    f.text = app.addTextLayer(f.comp, "Title", "Oxle", 36, 0);

    const core::PropertyRef position{f.comp, f.solid, {}, "transform.position"};
    app.setKeyframe(position, core::Time{}, core::Vec2{100, 90});
    app.setKeyframe(position, fixtureSeconds(2), core::Vec2{220, 90});
    const core::PropertyRef opacity{f.comp, f.text, {}, "transform.opacity"};
    app.setKeyframe(opacity, core::Time{}, 0.0);
    app.setKeyframe(opacity, fixtureSeconds(1), 100.0);
    app.addMarker(f.comp, fixtureSeconds(1), core::Color{1, 0.8, 0.2, 1});
    app.addMarker(f.comp, fixtureSeconds(3), core::Color{0.3, 0.7, 1, 1});
    app.setFrame(0);
    return f;
}

}  // namespace oxle::app::kit
