/*
 * Overwrites key material through sodium_memzero; the container overloads wipe before clear, which
 * would leave the bytes in memory.
 */
#include "script/pkg/secret.h"

#include <sodium.h>

namespace oxle::script::pkg {

void wipe(void* data, std::size_t size) {
    if (data && size) sodium_memzero(data, size);
}

void wipe(std::string& text) {
    wipe(text.data(), text.size());
    text.clear();
}

void wipe(std::vector<std::uint8_t>& bytes) {
    wipe(bytes.data(), bytes.size());
    bytes.clear();
}

}  // namespace oxle::script::pkg
