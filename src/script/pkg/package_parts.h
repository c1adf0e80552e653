// The pieces of the package container shared by the writer and the reader,
// open to tests.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace oxle::script::pkg {

// Writes the content key of packages whose manifest has this id.
void packageKey(std::string_view manifestId, std::uint8_t key[32]);

// The signed message: the compact header without "signature", then the
// SHA-512 digest of the body.
std::string signedPart(nlohmann::json header, std::string_view body);

// Decompresses a zlib stream into exactly expectedSize bytes; false when zlib
// fails or produces another number of bytes.
bool inflate(std::string_view compressed, std::uint64_t expectedSize, std::string& out);

// The header's compact serialisation, the one the signature covers.
std::string headerText(const nlohmann::json& header);

}  // namespace oxle::script::pkg
