// Signs update files for the update tests with a key pair made for each
// signer from random bytes, so no private key is kept anywhere.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>

#include "script/pkg/base64.h"
#include "script/pkg/crypto.h"

namespace oxle::app::test {

class UpdateSigner {
public:
    UpdateSigner() {
        std::array<std::uint8_t, script::pkg::kSeedSize> seed{};
        script::pkg::randomBytes(seed.data(), seed.size());
        std::array<std::uint8_t, script::pkg::kPublicKeySize> key{};
        script::pkg::keyPair(seed.data(), key.data(), secret_.data());
        publicKey = script::pkg::base64(key.data(), key.size());
    }

    // An update file holding `payload` and its signature.
    std::string file(const std::string& payload) const {
        std::array<std::uint8_t, script::pkg::kSignatureSize> sig{};
        script::pkg::sign(sig.data(), "oxle-update-v1\n" + payload, secret_.data());
        return nlohmann::json{{"payload", payload}, {"sig", script::pkg::base64(sig.data(), sig.size())}}.dump();
    }

    // A payload for this program on this system naming `version`.
    static nlohmann::json payload(const std::string& version) {
        return {{"v", 1},
                {"edition", "zenthary"},
                {"os", "linux"},
                {"latest",
                 {{"version", version},
                  {"date", "2026-12-01"},
                  {"download", "https://updates.example/download"},
                  {"notes", {"Faster previews", "New blur"}}}}};
    }

    std::string publicKey;  // base64

private:
    std::array<std::uint8_t, script::pkg::kSecretKeySize> secret_{};
};

}  // namespace oxle::app::test
