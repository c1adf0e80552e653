// The JavaScript minifier: any text is minified or passed on, never a crash.
#include "fuzz_main.h"

#include "script/pkg/minify.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    oxle::fuzz::refusing([&] { (void)oxle::script::pkg::minifyJs(std::string(oxle::fuzz::text(data, size))); });
    return 0;
}
