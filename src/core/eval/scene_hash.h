// Content keys of evaluated scenes and the files a project uses.
// frameHash and layerHash reduce a SceneFrame or SceneLayer to a 64-bit key
// that changes whenever anything that affects the picture changes: the
// preview cache keys whole frames by frameHash, the renderers key cached
// layer pictures and 3D scenes by layerHash. The frame's time is not part of
// the key, so a still stretch of a composition shares one cache entry. The
// order in which fields enter the key is fixed: cached keys stay valid only
// while it does not change. -0.0 keys like +0.0 and every NaN like one
// another. referencedFiles lists the files behind a project's pictures, from
// which the disk cache derives its salt.
//
// Threads: the hashes are pure functions of immutable records, safe on any
// thread. The version hook is installed once at start-up (a sequentially
// consistent store) and read with an acquire load.
#pragma once

#include "core/model/project.h"
#include "core/eval/scene.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {

std::uint64_t frameHash(const SceneFrame& frame);
std::uint64_t layerHash(const SceneLayer& layer);

// The version of the generated in-between frames of a video file: a layer
// that shows them (interpolation 3) keys on it too, so that new in-betweens
// are not mistaken for the old ones.
using AiFramesVersion = std::uint64_t (*)(const std::string& path);

// Installs the hook (null removes it); none is installed by default.
void setAiFramesVersion(AiFramesVersion hook);

// True for a text that names a file: at least 3 bytes, no line feed, and
// beginning with "/" or "\", or with an ASCII letter and ":/" or ":\".
bool looksLikeFile(std::string_view text);

// Every file the project uses: footage paths and proxies, and the texts
// that look like files among the values and keyframes of the layers'
// contents, transform, material and effect properties. Sorted bytewise,
// without duplicates. Expressions and modifier settings are not searched.
std::vector<std::string> referencedFiles(const Project& project);

}  // namespace oxle::core
