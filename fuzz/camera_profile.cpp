// Camera colour profiles: any bytes, as a movie file's boxes, give a known
// profile id or none, and the box walk always ends.
#include "fuzz_main.h"

#include "media/camera_profile.h"

#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(oxle::fuzz::text(data, size)));
    const std::string id = oxle::media::cameraColorProfile(in);
    oxle::fuzz::check(id.empty() || id == "slog2-sgamut" || id == "slog3-sgamut3" || id == "slog3-sgamut3cine");
    return 0;
}
