// Sound files: any bytes, as a file, probe and decode without a crash into
// whole left/right pairs, and a claimed length never sizes memory alone.
#include "fuzz_main.h"

#include "media/sound_reader.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("oxle_fuzz_sound_" + std::to_string(getpid()))).string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const oxle::media::AudioInfo info = oxle::media::probeAudio(path);
    oxle::fuzz::check(info.found || (info.channels == 0 && info.codec.empty()));
    std::vector<float> samples;
    std::string error;
    const bool decoded = oxle::media::decodeAudio(path, samples, &error);
    oxle::fuzz::check(samples.size() % 2 == 0 && decoded == !samples.empty());
    return 0;
}
