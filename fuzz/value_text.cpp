// Value texts of every value type: the first byte picks the type.
#include "fuzz_main.h"

#include "core/file/value_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto type = static_cast<oxle::core::ValueType>(data[0] % 7);
    oxle::fuzz::refusing([&] {
        const oxle::core::Value value = oxle::core::valueFromJsonText(oxle::fuzz::text(data + 1, size - 1), type);
        (void)oxle::core::valueToJsonText(value);
    });
    return 0;
}
