// The shortcuts file reader on any bytes: it keeps what it can use and never
// ends the program, and what it kept is written back as a file that reads
// back to the same overrides.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <unistd.h>

#include "app/state/shortcuts.h"
#include "fuzz_main.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file the table reads and writes, in a folder of the run's own that
// goes when the run ends.
class ScratchFile {
public:
    ScratchFile() : folder_(fs::temp_directory_path() / ("oxle_fuzz_shortcuts_" + std::to_string(::getpid()))) {
        fs::create_directories(folder_);
        path = folder_ / "shortcuts.json";
        ::setenv("OXLE_SHORTCUTS_FILE", path.c_str(), 1);
    }
    ~ScratchFile() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    fs::path path;

private:
    fs::path folder_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFile scratch;
    const fs::path& file = scratch.path;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << oxle::fuzz::text(data, size);
    oxle::app::loadShortcuts();
    oxle::app::saveShortcuts();
    const std::string written = readAll(file);
    oxle::app::loadShortcuts();
    oxle::app::saveShortcuts();
    oxle::fuzz::check(readAll(file) == written);
    return 0;
}
