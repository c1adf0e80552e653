// Per-pixel passes: a plain C++ function run for every pixel a paint
// touches, given the pixel's position, the pass's input pictures (sampled
// like image shaders) and a small uniform record. A PixelShader gives a
// paint its colour; a PixelBlender combines the paint's colour with the
// destination. The canvas runs them over the shared parallelFor pool; the
// functions must be pure (they run on several threads at once) and allocate
// nothing.
// Thread rule: plain values; a pass is read-only while the canvas draws.
#pragma once

#include <array>
#include <cstddef>
#include <new>
#include <type_traits>
#include <vector>

#include "canvas/geometry.h"
#include "canvas/image.h"

namespace oxle::canvas {

// Room for the uniform record of a pass.
constexpr std::size_t kMaxUniformBytes = 256;

struct PixelPass {
    std::vector<ImageShader> inputs;

    // Stores a copy of the record (trivially copyable, at most
    // kMaxUniformBytes) for the function to read with uniforms<U>().
    template <class U>
    void setUniforms(const U& record) {
        static_assert(std::is_trivially_copyable_v<U> && sizeof(U) <= kMaxUniformBytes &&
                      alignof(U) <= kUniformAlignment);
        new (uniformBytes_.data()) U(record);
    }
    // The record last stored with setUniforms<U>; reading another type is a
    // fault of the caller.
    template <class U>
    const U& uniforms() const {
        static_assert(std::is_trivially_copyable_v<U> && sizeof(U) <= kMaxUniformBytes &&
                      alignof(U) <= kUniformAlignment);
        return *std::launder(reinterpret_cast<const U*>(uniformBytes_.data()));
    }
    // Input i at a point of its pixel space, through its tiling and sampling
    // (no mipmap level); transparent for an index past the inputs.
    Float4 sample(std::size_t input, Point p) const;

private:
    static constexpr std::size_t kUniformAlignment = 16;
    alignas(kUniformAlignment) std::array<std::byte, kMaxUniformBytes> uniformBytes_{};
};

struct PixelShader : PixelPass {
    // The premultiplied colour at p, a point of the shader's own space.
    using Fn = Float4 (*)(const PixelPass& pass, Point p);
    Fn fn = nullptr;
};

struct PixelBlender : PixelPass {
    // The blend of the premultiplied source and destination at p, the centre
    // of a device pixel. The canvas mixes the result into the destination by
    // the pixel's coverage.
    using Fn = Float4 (*)(const PixelPass& pass, Point p, Float4 src, Float4 dst);
    Fn fn = nullptr;
};

}  // namespace oxle::canvas
