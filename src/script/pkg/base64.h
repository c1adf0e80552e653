// Base64 text (RFC 4648 standard alphabet, "=" padding) for the binary values
// of package headers and certificate files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::script::pkg {

std::string base64(const std::uint8_t* data, std::size_t length);
// Lenient: characters outside the alphabet are skipped and leftover bits
// dropped, so any text decodes to some bytes; callers check the length.
std::vector<std::uint8_t> unbase64(std::string_view text);

}  // namespace oxle::script::pkg
