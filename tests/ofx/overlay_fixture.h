// The overlay test plug-ins installed once per process from a bundle of
// their own, and the scene effects their overlays are drawn for.
#pragma once

#include <dlfcn.h>

#include <string>

#include "core/eval/scene.h"
#include "effects/effects_fixture.h"
#include "ofx/describe.h"
#include "ofx/ofx_install.h"
#include "ofx/overlay.h"
#include "plugin_files.h"

namespace oxle::ofx::testing {

// The overlay plug-ins' binary, described and installed on first use.
inline const std::string& overlayBinary() {
    static const std::string path = [] {
        std::string binary = freshBundle(OFX_OVERLAY_PLUGIN);
        install(describeBinary(binary));
        return binary;
    }();
    return path;
}

// Installs the plug-ins and hands the overlays the compute device's context.
inline void overlaysReady() {
    overlayBinary();
    setOverlayGpu(effects::testing::testContext());
}

inline void* overlaySymbol(const char* name) {
    void* library = ::dlopen(overlayBinary().c_str(), RTLD_NOW | RTLD_NOLOAD);
    void* found = library ? ::dlsym(library, name) : nullptr;
    if (library) ::dlclose(library);
    return found;
}

// What the interacts received since the last call.
inline std::string overlayLog() { return reinterpret_cast<const char* (*)()>(overlaySymbol("ofx_overlay_log"))(); }
inline void overlayScene(int scene) { reinterpret_cast<void (*)(int)>(overlaySymbol("ofx_overlay_scene"))(scene); }
inline void overlayText(const char* text, double x, double y, int alignment) {
    reinterpret_cast<void (*)(const char*, double, double, int)>(overlaySymbol("ofx_overlay_text"))(text, x, y,
                                                                                                    alignment);
}

// Effect instance `instance` of the plug-in, on a layer of the size at
// content origin (0, 0).
inline core::SceneEffect overlayEffect(const std::string& pluginId, std::uint64_t instance = 1, double width = 100,
                                       double height = 50) {
    core::SceneEffect e;
    e.id.value = instance;
    e.effect = "ofx." + pluginId;
    e.frameRate = 25;
    e.layerSize = {width, height};
    return e;
}

}  // namespace oxle::ofx::testing
