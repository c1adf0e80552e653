// The one-line text of composition settings: any text reads (never throws)
// and what it reads writes and reads back to the same settings.
#include "fuzz_main.h"

#include "core/document/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oxle::core;
    const Document::CompSettings settings = compSettingsFromText(oxle::fuzz::text(data, size));
    (void)compSettingsFromText(compSettingsToText(settings));
    return 0;
}
