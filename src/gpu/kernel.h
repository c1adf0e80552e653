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
// Thread rule: the catalogue is safe on any thread. A kernel function runs on
// many threads at once (one workgroup each) and must only write what its own
// workgroup owns.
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

  const BindGroup& group(std::uint32_t index = 0) const { return *groups[index]; }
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

struct KernelDefinition {
  std::string label;
  UInt3 workgroupSize{1, 1, 1};
  KernelFunction run;
};

// Adds a kernel to the process-wide catalogue. Refuses (false, with a
// sentence in error) an empty label, a label already taken, a missing
// function or a workgroup size outside the device's limits.
bool registerKernel(KernelDefinition definition, std::string* error = nullptr);
// The kernel of that label; null when none is registered. The pointer stays
// valid for the life of the process.
const KernelDefinition* findKernel(std::string_view label);

}  // namespace oxle::gpu
