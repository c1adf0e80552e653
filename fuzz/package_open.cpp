// Package bytes: opening never throws; a refusal says why and holds no files.
#include "fuzz_main.h"

#include "script/pkg/package.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const oxle::script::pkg::Package package =
        oxle::script::pkg::open(std::string(reinterpret_cast<const char*>(data), size));
    if (package.state == 2) oxle::fuzz::check(!package.error.empty() && package.files.empty());
    return 0;
}
