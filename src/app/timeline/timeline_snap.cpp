// Snapping of the timeline's time drags to nearby points in time, and the
// keyframe drag that moves the selected keys of every property by whole
// frames inside the gesture's undo step.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/state/app_state.h"
#include "app/timeline/timeline_panel.h"

namespace oxle::app {

// Returns the closest target within 8 pixels, or the frame unchanged. snapLine is written only on
// a hit, so a miss leaves its earlier value.
std::int64_t TimelinePanel::snapFrame(std::int64_t frame) {
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (!comp) return frame;
    const core::FrameRate rate = app.frameRate();
    double tolerance = 8 / std::max(pxPerFrame(), 1e-6);
    std::int64_t result = frame;
    // Every hit narrows the tolerance to its own distance, so later targets must be as close or
    // closer. At 2 pixels per frame the reach is 4 frames: for frame 100, target 103 is taken,
    // then 98 replaces it.
    auto offer = [&](std::int64_t target) {
        const double distance = std::abs(static_cast<double>(target) - static_cast<double>(frame));
        if (distance > tolerance) return;
        result = target;
        snapLine = target;
        tolerance = distance;
    };

    offer(0);
    offer(app.frameCount());
    for (const core::Marker& marker : comp->markers) {
        // What is being dragged is no target for itself, or it would stick to its own place; the
        // tests below do the same for the playhead, work area, layers and keys.
        if (dragMode == DragMarker && marker.t == app.selectedMarker) continue;
        offer(timeToFrame(marker.t, rate));
    }
    if (dragMode != DragScrub) offer(app.currentFrame);
    if (dragMode < DragWorkStart || dragMode > DragWorkArea) {
        const auto [start, end] = app.workFrames();
        offer(start);
        offer(end);
    }
    const bool movingKeys = dragMode == DragKeys;
    for (const core::Layer& layer : comp->layers) {
        if (dragMode == DragLayerMove && app.isSelected(layer.id)) continue;
        if (!((dragMode == DragTrimIn || dragMode == DragTrimOut) && layer.id == dragLayer)) {
            offer(timeToFrame(layer.in, rate));
            offer(timeToFrame(layer.out, rate));
        }
        auto keysOf = [&](const std::vector<core::Property>& list, core::ObjectId effect) {
            for (const core::Property& p : list) {
                for (const core::Keyframe& k : p.keys) {
                    if (movingKeys && keySelection.count(KeyId{layer.id, effect, p.match, k.t})) continue;
                    offer(timeToFrame(k.t, rate));
                }
            }
        };
        keysOf(layer.transform, {});
        keysOf(layer.contents, {});
        keysOf(layer.material, {});
        for (const core::EffectInstance& effect : layer.effects) keysOf(effect.params, effect.id);
    }
    return result;
}

// Rebuilds each track from its keys at the press, so delta counts from the press, and repeated
// calls neither add up nor lose keys that were passed over.
void TimelinePanel::applyKeyDrag(std::int64_t delta) {
    const core::FrameRate rate = app.frameRate();
    keySelection.clear();
    for (const auto& [ref, atPress] : dragTracks) {
        std::vector<core::Keyframe> kept, moved;
        for (const core::Keyframe& key : atPress) {
            if (!keysAtPress.count(KeyId{ref.layer, ref.effect, ref.name, key.t})) {
                kept.push_back(key);
                continue;
            }
            core::Keyframe copy = key;
            // Going through the frame number puts a key that lay between frames onto a whole one.
            copy.t = frameToTime(timeToFrame(key.t, rate) + delta, rate);
            // The selection follows the new times, which is how snapFrame recognises the moving
            // keys.
            keySelection.insert(KeyId{ref.layer, ref.effect, ref.name, copy.t});
            moved.push_back(std::move(copy));
        }
        kept.insert(kept.end(), moved.begin(), moved.end());
        app.setKeyframes(ref, std::move(kept), app.time());
    }
}

}  // namespace oxle::app
