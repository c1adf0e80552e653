// Saved layer sets: whatever reads is written again.
#include "fuzz_main.h"

#include "core/file/layer_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // All four calls run inside refusing, so a standard exception while listing or writing also
    // counts as a refusal, not a finding.
    oxle::fuzz::refusing([&] {
        const oxle::core::LayerSet set = oxle::core::layerSetFromJson(oxle::fuzz::text(data, size));
        (void)oxle::core::layerSetLayers(set);
        (void)oxle::core::layerSetMedia(set);
        (void)oxle::core::layerSetToJson(set);
    });
    return 0;
}
