// The extension manifest reader on any text: it refuses with a standard
// exception or gives a record whose id and main script stay inside the
// extension's folders.
#include "app/scripting/extensions.h"
#include "fuzz_main.h"

#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    oxle::fuzz::refusing([&] {
        const oxle::app::ExtensionManifest manifest =
            oxle::app::readManifest(std::string(oxle::fuzz::text(data, size)));
        oxle::fuzz::check(!manifest.id.empty() && manifest.id != "." && manifest.id != "..");
        oxle::fuzz::check(manifest.id.find_first_of("/\\") == std::string::npos);
        const std::filesystem::path main = std::filesystem::path(manifest.main).lexically_normal();
        oxle::fuzz::check(!main.empty() && main.is_relative() && *main.begin() != "..");
    });
    return 0;
}
