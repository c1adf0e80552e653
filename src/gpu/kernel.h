// Compute kernels of the compute device. A kernel is a C++ function run once
// per workgroup; it loops over the workgroup's invocations itself. Workgroup
// memory is a local array of the function, and a workgroup barrier is the
// boundary between two loops over the invocations:
//
//   void blurRow(const Workgroup& wg) {
//     float shared[256];                       // var<workgroup>
//     forEachInvocation(wg, [&](const Invocation& i) { shared[i.localIndex] = ...; });
//     // workgroupBarrier()
//     forEachInvocation(wg, [&](const Invocation& i) { ... shared[...] ...; });
//   }
//
// Kernels are registered by the label their users give the pipeline, with the
// workgroup size the shader declares, and keep the bindings of that shader.
//
// A kernel may also give a function for a run of neighbouring workgroups,
// which the device then calls with whole chunks of its parallelFor, so that
// neighbours can share work (rows written turned a tile at a time, say).
//
// Thread rule: the catalogue is safe on any thread. A kernel function runs on
// many threads at once (one workgroup, or one run of them, each) and must only
// write what its own workgroups own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gpu/device.h"

namespace oxle::gpu {

struct UInt3 {
    std::uint32_t x = 0, y = 0, z = 0;
    friend bool operator==(const UInt3&, const UInt3&) = default;
};

// What one run of a kernel sees: WGSL's workgroup_id, num_workgroups and
// the declared workgroup size, and the bind groups set on the pass.
struct Workgroup {
    UInt3 id;
    UInt3 count;
    UInt3 size;
    std::array<const BindGroup*, kMaxBindGroups> groups{};  // never null while a kernel runs

    const BindGroup& group(std::uint32_t index = 0) const {
        OXLE_CHECK(index < kMaxBindGroups, "bind group index out of range");
        return *groups[index];
    }
    const Texture& texture(std::uint32_t binding) const { return groups[0]->texture(binding); }
    template <class T>
    T* buffer(std::uint32_t binding) const {
        return groups[0]->as<T>(binding);
    }
};

// One invocation: local_invocation_id, global_invocation_id and
// local_invocation_index.
struct Invocation {
    UInt3 local;
    UInt3 global;
    std::uint32_t localIndex = 0;
};

template <class F>
void forEachInvocation(const Workgroup& wg, F&& f) {
    Invocation inv;
    for (std::uint32_t z = 0; z < wg.size.z; ++z) {
        for (std::uint32_t y = 0; y < wg.size.y; ++y) {
            for (std::uint32_t x = 0; x < wg.size.x; ++x) {
                inv.local = {x, y, z};
                inv.global = {wg.id.x * wg.size.x + x, wg.id.y * wg.size.y + y, wg.id.z * wg.size.z + z};
                f(static_cast<const Invocation&>(inv));
                ++inv.localIndex;
            }
        }
    }
}

using KernelFunction = std::function<void(const Workgroup&)>;
// Runs the workgroups whose linear indices (x fastest, then y, then z) lie in
// [first, last) on the calling thread, with the same result as calling the
// kernel function for each of them; `base` has their count, size and groups.
using KernelRangeFunction = std::function<void(const Workgroup& base, std::int64_t first, std::int64_t last)>;

struct KernelDefinition {
    std::string label;
    UInt3 workgroupSize{1, 1, 1};
    KernelFunction run;
    KernelRangeFunction runRange = {};  // optional
};

// The workgroup id of a linear index of a dispatch of `count` workgroups.
// Checked once per workgroup: the invocations' ids derive from it.
inline UInt3 workgroupId(UInt3 count, std::int64_t index) {
    const std::int64_t perSlice = std::int64_t{count.x} * count.y;
    OXLE_CHECK(index >= 0 && index < perSlice * count.z, "workgroup index out of range");
    const std::int64_t inSlice = index % perSlice;
    return {static_cast<std::uint32_t>(inSlice % count.x), static_cast<std::uint32_t>(inSlice / count.x),
            static_cast<std::uint32_t>(index / perSlice)};
}

// Adds a kernel to the process-wide catalogue. Refuses (false, with a
// sentence in error) an empty label, a label already taken, a missing
// function or a workgroup size outside the device's limits.
bool registerKernel(KernelDefinition definition, std::string* error = nullptr);
// The kernel of that label; null when none is registered. The pointer stays
// valid for the life of the process.
const KernelDefinition* findKernel(std::string_view label);

}  // namespace oxle::gpu
