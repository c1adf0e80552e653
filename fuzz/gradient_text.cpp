// Gradient texts: any text parses (never throws), formats and samples.
#include "fuzz_main.h"

#include "core/model/gradient.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oxle::core;
    const std::vector<GradientStop> stops = parseGradient(oxle::fuzz::text(data, size));
    (void)parseGradient(formatGradient(stops));
    // The positions 0, 0.3 and 1 are joined by one below and one above that span.
    for (const double t : {-1.0, 0.0, 0.3, 1.0, 2.0}) {
        // The index is cast straight to the enum, so the name list must keep the enum's order.
        for (std::size_t space = 0; space < gradientSpaceNames().size(); ++space) {
            (void)sampleGradient(stops, t, static_cast<GradientSpace>(space));
        }
    }
    return 0;
}
