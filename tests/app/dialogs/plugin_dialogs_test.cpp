/*
 * Tests the dialog for OpenFX plug-ins and the one for native packages, which share the same
 * pattern. Records from a host become rows, a paint records rectangles for the rows' toggles and
 * buttons, and clicks on these change the state kept by the host. That state lives outside the
 * dialogs, so the tests read it back through ofx and oxp, the settings files, the status text and
 * the log. Uninstalling first goes through the application's confirmation hook, and installing
 * through a file dialog of the window.
 */
#include "app/dialogs/plugin_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state_fixture.h"
#include "ofx/describe.h"
#include "ofx/ofx_install.h"
#include "oxp/console.h"
#include "oxp/loader.h"
#include "platform/folders.h"
#include "platform/session_log.h"
#include "platform/window.h"
#include "ui/button.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/root.h"
#include "ui/widget_probe.h"

namespace oxle::app {
namespace {

namespace fs = std::filesystem;
using ui::test::press;
using ui::test::release;

ofx::PluginInfo ofxPlugin(std::string id, std::string label, std::string error = {}) {
    ofx::PluginInfo p;
    // The path is built from id before the next line moves id away; swapping the two would leave
    // the name to chance.
    p.binary = "/plugins/" + (id.empty() ? std::string("nameless") : id) + ".ofx";
    p.id = std::move(id);
    p.label = std::move(label);
    p.grouping = "Filters";
    p.versionMajor = 1;
    p.versionMinor = 2;
    p.error = std::move(error);
    return p;
}

// The result is a loaded package with one effect, so a test only changes what sets its case apart.
oxp::BundleInfo bundle(std::string id, std::string name) {
    oxp::BundleInfo b;
    b.packageId = std::move(id);
    // Copied from packageId, since the parameter has already been moved from.
    b.id = b.packageId;
    b.name = std::move(name);
    b.loaded = true;
    b.fromPackage = true;
    b.effects = {"oxp.a.e1"};
    return b;
}

// The brightest channel of any pixel in r: how light the text drawn there is.
int brightest(ui::Canvas& canvas, const ui::Rect& r) {
    int most = 0;
    for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y) {
        for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x) {
            const std::uint32_t p = canvas.pixel(x, y);
            // The largest of the three colour bytes counts and the top byte is ignored. Grey
            // 0x9a9a9a gives 0x9a, or 154. An empty rectangle gives 0.
            most = std::max({most, static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                             static_cast<int>(p & 0xff)});
        }
    }
    return most;
}

// Whether anything but one flat colour was painted in r.
bool painted(ui::Canvas& canvas, const ui::Rect& r) {
    // The top left pixel is the measure for the rest, so no theme colour is needed, but a
    // rectangle filled evenly with another colour counts as not painted.
    const std::uint32_t first = canvas.pixel(static_cast<int>(r.left), static_cast<int>(r.top));
    for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y) {
        for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x) {
            if (canvas.pixel(x, y) != first) return true;
        }
    }
    return false;
}

