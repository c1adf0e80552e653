// The content key of packages. The label and the built-in value are build
// settings (OXLE_PACKAGE_KEY_LABEL, OXLE_PACKAGE_KEY_VALUE in CMake) so that
// both deliverables use the same ones. They only obscure package contents
// from casual reading: anyone holding the program can derive the key, so
// they are no secret. Whether a package is authentic rests on its Ed25519
// signature alone.
#include "script/pkg/package_parts.h"

#include "script/pkg/secret.h"

#include <sodium.h>

#include <array>
#include <string_view>

#ifndef OXLE_PACKAGE_KEY_LABEL
#error "OXLE_PACKAGE_KEY_LABEL must be set by the build"
#endif
#ifndef OXLE_PACKAGE_KEY_VALUE
#error "OXLE_PACKAGE_KEY_VALUE must be set by the build"
#endif

namespace oxle::script::pkg {
namespace {

constexpr std::string_view kLabel = OXLE_PACKAGE_KEY_LABEL;
constexpr std::string_view kValueHex = OXLE_PACKAGE_KEY_VALUE;
static_assert(kLabel.size() == 24, "the package key label has 24 characters");
static_assert(kValueHex.size() == 64, "the package key value is 32 bytes in hexadecimal");

constexpr int hexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

constexpr std::array<std::uint8_t, 32> decodeValue() {
    std::array<std::uint8_t, 32> v{};
    for (std::size_t i = 0; i < v.size(); ++i) {
        int hi = hexDigit(kValueHex[2 * i]);
        int lo = hexDigit(kValueHex[2 * i + 1]);
        if (hi < 0 || lo < 0) throw "the package key value must be hexadecimal";
        v[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return v;
}

constexpr std::array<std::uint8_t, 32> kValue = decodeValue();

}  // namespace

void packageKey(std::string_view manifestId, std::uint8_t key[32]) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 32);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(kLabel.data()), kLabel.size());
    crypto_generichash_update(&state, kValue.data(), kValue.size());
    const unsigned char bar = '|';
    crypto_generichash_update(&state, &bar, 1);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(manifestId.data()), manifestId.size());
    crypto_generichash_final(&state, key, 32);
    wipe(&state, sizeof state);
}

}  // namespace oxle::script::pkg
