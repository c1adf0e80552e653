// The window layout file: the workspace, the Custom dock layout, the theme
// and the settings of the application state and its preview, written whole
// as one line of JSON in a fixed key order and read back by exact text
// search, key by key, in the part before the Custom dock layout (always the
// last key); the layout itself is taken only as a JSON object, so the file
// is always written back from values that were read, never from loose bytes.
// Numbers are written and read without the C library's locale, so a desktop
// with a decimal comma reads and writes the same bytes.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/scripting/script_panel.h"
#include "app/shell/layout_file.h"
#include "app/shell/main_window.h"
#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "base/atomic_write.h"
#include "base/file_read.h"
#include "core/document/document.h"
#include "platform/session_log.h"
#include "ui/dock.h"
#include "ui/theme.h"

#include <nlohmann/json.hpp>

namespace oxle::app {
namespace {

const char* const kLevelNames[] = {"Full", "Half", "Third", "Quarter"};
constexpr std::string_view kCustomKey = "\"customDock\":";
constexpr std::string_view kDeveloperModeOn = "\"extensionDeveloperMode\":true";

std::string flag(bool on) { return on ? "true" : "false"; }

// The value of a key in the text, or npos: the index right after
// "\"key\":".
std::size_t valueAt(std::string_view text, std::string_view key) {
    const std::string pattern = "\"" + std::string(key) + "\":";
    const std::size_t at = text.find(pattern);
    return at == std::string_view::npos ? at : at + pattern.size();
}

bool onUnlessFalse(std::string_view text, std::string_view key) {
    return text.find("\"" + std::string(key) + "\":false") == std::string_view::npos;
}

bool offUnlessTrue(std::string_view text, std::string_view key) {
    return text.find("\"" + std::string(key) + "\":true") != std::string_view::npos;
}

std::string textOf(std::string_view text, std::string_view key) {
    const std::string pattern = "\"" + std::string(key) + "\":\"";
    const std::size_t at = text.find(pattern);
    if (at == std::string_view::npos) return {};
    const std::size_t from = at + pattern.size();
    const std::size_t to = text.find('"', from);
    if (to == std::string_view::npos) return {};
    return std::string(text.substr(from, to - from));
}

// Leading blanks, an optional sign and the longest run of digits from
// `from`; no digits give 0. Saturates instead of overflowing. *end (when
// given) is where reading stopped.
std::int64_t wholeAt(std::string_view text, std::size_t from, std::size_t* end = nullptr) {
    std::size_t i = from;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), kMost);
        ++i;
    }
    if (end) *end = i;
    return negative ? -value : value;
}

// As wholeAt, with a fraction and an exponent; no digits give 0.
double numberAt(std::string_view text, std::size_t from, std::size_t* end = nullptr) {
    std::size_t i = from;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    double value = 0;
    // from_chars reads no sign of its own here and would take "inf" and
    // "nan"; only digits or a point start a number.
    if (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) {
        const std::from_chars_result r = std::from_chars(text.data() + i, text.data() + text.size(), value);
        if (r.ec == std::errc::result_out_of_range) value = 0;
        if (r.ptr != text.data() + i) i = static_cast<std::size_t>(r.ptr - text.data());
    }
    if (end) *end = i;
    return negative ? -value : value;
}

// Applies the whole number of the key to the target when the key is present.
template <class T>
void takeWhole(std::string_view text, std::string_view key, T& target) {
    const std::size_t at = valueAt(text, key);
    if (at != std::string_view::npos) target = static_cast<T>(wholeAt(text, at));
}

// The Custom layout of the text as the main window keeps it: empty for "{}",
// else the dock's text written again from its parsed form. Nothing when the
// key is missing or too little follows it; a damaged layout is dropped with
// a line in the session log.
std::optional<std::string> customDockOf(std::string_view text) {
    const std::size_t at = text.find(kCustomKey);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t from = at + kCustomKey.size();
    if (text.size() - from < 3) return std::nullopt;
    const std::string_view value = text.substr(from, text.size() - 1 - from);
    if (value == "{}") return std::string();
    const nlohmann::json parsed = nlohmann::json::parse(value, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        platform::diag::log("layout: the Custom workspace's layout in layout.json is damaged; it was dropped");
        return std::nullopt;
    }
    return parsed.dump();
}

}  // namespace

