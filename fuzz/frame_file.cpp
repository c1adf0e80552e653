// Preview frame files (".ocf") as the disk cache reads them: any bytes are
// either refused with a reason or give a frame whose pixels match its size,
// which writes back to a file that reads to the same frame.
#include "fuzz_main.h"

#include "render/cache/frame_file.h"

#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oxle::render;
    // The disk cache's budget bounds what a file may claim; 16 MiB keeps the
    // fuzzer's memory small.
    constexpr std::uint64_t kMaxRawBytes = 16'777'216;
    const DecodedFrame decoded = decodeFrameFile(std::span(data, size), kMaxRawBytes);
    if (!decoded.frame) {
        oxle::fuzz::check(decoded.fault != FrameFileFault::None);
        return 0;
    }
    const CachedFrame& frame = *decoded.frame;
    oxle::fuzz::check(decoded.fault == FrameFileFault::None && frame.width > 0 && frame.height > 0);
    oxle::fuzz::check(frame.pixels.size() == static_cast<std::size_t>(frame.width) * frame.height * 4);
    oxle::fuzz::check(frame.pixels.size() <= kMaxRawBytes);
    const std::vector<std::uint8_t> again = encodeFrameFile(frame);
    oxle::fuzz::check(!again.empty());
    const DecodedFrame reread = decodeFrameFile(again, kMaxRawBytes);
    oxle::fuzz::check(reread.frame && reread.frame->width == frame.width && reread.frame->height == frame.height &&
                      reread.frame->pixels == frame.pixels);
    return 0;
}
