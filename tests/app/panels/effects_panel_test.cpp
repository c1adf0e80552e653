/*
 * Drives a mounted EffectsPanel with typed searches, clicks, drags and wheel turns, then checks
 * its rows, the application's drag state and the effects on the fixture's solid layer. The helpers
 * read panel->hits as the last paint left them, so state that a test sets directly needs a
 * repaint() before rows or points are looked up. The test effects go into the program-wide
 * catalogue and stay there, and their "Zq" names make them easy to single out by search or
 * section.
 */
#include "app/panels/effects_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "core/catalogue/effect_catalogue.h"
#include "ofx/describe.h"
#include "ofx/ofx_install.h"
#include "ui/text_field.h"

namespace oxle::app {
namespace {

constexpr float kWidth = 320;
constexpr float kHeight = 600;

// A slash in the category separates the top category from the sub-category, as in "Zq
// Tools/Advanced".
core::EffectDesc testEffect(const std::string& id, const std::string& name, const std::string& category) {
    core::EffectDesc desc;
    desc.id = id;
    desc.name = name;
    desc.category = category;
    desc.isFilter = true;
    return desc;
}

// Registered once for the whole program: the catalogue only grows. In
// catalogue order: a sub-categorised effect before a direct one, so the
// direct one must still come first under its header.
void registerTestEffects() {
    // SetUp calls this for every test, but the initialiser of a function-local static runs once,
    // so the effects are not registered twice.
    static const bool done = [] {
        core::registerEffects({testEffect("test.zqAlpha", "Zq Alpha", "Zq Tools"),
                               testEffect("test.zqDeep", "Zq Deep", "Zq Tools/Advanced"),
                               testEffect("test.zqBeta", "Zq Beta", "Zq Tools"),
                               testEffect("test.zqSub", "Zq Sub Only", "Zq Nested/Inner")},
                              {});
        return true;
    }();
    (void)done;
}

class EffectsPanelTest : public kit::PanelKit {
protected:
    // The order matters: the base class must run first because the panel needs *app, and the
    // effects must be registered before the panel copies the catalogue in its constructor.
    void SetUp() override {
        PanelKit::SetUp();
        registerTestEffects();
        panel = mount(std::make_unique<EffectsPanel>(*app), kWidth, kHeight);
    }

    // What the rows of the last paint show: "# key" for a header, else the name.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const EffectsPanel::Hit& h : panel->hits) out.push_back(h.entry ? h.entry->name : "# " + h.key);
        return out;
    }
    // The rows from the header `key` up to the next top-level header.
    std::vector<std::string> section(const std::string& key) const {
        // rows() returns by value, so the list is kept in a local to keep the iterators below
        // valid.
        const std::vector<std::string> all = rows();
        auto it = std::find(all.begin(), all.end(), "# " + key);
        std::vector<std::string> out;
        // A header that isn't shown gives an empty section, not a failure.
        if (it == all.end()) return out;
        out.push_back(*it);
        for (++it; it != all.end(); ++it) {
            // Only a header without a slash ends the section. "# Zq Tools/Advanced" therefore
            // stays inside "Zq Tools".
            if (it->rfind("# ", 0) == 0 && it->find('/') == std::string::npos) break;
            out.push_back(*it);
        }
        return out;
    }
    // The result points into panel->hits, so it is good only until the next paint. It is null when
    // no row has that label.
    const EffectsPanel::Hit* row(const std::string& label) const {
        for (const EffectsPanel::Hit& h : panel->hits) {
            if ((h.entry ? h.entry->name : "# " + h.key) == label) return &h;
        }
        return nullptr;
    }
    ui::Point centre(const std::string& label) const {
        const EffectsPanel::Hit* h = row(label);
        // ASSERT macros need a function that returns void, so a missing row is reported with
        // EXPECT and an empty point is returned in place of reading a null pointer.
        EXPECT_NE(h, nullptr) << label;
        return h ? ui::Point{h->row.centerX(), h->row.centerY()} : ui::Point{};
    }
    void type(const std::string& text) {
        // Text input goes to the focused widget, so the search field must have the focus before
        // the text is sent.
        root.setFocus(panel->search);
        send(ui::test::text(text));
    }
    void clearSearch() {
        // Clearing the field directly sends no input event, so the rows change only with the
        // repaint that follows.
        panel->search->edit.clear();
        repaint();
    }

