/*
 * Shows two plug-in lists, lets the user switch entries on and off, and starts installing and
 * uninstalling of native bundles. Each dialog turns the host's records into display rows once, in
 * its constructor, while the on/off and uninstalled states are asked from the host at every paint,
 * so a change shows without rebuilding rows. Painting also records the clickable rectangles with
 * their row index, and a mouse press is resolved against those of the last paint. The helpers at
 * the top give both dialogs the same geometry, scrolling and frame. Uninstalling runs from the
 * button through the confirmation hook to a free function that does not need the dialog any more.
 */
#include "app/dialogs/plugin_dialogs.h"

#include "app/dialogs/dialog_areas.h"
#include "app/dialogs/dialog_controls.h"

#include <algorithm>
#include <utility>

#include "app/state/app_state.h"
#include "base/check.h"
#include "ofx/describe.h"
#include "ofx/ofx_install.h"
#include "oxp/console.h"
#include "oxp/loader.h"
#include "oxp/packages.h"
#include "platform/folders.h"
#include "platform/session_log.h"
#include "platform/window.h"
#include "ui/button.h"
#include "ui/painter.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

constexpr float kDialogWidth = 560;
constexpr float kDialogHeight = 560;
constexpr float kPluginRowHeight = 44;
constexpr float kPluginButtonHeight = 32;
constexpr float kDoneWidth = 96;
constexpr float kTurnAllGap = 6;
constexpr float kInstallGap = 8;
// Width kept free for the Uninstall button at a row's right end. The button begins 88 px from the
// edge and the toggle area stops at 90, so the two never overlap.
constexpr float kUninstallArea = 90;
constexpr std::string_view kDot = "  \u00b7  ";
// Completes the sentence that the first line of each dialog leaves open at "aren't loaded", so the
// two must be reworded together.
constexpr std::string_view kSecondLine = "at the next start; effects already in a project keep working until then.";
constexpr std::string_view kGoneLine = "Uninstalled - gone after a restart";

// The list between the explanation and the buttons, 8 px wider than the
// content on each side.
ui::Rect listOf(const ui::Rect& k) { return {k.left - 8, k.top + 44, k.right + 8, k.bottom - 48}; }

// The scroll offset kept within the rows' height.
float clampScroll(float scroll, std::size_t rows, const ui::Rect& list) {
    // The maximum with 0 matters when the rows are shorter than the list, as std::clamp needs an
    // upper bound not below the lower one. For a list 400 px high, 12 rows allow 528 - 400 = 128
    // px, while 5 rows give -180 and thus 0.
    const float most = std::max(0.0f, static_cast<float>(rows) * kPluginRowHeight - list.height());
    return std::clamp(scroll, 0.0f, most);
}

float rowTop(const ui::Rect& list, float scroll, std::size_t i) {
    return list.top - scroll + kPluginRowHeight * static_cast<float>(i);
}

// Partly visible rows count, and so do rows that merely touch an edge; the clip set by the callers
// trims them.
bool rowVisible(const ui::Rect& list, float y) { return y + kPluginRowHeight >= list.top && y <= list.bottom; }

// The first record holding the point, when the point is in the list too.
const PluginRowHit* hitAt(const std::vector<PluginRowHit>& hits, const ui::Rect& list, ui::Point p) {
    // Rows are recorded at full height even where the clip cuts them. Without this test a press on
    // the explanation or near the buttons could reach a row hidden beneath. The returned pointer
    // refers into the vector and is invalid once the next paint clears it.
    if (!ui::rectContains(list, p)) return nullptr;
    for (const PluginRowHit& hit : hits) {
        if (ui::rectContains(hit.rect, p)) return &hit;
    }
    return nullptr;
}

// The two explanatory lines and the separators above and below the list.
void paintFrame(ui::Painter& p, const ui::Rect& k, const ui::Rect& list, std::string_view firstLine) {
    const ui::theme::Colors& c = ui::theme::colors();
    p.text(firstLine, {k.left, k.top, k.right, k.top + 18}, ui::Font::Small, c.text3, ui::Align::Left);
    p.text(kSecondLine, {k.left, k.top + 18, k.right, k.top + 36}, ui::Font::Small, c.text3, ui::Align::Left);
    // The separators lie one pixel outside the list, so rows, which are clipped to it, cannot
    // paint over them.
    p.fillRect({list.left, list.top - 1, list.right, list.top}, c.hairline);
    p.fillRect({list.left, list.bottom, list.right, list.bottom + 1}, c.hairline);
}

