// Base64: any text decodes, and decoded bytes encode and decode to themselves.
#include "fuzz_main.h"

#include "script/pkg/base64.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oxle::script::pkg;
    const std::vector<std::uint8_t> bytes = unbase64(oxle::fuzz::text(data, size));
    oxle::fuzz::check(unbase64(base64(bytes.data(), bytes.size())) == bytes);
    return 0;
}
