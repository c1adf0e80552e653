// One native plug-in effect run as a picture effect: the plug-in's state per
// effect instance, its padding, and each frame handed over either as device
// textures or as float pixels on the CPU, with the pictures of picked layers
// and other times. Every plug-in call runs under the crash guard; a plug-in
// that fails or is turned off passes the picture through unchanged.
// Thread rule: an adapter belongs to the one thread that drives its
// renderer and holds no lock; the console and timings have their own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "effects/cpu_bridge.h"
#include "effects/display_convert.h"
#include "effects/effect.h"
#include "effects/texture_pool.h"
#include "oxp/detail.h"

namespace oxle::oxp::detail {

// Collects the device's errors around a plug-in call. The compute device has
// no error scopes: its errors go only to the uncaptured-error callback, so
// there is never anything to collect here.
struct GpuErrors {
    explicit GpuErrors(gpu::Context& c) : context(&c) {}
    ~GpuErrors() { take(); }
    GpuErrors(const GpuErrors&) = delete;
    GpuErrors& operator=(const GpuErrors&) = delete;

    gpu::Context* context = nullptr;
    bool taken = false;
    std::string text;

    // The errors, newline-separated; empty when there were none.
    const std::string& take();
};

// What one render call gave.
struct RenderOutcome {
    std::int32_t status = 1;  // 1 failure, 2 incomplete, anything else done
    std::uint32_t code = 0;   // of the crash guard
    bool frameMissing = false;
    bool ran = false;  // the plug-in was called
    double cpuMs = 0;
    double gpuMs = -1;
};

// Returns once every piece of work submitted to the context's queue is done.
void waitForGpu(gpu::Context& context);

class OxpEffect : public effects::Effect {
public:
    struct Instance {
        void* pointer = nullptr;  // the plug-in's; null when none
        std::string error;        // kept from creation, reported at every frame
        bool tried = false;
        double lastUse = 0;  // nowSeconds
    };

    // One picture read back for the CPU callbacks.
    struct Picture {
        bool read = false;  // in this render
        std::int32_t result = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<float> pixels;  // RGBA, rows packed
    };

    OxpEffect(gpu::Context& context, const Entry& entry);
    ~OxpEffect() override;

    int padding(const core::SceneEffect& effect, double scale) const override;
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& input,
                const gpu::Texture& output, const effects::InputMap& inputs) override;
    bool wantsContentRect() const override { return true; }
    void releaseUnusedSince(double since) override;

    // The instance of the id, made (and its plug-in state created) on first use.
    Instance& instanceFor(std::uint64_t id) const;
    void destroy(Instance& instance) const;
    // The texture read back at most once per render; 1 with `out` filled, else
    // the read's result.
    std::int32_t picture(const std::string& name, const gpu::Texture& texture, OxleCpuPicture* out);

    std::size_t instanceCount() const { return instances_.size(); }

private:
    bool off() const;
    bool display() const { return (entry_.effect.flags & OXLE_EFFECT_DISPLAY) != 0; }
    ParamsView params(const core::SceneEffect& effect, const double transform[6]) const;
    void passThrough(gpu::CommandEncoder& encoder, const gpu::Texture& input, const gpu::Texture& output) const;
    RenderOutcome renderGpu(Instance& instance, const OxleRenderInfo& info, const gpu::Texture& input,
                            const gpu::Texture& output, const effects::InputMap& inputs);
    RenderOutcome renderCpu(gpu::CommandEncoder& encoder, Instance& instance, const OxleRenderInfo& info,
                            const gpu::Texture& input, const gpu::Texture& output, const effects::InputMap& inputs);

    gpu::Context& ctx_;
    const Entry& entry_;
    effects::CpuBridge bridge_;
    effects::CpuBridge pictureBridge_;
    effects::TexturePool pool_;
    effects::DisplayConvert convert_;
    std::vector<float> cpuOutput_;
    std::map<std::string, Picture> pictures_;
    mutable std::map<std::uint64_t, Instance> instances_;
};

}  // namespace oxle::oxp::detail