std::string_view layoutSettings(std::string_view text) {
    const std::size_t at = text.find(kCustomKey);
    return at == std::string_view::npos ? text : text.substr(0, at);
}

bool layoutSaysDeveloperMode(std::string_view text) {
    return layoutSettings(text).find(kDeveloperModeOn) != std::string_view::npos;
}

std::string layoutNumber(double value) {
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, r.ptr);
}

std::string layoutText(const MainWindow& window) {
    const AppState& s = window.state;
    const Preview* p = s.preview.get();
    std::string folder;
    for (char c : s.renderFolder) {
        if (c == '"') continue;
        folder += c == '\\' ? '/' : c;
    }
    const std::int32_t level = std::clamp<std::int32_t>(s.resolutionLevel, 0, 3);
    std::string t = "{";
    auto add = [&t](std::string_view key, const std::string& value) {
        if (t.size() > 1) t += ',';
        t += '"';
        t += key;
        t += "\":";
        t += value;
    };
    auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
    add("workspace", std::to_string(window.workspace));
    add("appearance", quoted(ui::theme::appearanceNames().at(static_cast<std::size_t>(ui::theme::appearance()))));
    add("panelOutlines", flag(ui::theme::outlines()));
    add("accent", quoted(ui::theme::accentName()));
    add("accents", "4");
    add("snapping", flag(s.snapping));
    add("scrubAudio", flag(s.scrubAudio));
    add("linked", flag(s.linked));
    add("graphs", flag(s.graphs));
    add("cacheIdle", flag(p ? p->cacheIdle : true));
    add("cacheBeforePlayback", flag(p ? p->cacheBeforePlayback : false));
    add("ramReserved", std::to_string(p ? p->ramReserved : 0));
    add("cache", flag(p ? p->enabled : false));
    add("compactTimeline", flag(s.compactTimeline));
    add("tallTimeline", flag(s.tallTimeline));
    add("resolution", quoted(s.autoResolution ? "Auto" : kLevelNames[level]));
    add("adaptiveResolution", flag(s.adaptiveResolution));
    add("showFrameRate", flag(s.showFrameRate));
    add("compPixels", flag(s.compPixels));
    add("showJoints", flag(s.showJoints));
    add("autosave", flag(s.autosave));
    add("autosaveMinutes", std::to_string(s.autosaveMinutes));
    add("extensionDeveloperMode", flag(ScriptPanel::developerMode));
    add("useProxies", flag(s.useProxies));
    add("autoProxies", flag(s.autoProxies));
    add("proxyLimitGB", std::to_string(s.proxyLimitGB));
    add("diskCache", flag(p ? p->diskCache : true));
    add("diskCacheGB", std::to_string(p ? p->diskCacheGB : 50));
    add("volume", layoutNumber(s.volume));
    add("muted", flag(s.muted));
    add("renderFolder", quoted(folder));
    add("markerColor", "[" + layoutNumber(s.markerColor.r) + "," + layoutNumber(s.markerColor.g) + "," +
                           layoutNumber(s.markerColor.b) + "]");
    add("newComp", quoted(core::compSettingsToText(s.newCompDefaults)));
    add("customDock", window.customDock.empty() ? "{}" : window.customDock);
    t += '}';
    return t;
}

