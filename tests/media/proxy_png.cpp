// media_proxy_png DIR: makes a 1920 x 1080 numbered movie and its proxy, and
// writes frame 2 of the source and of the proxy as PNGs into DIR, to look at.
#include <cstdio>
#include <filesystem>
#include <string>

#include "media/proxy_files.h"
#include "media/still_image.h"
#include "media/video_reader.h"
#include "support/test_movie.h"

int main(int argc, char** argv) {
    // Exit code 2 means wrong usage; 1 means that making, reading or writing a file failed.
    if (argc != 2) {
        std::fprintf(stderr, "usage: media_proxy_png DIR\n");
        return 2;
    }
    namespace fs = std::filesystem;
    using namespace oxle::media;
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    oxle::testing::TestMovie m;
    m.width = 1920;
    m.height = 1080;
    m.frames = 4;
    const std::string source = (dir / "source.mp4").string();
    const std::string proxy = (dir / proxyFileName(source)).string();
    std::string error;
    // The proxy is tried only once the source is written, so the message printed belongs to the
    // first step that failed.
    if (!oxle::testing::writeTestMovie(source, m, &error) || !makeProxy(source, proxy, nullptr, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Each pair joins a movie to the name of its picture. Both movies go through the same steps,
    // so the two PNGs differ only by what making the proxy did.
    for (const auto& [path, png] : {std::pair{source, "source_frame2.png"}, std::pair{proxy, "proxy_frame2.png"}}) {
        auto reader = VideoReader::open(path, &error);
        Image frame;
        // Frame 2 exists in a movie of four frames; reading stops at the first failure, before any
        // PNG is written for that movie.
        if (!reader || !reader->frame(2, frame) || !writePng((dir / png).string(), frame, &error)) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        std::printf("%s: %dx%d, %lld frames\n", png, frame.width, frame.height,
                    static_cast<long long>(reader->info().frameCount));
    }
    return 0;
}