void paintEmpty(ui::Painter& p, const ui::Rect& list, std::string_view text) {
    p.text(text, {list.left, list.top + 12, list.right, list.top + 32}, ui::Font::Body, ui::theme::colors().text3,
           ui::Align::Center);
}

ui::Color nameColor(bool active, bool on) {
    const ui::theme::Colors& c = ui::theme::colors();
    // Three levels: the faintest for entries that cannot be switched, whatever `on` says, then the
    // middle one for those turned off and the strongest for those turned on.
    if (!active) return c.text3;
    return on ? c.text : c.text2;
}

// "Turn All On" at the content's left edge and "Turn All Off" beside it.
void placeTurnAll(ui::Button& on, ui::Button& off, const ui::Rect& k) {
    const float top = k.bottom - kPluginButtonHeight;
    // The second button follows the first one's label width: with a left edge of 20 and a
    // preferred width of 90, "Turn All Off" begins at 116.
    const float onRight = k.left + on.preferredWidth();
    on.setBounds({k.left, top, onRight, k.bottom});
    const float offLeft = onRight + kTurnAllGap;
    off.setBounds({offLeft, top, offLeft + off.preferredWidth(), k.bottom});
}

bool closesOn(const ui::KeyEvent& event) {
    // Both keys just close, as the switches have taken effect already and there is nothing to
    // accept or cancel.
    return event.key == platform::Key::Escape || event.key == platform::Key::Enter;
}

std::string countOf(std::size_t n, std::string_view one, std::string_view many) {
    // Anything but 1 takes the plural, zero included: "0 effects", "1 effect".
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

// ---- OpenFX plug-ins ----

OfxPluginsDialog::Row OfxPluginsDialog::Row::of(const ofx::PluginInfo& plugin) {
    Row row;
    row.id = plugin.id;
    // The id is the key for asking and setting the state, so a record without one cannot be
    // switched even if it has no error.
    row.usable = plugin.error.empty() && !plugin.id.empty();
    // The name falls back from the label to the id and then to the binary's file name, so that a
    // plug-in that failed before it was described can still be recognised.
    if (!plugin.label.empty()) {
        row.name = plugin.label;
    } else if (!plugin.id.empty()) {
        row.name = plugin.id;
    } else {
        row.name = fileName(plugin.binary);
    }
    if (!row.usable) {
        row.detail = "Can't be used: " + plugin.error;
        return row;
    }
    // Builds, for example, "Blur  ·  v2.1  ·  GPU (CUDA)" from the grouping, the version and the
    // GPU support. The id stands in for a missing grouping.
    row.detail = plugin.grouping.empty() ? plugin.id : plugin.grouping;
    row.detail.append(kDot).append("v");
    row.detail += std::to_string(plugin.versionMajor) + "." + std::to_string(plugin.versionMinor);
    // A plug-in that supports both is listed with CUDA alone.
    if (plugin.cuda) {
        row.detail.append(kDot).append("GPU (CUDA)");
    } else if (plugin.openCL) {
        row.detail.append(kDot).append("GPU (OpenCL)");
    }
    return row;
}

// The rows copy what they show, so the list passed on here is not needed after construction.
OfxPluginsDialog::OfxPluginsDialog() : OfxPluginsDialog(ofx::knownPlugins()) {}

OfxPluginsDialog::OfxPluginsDialog(const std::vector<ofx::PluginInfo>& plugins) {
    title = "OFX Plug-ins";
    size = {kDialogWidth, kDialogHeight};
    rows.reserve(plugins.size());
    for (const ofx::PluginInfo& plugin : plugins) rows.push_back(Row::of(plugin));
    turnAllOn = addButton(*this, "Turn All On", ui::ButtonStyle::Flat, [this] { setAll(true); });
    turnAllOff = addButton(*this, "Turn All Off", ui::ButtonStyle::Flat, [this] { setAll(false); });
    done = addButton(*this, "Done", ui::ButtonStyle::Accent, [this] { close(); });
}

ui::Rect OfxPluginsDialog::listRect() const { return listOf(content()); }

void OfxPluginsDialog::setAll(bool on) {
    for (const Row& row : rows) {
        // Plug-ins already in the wanted state are left out, which spares the host needless calls.
        if (row.usable && ofx::pluginEnabled(row.id) != on) ofx::setPluginEnabled(row.id, on);
    }
}

void OfxPluginsDialog::layout() {
    const ui::Rect k = content();
    done->setBounds({k.right - kDoneWidth, k.bottom - kPluginButtonHeight, k.right, k.bottom});
    placeTurnAll(*turnAllOn, *turnAllOff, k);
}

void OfxPluginsDialog::paint(ui::Painter& p) {
    ui::Dialog::paint(p);
    const ui::Rect k = content();
    const ui::Rect list = listRect();
    paintFrame(p, k, list,
               "Plug-ins found in the OFX folders. Turned-off ones leave the effects list and aren't loaded");
    // Done before any row is placed, so that the offset fits the current list height.
    scroll = clampScroll(scroll, rows.size(), list);
    hits.clear();
    p.save();
    p.clipRect(list);
    const ui::theme::Colors& c = ui::theme::colors();
    const float x0 = list.left;
    const float x1 = list.right;
    // The text starts 38 px in and its box ends 10 px before the edge; shortening to 4 px less
    // than that box leaves a little room at the end.
    const float textWidth = x1 - x0 - 52;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const float y = rowTop(list, scroll, i);
        if (!rowVisible(list, y)) continue;
        const Row& row = rows[i];
        // `usable` is tested first, so the host is not asked about a plug-in that has no id.
        const bool on = row.usable && ofx::pluginEnabled(row.id);
        if (row.usable) {
            p.checkbox({x0 + 10, y + 14, x0 + 26, y + 30}, on, false);
            // Rows that cannot be used get neither a checkbox nor a hit, so a press on them does
            // nothing. Positions in `hits` therefore differ from positions in `rows`, and the row
            // index is stored with the rectangle.
            hits.push_back({{x0, y, x1, y + kPluginRowHeight}, i});
        }
        p.text(p.elide(row.name, ui::Font::Body, textWidth), {x0 + 38, y + 5, x1 - 10, y + 25}, ui::Font::Body,
               nameColor(row.usable, on), ui::Align::Left);
        p.text(p.elide(row.detail, ui::Font::Small, textWidth), {x0 + 38, y + 23, x1 - 10, y + 39}, ui::Font::Small,
               c.text3, ui::Align::Left);
    }
    p.restore();
    // Painted after the restore, as it no longer needs the list's clip.
    if (rows.empty()) paintEmpty(p, list, "No OFX plug-ins installed.");
}

