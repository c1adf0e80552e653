// Project files: whatever reads is written and read again to the same text.
#include "fuzz_main.h"

#include "core/file/project_file.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    oxle::fuzz::refusing([&] {
        const oxle::core::Project project = oxle::core::projectFromJson(oxle::fuzz::text(data, size));
        const std::string saved = oxle::core::projectToJson(project);
        oxle::fuzz::check(oxle::core::projectToJson(oxle::core::projectFromJson(saved)) == saved);
    });
    return 0;
}
