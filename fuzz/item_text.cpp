// Item texts (copied items on the clipboard): read, write, read again.
#include "fuzz_main.h"

#include "core/file/item_json.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    oxle::fuzz::refusing([&] {
        const oxle::core::Item item = oxle::core::itemFromJsonText(oxle::fuzz::text(data, size));
        const std::string saved = oxle::core::itemToJsonText(item);
        oxle::fuzz::check(oxle::core::itemToJsonText(oxle::core::itemFromJsonText(saved)) == saved);
    });
    return 0;
}