void applyLayoutText(MainWindow& window, std::string_view file) {
    AppState& s = window.state;
    Preview* p = s.preview.get();
    // Every setting is looked for before the Custom layout only, so a key
    // that a damaged layout happens to hold never stands in for the real one.
    const std::string_view text = layoutSettings(file);

    // 1 to 3: the theme.
    if (text.find("\"accents\":4") != std::string_view::npos) ui::theme::setAccent(textOf(text, "accent"));
    ui::theme::setAppearance(textOf(text, "appearance"));
    ui::theme::setOutlines(offUnlessTrue(text, "panelOutlines"));
    // 4 to 10: the timeline's sound and the monitor.
    s.snapping = onUnlessFalse(text, "snapping");
    s.scrubAudio = onUnlessFalse(text, "scrubAudio");
    if (const std::size_t at = valueAt(text, "volume"); at != std::string_view::npos) {
        s.volume = static_cast<float>(numberAt(text, at));
    }
    s.muted = offUnlessTrue(text, "muted");
    if (const std::string folder = textOf(text, "renderFolder"); !folder.empty()) {
        std::error_code error;
        if (std::filesystem::is_directory(folder, error)) s.renderFolder = folder;
    }
    if (std::size_t at = text.find("\"markerColor\":["); at != std::string_view::npos) {
        at += std::string_view("\"markerColor\":[").size();
        double rgb[3] = {0, 0, 0};
        for (double& c : rgb) {
            std::size_t end = at;
            c = std::clamp(numberAt(text, at, &end), 0.0, 1.0);
            at = end + 1;  // past the comma
        }
        s.markerColor = {rgb[0], rgb[1], rgb[2], 1};
    }
    s.newCompDefaults = core::compSettingsFromText(textOf(text, "newComp"));
    s.applyMonitorVolume();
    // 11 to 14: timeline, viewer, proxies and the caches.
    s.graphs = onUnlessFalse(text, "graphs");
    s.linked = onUnlessFalse(text, "linked");
    const bool cache = offUnlessTrue(text, "cache");
    if (p) p->enabled = cache;
    s.compactTimeline = offUnlessTrue(text, "compactTimeline");
    s.tallTimeline = offUnlessTrue(text, "tallTimeline");
    const bool compact = s.compactTimeline;
    const std::string resolution = textOf(text, "resolution");
    s.autoResolution = true;
    for (std::int32_t level = 0; level < 4; ++level) {
        if (resolution == kLevelNames[level]) {
            s.resolutionLevel = level;
            s.autoResolution = false;
        }
    }
    s.adaptiveResolution = offUnlessTrue(text, "adaptiveResolution");
    s.showFrameRate = onUnlessFalse(text, "showFrameRate");
    s.compPixels = onUnlessFalse(text, "compPixels");
    s.showJoints = onUnlessFalse(text, "showJoints");
    s.autosave = onUnlessFalse(text, "autosave");
    ScriptPanel::developerMode = offUnlessTrue(text, "extensionDeveloperMode");
    s.useProxies = onUnlessFalse(text, "useProxies");
    s.autoProxies = offUnlessTrue(text, "autoProxies");
    if (p) {
        p->diskCache = onUnlessFalse(text, "diskCache");
        takeWhole(text, "diskCacheGB", p->diskCacheGB);
        p->diskCacheGB = std::clamp(p->diskCacheGB, 1, 5000);
    }
    takeWhole(text, "proxyLimitGB", s.proxyLimitGB);
    s.proxyLimitGB = std::clamp(s.proxyLimitGB, 5, 2000);
    takeWhole(text, "autosaveMinutes", s.autosaveMinutes);
    s.autosaveMinutes = std::clamp(s.autosaveMinutes, 1, 120);
    if (p) {
        p->cacheIdle = onUnlessFalse(text, "cacheIdle");
        p->cacheBeforePlayback = offUnlessTrue(text, "cacheBeforePlayback");
        takeWhole(text, "ramReserved", p->ramReserved);
        p->ramReserved = std::max(p->ramReserved, 0);
    }
    // 15 to 17: the Custom layout, the workspace and the effect controls tab.
    if (std::optional<std::string> custom = customDockOf(file)) window.customDock = std::move(*custom);
    std::int32_t workspace = 0;
    takeWhole(text, "workspace", workspace);
    window.applyWorkspace(std::clamp(workspace, 0, 3));
    s.compactTimeline = compact;
    if (ui::Panel* controls = window.dock->panel("effectControls"); controls && window.dock->groupOf(controls)) {
        window.dock->activate(controls);
    }
}

void MainWindow::saveLayout() {
    if (!layoutReady) return;
    const std::filesystem::path file = layoutFilePath();
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    std::string error;
    if (!base::replaceFile(file.string(), layoutText(*this), &error)) {
        platform::diag::log("layout file not written: " + error);
    }
}

void MainWindow::loadLayout() {
    const std::string path = layoutFilePath();
    std::string error;
    const std::optional<std::string> text = base::readRegularFile(path, &error);
    if (!text) {
        // A missing file is the first start; anything else is worth a line.
        std::error_code ignored;
        if (std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) {
            platform::diag::log("layout file not read: " + path + ": " + error);
        }
        return;
    }
    applyLayoutText(*this, *text);
}

}  // namespace oxle::app
