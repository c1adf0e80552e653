/*
 * Keeps one process-wide list of kernels behind a mutex. Registration checks a definition before
 * it takes the lock, then searches for its label and appends it under that same lock; lookup walks
 * the list and hands out a pointer into it. Entries are not changed or removed here, so readers
 * can use that pointer without the lock.
 */
#include "gpu/kernel.h"

#include <deque>
#include <mutex>

namespace oxle::gpu {
namespace {

struct Catalogue {
    std::mutex mutex;
    std::deque<KernelDefinition> kernels;  // a deque keeps the pointers handed out valid
};

// Built on the first call, so kernels registered during static initialisation find it ready.
Catalogue& catalogue() {
    static Catalogue c;
    return c;
}

bool refuse(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

bool registerKernel(KernelDefinition definition, std::string* error) {
    if (definition.label.empty()) return refuse(error, "A kernel needs a label.");
    if (!definition.run) return refuse(error, "The kernel \"" + definition.label + "\" has no function.");
    const Limits limits;
    const UInt3 s = definition.workgroupSize;
    // Each side is bounded first, so the 64-bit product is formed only from sides already within
    // their limits.
    if (s.x == 0 || s.y == 0 || s.z == 0 || s.x > limits.maxComputeWorkgroupSizeX ||
        s.y > limits.maxComputeWorkgroupSizeY || s.z > limits.maxComputeWorkgroupSizeZ ||
        std::uint64_t{s.x} * s.y * s.z > limits.maxComputeInvocationsPerWorkgroup) {
        return refuse(error,
                      "The workgroup size of the kernel \"" + definition.label + "\" is outside the device's limits.");
    }
    Catalogue& c = catalogue();
    // One lock spans search and append, so two threads with the same label cannot both succeed.
    std::lock_guard lock(c.mutex);
    for (const auto& k : c.kernels) {
        if (k.label == definition.label) {
            return refuse(error, "A kernel labelled \"" + definition.label + "\" is already registered.");
        }
    }
    c.kernels.push_back(std::move(definition));
    return true;
}

const KernelDefinition* findKernel(std::string_view label) {
    Catalogue& c = catalogue();
    std::lock_guard lock(c.mutex);
    for (const auto& k : c.kernels) {
        if (k.label == label) return &k;
    }
    return nullptr;
}

}  // namespace oxle::gpu
