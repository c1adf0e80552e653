// The two plug-in dialogs side by side over made-up records: the OpenFX
// list scrolled part-way, with usable, turned-off and unusable plug-ins; the
// native list with packaged, development, off-at-start, unusable and
// uninstalled bundles. The on/off choices live in this process only (no
// settings file is loaded), and are put back afterwards.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs/plugin_dialogs.h"
#include "app/state/app_state.h"
#include "ofx/describe.h"
#include "ofx/ofx_install.h"
#include "oxp/console.h"
#include "oxp/loader.h"
#include "scenes.h"
#include "ui/canvas.h"
#include "ui/root.h"

namespace oxle::uishot {
namespace {

using ui::Painter;

// The binary path is built from the label given here, so a later change to the label leaves the
// path as it was.
ofx::PluginInfo ofxPlugin(const char* id, const char* label, const char* grouping, int major, int minor) {
    ofx::PluginInfo p;
    p.id = id;
    p.label = label;
    p.grouping = grouping;
    p.versionMajor = major;
    p.versionMinor = minor;
    p.binary = std::string("/usr/OFX/Plugins/") + label + ".ofx.bundle/Contents/Linux-x86-64/" + label + ".ofx";
    return p;
}

std::vector<ofx::PluginInfo> ofxPlugins() {
    std::vector<ofx::PluginInfo> list;
    const char* names[] = {"Aberration", "Bloom",    "Chroma Key", "Defocus", "Edge Glow", "Film Grain",
                           "Glitch",     "Halftone", "Lens Flare", "Mosaic",  "Noise",     "Sharpen"};
    int n = 0;
    for (const char* name : names) {
        // The counter feeds the id, the minor version and the grouping: "Defocus" is number 3, so
        // it gets com.example.ofx.3, version 1.3 and "Example/Stylize", as do the other multiples
        // of 3 for the grouping.
        const std::string id = "com.example.ofx." + std::to_string(n);
        list.push_back(ofxPlugin(id.c_str(), name, n % 3 == 0 ? "Example/Stylize" : "Example/Blur", 1, n));
        ++n;
    }
    // These indexes follow the order of the names above: 1 is "Bloom", 4 "Edge Glow", 3 "Defocus"
    // and 7 "Halftone". A name inserted before them moves the marks to other plug-ins.
    list[1].cuda = true;
    list[4].openCL = true;
    list[3].error = "it needs a host with OpenGL render support";
    // With label and id blank, the entry is left with its error and its binary path, which still
    // says "Halftone".
    list[7].label = "";
    list[7].id = "";
    list[7].error = "the binary could not be loaded";
    return list;
}

// Starts from a loaded, packaged bundle with three effects; callers overwrite just what makes
// their case different. The package id and the bundle id are the same text.
oxp::BundleInfo bundle(const char* id, const char* name) {
    oxp::BundleInfo b;
    b.packageId = id;
    b.id = id;
    b.name = name;
    b.vendor = "Example Works";
    b.version = "1.2.0";
    b.signer = "Example Works";
    b.loaded = true;
    b.fromPackage = true;
    b.effects = {"oxp.a", "oxp.b", "oxp.c"};
    return b;
}

std::vector<oxp::BundleInfo> nativeBundles() {
    oxp::BundleInfo packaged = bundle("com.example.glow", "Glow Pack");
    packaged.modifiers = {"oxp.wiggle"};
    oxp::BundleInfo dev = bundle("com.example.sketch", "Sketch (work in progress)");
    dev.development = true;
    dev.fromPackage = false;
    dev.vendor = "";
    dev.version = "";
    dev.effects = {"oxp.sketch"};
    // Not loaded but without an error, which sets it apart from the broken one. The matching
    // switch is turned off by id in paintPluginDialogs(), so the two ids must agree.
    oxp::BundleInfo off = bundle("com.example.retro", "Retro Film");
    off.loaded = false;
    off.effects.clear();
    oxp::BundleInfo broken = bundle("com.example.broken", "Broken Tools");
    broken.loaded = false;
    broken.error = "made for a newer Oxle Zenthary (API 3)";
    // The record itself looks like a normal loaded bundle; only markUninstalled() with this id
    // makes it an uninstalled one.
    oxp::BundleInfo gone = bundle("com.example.old", "Old Distort");
    return {packaged, dev, off, broken, gone};
}

void paintPluginDialogs(Painter& p, float width, float height) {
    app::AppState app;
    // The hook takes over confirmations and never calls its callback, so a question asked during
    // the scene stays unanswered.
    app.confirmHook = [](const std::string&, const std::vector<std::string>&, const std::string&,
                         std::function<void(bool)>) {};
    const std::vector<ofx::PluginInfo> plugins = ofxPlugins();
    const std::vector<oxp::BundleInfo> bundles = nativeBundles();
    // Entries 2 and 5 are "Chroma Key" and "Film Grain". The choices are kept outside the dialogs,
    // so they are made before either dialog is built.
    ofx::setPluginEnabled(plugins[2].id, false);
    ofx::setPluginEnabled(plugins[5].id, false);
    oxp::setPluginEnabled("com.example.retro", false);
    oxp::markUninstalled("com.example.old");

    const float half = width / 2;
    // Takes the first paint of the OpenFX dialog; its pixels are never copied into the scene.
    ui::Canvas scratch(static_cast<int>(half), static_cast<int>(height));
    Painter layoutPass(scratch.context());
    {
        ui::Root root;
        root.setContent(dialogBackdrop());
        root.setSize(half, height);
        auto dialog = std::make_unique<app::OfxPluginsDialog>(plugins);
        // Taken before the move below, which leaves the unique_ptr empty; the scroll offset is set
        // through it while the root is alive.
        app::OfxPluginsDialog* d = dialog.get();
        dialog->centerIn({0, 0, half, height});
        root.openPopup(std::move(dialog), true);
        // The dialog has been through one full paint before its scroll offset is set, and the
        // visible paint then shows the list moved by 66.
        root.paint(layoutPass, 1);
        d->scroll = 66;
        paintColumn(p, root, 0, half, height);
    }
    {
        ui::Root root;
        root.setContent(dialogBackdrop());
        root.setSize(half, height);
        auto dialog = std::make_unique<app::PluginsDialog>(app, bundles);
        dialog->centerIn({0, 0, half, height});
        root.openPopup(std::move(dialog), true);
        paintColumn(p, root, half, half, height);
    }

    // Undoes the three switches above by the same ids. They outlive this function, so without this
    // a scene painted later in the same run would find them off.
    ofx::setPluginEnabled(plugins[2].id, true);
    ofx::setPluginEnabled(plugins[5].id, true);
    oxp::setPluginEnabled("com.example.retro", true);
}

}  // namespace

// The width of 1240 is split in two, so each dialog is centred in a column of 620 by 620.
std::vector<Scene> pluginDialogScenes() {
    return {{"plugin-dialogs",
             "the OpenFX plug-ins dialog scrolled, with turned-off and unusable plug-ins; the native plug-ins "
             "dialog with packaged, development, off-at-start, unusable and uninstalled bundles",
             1240, 620, paintPluginDialogs}};
}

}  // namespace oxle::uishot
