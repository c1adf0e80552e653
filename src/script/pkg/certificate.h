// Signing certificates (.oxlecert): a developer's identity, an Ed25519 public
// key and the matching secret key sealed under a password. No shared state:
// any thread. Each call derives a key with Argon2id over a 64 MiB work area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oxle::script::pkg {

struct Signer {
    std::string name;
    std::string organization;
    std::string email;
    std::string publicKey;  // base64 of the 32-byte Ed25519 public key
};

// A new certificate for the signer's name, organization and email (its
// publicKey is ignored) with a fresh key pair, sealed under the password.
// Throws std::runtime_error when the random source can't be read or a field
// is not UTF-8 text.
std::string createCertificate(const Signer& signer, const std::string& password);

// Opens a certificate: fills signer (also when only the password is wrong)
// and, on success, secretKey with the 64-byte secret key, which the caller
// wipes after use. On failure error (when not null) says why; secretKey is then empty after
// a wrong password and unchanged after any earlier failure.
bool openCertificate(const std::string& text, const std::string& password, Signer& signer,
                     std::vector<std::uint8_t>& secretKey, std::string* error);

}  // namespace oxle::script::pkg
