// Motion track text: any text reads as a track or as none, the queries agree
// with the decoded track, and what is valid survives encoding.
#include "fuzz_main.h"

#include "analysis/track_data.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oxle::core::track;
    const std::string_view text = oxle::fuzz::text(data, size);
    const Data track = decode(text);
    const bool anyValid =
        std::any_of(track.samples.begin(), track.samples.end(), [](const Sample& s) { return s.valid; });
    oxle::fuzz::check(hasTrack(text) == anyValid);
    oxle::fuzz::check(sampleNear(text, 2, 0.5, 60).has_value() == anyValid);
    for (std::size_t i = 0; i < std::min<std::size_t>(track.samples.size(), 8); ++i) {
        oxle::fuzz::check(sampleAt(text, static_cast<std::int64_t>(i)).has_value() == track.samples[i].valid);
    }
    const Data again = decode(encode(track));
    for (std::size_t i = 0; i < track.samples.size(); ++i) {
        if (track.samples[i].valid) oxle::fuzz::check(i < again.samples.size() && again.samples[i].valid);
    }
    return 0;
}