bool OfxPluginsDialog::onMouseDown(const ui::MouseEvent& event) {
    // The whole row toggles, not just its checkbox. The new state is the opposite of what the host
    // reports now, not of what was last painted.
    if (const PluginRowHit* hit = hitAt(hits, listRect(), {event.x, event.y})) {
        const std::string& id = rows[hit->row].id;
        ofx::setPluginEnabled(id, !ofx::pluginEnabled(id));
    }
    return true;
}

bool OfxPluginsDialog::onWheel(const ui::MouseEvent& event) {
    scroll = clampScroll(scroll - event.wheel * kWheelStep, rows.size(), listRect());
    return true;
}

bool OfxPluginsDialog::onKey(const ui::KeyEvent& event) {
    // Keys that are not handled return false, while mouse and wheel events are reported as handled
    // even when they hit nothing.
    if (!closesOn(event)) return false;
    close();
    return true;
}

// ---- Native plug-ins ----

std::optional<PluginsDialog::Row> PluginsDialog::Row::of(const oxp::BundleInfo& bundle) {
    // The package (or development folder) names the bundle; a library that
    // came without one goes by its own id.
    const std::string& id = bundle.packageId.empty() ? bundle.id : bundle.packageId;
    // Without an id there is no key for switching or uninstalling, so such a bundle gets no row at
    // all.
    if (id.empty()) return std::nullopt;
    Row row;
    row.id = id;
    row.usable = bundle.error.empty();
    // Set before the early return for unusable bundles, because a broken package must still offer
    // its Uninstall button.
    row.packaged = bundle.fromPackage;
    row.name = bundle.name.empty() ? id : bundle.name;
    if (!row.usable) {
        row.detail = "Can't be used: " + bundle.error;
        return row;
    }
    // Vendor and version bring their separator behind them, since an effect count or the loading
    // hint is sure to follow. The parts added at the end put it in front instead. A full line
    // reads "Vendor  ·  v1.2  ·  3 effects, 1 modifier  ·  signed by Signer".
    if (!bundle.vendor.empty()) row.detail.append(bundle.vendor).append(kDot);
    if (!bundle.version.empty()) row.detail.append("v").append(bundle.version).append(kDot);
    // The counts are given for loaded bundles only; the others say when they will load. Zero
    // effects are stated, zero modifiers are left out.
    if (bundle.loaded) {
        row.detail += countOf(bundle.effects.size(), "effect", "effects");
        if (!bundle.modifiers.empty()) row.detail += ", " + countOf(bundle.modifiers.size(), "modifier", "modifiers");
    } else {
        row.detail += "loads when turned on";
    }
    // A development bundle shows this note in place of its signer, even if it has one.
    if (bundle.development) {
        row.detail.append(kDot).append("in development");
    } else if (!bundle.signer.empty()) {
        row.detail.append(kDot).append("signed by ").append(bundle.signer);
    }
    return row;
}

