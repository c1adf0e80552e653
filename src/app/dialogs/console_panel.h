// The plug-in console panel: the native plug-in host's console (messages of
// plug-ins and the host's own reports), filtered to issues and copied, and the
// render and call timings of plug-ins with the GPU-time switch. The panel
// reads the host's records anew on every paint; nothing notifies it.
// Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/dock.h"
#include "ui/fonts.h"

namespace oxle::ui {
class Button;
class Segmented;
}  // namespace oxle::ui

namespace oxle::app {

class AppState;

// Thread rule: UI thread only.
class PluginConsolePanel : public ui::Panel {
public:
    explicit PluginConsolePanel(AppState& state);
    ~PluginConsolePanel() override;

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    // The GPU-time switch in the Timing view; otherwise true exactly when the
    // press lies in the list.
    bool onMouseDown(const ui::MouseEvent& event) override;
    // Scrolls the list; following the end again once scrolled back to it.
    bool onWheel(const ui::MouseEvent& event) override;

    ui::Rect listRect() const;
    // The bundle (or "Plug-in"), then " ▸ " and the entry when there is one,
    // then "  ·  " and the name of the layer holding the effect instance `key`
    // in the open project, when one does.
    std::string sourceOf(std::string_view bundle, std::string_view entry, std::uint64_t key) const;
    // The text wrapped (ui::wrapText) in the small monospaced font, cached per
    // text for one width. The reference lasts until the next call.
    const std::vector<std::string>& wrapped(const std::string& text, float width);
    // The shown messages as the copy button puts them on the clipboard.
    std::string copyText() const;

    AppState& app;
    ui::Segmented* view = nullptr;    // "Messages", "Timing"
    ui::Segmented* filter = nullptr;  // "All", "Issues"
    ui::Button* copy = nullptr;
    ui::Button* clear = nullptr;
    ui::Button* reset = nullptr;
    std::int32_t tab = 0;         // 0 Messages, 1 Timing
    std::int32_t issuesOnly = 0;  // 0 All, 1 Issues
    float scroll = 0;
    float contentHeight = 0;  // as the last paint measured it
    std::uint64_t seenSeq = 0;
    bool follow = true;  // keep the end of the messages in view
    ui::Rect gpuBox;
    float wrapWidth = 0;
    std::unordered_map<std::string, std::vector<std::string>> wrapCache;

private:
    float paintMessages(ui::Painter& painter, float y);
    float paintTimings(ui::Painter& painter, float y);
};

}  // namespace oxle::app
