// The colour corrector side by side over the panel kit's fixture project
// with two footage layers and an adjustment layer: without a target, with
// one graded target, with two targets that disagree, with the inline entry
// open on Exposure and with the Input menu open; and its wheels and warper
// dragged and picked, and its Parade and Vectorscope over a picture of a
// red patch, greys and skin tones.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/panels/color_grade_panel.h"
#include "app/state/app_state.h"
#include "core/eval/grade_helpers.h"
#include "fixture_project.h"
#include "gpu/context.h"
#include "scenes.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

using Panel = app::ColorGradePanel;
using Id = Panel::Id;
// Height of the strip above each panel that is left free for its caption.
constexpr float kCaption = 32;

// One device for all projects of these scenes, created on the first call and kept until the
// process ends. The projects hold the bare pointer and don't own it.
gpu::Context* computeDevice() {
    static const std::unique_ptr<gpu::Context> context = gpu::Context::create(nullptr, nullptr);
    return context.get();
}

// The fixture with two footage layers (the second of a log camera) and an
// adjustment layer on top, drawing pictures with the compute device.
struct GradeProject {
    GradeProject() {
        state.newProject();
        state.gpu = computeDevice();
        // The fixture has to exist before the layers are added, since footage puts them into
        // fixture.comp. Each new layer goes in at index 0, so the adjustment layer, added last,
        // ends up on top.
        fixture = app::kit::buildFixtureProject(state);
        clip = footage("clip.mov", "");
        logClip = footage("log clip.mov", "slog3-sgamut3cine");
        adjustment = state.addAdjustmentLayer(fixture.comp, "Grade", 0);
    }
    // Imports an item from made-up metadata and adds a layer of it; the scopes get their pixels
    // from layerPreviewHook instead of a file. An empty profile leaves the clip without a named
    // camera profile.
    core::ObjectId footage(const std::string& name, const std::string& profile) {
        core::FootageData data;
        data.path = "/nowhere/" + name;
        data.width = 1920;
        data.height = 1080;
        data.video = true;
        data.colorProfile = profile;
        return state.addLayer(fixture.comp, state.importFootage(name, data), 0);
    }
    // The first layer becomes the focused one, so the list must not be empty.
    void select(const std::vector<core::ObjectId>& layers) {
        state.focusedLayer = layers.front();
        state.selectedLayers = layers;
    }
    // Creates a default grade on first use, so a scene can set single fields and leave the others
    // alone. The layer must belong to fixture.comp. The reference points into the project, not to
    // a copy.
    core::grade::Grade& grade(core::ObjectId layer) {
        core::Layer* l = state.project.layer(fixture.comp, layer);
        if (!l->grade) l->grade.emplace();
        return *l->grade;
    }

    app::AppState state;
    app::kit::FixtureProject fixture;
    core::ObjectId clip, logClip, adjustment;
};

ui::Point centre(const ui::Rect& r) { return {r.centerX(), r.centerY()}; }

// Falls back to the first field when the id isn't there, so the panel must have been laid out with
// at least one field. The reference points into panel.fields and lasts only as long as that list
// is unchanged.
const Panel::Field& fieldOf(const Panel& panel, Id id) {
    for (const Panel::Field& f : panel.fields) {
        if (f.id == id) return f;
    }
    return panel.fields.front();
}

void click(ui::Root& root, ui::Point at) {
    root.dispatch(pointer(platform::EventKind::MouseDown, at.x, at.y));
    root.dispatch(pointer(platform::EventKind::MouseUp, at.x, at.y));
}

// One panel in a column `width` wide at x, under a caption; `before` runs on
// the laid-out panel just before the paint.
void paintPanel(ui::Painter& p, app::AppState& state, float x, float width, float height, const std::string& caption,
                const std::function<void(ui::Root&, Panel&)>& before = {}) {
    ui::Root root;
    auto owned = std::make_unique<Panel>(state);
    // The root takes over the panel, so a plain pointer is kept for setting it up and for the
    // callback.
    Panel* panel = owned.get();
    root.setContent(std::move(owned));
    root.setSize(width, height);
    panel->setBounds({0, kCaption, width, height});
    root.setFocus(panel);
    if (before) before(root, *panel);
    paintHost(p, root, x, width, height, caption);
}

// Scrolls the panel so that the section header of that title is near the top.
void scrollTo(Panel& panel, const std::string& header) {
    for (std::size_t i = 0; i < panel.headerTitles.size(); ++i) {
        // Puts the header 10 below the panel's top: with the panel at 32 and the header at 432,
        // scroll becomes 390. The old scroll isn't added in, so this is meant for a freshly made
        // panel. An unknown title leaves the scroll unchanged.
        if (panel.headerTitles[i] == header) panel.scroll = panel.headerRects[i].top - panel.bounds.top - 10;
    }
    // Moves the rectangles to the new scroll; callbacks read wheel and warper positions right
    // after this.
    panel.layout();
}