PluginsDialog::PluginsDialog(AppState& appState) : PluginsDialog(appState, oxp::bundles()) {}

// Keeps a reference to the application state, which must therefore outlive the dialog.
PluginsDialog::PluginsDialog(AppState& appState, const std::vector<oxp::BundleInfo>& bundles) : app(appState) {
    title = "Plug-ins";
    size = {kDialogWidth, kDialogHeight};
    rows.reserve(bundles.size());
    for (const oxp::BundleInfo& bundle : bundles) {
        // Skipped bundles and the sorting below make row numbers differ from positions in
        // `bundles`. Whatever refers to a bundle later goes by row index or id.
        if (std::optional<Row> row = Row::of(bundle)) rows.push_back(std::move(*row));
    }
    // std::string compares bytes as unsigned characters, so "Blur" comes
    // before "blur" and a prefix first.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
    turnAllOn = addButton(*this, "Turn All On", ui::ButtonStyle::Flat, [this] { setAll(true); });
    turnAllOff = addButton(*this, "Turn All Off", ui::ButtonStyle::Flat, [this] { setAll(false); });
    installButton = addButton(*this, "Install\u2026", ui::ButtonStyle::Normal, [this] { install(); });
    done = addButton(*this, "Done", ui::ButtonStyle::Accent, [this] { close(); });
}

ui::Rect PluginsDialog::listRect() const { return listOf(content()); }

void PluginsDialog::setAll(bool on) {
    // Walks the dialog's own rows rather than the host's list, so switching a bundle cannot
    // disturb the loop.
    for (const Row& row : rows) {
        if (row.usable && oxp::pluginEnabled(row.id) != on) oxp::setPluginEnabled(row.id, on);
    }
}

void PluginsDialog::confirmUninstall(std::size_t index) {
    // A copy, so the texts and the action do not depend on `rows` staying alive. An index out of
    // range throws std::out_of_range.
    const Row row = rows.at(index);
    // Capturing this local reference binds the action to the application state itself; using the
    // member `app` in the lambda would capture the dialog's `this`.
    AppState& state = app;
    OXLE_CHECK(static_cast<bool>(state.confirmHook), "the plug-ins dialog needs the confirmation hook");
    // The action outlives this dialog: it owns copies of what it needs.
    state.confirmHook("Uninstall " + row.name + "?",
                      {"Its effects and modifiers leave the lists now; it's gone after a restart.",
                       "Projects using it keep its effects with their settings, in case you install it again."},
                      "Uninstall", [&state, id = row.id, name = row.name](bool confirmed) {
                          // A declined question needs no work, as nothing has been changed before
                          // this point.
                          if (confirmed) uninstallBundle(state, id, name);
                      });
}

void PluginsDialog::install() {
    // Fetched before close(), so that no member of the dialog is used after it. Without a window
    // the dialog just closes.
    platform::Window* window = app.window;
    close();
    if (window)
        window->openFileDialog(kInstallPackageRequest, false, {platform::FileFilter{"Oxle Zenthary plug-ins", "oxp"}});
}

void PluginsDialog::layout() {
    const ui::Rect k = content();
    const float top = k.bottom - kPluginButtonHeight;
    // "Done" is placed first because the position of "Install…" is taken from its bounds: with a
    // right edge of 540 it spans 444 to 540, and "Install…" ends at 436.
    done->setBounds({k.right - kDoneWidth, top, k.right, k.bottom});
    const float installRight = done->bounds.left - kInstallGap;
    installButton->setBounds({installRight - installButton->preferredWidth(), top, installRight, k.bottom});
    placeTurnAll(*turnAllOn, *turnAllOff, k);
}

