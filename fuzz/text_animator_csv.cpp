// The text animator's CSV form of one side: any text reads (never throws)
// and what it reads writes again.
#include "fuzz_main.h"

#include "core/model/text_animator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oxle::core::oxta;
    if (size < 1) return 0;
    const bool out = data[0] & 1;
    const Side side = sideFromCsv(oxle::fuzz::text(data + 1, size - 1), out);
    (void)sideFromCsv(sideToCsv(side, out), out);
    return 0;
}
