// The timeline's pointer: the zones a press is tried in, in order (property
// whips, navigator, work area, markers, ruler, toolbar, the row area with
// ripple cuts, fade handles, keys, layer switches and menus, resets, effect,
// group and animator rows, names, row editors, bands), every move by the
// gesture running, the release that closes its undo step, the wheel and
// pinch, the cursor, and the hit queries of a project item dragged over it.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "app/timeline/timeline_panel.h"
#include "app/timeline/volume_popover.h"
#include "core/eval/availability.h"
#include "platform/clock.h"
#include "ui/root.h"

namespace oxle::app {
namespace {

using platform::kModCommand;
using platform::kModOption;
using platform::kModShift;

// x in [left - dx, right + dx), y in [top - dy, bottom + dy); never for an empty rectangle.
bool inGrown(const ui::Rect& r, ui::Point p, float dx, float dy) {
    // An absent control is recorded as an empty rectangle, and growing one would turn it into a
    // live zone: with dx 5 and dy 6, an empty rectangle at the origin would take presses near the
    // panel's corner.
    if (r.isEmpty()) return false;
    return p.x >= r.left - dx && p.x < r.right + dx && p.y >= r.top - dy && p.y < r.bottom + dy;
}

bool inside(const ui::Rect& r, ui::Point p) { return !r.isEmpty() && ui::rectContains(r, p); }

// Strict overlap on both axes.
bool overlaps(const ui::Rect& a, const ui::Rect& b) {
    // Rectangles that only share an edge don't overlap, but a band without width or height does
    // once it lies strictly inside the other rectangle.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

ui::Rect spanned(ui::Point a, ui::Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3: drags of equal length to the left
// and to the right move by the same number of frames.
std::int64_t roundHalfAway(double v) { return static_cast<std::int64_t>(std::llround(v)); }

}  // namespace

std::vector<core::ObjectId> withSelection(const std::vector<core::ObjectId>& layers, core::ObjectId layer) {
    if (std::find(layers.begin(), layers.end(), layer) != layers.end()) return layers;
    return {layer};
}

// ---- Conversions ----

std::int64_t TimelinePanel::frameAtPointer(float x) const { return roundHalfAway(frameAtX(x)); }

std::int64_t TimelinePanel::dragDistance(float x) const {
    // The distance is rounded as a whole, not as the difference of two rounded frames, so it
    // doesn't depend on where inside a frame the press fell. At 4 px per frame, 6 px to the right
    // is 1.5 and becomes 2 frames.
    return roundHalfAway(static_cast<double>(x - pressPoint.x) / pxPerFrame());
}

// Shift can only add snapping; it doesn't suspend it while the setting is on.
bool TimelinePanel::snaps(std::uint32_t mods) const { return app.snapping || (mods & kModShift) != 0; }

// ---- The press ----

bool TimelinePanel::onMouseDown(const ui::MouseEvent& event) {
    if (app.clearPicksHook) app.clearPicksHook();
    if (event.button == 3) {
        openContextMenu(event);
        return true;
    }
    if (event.button != 1) return false;
    const ui::Point p{event.x, event.y};
    // Set again only by pressLayerBody. Cleared here so that the release can't act on the layer of
    // an earlier press.
    pressLayer = {};
    pressAt = {0, 0};
    // When a property whip takes the press, dragMode isn't set, so the moves reach the row editors
    // through the DragNone case and the release reaches them at the end of onMouseUp.
    if (props.grabWhip(app, propertyRows, event)) return true;
    pressPoint = p;
    // Focus and selection are copied before a zone can change them. The layer bands of pressRows
    // need the copies to extend a selection that deselectLayers may already have dropped.
    focusAtPress = app.focusedLayer;
    selectionAtPress = app.selection();

    // The navigator: an edge resizes the view, elsewhere it moves.
    if (inGrown(navRect, p, 4, 4)) {
        // moveNavigator works out every position from this saved range and the full distance from
        // the press, so rounding and clamping don't add up over a drag.
        viewAtPress = {viewStart, viewEnd};
        const float toLeft = std::abs(p.x - navThumb.left), toRight = std::abs(p.x - navThumb.right);
        if (toLeft < 8 || toRight < 8) {
            // The nearer edge wins and a tie goes to the left one, so both edges of a very narrow
            // thumb can be reached. With the thumb from 100 to 106, a press at 102 is 2 from the
            // left and 4 from the right and takes the left edge.
            dragMode = toLeft <= toRight ? DragNavLeft : DragNavRight;
            return true;
        }
        if (!(p.x > navThumb.left && p.x < navThumb.right)) {
            // A press beside the thumb first centres the view on that spot. With 300 frames over a
            // 600 px navigator and a span of 100, a press 300 px in gives 150 - 50, so the view
            // becomes 100 to 200. The range is then saved again, so that the drag goes on from the
            // new place rather than the old one.
            const double span = viewEnd - viewStart, total = viewTotal();
            const double start = std::clamp(
                total * static_cast<double>(p.x - navRect.left) / std::max<double>(navRect.width(), 1) - span / 2, 0.0,
                std::max(total - span, 0.0));
            viewStart = start;
            viewEnd = start + span;
            viewAtPress = {viewStart, viewEnd};
        }
        dragMode = DragNavThumb;
        return true;
    }

    // The work area bar, or just beside it.
    if (!workBar.isEmpty() && p.x >= rulerRect.left - 6 && p.x < rulerRect.right + 6 && p.y >= workBar.top - 3 &&
        p.y < workBar.bottom + 3 && p.x >= workBar.left - 8 && p.x <= workBar.right + 8) {
        workAtPress = app.workFrames();
        // On a short bar a press can be within 8 px of both ends. The choice is then left open as
        // DragWorkBoth until the first horizontal move shows which end is meant.
        const bool nearStart = std::abs(p.x - workBar.left) < 8, nearEnd = std::abs(p.x - workBar.right) < 8;
        dragMode = nearStart && nearEnd ? DragWorkBoth
                   : nearStart          ? DragWorkStart
                   : nearEnd            ? DragWorkEnd
                                        : DragWorkArea;
        // Opened at the press, so that all moves of the gesture fall into one undo step. onMouseUp
        // closes it, and its list of modes has to include each mode that opens a transaction.
        app.beginTransaction("Work Area");
        return true;
    }

    // Markers, but not the one under the playhead: that press scrubs.
    const core::FrameRate rate = app.frameRate();
    for (const auto& [hit, time] : markerHits) {
        if (!ui::rectContains(hit, p)) continue;
        if (timeToFrame(time, rate) == app.currentFrame) continue;
        // The time is the marker's identity during the drag: moveMarker looks the marker up by
        // selectedMarker and updates it after each step.
        app.selectedMarker = time;
        dragMarkerTime = time;
        dragMode = DragMarker;
        app.beginTransaction("Move Marker");
        return true;
    }
    // A press that gets past the markers drops the marker selection. Navigator and work area
    // presses have returned before this and leave it alone.
    app.selectedMarker = core::Time{-1};

    if (p.x >= rulerRect.left - 8 && p.x < rulerRect.right + 8 && p.y >= rulerRect.top && p.y < rulerRect.bottom) {
        dragMode = DragScrub;
        app.playing = false;
        // snapFrame sets the line only when it finds a target, so the old one has to be cleared
        // before each attempt or it would stay on screen.
        snapLine = -1;
        const std::int64_t f = frameAtPointer(p.x);
        app.setFrame(snaps(event.mods) ? snapFrame(f) : f);
        return true;
    }

    for (const ToolButton& button : toolButtons) {
        if (!ui::rectContains(button.rect, p)) continue;
        runTool(button.command, button);
        return true;
    }

    if (ui::rectContains(rowsRect, p)) {
        pressRows(event);
        return true;
    }

    app.deselectLayers();
    keySelection.clear();
    if (ui::rectContains(headRect, p)) beginLayerBand(p.x, p.y);
    return true;
}

void TimelinePanel::runTool(std::int32_t command, const ToolButton& button) {
    switch (command) {
        case 0: app.splitSelected(); break;
        case 1: app.precomposeSelected(); break;
        case 2: app.trimSelected(true); break;
        case 3: app.trimSelected(false); break;
        case 4: app.snapping = !app.snapping; break;
        case 5: app.undo(); break;
        case 6: app.redo(); break;
        case 7:
            app.linked = !app.linked;
            // Switching linking on takes effect on the present selection at once, not only on the
            // next press.
            if (app.linked) app.includeLinked();
            break;
        case 8: app.copy(); break;
        case 9: app.paste(); break;
        case 10: app.duplicate(); break;
        case 11: app.graphs = !app.graphs; break;
        case 12:
            if (app.preview) {
                app.preview->setEnabled(!app.preview->enabled);
                app.say(app.preview->enabled ? "Caching on" : "Caching off");
            }
            break;
        case 13: app.compactTimeline = !app.compactTimeline; break;
        case 14: app.addMarkerAtPlayhead(); break;
        case 15:
            if (ui::Root* r = root()) {
                // The popover is placed while this function still holds it; openPopup takes over
                // the ownership, and the local pointer is empty afterwards. Its limits are the
                // content widget's bounds, or the whole root when there is no content.
                auto popover = std::make_unique<VolumePopover>(app);
                const ui::Rect screen = r->content() ? r->content()->bounds : ui::Rect{0, 0, r->width(), r->height()};
                popover->placeBelow(button.rect, screen);
                r->openPopup(std::move(popover), false);
            }
            break;
        case 16: app.setRippleCut(!app.rippleCutOn); break;
        case 17:
            app.scrubAudio = !app.scrubAudio;
            app.say(app.scrubAudio ? "Audio scrubbing on" : "Audio scrubbing off");
            break;
        case 18: app.tallTimeline = !app.tallTimeline; break;
        default: break;
    }
}

// Zones are tried from the most specific to the most general, and the first that takes the press
// returns. Moving a block therefore changes which control wins where zones overlap. Every path
// returns true, because a press in the row area is used up even when it only clears the selection.
bool TimelinePanel::pressRows(const ui::MouseEvent& event) {
    const ui::Point p{event.x, event.y};
    const bool shift = (event.mods & kModShift) != 0, command = (event.mods & kModCommand) != 0;
    const core::ObjectId comp = app.activeComp;

    // 11a: ripple cuts take a press on a bar.
    if (app.rippleCutOn) {
        // Only bars are taken over in this mode. A press elsewhere goes on to the zones below, so
        // switches, keys and names keep working.
        for (const LayerRow& row : layerRows) {
            if (!inside(row.bar, p)) continue;
            keySelection.clear();
            app.rippleClick(row.id);
            return true;
        }
    }

    // 11b: fade curve handles first, then grips.
    if (!app.rippleCutOn) {
        // Two passes over the same list: the first looks only at handles 2 and 3, the second at 0
        // and 1. Where a curve handle and a grip overlap, the curve handle wins whatever their
        // order in the list.
        for (const bool curves : {true, false}) {
            for (const FadeHandle& handle : fadeHandles) {
                if ((handle.handle >= 2) != curves || !ui::rectContains(handle.hit, p)) continue;
                const core::Layer* layer = app.project.layer(comp, handle.layer);
                if (!layer) return true;
                if (!app.isSelected(handle.layer)) app.selectLayer(handle.layer, false, false);
                if (event.clicks < 2) {
                    // Kept as a copy, because fadeHandles is rebuilt by each paint while the drag
                    // is still running.
                    fadeDrag = handle;
                    dragMode = DragFade;
                    app.beginTransaction("Fade");
                    return true;
                }
                core::LayerFade fade = handle.sound ? layer->soundFade : layer->pictureFade;
                // A double click sets the one value behind the handle to zero, and the table's
                // order has to match the handle numbers: 0 and 1 are the lengths, 2 and 3 the
                // curves. The clamp keeps the index within the four entries.
                double* values[4] = {&fade.inLength, &fade.outLength, &fade.inCurve, &fade.outCurve};
                *values[std::clamp(handle.handle, 0, 3)] = 0;
                app.setLayerFade(comp, handle.layer, handle.sound, fade);
                return true;
            }
        }
    }

    // 11c: keys.
    for (const KeyHit& hit : keyHits) {
        if (!ui::rectContains(hit.hit, p)) continue;
        const std::optional<KeyId> partner = partnerKey(hit.key);
        const bool selected = keySelection.count(hit.key) > 0;
        // Shift toggles: a selected key is taken out and no drag starts, an unselected one is
        // added and can be dragged at once. A plain press on a selected key leaves the selection
        // as it is, so that a group can be dragged by any of its keys. The partner goes in and out
        // with its key, which keeps the halves of a 3D point together.
        if (shift) {
            if (selected) {
                keySelection.erase(hit.key);
                if (partner) keySelection.erase(*partner);
                return true;
            }
            keySelection.insert(hit.key);
            if (partner) keySelection.insert(*partner);
        } else if (!selected) {
            keySelection = {hit.key};
            if (partner) keySelection.insert(*partner);
        }
        app.focusedLayer = hit.key.layer;
        grabFrame = timeToFrame(hit.key.t, app.frameRate());
        dragMode = DragKeys;
        dragKeyDelta = 0;
        keysAtPress = keySelection;
        dragTracks.clear();
        // Several selected keys can belong to one property, but its key list is copied once, in
        // the state before the drag. A property that no longer resolves gets no track.
        for (const KeyId& key : keySelection) {
            const core::PropertyRef ref = refOf(key);
            const bool known = std::any_of(dragTracks.begin(), dragTracks.end(),
                                           [&](const auto& track) { return track.first == ref; });
            if (known) continue;
            if (const core::Property* property = core::resolve(app.project, ref)) {
                dragTracks.emplace_back(ref, property->keys);
            }
        }
        // The count includes partners, so dragging a single 3D point that is keyed in both halves
        // reads "Move Keyframes".
        app.beginTransaction(keySelection.size() == 1 ? "Move Keyframe" : "Move Keyframes");
        return true;
    }

    // 11d: layer rows.
    for (const LayerRow& row : layerRows) {
        if (!ui::rectContains(row.row, p)) continue;
        return pressLayerRow(event, row);
    }

    // 11e to 11h: resets, effect rows, group rows, text animator rows.
    for (const ResetButton& button : resetButtons) {
        if (!inside(button.box, p)) continue;
        // A button with its own action runs that instead of the general reset of its properties.
        if (button.onClick) {
            button.onClick();
        } else {
            app.resetProperties(button.refs, app.time());
        }
        return true;
    }
    for (const EffectRow& row : effectRows) {
        if (!ui::rectContains(row.row, p)) continue;
        // erase returns how many entries it removed, so one lookup does the toggle: 1 means the
        // effect was in the set and is now out, 0 means it has to be put in.
        if (!collapsedEffects.erase(row.effect.value)) collapsedEffects.insert(row.effect.value);
        return true;
    }
    for (const GroupRow& row : groupRows) {
        if (!ui::rectContains(row.row, p)) continue;
        if (!openGroups.erase(row.key)) openGroups.insert(row.key);
        return true;
    }
    for (const auto& [layer, zone] : animatorRows) {
        if (!ui::rectContains(zone, p)) continue;
        if (!app.isSelected(layer)) app.selectLayer(layer, false, false);
        if (app.showPanelHook) app.showPanelHook("textAnimator");
        return true;
    }

    // 11i: empty space right of a property row's content starts a layer band.
    if (p.x < trackRect.left) {
        for (const PropertyUi::Row& row : propertyRows) {
            if (!inside(row.rect, p)) continue;
            // The content is taken to reach at least 160 px past the key box, and further if a
            // field or a box does. With the key box ending at 60 the start value is 220; a field
            // ending at 250 raises it to 250, and the band then needs a press beyond 258.
            float end = row.keyBox.right + 160;
            for (const ui::Rect& f : row.fields) end = std::max(end, f.right);
            for (const ui::Rect* r : {&row.zBox, &row.dropperBox, &row.whipBox, &row.linkBox, &row.resetBox}) {
                if (!r->isEmpty()) end = std::max(end, r->right);
            }
            // Key navigation placed to the right of the content keeps the band from starting, so
            // that a press on it still reaches the row's editor further down.
            const bool controlRight = !row.navBox.isEmpty() && row.navBox.left > end;
            if (p.x > end + 8 && !controlRight) {
                if (shift || command) {
                    bandBase = selectionAtPress;
                } else {
                    bandBase.clear();
                    app.deselectLayers();
                }
                keySelection.clear();
                beginLayerBand(p.x, p.y);
                return true;
            }
            break;
        }
    }

    // 11j: a property's name selects its keys.
    for (const PropertyUi::Row& row : propertyRows) {
        if (!inside(row.rect, p)) continue;
        // The name lies between the key box and the first field, or takes the rest of the row when
        // there are no fields. Leaving the loop, rather than returning, hands other presses and
        // properties without keys to the editors below.
        if (p.x <= row.keyBox.right || (!row.fields.empty() && p.x >= row.fields.front().left)) break;
        const core::Property* property = core::resolve(app.project, row.ref);
        if (!property || property->keys.empty()) break;
        if (!shift) keySelection.clear();
        auto addKeys = [&](const core::PropertyRef& ref) {
            if (const core::Property* q = core::resolve(app.project, ref)) {
                for (const core::Keyframe& k : q->keys) keySelection.insert({ref.layer, ref.effect, ref.name, k.t});
            }
        };
        addKeys(row.ref);
        // A 3D point keeps its third component in a property of its own, so those keys are
        // selected along with the others.
        if (!row.zRef.name.empty()) addKeys(row.zRef);
        return true;
    }

    // 11k: the rows' own editors.
    if (charStyles.mouseDown(app, event)) return true;
    if (props.mouseDown(app, propertyRows, event)) return true;

    // 11l: a key band over the time area.
    if (ui::rectContains(trackRect, p)) {
        if (!shift) keySelection.clear();
        dragMode = DragKeyBand;
        bandRect = {p.x, p.y, p.x, p.y};
        // Each move starts again from this copy, so keys the band no longer touches drop out while
        // those held with Shift stay.
        keysAtPress = keySelection;
        return true;
    }

    // 11m, 11n: elsewhere in the rows.
    app.deselectLayers();
    keySelection.clear();
    if (p.x < trackRect.left) {
        bandBase.clear();
        // The selection was dropped just above, so a band that is to extend it starts from the
        // copies taken at the press.
        if (shift || command) {
            app.focusedLayer = focusAtPress;
            bandBase = selectionAtPress;
        }
        beginLayerBand(p.x, p.y);
    }
    return true;
}

// The small controls are tested before the body, since they lie inside the row. The records come
// from the last paint, so the layer may be gone by now: a press on a switch is then used up
// without an edit.
bool TimelinePanel::pressLayerRow(const ui::MouseEvent& event, const LayerRow& row) {
    const ui::Point p{event.x, event.y};
    const core::ObjectId comp = app.activeComp;
    const core::Layer* layer = app.project.layer(comp, row.id);
    if (inside(row.audio, p)) {
        if (layer) app.setLayerAudioEnabled(comp, row.id, !layer->audio);
        return true;
    }
    if (inside(row.eye, p)) {
        if (layer) app.setLayerVisible(comp, row.id, !layer->visible);
        return true;
    }
    if (inside(row.twirl, p)) {
        // Three cases: with solo properties shown, the press only ends the solo and leaves the
        // expanded state as it was; a collapsed layer is opened; an open one is closed and its
        // open groups are forgotten.
        const auto solo = soloProps.find(row.id.value);
        if (solo != soloProps.end()) {
            soloProps.erase(solo);
        } else if (!expandedLayers.erase(row.id.value)) {
            expandedLayers.insert(row.id.value);
        } else {
            // The colon belongs to the prefix: without it, closing layer 12 would also drop the
            // groups of layer 120.
            const std::string prefix = std::to_string(row.id.value) + ":";
            std::erase_if(openGroups, [&](const std::string& key) { return key.starts_with(prefix); });
        }
        return true;
    }
    // The whips are small, so their zones are grown. Where both zones hold the press, the parent
    // whip wins.
    const bool onMatteWhip = inGrown(row.matteWhip, p, 3, 4), onParentWhip = inGrown(row.parentWhip, p, 3, 4);
    if (onMatteWhip || onParentWhip) {
        whipLayer = row.id;
        whipParent = onParentWhip;
        const ui::Rect& whip = onParentWhip ? row.parentWhip : row.matteWhip;
        whipFrom = whipTo = {whip.centerX(), whip.centerY()};
        whipTarget = {};
        app.focusedLayer = row.id;
        dragMode = DragWhip;
        return true;
    }
    // The physics box overlaps the 3D box and their grown zones overlap
    // more: where both hold the press, the box whose centre is nearer takes it.
    const bool onPhysics = inGrown(row.physics, p, 5, 6), onThreeD = inGrown(row.threeD, p, 5, 6);
    // A tie goes to the physics box. If the 3D box is nearer, its zone holds the press as well, so
    // the test further down takes it.
    const bool physicsNearer =
        !onThreeD || std::abs(p.x - row.physics.centerX()) <= std::abs(p.x - row.threeD.centerX());
    if (onPhysics && physicsNearer) {
        if (layer) app.setLayerPhysics(comp, row.id, !layer->physics);
        return true;
    }
    if (onThreeD) {
        // On an adjustment layer the press is used up without a change, so it doesn't fall through
        // and select or drag the layer.
        if (layer && !layer->adjustment) app.setLayerThreeD(comp, row.id, !layer->threeD, app.time());
        return true;
    }
    if (!layer) return true;
    // A field that can't be used still swallows its press: no menu opens, and the row's body
    // doesn't take it as a selection or a drag.
    if (inside(row.mode, p) && core::blendModeUnavailable(*layer, app.project.comp(comp))) return true;
    if (inside(row.parent, p) && layer->physics) return true;
    for (std::int32_t which = 0; which < 3; ++which) {
        const ui::Rect& field = which == 0 ? row.mode : which == 1 ? row.matte : row.parent;
        if (!inside(field, p)) continue;
        app.focusedLayer = row.id;
        openLayerMenu(row, which);
        return true;
    }
    pressLayerBody(event, row);
    return true;
}

void TimelinePanel::pressLayerBody(const ui::MouseEvent& event, const LayerRow& row) {
    const ui::Point p{event.x, event.y};
    const bool shift = (event.mods & kModShift) != 0, command = (event.mods & kModCommand) != 0;
    const core::ObjectId id = row.id;
    if (app.isSelected(id)) {
        // A plain press on one of several selected layers may be the start of a drag of them all,
        // so the selection has to stay for now. The layer is remembered, and the release reduces
        // the selection to it if the press turns out to be a click.
        pressLayer = app.selection().size() >= 2 && !shift && !command ? id : core::ObjectId{};
    } else {
        pressLayer = {};
    }
    pressAt = p;
    if (shift || command) {
        app.selectLayer(id, command, shift);
    } else if (app.isSelected(id)) {
        app.focusedLayer = id;
    } else {
        app.selectLayer(id, false, false);
    }
    app.includeLinked();
    // Nothing is dragged when the press left the layer unselected.
    if (!app.isSelected(id)) return;

    const core::Layer* layer = app.project.layer(app.activeComp, id);
    if (!layer) return;
    if (inside(row.bar, p) && !shift && !command) {
        const core::FrameRate rate = app.frameRate();
        // Slot 0 is the move already applied, slots 1 and 2 are the in and out frames at the
        // press. The move and trim steps count from these, not from the layer's changing times.
        dragFrames[0] = 0;
        dragFrames[1] = timeToFrame(layer->in, rate);
        dragFrames[2] = timeToFrame(layer->out, rate);
        dragLayer = id;
        // The left edge is tested first, so on a bar under 12 px, where the two 6 px zones meet,
        // the in point wins in the shared part.
        if (p.x < row.bar.left + 6) {
            dragMode = DragTrimIn;
        } else if (p.x > row.bar.right - 6) {
            dragMode = DragTrimOut;
        } else {
            dragMode = DragLayerMove;
        }
        app.beginTransaction(dragMode == DragLayerMove ? "Move Layer" : "Trim Layer");
        return;
    }
    if (event.clicks >= 2 && inside(row.name, p) && layer->kind == core::LayerKind::Comp) {
        // The time passed on is the playhead counted from the layer's start: with the layer
        // starting at 2 s and the playhead at 5 s, it is 3 s.
        app.openComp(layer->source, true, app.time() - layer->start);
        return;
    }
    if (!shift) keySelection.clear();
    // This is not a reorder yet: onMouseMove turns it into one after 5 px of vertical travel, so
    // that a slightly shaky click doesn't move the layer.
    dragMode = DragNamePress;
    dragLayer = id;
}

void TimelinePanel::beginLayerBand(float x, float y) {
    dragMode = DragLayerBand;
    // The anchor is stored relative to the content, so it stays on its row when the list scrolls.
    // With the rows starting at 100 and scrolled by 40, a press at y 150 is stored as 90; scrolled
    // by 60, it is drawn at 100 + 90 - 60 = 130.
    bandFrom = {x, y - rowsRect.top + scrollY};
    bandTo = {x, y};
    scrollTime = now();
    bandRect = {x, y, x, y};
}

void TimelinePanel::updateLayerBand() {
    const ui::Point anchor{bandFrom.x, rowsRect.top + bandFrom.y - scrollY};
    bandRect = spanned(anchor, bandTo);
    // Because overlap is strict, a flat band lying exactly on a row's edge would touch nothing.
    // Half a pixel more on each side makes it hit.
    const ui::Rect grown = bandRect.outset(0.5f);
    // Rebuilt from the base on each call, so rows the band has left are dropped again. Layers
    // already in the base aren't added twice.
    std::vector<core::ObjectId> selection = bandBase;
    core::ObjectId first;
    for (const LayerRow& row : layerRows) {
        if (!overlaps(row.row, grown)) continue;
        if (first.value == 0) first = row.id;
        if (std::find(selection.begin(), selection.end(), row.id) == selection.end()) selection.push_back(row.id);
    }
    app.selectedLayers = selection;
    if (first.value != 0) {
        app.focusedLayer = first;
        app.includeLinked();
    } else {
        // With no row under the band, the focus goes to the first layer of the base, or to none if
        // the base is empty.
        app.focusedLayer = selection.empty() ? core::ObjectId{} : selection.front();
        if (!selection.empty()) app.includeLinked();
    }
}

// ---- Moves ----

void TimelinePanel::onMouseMove(const ui::MouseEvent& event) {
    const ui::Point p{event.x, event.y};
    switch (dragMode) {
        case DragNone:
            // The hover point is followed only while no gesture of the panel runs. Drags inside
            // the row editors leave dragMode at DragNone, so their moves are passed on here too.
            hover = p;
            props.mouse = p;
            charStyles.mouse = p;
            props.mouseMove(app, event);
            charStyles.mouseMove(app, event);
            break;
        case DragScrub: {
            snapLine = -1;
            const std::int64_t f = frameAtPointer(p.x);
            app.setFrame(snaps(event.mods) ? snapFrame(f) : f);
            break;
        }
        case DragKeys: moveKeys(event); break;
        case DragKeyBand:
            bandRect = spanned(pressPoint, p);
            keySelection = keysAtPress;
            for (const KeyHit& hit : keyHits) {
                if (overlaps(hit.hit, bandRect)) keySelection.insert(hit.key);
            }
            break;
        case DragLayerBand:
            bandTo = p;
            updateLayerBand();
            break;
        case DragNamePress:
            // Only vertical travel counts. The move that crosses the limit falls through, so the
            // insert position is known from that same move.
            if (std::abs(p.y - pressPoint.y) < 5) break;
            dragMode = DragReorder;
            [[fallthrough]];
        case DragReorder: {
            // The insert position is the first row whose centre is below the pointer, or after the
            // last row when there is none. With centres at 10, 30 and 50, a pointer at 35 gives 2.
            dropIndex = static_cast<std::int32_t>(layerRows.size());
            for (std::size_t i = 0; i < layerRows.size(); ++i) {
                if (layerRows[i].row.centerY() > p.y) {
                    dropIndex = static_cast<std::int32_t>(i);
                    break;
                }
            }
            break;
        }
        case DragWhip:
            whipTo = p;
            whipTarget = {};
            for (const LayerRow& row : layerRows) {
                // Only the height matters, so the pointer may be anywhere to the side of the row.
                // The layer's own row is no target, and expanded content between rows leaves the
                // target empty.
                if (p.y >= row.row.top && p.y < row.row.bottom && row.id != whipLayer) whipTarget = row.id;
            }
            break;
        case DragLayerMove: moveLayers(event); break;
        case DragTrimIn:
        case DragTrimOut: moveTrim(event); break;
        case DragNavLeft:
        case DragNavRight:
        case DragNavThumb: moveNavigator(event); break;
        case DragWorkBoth:
            // Vertical travel alone decides nothing. The first step to the right makes it a drag
            // of the end, to the left a drag of the start, and the choice then holds for the rest
            // of the gesture.
            if (p.x == pressPoint.x) break;
            dragMode = p.x > pressPoint.x ? DragWorkEnd : DragWorkStart;
            moveWorkArea(event);
            break;
        case DragWorkStart:
        case DragWorkEnd:
        case DragWorkArea: moveWorkArea(event); break;
        case DragMarker: moveMarker(event); break;
        case DragFade: moveFade(event); break;
        default: break;
    }
}

void TimelinePanel::moveKeys(const ui::MouseEvent& event) {
    snapLine = -1;
    std::int64_t d = dragDistance(event.x);
    // Only the grabbed key snaps; the others move by the same distance and keep their spacing. A
    // key grabbed at 40 and dragged by 7 lands on 47; with a target at 50 in reach, the distance
    // for all becomes 10.
    if (snaps(event.mods)) d = snapFrame(grabFrame + d) - grabFrame;
    if (d == dragKeyDelta) return;
    dragKeyDelta = d;
    applyKeyDrag(d);
}

void TimelinePanel::moveLayers(const ui::MouseEvent& event) {
    snapLine = -1;
    std::int64_t d = dragDistance(event.x);
    if (snaps(event.mods)) {
        // The in point is tried first, and the out point only when that set no line. The line is
        // thus both the drawing and the answer to whether something was found.
        const std::int64_t byIn = snapFrame(dragFrames[1] + d) - dragFrames[1];
        d = snapLine != -1 ? byIn : snapFrame(dragFrames[2] + d) - dragFrames[2];
    }
    if (d == dragFrames[0]) return;
    const core::FrameRate rate = app.frameRate();
    // The layers already carry the earlier steps, so only the difference is applied. Going from 3
    // to 5 frames shifts by time(5) - time(3); such steps add up exactly to the time of the total,
    // with no drift over a long drag.
    const core::Time shift = frameToTime(d, rate) - frameToTime(dragFrames[0], rate);
    for (const core::ObjectId layer : app.selection()) app.shiftLayerTime(app.activeComp, layer, shift);
    dragFrames[0] = d;
}

void TimelinePanel::moveTrim(const ui::MouseEvent& event) {
    snapLine = -1;
    std::int64_t f = frameAtPointer(event.x);
    if (snaps(event.mods)) f = snapFrame(f);
    const core::FrameRate rate = app.frameRate();
    const bool trimIn = dragMode == DragTrimIn;
    // The trimmed edge stops one frame short of the other, so a layer keeps at least one frame:
    // with the out point at 50, the in point goes no further than 49.
    const std::int64_t inFrame = trimIn ? std::min(f, dragFrames[2] - 1) : dragFrames[1];
    const std::int64_t outFrame = trimIn ? dragFrames[2] : std::max(f, dragFrames[1] + 1);
    const core::Time in = frameToTime(inFrame, rate), out = frameToTime(outFrame, rate);
    app.setLayerInOut(app.activeComp, dragLayer, in, out);
    if (!app.linked) return;
    const core::Layer* layer = app.project.layer(app.activeComp, dragLayer);
    if (!layer || layer->link.value == 0) return;
    const core::Layer* linked = app.project.layer(app.activeComp, layer->link);
    if (!linked) return;
    // The linked layer takes over only the edge being trimmed and keeps its own other edge, even
    // where that differs from the dragged layer's.
    app.setLayerInOut(app.activeComp, linked->id, trimIn ? in : linked->in, trimIn ? linked->out : out);
}

void TimelinePanel::moveNavigator(const ui::MouseEvent& event) {
    const double total = viewTotal();
    const double delta = total / std::max<double>(navRect.width(), 1) * static_cast<double>(event.x - pressPoint.x);
    // The view can't get narrower than 8 frames, or than the whole length if that is shorter.
    const double least = std::min(total, 8.0);
    const auto [savedStart, savedEnd] = viewAtPress;
    // Each clamp takes the lower bound first, then the upper.
    auto clamp = [](double v, double lo, double hi) { return std::min(std::max(v, lo), hi); };
    // An edge drag moves one end and measures the limit from the other. The bounds can cross when
    // the remaining room is smaller than the least span; std::clamp is undefined in that case,
    // while here the upper bound wins.
    if (dragMode == DragNavRight) {
        viewEnd = clamp(savedEnd + delta, viewStart + least, total);
    } else if (dragMode == DragNavLeft) {
        viewStart = clamp(savedStart + delta, 0, viewEnd - least);
    } else {
        const double span = savedEnd - savedStart;
        const double start = clamp(savedStart + delta, 0, std::max(total - span, 0.0));
        viewStart = start;
        viewEnd = start + span;
    }
}

void TimelinePanel::moveWorkArea(const ui::MouseEvent& event) {
    const std::int64_t n = app.frameCount();
    const auto [s, e] = workAtPress;
    std::int64_t start = s, end = e;
    snapLine = -1;
    if (dragMode == DragWorkArea) {
        std::int64_t d = dragDistance(event.x);
        if (snaps(event.mods)) {
            const std::int64_t byStart = snapFrame(s + d) - s;
            d = snapLine != -1 ? byStart : snapFrame(e + d) - e;
        }
        // Limiting the distance rather than the two ends keeps the length. With 20 to 80 of 100
        // frames, the distance stays between -20 and 20. The limit comes after snapping, so a snap
        // can't push the area out of the composition.
        d = std::clamp(d, -s, n - e);
        start = s + d;
        end = e + d;
    } else {
        std::int64_t f = frameAtPointer(event.x);
        if (snaps(event.mods)) f = snapFrame(f);
        if (dragMode == DragWorkStart) {
            start = std::clamp(f, std::int64_t{0}, e - 1);
        } else {
            // The end stays at least one frame after the start, as the start stays one before the
            // end in the branch above.
            end = f > s ? std::min(f, n) : s + 1;
        }
    }
    const core::FrameRate rate = app.frameRate();
    app.setWorkArea(app.activeComp, frameToTime(start, rate), frameToTime(end, rate));
}

void TimelinePanel::moveMarker(const ui::MouseEvent& event) {
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (!comp) return;
    snapLine = -1;
    std::int64_t f = std::clamp(frameAtPointer(event.x), std::int64_t{0}, app.frameCount());
    if (snaps(event.mods)) f = snapFrame(f);
    const core::Time t = frameToTime(f, app.frameRate());
    if (t == app.selectedMarker) return;
    core::Marker moved;
    for (const core::Marker& m : comp->markers) {
        if (m.t == app.selectedMarker) {
            moved = m;
            break;
        }
    }
    moved.t = t;
    moved.source = {};
    std::vector<core::Marker> markers;
    // The new list leaves out the marker's old entry and one already at the new time: a time is
    // all that tells markers apart, so two at the same one couldn't be picked separately.
    for (const core::Marker& m : comp->markers) {
        if (m.t != app.selectedMarker && m.t != t) markers.push_back(m);
    }
    markers.push_back(moved);
    app.setMarkers(app.activeComp, std::move(markers));
    // The next move looks for the marker at this time; with the old value it would no longer find
    // it.
    app.selectedMarker = t;
}

void TimelinePanel::moveFade(const ui::MouseEvent& event) {
    const core::Layer* layer = app.project.layer(app.activeComp, fadeDrag.layer);
    if (!layer) return;
    core::LayerFade fade = fadeDrag.sound ? layer->soundFade : layer->pictureFade;
    if (fadeDrag.handle >= 2) {
        const ui::Rect& bar = fadeDrag.bar;
        double v =
            std::clamp(static_cast<double>(bar.bottom - event.y) / static_cast<double>(bar.bottom - bar.top), 0.0, 1.0);
        // The pointer's height on the bar, 0 at the bottom and 1 at the top, becomes a curve from
        // -1 to 1. For a picture, half height gives 0.5 * 4 = 2 and so a curve of 0; a quarter
        // gives 1 for the fade-in and -1 for the fade-out. For sound the root is taken first, so a
        // curve of 0 lies at a quarter of the height.
        if (fadeDrag.sound) v = std::sqrt(v);
        v *= 4;
        double u = std::clamp(fadeDrag.handle == 2 ? 2 - v : v - 2, -1.0, 1.0);
        // A small dead zone lets the pointer find the straight ramp again without hitting it
        // exactly.
        if (std::abs(u) < 0.08) u = 0;
        (fadeDrag.handle == 2 ? fade.inCurve : fade.outCurve) = u;
    } else {
        snapLine = -1;
        std::int64_t f = frameAtPointer(event.x);
        if (snaps(event.mods)) f = snapFrame(f);
        const double s = core::toSeconds(frameToTime(f, app.frameRate()));
        const double inSec = core::toSeconds(layer->in), outSec = core::toSeconds(layer->out);
        // Each fade may use only what the other leaves, so the two never overlap: on a layer of 10
        // s with a fade-in of 4 s, the fade-out stops at 6 s.
        const double length = std::max(outSec - inSec, 0.0);
        if (fadeDrag.handle == 1) {
            fade.outLength = std::clamp(outSec - s, 0.0, std::max(length - fade.inLength, 0.0));
        } else {
            fade.inLength = std::clamp(s - inSec, 0.0, std::max(length - fade.outLength, 0.0));
        }
    }
    app.setLayerFade(app.activeComp, fadeDrag.layer, fadeDrag.sound, fade);
}

// ---- The release ----

void TimelinePanel::onMouseUp(const ui::MouseEvent& event) {
    snapLine = -1;
    if (pressLayer.value != 0 && std::abs(event.x - pressAt.x) < 4 && std::abs(event.y - pressAt.y) < 4) {
        // Slot 0 of dragFrames is the distance applied by a layer move, so a bar press that ends
        // within 4 px but has moved the layer by a frame keeps the whole selection. A name press
        // counts as a click only if it never became a reorder.
        const bool moved = dragFrames[0] != 0;
        const bool click = (dragMode == DragLayerMove || dragMode == DragTrimIn || dragMode == DragTrimOut)
                               ? !moved
                               : dragMode == DragNamePress;
        if (click) app.selectLayer(pressLayer, false, false);
    }
    pressLayer = {};
    switch (dragMode) {
        case DragKeys:
        case DragLayerMove:
        case DragTrimIn:
        case DragTrimOut:
        case DragWorkStart:
        case DragWorkEnd:
        case DragWorkBoth:
        case DragWorkArea:
        case DragMarker:
        case DragFade: app.endTransaction(); break;
        default: break;
    }
    if (dragMode == DragWhip && whipTarget.value != 0) {
        const std::vector<core::ObjectId> layers = withSelection(app.selectedLayers, whipLayer);
        if (whipParent) {
            // A result of 0 means that no layer was changed, and the user is told why.
            if (app.setLayersParent(app.activeComp, layers, whipTarget, app.time()) == 0) {
                app.say("A layer can't be parented to its own child");
            }
        } else if (app.setLayersMatte(app.activeComp, layers, whipTarget, std::nullopt, app.time()) == 0) {
            app.say("A null, camera, light or sound has no picture to be a matte");
        }
    }
    whipLayer = {};
    whipParent = false;
    whipTarget = {};
    whipFrom = whipTo = {};
    if (dragMode == DragReorder && dropIndex >= 0) {
        const std::vector<core::ObjectId>& multi = app.selectedLayers;
        // Dragging a layer of the selection moves the whole selection; dragging another moves that
        // one alone.
        const bool inMulti = std::find(multi.begin(), multi.end(), dragLayer) != multi.end();
        app.moveLayers(app.activeComp, inMulti ? multi : std::vector<core::ObjectId>{dragLayer}, dropIndex);
    }
    dragMode = DragNone;
    dropIndex = -1;
    bandRect = {};
    // The editors get each release, since their own drags run without a dragMode of the panel.
    props.mouseUp(app);
    charStyles.mouseUp(app);
}

// ---- Wheel and pinch ----

bool TimelinePanel::onWheel(const ui::MouseEvent& event) {
    const ui::Point p{event.x, event.y};
    const double w = event.wheel;
    for (const ToolButton& button : toolButtons) {
        if (button.command == 15 && inGrown(button.rect, p, 3, 3)) {
            stepMonitorVolume(app, event.wheel);
            return true;
        }
    }
    const bool shift = (event.mods & kModShift) != 0;
    const bool zoom = (event.mods & (kModOption | kModCommand)) != 0;
    if (!shift && !zoom) {
        // One wheel step is 40 px, and a positive one goes towards the top. When the content is
        // shorter than the row area, the upper limit becomes 0 and the list stays at the top.
        scrollY =
            std::clamp(scrollY - 40 * static_cast<float>(w), 0.0f, std::max(contentHeight - rowsRect.height(), 0.0f));
        return true;
    }
    const double total = viewTotal();
    const double span = viewEnd - viewStart;
    if (zoom) {
        // Left of the time area the pointer stands for no frame, so the zoom holds the playhead in
        // place instead.
        const double anchor = p.x >= rulerRect.left ? frameAtX(p.x) : static_cast<double>(app.currentFrame);
        const double next = std::clamp(span * std::pow(0.85, w), std::min(total, 8.0), total);
        // The anchor keeps its relative place in the view. From 0 to 100 with the anchor at 25,
        // one step makes the span 85 and the start 25 - 0.25 * 85 = 3.75; the anchor is then 21.25
        // into 85, again a quarter.
        viewStart = anchor - (anchor - viewStart) / span * next;
        viewEnd = viewStart + next;
    } else {
        // A step pans by a tenth of the visible span, so it covers the same distance on screen at
        // every zoom.
        const double d = span * w * -0.1;
        viewStart += d;
        viewEnd += d;
    }
    // A view that ran over an end is pushed back with its length kept: -5 to 95 becomes 0 to 100.
    // viewEnd has to change first, as it needs the negative start.
    if (viewStart < 0) {
        viewEnd -= viewStart;
        viewStart = 0;
    }
    if (viewEnd > total) {
        const double length = viewEnd - viewStart;
        viewEnd = total;
        viewStart = std::max(total - length, 0.0);
    }
    return true;
}

bool TimelinePanel::onWheelX(const ui::MouseEvent& event) {
    ui::MouseEvent pan = event;
    // Sideways scrolling is the Shift pan of onWheel. The zoom modifiers are removed because
    // onWheel would let them win over Shift.
    pan.mods = (event.mods | kModShift) & ~(kModOption | kModCommand);
    return onWheel(pan);
}

bool TimelinePanel::onPinch(const ui::MouseEvent& event) {
    // Written as a negation so that a NaN is turned away along with zero and negative factors,
    // none of which has a usable logarithm.
    if (!(event.pinch > 0)) return false;
    ui::MouseEvent zoom = event;
    zoom.mods = (event.mods | kModOption) & ~kModShift;
    // The divisor is -ln(0.85), the logarithm of one wheel step's zoom. It turns the pinch factor
    // into the number of steps with the same effect, so a factor of 2 halves the visible span,
    // within the limits of onWheel.
    zoom.wheel = static_cast<float>(std::log(event.pinch) / 0.16251892949777494);
    return onWheel(zoom);
}

void TimelinePanel::onHover(bool inside) {
    if (inside) return;
    // A point far outside the panel matches no hit zone, so nothing stays highlighted after the
    // pointer has left.
    hover = {-1e9f, -1e9f};
    props.mouse = hover;
    charStyles.mouse = hover;
}

// ---- Cursor and drop queries ----

platform::Cursor TimelinePanel::cursorAt(ui::Point p) const {
    using platform::Cursor;
    // A running gesture decides before the zones do, so the cursor doesn't flicker when the
    // pointer leaves the control it pressed.
    switch (dragMode) {
        case DragKeys:
        case DragNavLeft:
        case DragNavRight:
        case DragWorkStart:
        case DragWorkEnd:
        case DragWorkBoth: return Cursor::Hand;
        case DragReorder:
        case DragLayerMove:
        case DragNavThumb:
        case DragWorkArea: return Cursor::Move;
        case DragWhip: return Cursor::Crosshair;
        default: break;
    }
    if (inGrown(navRect, p, 4, 4) && (std::abs(p.x - navThumb.left) < 8 || std::abs(p.x - navThumb.right) < 8)) {
        return Cursor::Hand;
    }
    if (inGrown(workBar, p, 8, 3)) {
        const bool nearEnd = std::abs(p.x - workBar.left) < 8 || std::abs(p.x - workBar.right) < 8;
        return nearEnd ? Cursor::Hand : Cursor::Move;
    }
    if (dragMode == DragTrimIn || dragMode == DragTrimOut || dragMode == DragFade) return Cursor::Hand;
    for (const FadeHandle& handle : fadeHandles) {
        if (ui::rectContains(handle.hit, p)) return Cursor::Hand;
    }
    for (const LayerRow& row : layerRows) {
        if (!inside(row.bar, p)) continue;
        if (app.rippleCutOn) return Cursor::Crosshair;
        // The same 6 px as in pressLayerBody, so the cursor announces the trim exactly where a
        // press would start one.
        return p.x < row.bar.left + 6 || p.x > row.bar.right - 6 ? Cursor::Hand : Cursor::Arrow;
    }
    if (ui::rectContains(rulerRect, p)) return Cursor::Hand;
    return Cursor::Arrow;
}

// The result counts in the project's layer list, not in the drawn rows. lineY may be null, and it
// isn't written when the answer is -1.
std::int32_t TimelinePanel::dropIndexAt(ui::Point p, float* lineY) const {
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (!comp || !ui::rectContains(rowsRect, p)) return -1;
    auto answer = [&](std::int32_t index, float y) {
        if (lineY) *lineY = y;
        return index;
    };
    if (layerRows.empty()) return answer(0, rowsRect.top);
    for (const LayerRow& row : layerRows) {
        if (!(p.y >= row.row.top && p.y < row.row.bottom)) continue;
        const std::int32_t index = app.project.layerIndex(app.activeComp, row.id);
        if (index < 0) continue;
        // The upper half of a row, its exact centre included, inserts before the layer, the lower
        // half after it. For a row from 100 to 120, y 115 gives the next index and a line at 120.
        return row.row.centerY() < p.y ? answer(index + 1, row.row.bottom) : answer(index, row.row.top);
    }
    // The point is in expanded content or below the last row. The last row that ends above it
    // decides, so the drop goes after the layer whose content is under the pointer.
    std::int32_t index = 0;
    float y = rowsRect.top;
    for (const LayerRow& row : layerRows) {
        if (p.y < row.row.bottom) continue;
        index = app.project.layerIndex(app.activeComp, row.id) + 1;
        y = row.row.bottom;
    }
    return answer(std::clamp(index, 0, static_cast<std::int32_t>(comp->layers.size())), y);
}

core::ObjectId TimelinePanel::layerAtRow(ui::Point p) const {
    if (!ui::rectContains(rowsRect, p)) return {};
    for (const LayerRow& row : layerRows) {
        // Only the row itself counts; a point in the expanded content below it belongs to no layer
        // here.
        if (ui::rectContains(row.row, p)) return row.id;
    }
    return {};
}

}  // namespace oxle::app