void PluginsDialog::paint(ui::Painter& p) {
    ui::Dialog::paint(p);
    const ui::Rect k = content();
    const ui::Rect list = listRect();
    paintFrame(p, k, list,
               "Installed plug-ins (.oxp). Turned-off ones leave the effects and modifier lists and aren't loaded");
    scroll = clampScroll(scroll, rows.size(), list);
    hits.clear();
    // Both hit lists are emptied together; an old Uninstall rectangle left behind would point at
    // whatever row was there before scrolling.
    uninstallHits.clear();
    p.save();
    p.clipRect(list);
    const ui::theme::Colors& c = ui::theme::colors();
    const float x0 = list.left;
    const float x1 = list.right;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const float y = rowTop(list, scroll, i);
        if (!rowVisible(list, y)) continue;
        const Row& row = rows[i];
        // Asked at every paint, so a row changes to its "Uninstalled" form after a confirmed
        // uninstall while the dialog keeps its rows.
        const bool gone = oxp::uninstalled(row.id);
        const bool active = row.usable && !gone;
        const bool on = active && oxp::pluginEnabled(row.id);
        if (active) {
            p.checkbox({x0 + 10, y + 14, x0 + 26, y + 30}, on, false);
            // Ends before the button's area in every row, also in those that have no Uninstall
            // button.
            hits.push_back({{x0, y, x1 - kUninstallArea, y + kPluginRowHeight}, i});
        }
        float textWidth = x1 - x0 - 48;
        // Does not depend on `usable`, so a package that failed to load can be removed too. Once
        // uninstalled, the row loses the button and its hit.
        if (row.packaged && !gone) {
            const ui::Rect button{x1 - 88, y + 10, x1 - 8, y + 34};
            p.fillRRect(button, 6, c.control);
            p.text("Uninstall", button, ui::Font::Small, c.text2, ui::Align::Center);
            uninstallHits.push_back({button, i});
            // Keeps the texts clear of the button: in a list 500 px wide they get 362 px instead
            // of 452 and end at 400, while the button starts at 412.
            textWidth -= kUninstallArea;
        }
        p.text(p.elide(row.name, ui::Font::Body, textWidth), {x0 + 38, y + 5, x0 + 38 + textWidth, y + 25},
               ui::Font::Body, nameColor(active, on), ui::Align::Left);
        // The restart notice replaces the whole detail line, an error text included.
        p.text(p.elide(gone ? std::string(kGoneLine) : row.detail, ui::Font::Small, textWidth),
               {x0 + 38, y + 23, x0 + 38 + textWidth, y + 39}, ui::Font::Small, c.text3, ui::Align::Left);
    }
    p.restore();
    if (rows.empty()) paintEmpty(p, list, "No plug-ins installed. Double-click a .oxp file to install one.");
}

bool PluginsDialog::onMouseDown(const ui::MouseEvent& event) {
    const ui::Rect list = listRect();
    const ui::Point at{event.x, event.y};
    // An Uninstall press is looked up first and ends the handling, so it cannot toggle the bundle
    // as well.
    if (const PluginRowHit* hit = hitAt(uninstallHits, list, at)) {
        confirmUninstall(hit->row);
    } else if (const PluginRowHit* toggle = hitAt(hits, list, at)) {
        const std::string& id = rows[toggle->row].id;
        oxp::setPluginEnabled(id, !oxp::pluginEnabled(id));
    }
    return true;
}

bool PluginsDialog::onWheel(const ui::MouseEvent& event) {
    scroll = clampScroll(scroll - event.wheel * kWheelStep, rows.size(), listRect());
    return true;
}

bool PluginsDialog::onKey(const ui::KeyEvent& event) {
    if (!closesOn(event)) return false;
    close();
    return true;
}

void uninstallBundle(AppState& app, const std::string& id, const std::string& name) {
    // The preferences folder ends with a separator.
    const std::string failed = oxp::uninstallPackage(platform::prefDir() + "Plug-ins", id);
    // An empty string means success. On failure the message goes to the status line and the bundle
    // stays unmarked, so its row keeps the Uninstall button and the user can try again.
    if (!failed.empty()) {
        app.say(failed);
        return;
    }
    // Marked only after the package has been removed; paint() reads this mark to grey the row out
    // and drop its controls.
    oxp::markUninstalled(id);
    platform::diag::log("plug-in uninstalled: " + id);
    app.say(name + " uninstalled - gone after a restart");
}

}  // namespace oxle::app
