// Project files: whatever reads is written and read again to the same text,
// and reading straight from the text gives what reading the tree of the
// whole parsed text gives, the same project or the same error.
#include "fuzz_main.h"

#include "core/file/project_file.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <string>
#include <string_view>

namespace {

template <typename Read>
std::string outcome(Read&& read) {
    try {
        return oxle::core::projectToJson(read());
    } catch (const std::exception& e) { return std::string("error: ") + e.what(); }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = oxle::fuzz::text(data, size);
    const std::string streamed = outcome([&] { return oxle::core::projectFromJson(input); });
    const std::string tree = outcome([&] {
        return oxle::core::projectFromObject(oxle::core::parseChecked(input, "oxle-studio-project", "project"));
    });
    oxle::fuzz::check(streamed == tree);
    oxle::fuzz::refusing([&] {
        const oxle::core::Project project = oxle::core::projectFromJson(input);
        const std::string saved = oxle::core::projectToJson(project);
        oxle::fuzz::check(oxle::core::projectToJson(oxle::core::projectFromJson(saved)) == saved);
    });
    return 0;
}