// A headless root at 600 x 600, both hosts' settings files in the
// temporary home, and a confirmation hook that keeps what it was asked.
class PluginDialogsTest : public test::AppStateTest {
protected:
    // One request for confirmation. A test plays the user by calling action with true to confirm
    // or false to cancel.
    struct Asked {
        std::string title;
        std::vector<std::string> lines;
        std::string button;
        std::function<void(bool)> action;
    };

    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
    }
    void SetUp() override {
        // The base comes first, because the lines below already use the application it provides.
        test::AppStateTest::SetUp();
        settings = folder("settings");
        // Both hosts get their settings path before a test can toggle anything. The files don't
        // exist yet, and several tests rely on one appearing only after a real change.
        ofx::loadSettings((settings / "ofx_settings.json").string());
        oxp::loadSettings((settings / "oxp_settings.json").string());
        // Nothing is answered here: the action is stored and runs only when the test calls it, so
        // the state between question and answer can be checked.
        app->confirmHook = [this](const std::string& title, const std::vector<std::string>& lines,
                                  const std::string& button, std::function<void(bool)> action) {
            asked.push_back({title, lines, button, std::move(action)});
        };
        root.setContent(std::make_unique<ui::Widget>());
        root.setSize(600, 600);
    }

    // Keeps the dialog's own type for the caller, while the root takes ownership. The pointer
    // dangles once the popup is closed.
    template <typename D>
    D* open(std::unique_ptr<D> dialog) {
        D* raw = dialog.get();
        dialog->centerIn({0, 0, 600, 600});
        root.openPopup(std::move(dialog), true);
        paint();
        return raw;
    }
    void paint() { root.paint(canvas.context(), 1); }
    bool isOpen() const { return !root.popups().empty(); }
    void click(float x, float y) {
        root.dispatch(press(x, y));
        root.dispatch(release(x, y));
        // The click may have closed the dialog. If it is still open, a paint brings rectangles and
        // colours up to date for the next check.
        if (isOpen()) paint();
    }
    void click(const ui::Rect& r) { click(r.centerX(), r.centerY()); }

    fs::path pluginsFolder() const { return fs::path(platform::prefDir()) / "Plug-ins"; }
    // An installed package as the host lays it out: <id>/<id>.oxp.
    fs::path installPackage(const std::string& id) const {
        const fs::path dir = pluginsFolder() / id;
        fs::create_directories(dir);
        // The contents don't matter, only that there are files to be deleted or kept.
        std::ofstream(dir / (id + ".oxp")) << "package";
        std::ofstream(dir / "libplugin.so") << "library";
        return dir;
    }

    fs::path settings;
    ui::Root root;
    ui::Canvas canvas{600, 600};
    std::vector<Asked> asked;
};

// ---- OpenFX rows ----

