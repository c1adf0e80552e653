// A package signing identity for tests: a signer with a fresh Ed25519 key
// pair made from random bytes.
#pragma once

#include "script/pkg/base64.h"
#include "script/pkg/certificate.h"
#include "script/pkg/crypto.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace oxle::app::test {

struct TestKey {
    explicit TestKey(std::string name, std::string organization = {}) {
        std::array<std::uint8_t, script::pkg::kSeedSize> seed{};
        script::pkg::randomBytes(seed.data(), seed.size());
        std::array<std::uint8_t, script::pkg::kPublicKeySize> key{};
        secret.resize(script::pkg::kSecretKeySize);
        script::pkg::keyPair(seed.data(), key.data(), secret.data());
        signer.name = std::move(name);
        signer.organization = std::move(organization);
        signer.publicKey = script::pkg::base64(key.data(), key.size());
    }
    script::pkg::Signer signer;
    std::vector<std::uint8_t> secret;
};

}  // namespace oxle::app::test
