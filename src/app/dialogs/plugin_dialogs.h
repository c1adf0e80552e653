// The two plug-in dialogs: the OpenFX plug-ins the OpenFX host described,
// and the native plug-in bundles with their Uninstall buttons and "Install…".
// Each switch goes to its host at once; the dialogs keep no settings and
// build their rows once, when they open.
// Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialog.h"

namespace oxle::ofx {
struct PluginInfo;
}
namespace oxle::oxp {
struct BundleInfo;
}
namespace oxle::ui {
class Button;
}

namespace oxle::app {

class AppState;

// A clickable area of a list row in the last paint, in window coordinates.
struct PluginRowHit {
    ui::Rect rect;
    std::uint64_t row = 0;
};

// Thread rule: UI thread only.
class OfxPluginsDialog : public ui::Dialog {
public:
    struct Row {
        std::string id;  // the key of the on/off state
        std::string name;
        std::string detail;
        bool usable = false;

        static Row of(const ofx::PluginInfo& plugin);
    };

    // Lists what the OpenFX host knows.
    OfxPluginsDialog();
    // Lists these records, in their order.
    explicit OfxPluginsDialog(const std::vector<ofx::PluginInfo>& plugins);

    ui::Rect listRect() const;
    // Switches every usable plug-in whose state differs from `on`.
    void setAll(bool on);

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool onMouseDown(const ui::MouseEvent& event) override;
    bool onWheel(const ui::MouseEvent& event) override;
    bool onKey(const ui::KeyEvent& event) override;

    std::vector<Row> rows;
    std::vector<PluginRowHit> hits;  // rebuilt by every paint
    float scroll = 0;
    ui::Button* turnAllOn = nullptr;
    ui::Button* turnAllOff = nullptr;
    ui::Button* done = nullptr;
};

// Thread rule: UI thread only.
class PluginsDialog : public ui::Dialog {
public:
    struct Row {
        std::string id;  // the key of the on/off state, of uninstalling and of the package
        std::string name;
        std::string detail;
        bool usable = false;
        bool packaged = false;  // installed from a package, so it can be uninstalled

        // None for a bundle without an id.
        static std::optional<Row> of(const oxp::BundleInfo& bundle);
    };

    // Lists what the native plug-in host knows.
    explicit PluginsDialog(AppState& app);
    // Lists these records, sorted by name.
    PluginsDialog(AppState& app, const std::vector<oxp::BundleInfo>& bundles);

    ui::Rect listRect() const;
    // Switches every usable bundle whose stored state differs from `on`,
    // uninstalled ones included.
    void setAll(bool on);
    // Asks, through the application's confirmation hook, whether to
    // uninstall the row's bundle.
    void confirmUninstall(std::size_t row);
    // Closes the dialog and asks the window for a package file (request 14).
    void install();

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool onMouseDown(const ui::MouseEvent& event) override;
    bool onWheel(const ui::MouseEvent& event) override;
    bool onKey(const ui::KeyEvent& event) override;

    std::vector<Row> rows;
    std::vector<PluginRowHit> hits;           // toggle areas, rebuilt by every paint
    std::vector<PluginRowHit> uninstallHits;  // Uninstall buttons, rebuilt by every paint
    AppState& app;
    float scroll = 0;
    ui::Button* turnAllOn = nullptr;
    ui::Button* turnAllOff = nullptr;
    ui::Button* installButton = nullptr;
    ui::Button* done = nullptr;
};

// The request id of the file dialog that picks a plug-in package.
constexpr int kInstallPackageRequest = 14;

// Deletes the bundle's package from the preferences' plug-ins folder and
// marks it uninstalled for the rest of the run; says the outcome on the
// status line. What a confirmed "Uninstall" runs.
void uninstallBundle(AppState& app, const std::string& id, const std::string& name);

}  // namespace oxle::app
