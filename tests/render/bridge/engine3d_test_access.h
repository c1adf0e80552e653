// The bridge tests' view of Engine3D's private state: one definition, shared
// by every test source that looks inside the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "render/bridge/engine3d.h"
#include "render/raster/raster_wgpu.h"

namespace oxle::render {

struct Engine3DTestAccess {
    static const std::string& lastKey(const Engine3D& e) { return e.lastKey_; }
    static std::size_t meshes(const Engine3D& e) { return e.meshes_.size(); }
    static bool pending(const Engine3D& e) { return e.rasterPending_.valid(); }
    static void addCard(Engine3D& e, std::uint64_t id, double lastUsed) { e.cards_[id].lastUsed = lastUsed; }
    static std::size_t cards(const Engine3D& e) { return e.cards_.size(); }
    static void failCreation(Engine3D& e) {
        std::promise<std::unique_ptr<RasterWgpu>> failed;
        failed.set_exception(std::make_exception_ptr(std::runtime_error("no device")));
        e.rasterPending_ = failed.get_future();
    }
    // The rasterizer's builder thread reads the environment: a test lets it
    // finish before it changes a variable.
    static void finishBuilding(Engine3D& e) {
        if (e.rasterPending_.valid()) e.rasterPending_.wait();
    }
};

}  // namespace oxle::render
