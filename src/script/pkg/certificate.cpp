/*
 * Creates and opens password-sealed signing certificates stored as JSON. Creation makes a key pair
 * from a random seed, derives a sealing key from the password and a fresh salt, and encrypts the
 * secret key with it. Opening reads the identity, decodes the sealed parts, checks their sizes,
 * derives the same key again and decrypts. Both directions share one key derivation, so its
 * settings are part of the format.
 */
#include "script/pkg/certificate.h"

#include "base/utf8.h"
#include "script/pkg/base64.h"
#include "script/pkg/crypto.h"
#include "script/pkg/secret.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace oxle::script::pkg {
namespace {

using nlohmann::json;

// Argon2id over 65,536 blocks of 1 KiB with 3 passes.
constexpr std::size_t kArgonBlocks = 65536;
// Neither cost is written into the certificate, so changing one makes existing certificates fail
// to open.
constexpr std::uint32_t kArgonPasses = 3;

// The work area is given in bytes: 65,536 * 1,024 = 67,108,864, which is 64 MiB. False means that
// no key was derived.
bool sealingKey(std::uint8_t key[kKeySize], const std::string& password, const std::uint8_t salt[kSaltSize]) {
    return argon2id({key, kKeySize}, password, salt, kArgonPasses, kArgonBlocks * 1024);
}

// A missing or non-string field reads as empty text, so incomplete identity fields don't stop a
// certificate from opening.
std::string field(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string createCertificate(const Signer& signer, const std::string& password) {
    // Checked before any key is made. Otherwise the strict dump at the end would throw the JSON
    // library's own exception type instead.
    if (!base::isValidUtf8(signer.name) || !base::isValidUtf8(signer.organization) || !base::isValidUtf8(signer.email))
        throw std::runtime_error("the name, organization and email must be UTF-8 text");
    Secret<kSeedSize> seed;
    std::uint8_t publicKey[kPublicKeySize];
    Secret<kSecretKeySize> secretKey;
    randomBytes(seed.data(), seed.size());
    // keyPair wipes the seed, so it can't be used again after this call.
    keyPair(seed.data(), publicKey, secretKey.data());

    std::uint8_t salt[kSaltSize];
    std::uint8_t nonce[kNonceSize];
    randomBytes(salt, sizeof salt);
    randomBytes(nonce, sizeof nonce);

    Secret<kKeySize> key;
    if (!sealingKey(key.data(), password, salt)) throw std::runtime_error("the password key can't be derived");
    std::uint8_t sealed[kSecretKeySize];
    std::uint8_t tag[kTagSize];
    // The tag is kept apart, so the sealed data is exactly as long as the secret key. No
    // associated data is bound in, and openCertificate must pass the same empty span or the tag
    // won't match.
    lock(sealed, tag, key.data(), nonce, {}, secretKey.data(), kSecretKeySize);

    json cert = {
        {"email", signer.email},
        {"format", "oxlecert"},
        {"name", signer.name},
        {"organization", signer.organization},
        {"publicKey", base64(publicKey, sizeof publicKey)},
        {"secret",
         {{"data", base64(sealed, sizeof sealed)},
          {"mac", base64(tag, sizeof tag)},
          {"nonce", base64(nonce, sizeof nonce)},
          {"salt", base64(salt, sizeof salt)}}},
        {"version", 1},
    };
    return cert.dump(2, ' ', false, json::error_handler_t::strict);
}

bool openCertificate(const std::string& text, const std::string& password, Signer& signer,
                     std::vector<std::uint8_t>& secretKey, std::string* error) {
    json cert;
    try {
        cert = json::parse(text, nullptr, true, false);
    } catch (const json::exception& e) {
        if (error) *error = std::string("the certificate is damaged: ") + e.what();
        return false;
    }
    if (!cert.is_object() || field(cert, "format") != "oxlecert") {
        if (error) *error = "not a Oxle Zenthary certificate";
        return false;
    }
    // Filled before the password is tried, so the caller can show whose certificate it is even
    // when opening fails later.
    signer.name = field(cert, "name");
    signer.organization = field(cert, "organization");
    signer.email = field(cert, "email");
    signer.publicKey = field(cert, "publicKey");

    std::vector<std::uint8_t> salt, nonce, tag, data;
    try {
        const json& secret = cert.at("secret");
        salt = unbase64(secret.at("salt").get<std::string>());
        nonce = unbase64(secret.at("nonce").get<std::string>());
        tag = unbase64(secret.at("mac").get<std::string>());
        data = unbase64(secret.at("data").get<std::string>());
    } catch (const json::exception& e) {
        if (error) *error = std::string("the certificate is damaged: ") + e.what();
        return false;
    }
    // unbase64 accepts any text, so damage shows only in the lengths. The calls below take bare
    // pointers and read these fixed sizes, so a shorter vector would be read past its end.
    if (salt.size() != kSaltSize || nonce.size() != kNonceSize || tag.size() != kTagSize ||
        data.size() != kSecretKeySize) {
        if (error) *error = "the certificate is damaged";
        return false;
    }

    Secret<kKeySize> key;
    // The caller's old contents are wiped first, because assign may release or overwrite that
    // buffer.
    wipe(secretKey);
    secretKey.assign(kSecretKeySize, 0);
    // The && keeps unlock from running with a key that was never derived.
    bool opened = sealingKey(key.data(), password, salt.data()) &&
                  unlock(secretKey.data(), key.data(), nonce.data(), tag.data(), {}, data.data(), data.size());
    if (!opened) {
        wipe(secretKey);
        if (error) *error = "wrong password for the certificate";
        return false;
    }
    return true;
}

}  // namespace oxle::script::pkg