void paintColorGrade(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    // Five columns with four gaps of 12: a width of 1560 gives 302.4 per column, and the second
    // one starts at 314.4.
    const float column = (width - 4 * 12) / 5;
    const auto at = [column](int i) { return i * (column + 12); };

    // Each panel gets a project of its own, so selections and grades set for one don't show up in
    // the next.
    GradeProject empty;
    paintPanel(p, empty.state, at(0), column, height, "No target");

    GradeProject one;
    one.select({one.logClip});
    core::grade::Grade& g = one.grade(one.logClip);
    g.exposure = 0.35;
    g.contrast = 1.12;
    g.hue = -8.5;
    g.blackPoint = -0.012;
    g.temperature = 14.25;
    // The bypass is not part of a project but applies to all of them, so it is switched off right
    // after this panel; otherwise the panels to the right would show Before as well.
    core::grade::setBypass(true);
    paintPanel(p, one.state, at(1), column, height, "One target, hovered, Before",
               [](ui::Root&, Panel& panel) { panel.pointer = centre(fieldOf(panel, Id::Saturation).box); });
    core::grade::setBypass(false);

    GradeProject two;
    two.select({two.clip, two.logClip});
    two.grade(two.clip).contrast = 1.4;
    two.grade(two.logClip).toneMapping = 1;
    paintPanel(p, two.state, at(2), column, height, "Two targets that disagree");

    GradeProject typing;
    typing.select({typing.clip});
    // The click opens the entry, Command+A selects the number in it, and the text event then
    // replaces that number. No Enter follows, so the panel is painted with "1,5" still being
    // typed, with a decimal comma.
    paintPanel(p, typing.state, at(3), column, height, "The entry open on Exposure", [](ui::Root& root, Panel& panel) {
        click(root, centre(fieldOf(panel, Id::Exposure).box));
        platform::Event all;
        all.kind = platform::EventKind::KeyDown;
        all.key = platform::Key::A;
        all.mods = platform::kModCommand;
        root.dispatch(all);
        platform::Event text;
        text.kind = platform::EventKind::Text;
        text.text = "1,5";
        root.dispatch(text);
    });

    GradeProject menu;
    menu.select({menu.logClip});
    paintPanel(p, menu.state, at(4), column, height, "The Input menu open",
               [](ui::Root& root, Panel& panel) { click(root, centre(fieldOf(panel, Id::Input).box)); });
}

void paintWheels(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    const float column = (width - 3 * 12) / 4;
    const auto at = [column](int i) { return i * (column + 12); };

    GradeProject empty;
    paintPanel(p, empty.state, at(0), column, height, "No target",
               [](ui::Root&, Panel& panel) { scrollTo(panel, "Color Wheels"); });

    GradeProject one;
    one.select({one.clip});
    core::grade::Grade& g = one.grade(one.clip);
    g.lift = {-0.25, 0.3, -0.05};
    g.gamma = {0.1, -0.15, 0.12};
    g.gain = {0.62, 0.35, 0.2};
    g.warp[3] = {25, 1.3};
    g.warp[8] = {-18, 0.7};
    // The same index is set as selectedPoint below, so the selected point is one that was moved.
    g.warp[16] = {35, 1.15};
    paintPanel(p, one.state, at(1), column, height, "Wheels moved, a point selected", [](ui::Root&, Panel& panel) {
        // Scrolling comes first: the wheel's centre, read for the pointer below, is only right
        // after the new layout.
        scrollTo(panel, "Color Wheels");
        panel.selectedPoint = 16;
        panel.pointer = ui::Point{panel.wheels[2].wheelRect.centerX(), panel.wheels[2].wheelRect.centerY()};
    });

    GradeProject two;
    two.select({two.clip, two.logClip});
    // Both offsets have 0.3 as their third value and differ in the other two, and the gain master
    // is set on one target alone, so agreeing and differing values appear together.
    two.grade(two.clip).offset = {0.4, -0.2, 0.3};
    two.grade(two.logClip).offset = {-0.1, 0.25, 0.3};
    two.grade(two.logClip).gain.master = 0.2;
    paintPanel(p, two.state, at(2), column, height, "Two targets: pucks and a master disagree",
               [](ui::Root&, Panel& panel) { scrollTo(panel, "Color Wheels"); });

    GradeProject picking;
    picking.select({picking.logClip});
    core::grade::Grade& classic = picking.grade(picking.logClip);
    classic.toneMapping = 1;
    // The mesh size and the number of points must change together: 12 x 6 needs 72 points, with
    // indices 0 to 71. assign also resets them all, so the moved point 26 has to be set after it.
    classic.warpMesh = {12, 6};
    classic.warp.assign(72, core::grade::WarpPoint{});
    classic.warp[26] = {-30, 1.4};
    paintPanel(p, picking.state, at(3), column, height, "Classic, 12 x 6, probed and dragged",
               [](ui::Root& root, Panel& panel) {
                   scrollTo(panel, "Color Warper");
                   panel.probeWarper({0.85, 0.55, 0.35, 1});
                   const ui::Point point = panel.warpPointAt(40, panel.current());
                   // A press and a move without a release: the panel is painted in the middle of a
                   // drag that has gone 14 right and 10 down. Point 40 is looked up only after
                   // scrolling, so the press lands on its visible place.
                   root.dispatch(pointer(platform::EventKind::MouseDown, point.x, point.y));
                   root.dispatch(pointer(platform::EventKind::MouseMove, point.x + 14, point.y + 10));
               });
}

