/*
 * Wraps the libsodium calls that certificates and signatures need, and draws random bytes from the
 * system's source. Each libsodium wrapper first makes sure the library has started. Buffers belong
 * to the caller and must have the sizes given in the signatures, since only pointers are passed.
 * Failures of the library start or the random source throw, while a failed derivation, signature
 * check or decryption returns false.
 */
#include "script/pkg/crypto.h"

#include "script/pkg/secret.h"

#include <sodium.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace oxle::script::pkg {
namespace {

void ensureSodium() {
    // A static local is initialized once, even with several threads calling. sodium_init returns 1
    // when the library was already started, so only a negative result is a failure, and that
    // result is kept for later calls.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("the cryptography library failed to start");
}

}  // namespace

void randomBytes(std::uint8_t* out, std::size_t count) {
    try {
        std::random_device device("/dev/urandom");
        // Each draw supplies one byte; the higher bits are dropped.
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(device() & 0xFF);
    } catch (const std::exception&) {
        // A failure can come partway through, so the bytes already written are cleared before the
        // error goes on.
        wipe(out, count);
        throw std::runtime_error("the random source /dev/urandom can't be read");
    }
}

bool argon2id(std::span<std::uint8_t> out, std::string_view password, const std::uint8_t salt[kSaltSize],
              std::uint32_t passes, std::size_t workBytes) {
    ensureSodium();
    // libsodium's Argon2id runs with one lane and takes the password as it
    // is, without copying it.
    int rc = crypto_pwhash(out.data(), out.size(), password.data(), password.size(), salt, passes, workBytes,
                           crypto_pwhash_ALG_ARGON2ID13);
    // Deriving can fail when the work area can't be allocated. The output is cleared so that a
    // partial key is never left behind.
    if (rc != 0) wipe(out.data(), out.size());
    return rc == 0;
}

void keyPair(std::uint8_t seed[kSeedSize], std::uint8_t publicKey[kPublicKeySize],
             std::uint8_t secretKey[kSecretKeySize]) {
    ensureSodium();
    // libsodium names the public key first and leaves the seed alone.
    crypto_sign_seed_keypair(publicKey, secretKey, seed);
    // The seed alone can recreate the secret key, so the caller's copy is cleared here.
    wipe(seed, kSeedSize);
}

void sign(std::uint8_t signature[kSignatureSize], std::string_view message,
          const std::uint8_t secretKey[kSecretKeySize]) {
    ensureSodium();
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secretKey);
}

bool verify(const std::uint8_t signature[kSignatureSize], std::string_view message,
            const std::uint8_t publicKey[kPublicKeySize]) {
    ensureSodium();
    return crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), publicKey) == 0;
}

// The cipher text has the same size as the plain text, and the tag is separate. The associated
// data is authenticated but not encrypted, and unlock needs the identical bytes. A nonce must not
// repeat under the same key; createCertificate draws a new salt and nonce each time.
void lock(std::uint8_t* cipher, std::uint8_t tag[kTagSize], const std::uint8_t key[kKeySize],
          const std::uint8_t nonce[kNonceSize], std::span<const std::uint8_t> ad, const std::uint8_t* plain,
          std::size_t size) {
    ensureSodium();
    // The null arguments are the tag length, which is fixed, and a secret nonce this construction
    // doesn't use.
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(cipher, tag, nullptr, plain, size, ad.data(), ad.size(),
                                                        nullptr, nonce, key);
}

bool unlock(std::uint8_t* plain, const std::uint8_t key[kKeySize], const std::uint8_t nonce[kNonceSize],
            const std::uint8_t tag[kTagSize], std::span<const std::uint8_t> ad, const std::uint8_t* cipher,
            std::size_t size) {
    ensureSodium();
    // Zero means the tag matched. A wrong key, nonce, tag, associated data or cipher text all give
    // the same false, so callers can't tell them apart.
    return crypto_aead_xchacha20poly1305_ietf_decrypt_detached(plain, nullptr, cipher, size, tag, ad.data(), ad.size(),
                                                               nonce, key) == 0;
}

void sha512(std::uint8_t digest[kDigestSize], std::string_view data) {
    ensureSodium();
    crypto_hash_sha512(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

}  // namespace oxle::script::pkg
