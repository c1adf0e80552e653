// The kit of the panel tests: a fresh application state with the fixture
// project, a headless root over a Cairo image surface at density 1 or 2, a
// clock and a density the test sets, gestures that repaint between events,
// a preview that only counts its turns, and readers of the undo steps and
// the status line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state_fixture.h"
#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "fixture_project.h"
#include "platform/event.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/root.h"
#include "ui/root_fixture.h"
#include "ui/widget_probe.h"

namespace oxle::app::kit {

using ui::test::letter;

// A clock that moves only when told.
struct KitClock {
    double seconds = 1000;
    double operator()() const { return seconds; }
    void advance(double by) { seconds += by; }
};

// A preview that renders nothing and counts the turns it is given.
class FakePreview : public Preview {
public:
    explicit FakePreview(AppState& app) : Preview(app, fixedMemory()) {}
    void tick(double now) override {
        ++ticks;
        lastTick = now;
    }

    std::int32_t ticks = 0;
    double lastTick = -1;

private:
    static PreviewHooks fixedMemory() {
        PreviewHooks hooks;
        hooks.memory = [] { return platform::MemoryStatus{std::uint64_t{8} << 30, std::uint64_t{4} << 30}; };
        hooks.freeSpace = [](const std::string&) { return std::uint64_t{100} << 30; };
        return hooks;
    }
};

class PanelKit : public test::AppStateTest {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error << " (run scripts/setup.sh)";
    }

    void SetUp() override {
        AppStateTest::SetUp();
        fixture = buildFixtureProject(*app);
    }

    // Makes the panel the root's content at the size with the keyboard
    // focus, and paints once.
    template <class P>
    P* mount(std::unique_ptr<P> panel, float width, float height) {
        P* raw = panel.get();
        root.setContent(std::move(panel));
        root.setFocus(raw);
        resize(width, height);
        return raw;
    }

    void resize(float width, float height) {
        root.setSize(width, height);
        if (ui::Widget* content = root.content()) content->setBounds({0, 0, width, height});
        repaint();
    }

    // One frame into a fresh surface of the root's size times the density.
    void repaint() {
        canvas = std::make_unique<ui::Canvas>(static_cast<int>(root.width() * density),
                                              static_cast<int>(root.height() * density));
        root.paint(canvas->context(), density);
        ++frames;
    }

    // ---- Gestures; each event is followed by a repaint ----

    bool send(platform::Event event) {
        const bool handled = root.dispatch(event);
        repaint();
        return handled;
    }
    // The toolkit tests' event makers with modifiers and a click count.
    static platform::Event pointerEvent(platform::EventKind kind, float x, float y, int button, std::uint32_t mods,
                                        int clicks) {
        platform::Event e = ui::test::mouse(kind, x, y, button);
        e.mods = mods;
        e.clicks = clicks;
        return e;
    }
    bool press(float x, float y, int button = 1, std::uint32_t mods = 0, int clicks = 1) {
        return send(pointerEvent(platform::EventKind::MouseDown, x, y, button, mods, clicks));
    }
    bool move(float x, float y, std::uint32_t mods = 0) {
        return send(pointerEvent(platform::EventKind::MouseMove, x, y, 0, mods, 1));
    }
    bool release(float x, float y, int button = 1, std::uint32_t mods = 0) {
        return send(pointerEvent(platform::EventKind::MouseUp, x, y, button, mods, 1));
    }
    bool click(float x, float y, int clicks = 1, std::uint32_t mods = 0, int button = 1) {
        const bool handled = press(x, y, button, mods, clicks);
        release(x, y, button, mods);
        return handled;
    }
    // A press, moves in `steps` equal steps and the release.
    void drag(float x0, float y0, float x1, float y1, int button = 1, std::uint32_t mods = 0, int steps = 4) {
        press(x0, y0, button, mods);
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            move(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, mods);
        }
        release(x1, y1, button, mods);
    }
    bool wheel(float x, float y, float dx, float dy, std::uint32_t mods = 0) {
        platform::Event e = ui::test::wheel(x, y, dx, dy);
        e.mods = mods;
        return send(e);
    }
    bool pinch(float x, float y, float scale, std::uint32_t mods = 0) {
        platform::Event e = pointerEvent(platform::EventKind::Pinch, x, y, 0, mods, 1);
        e.pinchScale = scale;
        return send(e);
    }
    bool key(platform::Key k, std::uint32_t mods = 0) {
        platform::Event e = ui::test::key(k);
        e.mods = mods;
        return send(e);
    }
    bool keyUp(platform::Key k, std::uint32_t mods = 0) {
        platform::Event e = ui::test::key(k, platform::EventKind::KeyUp);
        e.mods = mods;
        return send(e);
    }

    // ---- Readers ----

    // The names of the undo steps, oldest first.
    std::vector<std::string> undoNames() const {
        std::vector<std::string> names;
        for (const auto& step : app->undoSteps) names.push_back(step.name);
        return names;
    }
    // The newest undo step's name; empty without one.
    std::string lastUndoName() const { return app->undoSteps.empty() ? std::string() : app->undoSteps.back().name; }
    const std::string& status() const { return app->statusText; }
    // Installs the counting preview and returns it.
    FakePreview* installFakePreview() {
        auto owned = std::make_unique<FakePreview>(*app);
        FakePreview* raw = owned.get();
        app->preview = std::move(owned);
        return raw;
    }

    FixtureProject fixture;
    ui::Root root;
    std::unique_ptr<ui::Canvas> canvas;
    float density = 1;
    KitClock clock;
    std::int64_t frames = 0;
};

}  // namespace oxle::app::kit
