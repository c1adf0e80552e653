// The cryptographic steps of the package code, for certificates and packages
// alone (libsodium and libargon2 underneath). Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace oxle::script::pkg {

constexpr std::size_t kSeedSize = 32;
constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kSecretKeySize = 64;  // the seed, then the public key
constexpr std::size_t kSignatureSize = 64;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 24;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kDigestSize = 64;

// Fills the buffer from /dev/urandom, opened for each call, one 32-bit draw
// per byte. Throws std::runtime_error when the random source can't be read.
void randomBytes(std::uint8_t* out, std::size_t count);

constexpr std::size_t kSaltSize = 16;

// Argon2id (version 1.3, one lane, no secret key, no associated data) of the
// password's bytes and the salt, over a work area of the given size that is
// released before the call returns. False when the memory can't be had.
bool argon2id(std::span<std::uint8_t> out, std::string_view password, const std::uint8_t salt[kSaltSize],
              std::uint32_t passes, std::size_t workBytes);

// The Ed25519 key pair of a seed; the seed is wiped.
void keyPair(std::uint8_t seed[kSeedSize], std::uint8_t publicKey[kPublicKeySize],
             std::uint8_t secretKey[kSecretKeySize]);
void sign(std::uint8_t signature[kSignatureSize], std::string_view message,
          const std::uint8_t secretKey[kSecretKeySize]);
bool verify(const std::uint8_t signature[kSignatureSize], std::string_view message,
            const std::uint8_t publicKey[kPublicKeySize]);

// XChaCha20-Poly1305 with the tag kept apart. unlock writes the plain text
// only when the tag matches.
void lock(std::uint8_t* cipher, std::uint8_t tag[kTagSize], const std::uint8_t key[kKeySize],
          const std::uint8_t nonce[kNonceSize], std::span<const std::uint8_t> ad, const std::uint8_t* plain,
          std::size_t size);
bool unlock(std::uint8_t* plain, const std::uint8_t key[kKeySize], const std::uint8_t nonce[kNonceSize],
            const std::uint8_t tag[kTagSize], std::span<const std::uint8_t> ad, const std::uint8_t* cipher,
            std::size_t size);

void sha512(std::uint8_t digest[kDigestSize], std::string_view data);

}  // namespace oxle::script::pkg
