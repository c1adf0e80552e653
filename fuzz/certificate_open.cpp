// Certificate files: opening with a password either succeeds with a 64-byte
// key or fails with a reason.
#include "fuzz_main.h"

#include "script/pkg/certificate.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    oxle::script::pkg::Signer signer;
    std::vector<std::uint8_t> key;
    std::string error;
    const bool opened = oxle::script::pkg::openCertificate(std::string(reinterpret_cast<const char*>(data), size),
                                                           "fuzz-password", signer, key, &error);
    oxle::fuzz::check(opened ? key.size() == 64 : !error.empty());
    return 0;
}