TEST(OfxPluginRows, NameDetailAndUsableFollowTheRecord) {
    ofx::PluginInfo labelled = ofxPlugin("com.a.blur", "Blur");
    // With neither label nor grouping the id stands in for both, so it appears in the name and
    // again in the detail.
    ofx::PluginInfo noLabel = ofxPlugin("com.a.glow", "");
    noLabel.grouping = "";
    // Without id and label the name is the last part of the binary's path, here Fancy.ofx. A
    // record without an id isn't usable, even though it has no error text.
    ofx::PluginInfo nameless = ofxPlugin("", "");
    nameless.binary = "/opt/ofx/Fancy.ofx.bundle/Contents/Linux-x86-64/Fancy.ofx";
    ofx::PluginInfo broken = ofxPlugin("com.a.bad", "Bad", "it crashed while describing");
    // When both kinds of GPU support are reported, the detail names only CUDA.
    ofx::PluginInfo both = ofxPlugin("com.a.gpu", "Gpu");
    both.cuda = true;
    both.openCL = true;
    ofx::PluginInfo openCl = ofxPlugin("com.a.cl", "Cl");
    openCl.openCL = true;
    const struct {
        const char* label;
        ofx::PluginInfo plugin;
        const char* name;
        const char* detail;
        bool usable;
    } cases[] = {
        {"label", labelled, "Blur", "Filters  \u00b7  v1.2", true},
        {"id for an empty label and grouping", noLabel, "com.a.glow", "com.a.glow  \u00b7  v1.2", true},
        {"file name without id", nameless, "Fancy.ofx", "Can't be used: ", false},
        {"error", broken, "Bad", "Can't be used: it crashed while describing", false},
        {"CUDA wins", both, "Gpu", "Filters  \u00b7  v1.2  \u00b7  GPU (CUDA)", true},
        {"OpenCL", openCl, "Cl", "Filters  \u00b7  v1.2  \u00b7  GPU (OpenCL)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const OfxPluginsDialog::Row row = OfxPluginsDialog::Row::of(c.plugin);
        EXPECT_EQ(row.id, c.plugin.id);
        EXPECT_EQ(row.name, c.name);
        EXPECT_EQ(row.detail, c.detail);
        EXPECT_EQ(row.usable, c.usable);
    }
}

// ---- The OpenFX dialog ----

TEST_F(PluginDialogsTest, OfxDialogListsTheHostsPluginsInItsOrder) {
    // Installed in reverse order, so a sorted result can't come from the order given here.
    ofx::install({ofxPlugin("com.test.zeta", "Zeta"), ofxPlugin("com.test.alpha", "Alpha")});
    // Without an argument the dialog takes its rows from the host; the other tests pass their own
    // list.
    auto* d = open(std::make_unique<OfxPluginsDialog>());
    std::vector<std::string> names;
    for (const auto& row : d->rows) names.push_back(row.name);
    // The host may hold more plug-ins than these two, so the test looks for one of them and for
    // the order instead of an exact list.
    EXPECT_NE(std::find(names.begin(), names.end(), "Alpha"), names.end());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(d->title, "OFX Plug-ins");
}

TEST_F(PluginDialogsTest, EmptyOfxListShowsOnlyTheTextsAndChangesNothing) {
    auto* d = open(std::make_unique<OfxPluginsDialog>(std::vector<ofx::PluginInfo>{}));
    const ui::Rect list = d->listRect();
    EXPECT_TRUE(d->hits.empty());
    EXPECT_TRUE(painted(canvas, {list.left, list.top + 12, list.right, list.top + 32}));
    // Below the message the list must be one flat colour. The last row of pixels is left out of
    // the check.
    EXPECT_FALSE(painted(canvas, {list.left, list.top + 40, list.right, list.bottom - 1}));
    EXPECT_EQ(d->children().size(), 3u);
    click(d->turnAllOn->bounds);
    click(d->turnAllOff->bounds);
    // The settings are written when a state changes, so a missing file shows that neither button
    // changed anything.
    EXPECT_FALSE(fs::exists(settings / "ofx_settings.json"));
}

TEST_F(PluginDialogsTest, OfxTurnAllSkipsWhatIsAlreadySoAndUnusableRows) {
    auto* d = open(std::make_unique<OfxPluginsDialog>(std::vector<ofx::PluginInfo>{
        ofxPlugin("com.t1.a", "A"), ofxPlugin("com.t1.b", "B"), ofxPlugin("com.t1.bad", "Bad", "broken")}));
    ASSERT_EQ(d->hits.size(), 2u);  // no checkbox, no hit for the broken one
    const ui::Rect list = d->listRect();
    // Covers the name in the first row: from 38, to the right of the checkbox, and 20 high within
    // a row of 44.
    const ui::Rect firstName{list.left + 38, list.top + 5, list.right - 10, list.top + 25};
    // The name of a plug-in that is on reaches at least 0xf0 (240), and one that is off stays at
    // or below 0x9a (154).
    EXPECT_GE(brightest(canvas, firstName), 0xf0);

    click(d->turnAllOn->bounds);  // everything is on: nothing is written
    EXPECT_FALSE(fs::exists(settings / "ofx_settings.json"));

    click(d->turnAllOff->bounds);
    EXPECT_FALSE(ofx::pluginEnabled("com.t1.a"));
    EXPECT_FALSE(ofx::pluginEnabled("com.t1.b"));
    // The broken plug-in has no toggle in the dialog, so turning all off must not store a state
    // for it either.
    EXPECT_TRUE(ofx::pluginEnabled("com.t1.bad"));
    // Every usable name is dimmed at the next paint.
    EXPECT_LE(brightest(canvas, firstName), 0x9a);
    // The same area one row further down, which is the name of the second plug-in.
    EXPECT_LE(brightest(canvas, {firstName.left, firstName.top + 44, firstName.right, firstName.bottom + 44}), 0x9a);

    // A click on the broken row does nothing.
    click(list.centerX(), list.top + 2 * 44 + 22);
    EXPECT_TRUE(ofx::pluginEnabled("com.t1.bad"));
    // A click on the first row turns it back on.
    click(list.centerX(), list.top + 22);
    // The whole row is the toggle: this click lands in its middle, far from the checkbox.
    EXPECT_TRUE(ofx::pluginEnabled("com.t1.a"));
    EXPECT_GE(brightest(canvas, firstName), 0xf0);
}

TEST_F(PluginDialogsTest, OfxRowHalfScrolledOutTogglesOnlyInsideTheList) {
    std::vector<ofx::PluginInfo> many;
    // The numbers 100 to 119 are equally long, so they sort the same as text and as numbers, and
    // P100 is the first row.
    for (int i = 0; i < 20; ++i)
        many.push_back(ofxPlugin("com.t2.p" + std::to_string(100 + i), "P" + std::to_string(100 + i)));
    auto* d = open(std::make_unique<OfxPluginsDialog>(many));
    const ui::Rect list = d->listRect();

    ui::MouseEvent up;
    up.wheel = 1;
    // At the top the wheel is still handled, though the list can't move up.
    EXPECT_TRUE(d->onWheel(up));
    EXPECT_EQ(d->scroll, 0.0f);
    ui::MouseEvent down;
    down.wheel = -100;
    d->onWheel(down);
    // Twenty rows of 44 are 880 high, less the part the list can show.
    EXPECT_EQ(d->scroll, 20 * 44 - list.height());

    // Half a row: the first row now reaches from 22 above the list's top edge to 22 below it. Set
    // directly, it needs the paint to move the hits.
    d->scroll = 22;
    paint();
    ASSERT_FALSE(d->hits.empty());
    ASSERT_EQ(d->hits.front().row, 0u);
    // The hit isn't cut at the list's edge, so a click has to be tested against the list as well,
    // or it would toggle a row where none can be seen.
    click(list.centerX(), list.top - 10);  // in the row's hit, above the list
    EXPECT_TRUE(ofx::pluginEnabled("com.t2.p100"));
    click(list.centerX(), list.top + 10);
    EXPECT_FALSE(ofx::pluginEnabled("com.t2.p100"));
}

TEST_F(PluginDialogsTest, FewOfxRowsNeverScroll) {
    auto* d = open(std::make_unique<OfxPluginsDialog>(std::vector<ofx::PluginInfo>{ofxPlugin("com.t3.a", "A")}));
    ui::MouseEvent down;
    down.wheel = -3;
    d->onWheel(down);
    // One row of 44 is shorter than the list, so content less height is negative. The scroll must
    // stop at 0 and not follow it.
    EXPECT_EQ(d->scroll, 0.0f);
}

TEST_F(PluginDialogsTest, EscapeAndReturnCloseTheDialogsOtherKeysAreLeft) {
    for (const platform::Key k : {platform::Key::Escape, platform::Key::Enter}) {
        auto* ofxDialog = open(std::make_unique<OfxPluginsDialog>(std::vector<ofx::PluginInfo>{}));
        // False leaves the key for others to handle, and the dialog stays open.
        EXPECT_FALSE(ofxDialog->onKey({platform::Key::Space}));
        EXPECT_FALSE(ofxDialog->onKey({platform::Key::A}));
        // The call destroys the dialog, so only the root may be asked afterwards. Each round
        // therefore opens new ones.
        EXPECT_TRUE(ofxDialog->onKey({k}));
        EXPECT_FALSE(isOpen());
        auto* native = open(std::make_unique<PluginsDialog>(*app, std::vector<oxp::BundleInfo>{}));
        EXPECT_FALSE(native->onKey({platform::Key::Space}));
        EXPECT_TRUE(native->onKey({k}));
        EXPECT_FALSE(isOpen());
        // The root is painted once more without any popup, before the next round opens one.
        paint();
    }
}

// ---- Native rows ----

TEST(NativePluginRows, DetailTellsInfoVersionCountsAndOrigin) {
    oxp::BundleInfo oneEffect = bundle("com.n.one", "One");
    oneEffect.vendor = "Acme";
    oneEffect.version = "1.0.3";
    oneEffect.signer = "Acme Ltd";
    // Effects are counted even when there are none, as long as there are modifiers; modifiers
    // appear only when there are some.
    oxp::BundleInfo modifiersOnly = bundle("com.n.mods", "Mods");
    modifiersOnly.effects = {};
    modifiersOnly.modifiers = {"oxp.m1", "oxp.m2"};
    // Not loaded but without an error means it was off at start-up. It stays usable, and the
    // detail says so in place of the counts.
    oxp::BundleInfo off = bundle("com.n.off", "Off");
    off.loaded = false;
    off.effects = {};
    off.version = "2.0";
    // A signer is set as well, to show that "in development" takes the place of "signed by". It
    // didn't come from a package, so the row isn't packaged.
    oxp::BundleInfo dev = bundle("com.n.dev", "Dev");
    dev.development = true;
    dev.fromPackage = false;
    dev.signer = "Someone";
    // With an error the detail tells only that, and the row isn't usable. It is still packaged, so
    // it can be uninstalled.
    oxp::BundleInfo broken = bundle("com.n.bad", "");
    broken.loaded = false;
    broken.error = "describe() failed";
    const struct {
        const char* label;
        oxp::BundleInfo bundle;
        const char* name;
        const char* detail;
        bool usable;
        bool packaged;
    } cases[] = {
        {"one effect", oneEffect, "One", "Acme  \u00b7  v1.0.3  \u00b7  1 effect  \u00b7  signed by Acme Ltd", true,
         true},
        {"two modifiers", modifiersOnly, "Mods", "0 effects, 2 modifiers", true, true},
        {"off at start-up", off, "Off", "v2.0  \u00b7  loads when turned on", true, true},
        {"development", dev, "Dev", "1 effect  \u00b7  in development", true, false},
        {"error, name from the id", broken, "com.n.bad", "Can't be used: describe() failed", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto row = PluginsDialog::Row::of(c.bundle);
        // Of gives no value for some bundles, so this must hold before the row is dereferenced
        // below.
        ASSERT_TRUE(row);
        EXPECT_EQ(row->id, c.bundle.packageId);
        EXPECT_EQ(row->name, c.name);
        EXPECT_EQ(row->detail, c.detail);
        EXPECT_EQ(row->usable, c.usable);
        EXPECT_EQ(row->packaged, c.packaged);
    }
    // A name alone isn't enough: without a package id there is nothing to switch or uninstall, so
    // no row is made.
    EXPECT_FALSE(PluginsDialog::Row::of(bundle("", "No Id")));
}

// ---- The native dialog ----

TEST_F(PluginDialogsTest, NativeRowsSortByBytesAndBundlesWithoutIdAreLeftOut) {
    // Comparing bytes puts capitals before small letters: B is 0x42, G is 0x47 and b is 0x62, so
    // "blur" comes last. "Glow" is the beginning of "Glow 2" and therefore stands before it.
    auto* d = open(std::make_unique<PluginsDialog>(
        *app, std::vector<oxp::BundleInfo>{bundle("com.s.lower", "blur"), bundle("com.s.glow2", "Glow 2"),
                                           bundle("", "Ghost"), bundle("com.s.glow", "Glow"),
                                           bundle("com.s.upper", "Blur")}));
    std::vector<std::string> names;
    for (const auto& row : d->rows) names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Blur", "Glow", "Glow 2", "blur"}));
    EXPECT_EQ(d->title, "Plug-ins");
}

TEST_F(PluginDialogsTest, NativeListOfNamelessBundlesShowsTheEmptyText) {
    // Both bundles have names but no ids, so the list is empty although the dialog was given two
    // records.
    auto* d =
        open(std::make_unique<PluginsDialog>(*app, std::vector<oxp::BundleInfo>{bundle("", "A"), bundle("", "B")}));
    EXPECT_TRUE(d->rows.empty());
    EXPECT_TRUE(d->hits.empty());
    const ui::Rect list = d->listRect();
    EXPECT_TRUE(painted(canvas, {list.left, list.top + 12, list.right, list.top + 32}));
    EXPECT_EQ(d->children().size(), 4u);
}

TEST_F(PluginDialogsTest, DevelopmentAndBrokenBundlesOfferWhatTheyCan) {
    oxp::BundleInfo dev = bundle("com.d.dev", "Dev");
    dev.development = true;
    dev.fromPackage = false;
    oxp::BundleInfo broken = bundle("com.d.broken", "Broken");
    // The error alone makes it unusable; loaded is still true from the helper.
    broken.error = "can't be loaded";
    auto* d = open(std::make_unique<PluginsDialog>(*app, std::vector<oxp::BundleInfo>{dev, broken}));
    // Broken sorts first: an Uninstall button but no toggle; Dev a toggle only.
    ASSERT_EQ(d->uninstallHits.size(), 1u);
    // Row is an index into the dialog's rows. The two lists of hits can each skip rows, so a
    // position in one of them says nothing about the row.
    EXPECT_EQ(d->uninstallHits[0].row, 0u);
    ASSERT_EQ(d->hits.size(), 1u);
    EXPECT_EQ(d->hits[0].row, 1u);
    d->setAll(false);
    // Only rows with a toggle are switched, so the state of the broken one stays as it was.
    EXPECT_TRUE(oxp::pluginEnabled("com.d.broken"));
    EXPECT_FALSE(oxp::pluginEnabled("com.d.dev"));
}

TEST_F(PluginDialogsTest, UninstallPressAsksAndNeverToggles) {
    auto* d = open(std::make_unique<PluginsDialog>(*app, std::vector<oxp::BundleInfo>{bundle("com.u.ask", "Asker")}));
    ASSERT_EQ(d->uninstallHits.size(), 1u);
    ASSERT_EQ(d->hits.size(), 1u);
    const ui::Rect list = d->listRect();
    // The toggle ends 90 before the list's right edge to leave room for the button, which is 80
    // wide. If the two overlapped, one press could ask and toggle at once.
    EXPECT_EQ(d->hits[0].rect.right, list.right - 90);
    EXPECT_EQ(d->uninstallHits[0].rect.right - d->uninstallHits[0].rect.left, 80.0f);

    click(d->uninstallHits[0].rect);
    EXPECT_TRUE(oxp::pluginEnabled("com.u.ask"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Uninstall Asker?");
    EXPECT_EQ(asked[0].lines,
              (std::vector<std::string>{
                  "Its effects and modifiers leave the lists now; it's gone after a restart.",
                  "Projects using it keep its effects with their settings, in case you install it again."}));
    EXPECT_EQ(asked[0].button, "Uninstall");
    // The list stays open behind the question.
    EXPECT_TRUE(isOpen());

    // Between the toggle area and the button: neither.
    click(list.right - 89, d->hits[0].rect.centerY());
    // That click was one unit past the toggle's edge, so no second question came and the state
    // didn't change.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(oxp::pluginEnabled("com.u.ask"));
    // Cancelled: nothing happens.
    asked[0].action(false);
    EXPECT_FALSE(oxp::uninstalled("com.u.ask"));
    // After a cancelled question the row works as before.
    click(d->hits[0].rect);
    EXPECT_FALSE(oxp::pluginEnabled("com.u.ask"));
}

TEST_F(PluginDialogsTest, ConfirmedUninstallDeletesMarksLogsAndSays) {
    // The files must be there first, since uninstalling something that isn't installed fails.
    const fs::path package = installPackage("com.u.gone");
    auto* d = open(std::make_unique<PluginsDialog>(*app, std::vector<oxp::BundleInfo>{bundle("com.u.gone", "Gone")}));
    click(d->uninstallHits.at(0).rect);
    ASSERT_EQ(asked.size(), 1u);
    // The log is recorded only while the confirmed action runs, so the line looked for below comes
    // from the uninstall itself.
    const std::string log = logOf([&] { asked[0].action(true); });
    EXPECT_FALSE(fs::exists(package));
    // Only the package's own folder goes; the one that holds all of them stays.
    EXPECT_TRUE(fs::exists(pluginsFolder()));
    EXPECT_TRUE(oxp::uninstalled("com.u.gone"));
    EXPECT_EQ(app->statusText, "Gone uninstalled - gone after a restart");
    EXPECT_NE(log.find("plug-in uninstalled: com.u.gone"), std::string::npos);

    // The answer didn't come through a click, so nothing has repainted yet and the hits would
    // still be the old ones.
    paint();
    EXPECT_TRUE(d->hits.empty());
    EXPECT_TRUE(d->uninstallHits.empty());
    const ui::Rect list = d->listRect();
    click(list.left + 18, list.top + 22);  // where the checkbox was
    // The click on the former checkbox changed nothing, since the row has no hit any more.
    EXPECT_TRUE(oxp::pluginEnabled("com.u.gone"));
    // "Turn All" still switches the stored state.
    click(d->turnAllOff->bounds);
    EXPECT_FALSE(oxp::pluginEnabled("com.u.gone"));
    click(d->turnAllOn->bounds);
    EXPECT_TRUE(oxp::pluginEnabled("com.u.gone"));
}

TEST_F(PluginDialogsTest, FailedUninstallSaysTheHostsTextAndMarksNothing) {
    // Joined to the Plug-ins folder, "." and an empty id would mean that folder itself and ".."
    // its parent. This file stands in the parent and the other package in the folder, so a
    // deletion that went too far would show.
    const fs::path kept = fs::path(platform::prefDir()) / "keep.txt";
    std::ofstream(kept) << "keep";
    installPackage("com.u.other");
    const struct {
        const char* id;
        const char* said;
    } cases[] = {
        {".", "no such plug-in"},
        {"..", "no such plug-in"},
        {"", "no such plug-in"},
        {"com.u.missing", "com.u.missing isn't installed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Called directly, without a dialog or a question, because no row could offer these ids.
        const std::string log = logOf([&] { uninstallBundle(*app, c.id, "Name"); });
        EXPECT_EQ(app->statusText, c.said);
        EXPECT_FALSE(oxp::uninstalled(c.id));
        EXPECT_EQ(log.find("plug-in uninstalled"), std::string::npos);
    }
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(pluginsFolder() / "com.u.other" / "com.u.other.oxp"));
}

TEST_F(PluginDialogsTest, InstallClosesAsksForAPackageAndHandsTheChoiceOn) {
    // Gives the test a window, whose file dialogs stay pending until the test answers them.
    withWindow();
    auto* d = open(std::make_unique<PluginsDialog>(*app, std::vector<oxp::BundleInfo>{}));
    EXPECT_EQ(d->installButton->label, "Install\u2026");
    // Install stands to the left of Done with a gap of at least 8.
    EXPECT_LE(d->installButton->bounds.right, d->done->bounds.left - 8);
    click(d->installButton->bounds);
    // The dialog closes before the package is chosen, so d must not be used from here on.
    EXPECT_FALSE(isOpen());
    const auto pending = dialogs->pending();
    ASSERT_EQ(pending.size(), 1u);
    // The id is what ties the later answer to this request, as onFileChosen gets only the id and a
    // path.
    EXPECT_EQ(pending[0].id, kInstallPackageRequest);
    EXPECT_EQ(pending[0].kind, platform::DialogKind::Open);
    EXPECT_FALSE(pending[0].allowMany);
    ASSERT_EQ(pending[0].filters.size(), 1u);
    EXPECT_EQ(pending[0].filters[0].name, "Oxle Zenthary plug-ins");
    EXPECT_EQ(pending[0].filters[0].pattern, "oxp");
    paint();

    // The chosen package comes back through the window to the install hook.
    std::vector<std::string> installed;
    app->installPackageHook = [&](const std::string& path) { installed.push_back(path); };
    // The answer isn't delivered here: it arrives as an event, so the hook has to be in place
    // before the loop below polls for it.
    ASSERT_TRUE(dialogs->answer({"/downloads/glow.oxp"}));
    platform::Event event;
    while (window->poll(event)) {
        // The loop does the part of the application's event loop that matters here and drops other
        // events.
        if (event.kind == platform::EventKind::DialogResult) app->onFileChosen(event.dialogId, event.path);
    }
    EXPECT_EQ(installed, std::vector<std::string>{"/downloads/glow.oxp"});
}

}  // namespace
}  // namespace oxle::app