    EffectsPanel* panel = nullptr;
};

TEST_F(EffectsPanelTest, ConstructionCopiesTheCatalogueAndLaysOutTheSearchField) {
    EXPECT_EQ(panel->id, "effects");
    EXPECT_EQ(panel->title, "Effects");
    EXPECT_EQ(panel->search->placeholder, "Search effects");
    EXPECT_EQ(panel->entries.size(), core::builtinEffects().size());
    EXPECT_EQ(panel->catalogueSize, core::builtinEffects().size());
    const ui::Rect field = panel->search->bounds;
    EXPECT_EQ(field, (ui::Rect{10, 10, kWidth - 10, 40}));
}

TEST_F(EffectsPanelTest, TopCategoriesFollowFirstAppearanceAndDirectEffectsPrecedeSubCategories) {
    std::vector<std::string> tops;
    for (const core::EffectDesc& d : core::builtinEffects()) {
        // Without a slash find() gives npos and substr() keeps the whole category. "Zq
        // Tools/Advanced" and "Zq Tools" both become "Zq Tools".
        const std::string top = d.category.substr(0, d.category.find('/'));
        if (std::find(tops.begin(), tops.end(), top) == tops.end()) tops.push_back(top);
    }
    std::vector<std::string> headers;
    for (const EffectsPanel::Hit& h : panel->hits) {
        if (!h.entry && h.key.find('/') == std::string::npos) headers.push_back(h.key);
    }
    // The rows below the list's bottom are still laid out, so every category is there.
    EXPECT_EQ(headers, tops);

    EXPECT_EQ(section("Zq Tools"),
              (std::vector<std::string>{"# Zq Tools", "Zq Alpha", "Zq Beta", "# Zq Tools/Advanced", "Zq Deep"}));
    // A category with only sub-categorised effects still shows its header.
    EXPECT_EQ(section("Zq Nested"), (std::vector<std::string>{"# Zq Nested", "# Zq Nested/Inner", "Zq Sub Only"}));
}

TEST_F(EffectsPanelTest, HeadersToggleTheirGroupAndSearchOpensEveryGroupUntilCleared) {
    // The header may lie below the visible list, where a click can't reach it. This offset puts
    // its top at y = 78, one 28 px row below the list's top at 50.
    panel->scroll = row("# Zq Tools")->row.top - (50 + 28);
    repaint();
    EXPECT_TRUE(click(centre("# Zq Tools").x, centre("# Zq Tools").y));
    EXPECT_TRUE(panel->collapsed.contains("Zq Tools"));
    EXPECT_EQ(section("Zq Tools"), (std::vector<std::string>{"# Zq Tools"}));

    // "Zq Tools" is still collapsed here, so these rows show that a search overrides the stored
    // state.
    type("DEEP");  // the query is lower-cased, as are the names
    EXPECT_EQ(rows(), (std::vector<std::string>{"# Zq Tools", "# Zq Tools/Advanced", "Zq Deep"}));
    clearSearch();
    type("advanced");  // matches the category text too
    EXPECT_EQ(rows(), (std::vector<std::string>{"# Zq Tools", "# Zq Tools/Advanced", "Zq Deep"}));

    // Toggling while searching changes the stored state, which shows once the search ends.
    click(centre("# Zq Tools").x, centre("# Zq Tools").y);
    EXPECT_FALSE(panel->collapsed.contains("Zq Tools"));
    // This second click collapses the sub-category during the search, which is why "Zq Deep" is
    // absent once the field is cleared.
    click(centre("# Zq Tools/Advanced").x, centre("# Zq Tools/Advanced").y);
    clearSearch();
    EXPECT_EQ(section("Zq Tools"),
              (std::vector<std::string>{"# Zq Tools", "Zq Alpha", "Zq Beta", "# Zq Tools/Advanced"}));
}

TEST_F(EffectsPanelTest, TurnedOffPluginEffectsVanishWithTheirCategory) {
    ofx::PluginInfo plugin;
    plugin.binary = "/plugins/zq.ofx";
    plugin.id = "com.test.zqglow";
    plugin.label = "Zq Glow";
    // The plug-in's effect is not registered by hand. Installing it and painting again is enough
    // to list it under "OFX".
    ofx::install({plugin});
    repaint();
    ASSERT_NE(row("Zq Glow"), nullptr);
    ASSERT_NE(row("# OFX"), nullptr);

    ofx::setPluginEnabled(plugin.id, false);
    repaint();
    EXPECT_EQ(row("Zq Glow"), nullptr);
    // A header with no effect left under it goes away too.
    EXPECT_EQ(row("# OFX"), nullptr);
    ofx::setPluginEnabled(plugin.id, true);
    repaint();
    EXPECT_NE(row("Zq Glow"), nullptr);
}

TEST_F(EffectsPanelTest, NewCatalogueEffectsRecopyTheEntriesAndForgetThePress) {
    type("zq alpha");
    const ui::Point p = centre("Zq Alpha");
    press(p.x, p.y);
    ASSERT_NE(panel->pressed, nullptr);
    EXPECT_EQ(panel->selectedName, "Zq Alpha");

    static int serial = 0;
    // Registered effects stay in the catalogue, so the number keeps the id unique if this test
    // runs again in the same process.
    const std::string id = "test.zqLate" + std::to_string(++serial);
    core::registerEffects({testEffect(id, "Zq Late", "Zq Tools")}, {});
    repaint();
    EXPECT_EQ(panel->pressed, nullptr);
    EXPECT_EQ(panel->catalogueSize, core::builtinEffects().size());
    // Entries keep catalogue order, so the newcomer is last here even though its category appeared
    // earlier.
    EXPECT_EQ(panel->entries.back().id, id);
    // Forty pixels would be plenty to start a drag, but the press was forgotten, so there is
    // nothing to drag.
    move(p.x + 40, p.y);
    EXPECT_FALSE(app->draggingEffect);
    release(p.x + 40, p.y);
}

TEST_F(EffectsPanelTest, DraggingStartsAfterFivePixelsAndDropsOnTheLayerTheHookNames) {
    type("gaussian blur");
    const ui::Point p = centre("Gaussian Blur");
    const std::string before = status();

    // A click says nothing and starts nothing.
    click(p.x, p.y);
    EXPECT_EQ(status(), before);
    EXPECT_FALSE(app->draggingEffect);

    // Over empty space the drop only explains.
    const std::size_t steps = app->undoSteps.size();
    press(p.x, p.y);
    move(p.x + 3, p.y + 4);  // exactly 5 px: not yet
    EXPECT_FALSE(app->draggingEffect);
    // The offset (4, 4) is about 5.66 px long, the first one here beyond the 5 px limit.
    move(p.x + 4, p.y + 4);
    EXPECT_TRUE(app->draggingEffect);
    EXPECT_EQ(app->dragEffectId, "oxle.gaussianBlur");
    EXPECT_EQ(app->dragEffectLabel, "Gaussian Blur");
    EXPECT_EQ(app->dragEffectPos, (core::Vec2{p.x + 4, p.y + 4}));
    release(p.x + 4, p.y + 4);
    EXPECT_EQ(status(), "Drop the effect on a layer (Timeline or Viewer)");
    EXPECT_EQ(app->undoSteps.size(), steps);
    EXPECT_FALSE(app->draggingEffect);
    EXPECT_TRUE(app->dragEffectId.empty());
    EXPECT_EQ(panel->pressed, nullptr);

    // Onto a layer.
    app->layerAtPointHook = [this](core::Vec2) { return fixture.solid; };
    drag(p.x, p.y, p.x + 200, p.y + 30);
    const core::Layer* solid = app->project.layer(fixture.comp, fixture.solid);
    ASSERT_EQ(solid->effects.size(), 1u);
    EXPECT_EQ(solid->effects[0].effect, "oxle.gaussianBlur");
    EXPECT_EQ(lastUndoName(), "Add Effect");
}

TEST_F(EffectsPanelTest, DoubleClickAppliesToTheSelection) {
    // The double click carries no target, so a layer has to be selected beforehand.
    app->selectLayer(fixture.solid, false, false);
    type("gaussian blur");
    const ui::Point p = centre("Gaussian Blur");
    click(p.x, p.y, 2);
    const core::Layer* solid = app->project.layer(fixture.comp, fixture.solid);
    ASSERT_EQ(solid->effects.size(), 1u);
    EXPECT_EQ(solid->effects[0].effect, "oxle.gaussianBlur");
}

TEST_F(EffectsPanelTest, PressesOutsideTheListAndWheelScrollingStayInRange) {
    // Rows continue under the hint bar and the search field; presses there hit nothing.
    EXPECT_FALSE(press(100, kHeight - 10));
    release(100, kHeight - 10);
    // Three rows of 28 px are scrolled up behind the search field. The press at y = 45 falls
    // between the field's bottom at 40 and the list's top at 50.
    panel->scroll = 28 * 3;
    repaint();
    EXPECT_FALSE(press(100, 45));
    release(100, 45);
    EXPECT_TRUE(panel->selectedName.empty());

    EXPECT_TRUE(wheel(100, 200, 0, 1));
    // One wheel step is 40 px, so 84 becomes 44. Ten more steps would give -356, which is held at
    // 0.
    EXPECT_FLOAT_EQ(panel->scroll, 28 * 3 - 40);
    wheel(100, 200, 0, 10);
    EXPECT_FLOAT_EQ(panel->scroll, 0);
    wheel(100, 200, 0, -100000);
    // The lower limit leaves the last row at the list's bottom edge: 600 - 86 = 514 px of the
    // content stay visible.
    EXPECT_FLOAT_EQ(panel->scroll, panel->contentHeight - (kHeight - 86));
}

TEST_F(EffectsPanelTest, TheHintShortensAtTwoHundredNinetyPixels) {
    // The limit is inclusive: 290 already gets the short text. STREQ compares the characters,
    // where EXPECT_EQ would compare pointers.
    EXPECT_STREQ(EffectsPanel::hintFor(291), "Double-click or drag onto a layer");
    EXPECT_STREQ(EffectsPanel::hintFor(290), "Double-click or drag");
}

}  // namespace
}  // namespace oxle::app
