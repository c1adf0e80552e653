// Read-only questions about the project model: what kind of thing a layer
// shows, whether a composition holds sound or picture (through nested
// compositions), the strength of a layer's fades and its sound gain, which
// footage item refers to a file, whether one composition contains another,
// where a layer's content box starts, and whether a layer can be a track
// matte or is sound only. FootageData::frameCount and frameAt live here too.
//
// Threads: pure reads of a project the caller keeps unchanged during the
// call; safe on any thread. Walks through nested compositions keep a visited
// set, so a hand-edited project whose compositions contain each other ends.
#pragma once

#include "core/model/project.h"

#include <cstdint>
#include <string_view>

namespace oxle::core {

// Label-colour type of a layer: 0 video footage, 1 still image, 2 sound,
// 3 composition, 4 solid, 5 adjustment layer, 6 null, 7 shape (every 2D
// vector kind), 8 text, 9 camera, 10 light, 11 model, 12 primitive,
// 13 particles, 14 3D polyline.
std::uint8_t layerType(const Project& project, const Layer& layer);

// Whether the composition holds sound material, looking into compositions
// nested at most 16 levels below it; `depth` is 0 for callers.
bool compHasSound(const Project& project, ObjectId comp, std::int32_t depth = 0);
// Whether the layer can play sound, whatever its own sound switch says: its
// streams are not set to picture only, and it shows footage with sound or a
// composition that holds sound.
bool layerHasSound(const Project& project, const Layer& layer);
// Whether the composition holds anything visible, with the same depth rule.
bool compHasPicture(const Project& project, ObjectId comp, std::int32_t depth = 0);

// The fade factor 0..1 of a layer between its in and out points at t; the
// fade-in claims the span first and the fade-out gets what remains.
// `squared` gives the factor's square, as sound fades use it.
double fadeAt(const LayerFade& fade, Time in, Time out, Time t, bool squared);

// The linear sound gain of a layer at a composition time: its "audio.levels"
// in dB (−96 dB or lower is silence) times its squared sound fade.
double soundGainAt(const Layer& layer, Time t);

// The footage item whose path equals the given one (backslashes read as
// slashes, otherwise byte for byte); 0 when none.
ObjectId footageItemOf(const Project& project, std::string_view path);

// True when `comp` is `other` or contains it at any depth. A project whose
// compositions contain each other counts as using, so the edit that would
// close such a loop is refused.
bool compUses(const Project& project, ObjectId comp, ObjectId other);

// The top-left corner of the layer's content box in its own space.
Vec2 layerOrigin(const Project& project, const Layer& layer, Time t);

// Whether the layer has a picture that can serve as a track matte.
bool hasMattePicture(const Project& project, const Layer& layer);

}  // namespace oxle::core
