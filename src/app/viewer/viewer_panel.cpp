// The viewer panel: construction with its transport buttons, the cursor and
// the keys.
#include "app/viewer/viewer_panel.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <string>

#include "app/state/app_state.h"
#include "app/state/shortcuts.h"
#include "app/viewer/viewer_magnifier.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "ui/button.h"
#include "ui/painter.h"
#include "ui/root.h"

namespace oxle::app {
namespace {

// Builds the viewer panel's transport row and answers its cursor and key queries, mostly by
// reading the shared application state and the gesture in `drag`. The buttons call back into that
// state, so the panel keeps no frame number of its own. Cursor and key handling are both ordered
// chains in which the first match wins, so moving a test changes which tool gets the pointer or
// key. A key handler returns true once a step has consumed the key and false when none wanted it.
bool commandKeyHeld(std::uint32_t mods) { return (mods & platform::kModCommand) != 0; }

// Counts up from Key::A, so it relies on the letter keys being consecutive and takes capitals
// only: 'S' gives A + 18.
constexpr platform::Key letterKey(char letter) {
    return static_cast<platform::Key>(static_cast<std::uint32_t>(platform::Key::A) +
                                      static_cast<std::uint32_t>(letter - 'A'));
}

}  // namespace

ViewerPanel::ViewerPanel(AppState& state) : app(state) {
    id = "viewer";
    title = "Composition";
    struct Spec {
        ui::Icon icon;
        const char* tip;
        std::int32_t style;
    };
    // The order is a contract: entry i becomes transport[i], and playButton and the click handlers
    // below pick buttons by index.
    const Spec specs[5] = {
        {ui::Icon::SkipBack, "Go to start", ui::ButtonStyle::Flat},
        {ui::Icon::ChevronLeft, "Previous frame", ui::ButtonStyle::Flat},
        {ui::Icon::Play, "Play", ui::ButtonStyle::Accent},
        {ui::Icon::ChevronRight, "Next frame", ui::ButtonStyle::Flat},
        {ui::Icon::SkipForward, "Go to end", ui::ButtonStyle::Flat},
    };
    for (std::size_t i = 0; i < transport.size(); ++i) {
        ui::Button* b = add<ui::Button>();
        b->icon = specs[i].icon;
        b->hasIcon = true;
        b->tip = specs[i].tip;
        b->style = specs[i].style;
        transport[i] = b;
    }
    playButton = transport[2];
    transport[0]->onClick = [this] { app.setFrame(0); };
    transport[1]->onClick = [this] { app.setFrame(app.currentFrame - 1); };
    transport[2]->onClick = [this] { app.togglePlay(); };
    transport[3]->onClick = [this] { app.setFrame(app.currentFrame + 1); };
    // Frames count from 0, so with 100 frames this goes to 99. The count is read at the click, not
    // at construction.
    transport[4]->onClick = [this] { app.setFrame(app.frameCount() - 1); };
}

// Defined here, where viewer_magnifier.h is included, because the header only forward-declares
// Magnifier and the unique_ptr needs the complete type to delete it.
ViewerPanel::~ViewerPanel() = default;

ui::theme::Color ViewerPanel::background() const { return ui::theme::colors().viewerBackground; }

bool ViewerPanel::cardEdge() const { return ui::theme::outlines(); }

double ViewerPanel::now() const { return environment.now ? environment.now() : platform::nowSeconds(); }

float ViewerPanel::pixelDensity() const {
    if (environment.density) return environment.density();
    const ui::Root* r = root();
    // Without a root or a platform window the density falls back to 1.
    return r && r->platformWindow ? r->platformWindow->pixelDensity() : 1.0f;
}

// The application state keeps two switches for the viewer to name.
bool ViewerPanel::spaceView() const { return app.viewerFlagA; }
bool ViewerPanel::guides() const { return app.viewerFlagB; }

bool ViewerPanel::styleEditing() const {
    // Id 0 means no focused layer; testing it first keeps app.focus from being asked about it.
    return app.focusedLayer.value != 0 && app.focus(app.focusedLayer).first == AppState::ViewerFocus::CharStyle;
}

platform::Cursor ViewerPanel::cursorAt(ui::Point p) const {
    const bool inside = ui::rectContains(viewRect, p);
    if (app.eyedropperPick && inside) return platform::Cursor::Crosshair;
    // A character drag keeps the text cursor even after the pointer has left the text.
    if (styleEditing() && (drag == DragCharacters || overFocusedText(p))) return platform::Cursor::Text;
    if (inside && (app.tool == 7 || app.maskPickLayer.value != 0)) return platform::Cursor::Crosshair;
    std::optional<core::Vec2> handle;
    if (drag == DragScale) {
        // During a scale drag the direction comes from the drag itself, not from a hit test, so
        // the cursor holds when the pointer strays from the corner.
        handle = scaleDragOffset();
    } else if (drag == DragNone) {
        const ScaleHandle h = scaleHandleAt(p);
        if (h.found) handle = core::Vec2{h.cornerX - h.anchorX, h.cornerY - h.anchorY};
    }
    // The diagonal through the anchor: north-west to south-east when the
    // corner lies up-left or down-right of it.
    if (handle) {
        // View y grows downwards, so equal signs mean the falling diagonal: (10, 10) gives 100 and
        // Down, (10, -10) gives -100 and Up. A zero product counts as Down.
        return handle->x * handle->y >= 0 ? platform::Cursor::ResizeDiagonalDown : platform::Cursor::ResizeDiagonalUp;
    }
    if (drag == DragPan) return platform::Cursor::Move;
    return platform::Cursor::Arrow;
}

bool ViewerPanel::onKey(const ui::KeyEvent& event) {
    using platform::Key;
    const bool escape = event.key == Key::Escape;
    const bool remove = shortcutMatches("edit.delete", event.key, event.mods);
    const bool style = styleMode();

    if (!app.pathPoints.empty()) {
        // Escape ends the pen just as Enter does; other keys fall through to the steps below.
        if (escape || event.key == Key::Enter) {
            finishPen();
            return true;
        }
    }
    // Plug-in overlays hear the key first, unless the pen or the character styling has it.
    if (!style && app.pathPoints.empty() && overlayKey(event, true)) return true;

    if (style) {
        // Escape backs out in stages: it stops a character drag and clears the selected ranges,
        // and only a press with no ranges left ends the editing.
        if (escape) {
            if (drag == DragCharacters) drag = DragNone;
            if (!app.charSelection.ranges.empty()) {
                app.charSelection.ranges.clear();
            } else {
                endCharacterEditing();
            }
            return true;
        }
        // Consumed without effect, so that deleting while styling text cannot reach the bone, pin
        // and vertex deletions below.
        if (remove) return true;
        if (event.key == Key::A && commandKeyHeld(event.mods)) {
            selectAllCharacters();
            return true;
        }
    }

    // An open bone chain ends before Escape gives the focus back to the layer.
    if (escape && clearRigSelection()) return true;
    if (escape) {
        if (app.pathEditing()) {
            escapePathEdit();
            return true;
        }
        // An Escape during a drag, or with the focus already on the layer, is not taken here.
        if (app.tool == 0 && app.focusedLayer.value != 0 && drag == DragNone &&
            app.focus(app.focusedLayer).first != AppState::ViewerFocus::Layer) {
            app.setFocus(app.focusedLayer, AppState::ViewerFocus::Layer, {});
            return true;
        }
    }
    if (event.key == letterKey('S') && !commandKeyHeld(event.mods) && app.tool == 0 && smoothSelectedVertices())
        return true;
    // One press deletes one kind of thing: bone, then pin, then selected vertices, then the active
    // vertex, stopping at the first that reports success. Only the vertex steps require tool 0.
    if (remove && deleteSelectedBone()) return true;
    if (remove && deleteSelectedPin()) return true;
    if (remove && app.tool == 0 && deleteSelectedVertices()) return true;
    if (remove && app.tool == 0 && deleteActiveVertex()) return true;
    if (shortcutMatches("view.fit", event.key, event.mods)) {
        fit();
        return true;
    }
    return false;
}

// Releases skip the pen and styling checks made for presses.
bool ViewerPanel::onKeyUp(const ui::KeyEvent& event) { return overlayKey(event, false); }

}  // namespace oxle::app
