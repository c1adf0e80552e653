// Update files: a file either is accepted or refused with one of the known
// reasons, and nothing in it ends the program. An input whose first byte is
// odd is a payload that the target signs with its own key, so the checks
// behind the signature are reached too.
#include "fuzz_main.h"

#include "app/dialogs/update_check.h"
#include "script/pkg/base64.h"
#include "script/pkg/crypto.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace {

namespace pkg = oxle::script::pkg;

struct Key {
    Key() {
        std::array<std::uint8_t, pkg::kSeedSize> seed{};
        pkg::randomBytes(seed.data(), seed.size());
        std::array<std::uint8_t, pkg::kPublicKeySize> publicKey{};
        pkg::keyPair(seed.data(), publicKey.data(), secret.data());
        text = pkg::base64(publicKey.data(), publicKey.size());
    }
    std::string signedFile(const std::string& payload) const {
        std::array<std::uint8_t, pkg::kSignatureSize> sig{};
        pkg::sign(sig.data(), "oxle-update-v1\n" + payload, secret.data());
        return nlohmann::json{{"payload", payload}, {"sig", pkg::base64(sig.data(), sig.size())}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::array<std::uint8_t, pkg::kSecretKeySize> secret{};
    std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Key key;
    if (size == 0) return 0;
    const std::string rest(oxle::fuzz::text(data + 1, size - 1));
    const std::string file = (data[0] & 1) != 0 ? key.signedFile(rest) : rest;
    std::string error;
    const std::optional<oxle::app::UpdateFile> read =
        oxle::app::readUpdateFile(file, key.text, "zenthary", "linux", &error);
    oxle::fuzz::check(read ? error.empty() && (!read->latest || !read->latest->version.empty()) : !error.empty());
    return 0;
}