// A 384 x 216 picture: a grey ramp above, a red patch and three skin tones
// below, opaque.
std::vector<std::uint8_t> scopePicture() {
    constexpr int w = 384, h = 216;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    const std::uint8_t skin[3][3] = {{224, 172, 138}, {198, 134, 100}, {141, 85, 54}};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* o = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            std::uint8_t c[3];
            if (y < h / 2) {
                // Spans the full range across the picture: x = 0 gives 0, x = 191 gives 127 and x
                // = 383 gives 255.
                c[0] = c[1] = c[2] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            } else if (x < w / 2) {
                // A ramp from 200 to 239 that repeats every 40 pixels, which spreads the red a
                // little and still fits a byte.
                c[0] = static_cast<std::uint8_t>(200 + (x % 40));
                c[1] = 28;
                c[2] = 24;
            } else {
                // The right half is split into three bands of 64 pixels: x = 192 gives tone 0, 256
                // gives 1, and 320 to 383 give 2.
                const std::uint8_t* tone = skin[(x - w / 2) * 3 / (w / 2)];
                // Darkens each tone downwards, from 0 at the top row of the lower half to 35 at
                // the last one (107 / 3). The lowest channel, 54, thus ends at 19.
                const int shade = (y - h / 2) / 3;
                for (int i = 0; i < 3; ++i) c[i] = static_cast<std::uint8_t>(std::max(tone[i] - shade, 0));
            }
            o[0] = c[0];
            o[1] = c[1];
            o[2] = c[2];
            o[3] = 255;
        }
    }
    return px;
}

void paintScopes(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    const float column = (width - 3 * 12) / 4;
    const auto at = [column](int i) { return i * (column + 12); };
    // The hook ignores which layer is asked for, so two targets show the same picture. The size it
    // reports must match the buffer that scopePicture fills.
    const auto withPicture = [](GradeProject& project) {
        project.state.layerPreviewHook = [](core::ObjectId, std::int32_t, std::vector<std::uint8_t>& pixels,
                                            std::int32_t& w, std::int32_t& h) {
            pixels = scopePicture();
            w = 384;
            h = 216;
            return true;
        };
    };
    // Returns the callback for paintPanel. mode is captured by value, because show has already
    // returned when the callback runs.
    const auto show = [](std::int32_t mode) {
        return [mode](ui::Root& root, Panel& panel) {
            const ui::Rect& tab = mode == 0 ? panel.paradeTabRect : panel.vectorscopeTabRect;
            click(root, centre(tab));
        };
    };

    GradeProject parade;
    withPicture(parade);
    parade.select({parade.clip});
    paintPanel(p, parade.state, at(0), column, height, "Parade", show(0));

    GradeProject vectorscope;
    withPicture(vectorscope);
    vectorscope.select({vectorscope.clip});
    paintPanel(p, vectorscope.state, at(1), column, height, "Vectorscope", show(1));

    GradeProject two;
    withPicture(two);
    two.select({two.clip, two.logClip});
    paintPanel(p, two.state, at(2), column, height, "Two targets", show(0));

    // Nothing is selected here, so the scope has no target even though the hook could deliver a
    // picture.
    GradeProject none;
    withPicture(none);
    paintPanel(p, none.state, at(3), column, height, "No target", show(1));
}

}  // namespace

// The first scene divides its width into five columns and the others into four, so a new width
// here resizes every panel.
std::vector<Scene> colorGradeScenes() {
    return {{"colorGrade",
             "the colour corrector: no target, one target (showing Before), two mixed targets, the entry open, the "
             "Input menu "
             "open",
             1560, 1240, paintColorGrade},
            {"colorGrade.wheels",
             "the colour wheels and warper: no target, moved wheels and points, mixed pucks, Classic 12 x 6 probed and "
             "dragged",
             1300, 900, paintWheels},
            {"colorGrade.scopes",
             "the Parade and Vectorscope of a grey ramp, a red patch and skin tones; two targets; no target", 1300, 760,
             paintScopes}};
}

}  // namespace oxle::uishot
