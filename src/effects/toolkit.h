// What every effect is built from: readers of a scene effect's evaluated
// parameters with fallbacks (effects read through the typed declarations of
// effect_params.h), kernels by signature, uniform and storage buffers,
// bindings, one compute dispatch, and whole-texture transfers to and from the
// CPU.
//
// Thread rule: safe on any thread that may use the context's device; queue
// writes and submissions are serialised by the device. readTexture blocks
// until all work submitted before it is done.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "core/eval/scene.h"
#include "core/model/value.h"
#include "gpu/context.h"
#include "gpu/kernel.h"
#include "gpu/textures.h"

namespace oxle::effects {

// Readers: the param's value, or the fallback when it is absent or of
// another type. `number` also takes an enum, as its integer.
double number(const core::SceneEffect& effect, const char* id, double fallback);
std::int64_t choice(const core::SceneEffect& effect, const char* id, std::int64_t fallback);
bool flag(const core::SceneEffect& effect, const char* id, bool fallback);
core::Color color(const core::SceneEffect& effect, const char* id, core::Color fallback);
core::Vec2 point(const core::SceneEffect& effect, const char* id, core::Vec2 fallback);

// The render context of a scene effect under the names effects use. The
// renderer fills the fields of RenderContext on its own copy just before
// encode, for layer styles and effects whose wantsContentRect is true; every
// other effect sees them as evaluated (the identity transform, zero
// rectangles, no backdrop rectangle).
inline core::Vec2 boundsSize(const core::SceneEffect& e) { return e.layerSize; }
inline core::Vec2 boundsOrigin(const core::SceneEffect& e) { return e.layerOrigin; }
// Layer pixels to work-texture texels.
inline const core::Affine2& layerToTexture(const core::SceneEffect& e) { return e.placement; }
// The centre of layerRect in texels.
inline core::Vec2 centerTexel(const core::SceneEffect& e) { return e.renderPoint; }
// x, y, width, height in layer pixels.
inline std::array<double, 4> layerRect(const core::SceneEffect& e) { return e.renderRect; }
// Radians; layer styles only.
inline double layerRotation(const core::SceneEffect& e) { return e.renderValues[0]; }
// x0, y0, x1, y1 in texels of the backdrop that holds picture; (0, 0, -1, -1)
// means none.
inline std::array<double, 4> backdropRect(const core::SceneEffect& e) {
    return {e.renderValues[1], e.renderValues[2], e.renderLimits[0], e.renderLimits[1]};
}
inline const core::Affine2& compToLayer(const core::SceneEffect& e) { return e.toLayer; }
inline bool pictureLayer(const core::SceneEffect& e) { return e.renderFlags[0]; }
inline bool rectIsFrame(const core::SceneEffect& e) { return e.renderFlags[1]; }
// Texels per layer pixel: the square root of layerToTexture's absolute
// determinant.
double texelScale(const core::SceneEffect& e);

// The fields the renderer fills.
struct RenderContext {
    core::Affine2 layerToTexture;
    core::Vec2 centerTexel;
    std::array<double, 4> layerRect{};
    double layerRotation = 0;
    std::array<double, 4> backdropRect{0, 0, -1, -1};
    bool pictureLayer = false;
};
void setRenderContext(core::SceneEffect& e, const RenderContext& context);

// What a kernel is to the device: the label its C++ function is registered
// under, its workgroup size, and its bindings of group 0 in order (binding i
// is entry i of the list), written out as the shader declares them. The
// bindings text stands for the shader source.
struct KernelSignature {
    const char* label;
    gpu::UInt3 workgroupSize;
    const char* bindings;
};

// The kernel of the signature. The first call registers `run` (and the
// optional `runRange`) under the signature's label and workgroup size; later
// calls, from any effect instance or thread, reuse that registration.
gpu::ComputeKernel kernel(gpu::Context& context, const KernelSignature& signature, gpu::KernelFunction run,
                          gpu::KernelRangeFunction runRange = {});

// One binding: a whole texture, or a buffer with the size of the data
// written into it.
struct Bind {
    Bind() = default;
    Bind(gpu::Texture t) : texture(std::move(t)) {}  // NOLINT: implicit, as in a binding list
    Bind(gpu::Buffer b, std::uint64_t bytes) : buffer(std::move(b)), size(bytes) {}
    gpu::Texture texture;
    gpu::Buffer buffer;
    std::uint64_t size = 0;
};

// A uniform buffer of the bytes, its size rounded up to 16.
gpu::Buffer uniformBuffer(gpu::Context& context, const void* data, std::size_t length);
// A storage buffer, its size rounded up to 16 and at least 16; the bytes
// are written only when given.
gpu::Buffer storageBuffer(gpu::Context& context, const void* data, std::size_t length);
template <class Record>
Bind uniform(gpu::Context& context, const Record& record) {
    return Bind(uniformBuffer(context, &record, sizeof(Record)), sizeof(Record));
}

// The 1040-byte gradient stops uniform of a string param (black to white
// when absent) mixed in the space of an enum param (RGB when absent). The
// gradient kernels bind it at binding 3.
Bind gradientStops(gpu::Context& context, const core::SceneEffect& effect, const char* gradientId, const char* spaceId);

// Records one compute pass: the binds in order as bindings 0, 1, 2 ... of
// group 0, then countX x countY workgroups. Nothing is recorded for a count
// of 0 or a kernel without a pipeline.
void dispatch(gpu::Context& context, gpu::CommandEncoder& encoder, const gpu::ComputeKernel& kernel,
              std::initializer_list<Bind> binds, std::uint32_t countX, std::uint32_t countY);
void dispatch(gpu::Context& context, gpu::CommandEncoder& encoder, const gpu::ComputeKernel& kernel,
              std::span<const Bind> binds, std::uint32_t countX, std::uint32_t countY);
// The workgroup count of a 16 x 16 kernel over n texels.
inline std::uint32_t groups16(std::uint32_t n) { return (n + 15) / 16; }

// Bytes from one row to the next when `width` work texels are copied into a
// buffer: width x 16 rounded up to the copy alignment.
inline std::uint32_t copyRowPitch(std::uint32_t width) {
    constexpr std::uint32_t kAlign = gpu::kCopyBytesPerRowAlignment;
    return (width * 16 + kAlign - 1) / kAlign * kAlign;
}

// The texture's texels as RGBA floats row by row; all zeros when the
// readback fails.
std::vector<float> readTexture(gpu::Context& context, const gpu::Texture& texture);
// Writes width x height x 4 floats into the whole texture.
void writeTexture(gpu::Context& context, const gpu::Texture& texture, const std::vector<float>& pixels);

}  // namespace oxle::effects
