// Writes the benchmarks' title card as a project the program opens: its
// movie, its PNG and "Title Card.oxle" in the folder named on the command
// line (made when missing).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "core/file/project_file.h"
#include "title_card.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        std::fprintf(stderr, "%s: %s\n", folder.c_str(), made.message().c_str());
        return 1;
    }
    oxle::bench::CardMedia media;
    if (!oxle::bench::cardMedia(folder, media)) return 1;
    const std::unique_ptr<oxle::bench::Comp> card = oxle::bench::titleCard(media);
    const std::filesystem::path target = folder / "Title Card.oxle";
    std::string error;
    if (!oxle::core::saveProject(card->doc.project, target, &error)) {
        std::fprintf(stderr, "%s: %s\n", target.c_str(), error.c_str());
        return 1;
    }
    std::printf("%s\n", target.c_str());
    return 0;
}
