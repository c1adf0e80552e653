/*
 * Pins down the JSON layout of a certificate, the sealing of its secret key under a password, and
 * the order in which openCertificate gives up. Opening reads the text first, then fills the
 * signer, then tries the password; a failure before the password leaves the caller's secret buffer
 * alone, a failure at the password empties it. Tests that need a damaged certificate edit a parsed
 * copy, so the shared text stays as it was made.
 */
#include "script/pkg/certificate.h"

#include "script/pkg/base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace oxle::script::pkg {
namespace {

using nlohmann::json;

// Creating and opening a certificate each cost one 64 MiB Argon2 derivation,
// so the suite shares one certificate.
class Certificate : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Signer s;
        s.name = "Ada Example";
        s.organization = "Example Works";
        s.email = "ada@example.com";
        // The stored key is 44 characters long, not this text: createCertificate makes its own key
        // pair and takes only the identity from the signer.
        s.publicKey = "ignored";
        text_ = new std::string(createCertificate(s, "correct horse"));
    }
    static void TearDownTestSuite() { delete text_; }

    // Needs the shared text, so it works only between suite setup and teardown. Each call parses
    // afresh, and a test may edit the result freely.
    static json parsed() { return json::parse(*text_); }
    static std::string* text_;
};

std::string* Certificate::text_ = nullptr;

TEST_F(Certificate, HasTheFileLayout) {
    json c = parsed();
    EXPECT_EQ(c["format"], "oxlecert");
    EXPECT_EQ(c["version"], 1);
    EXPECT_EQ(c["name"], "Ada Example");
    EXPECT_EQ(c["organization"], "Example Works");
    EXPECT_EQ(c["email"], "ada@example.com");
    // Base64 turns n bytes into 4 * ceil(n / 3) characters: the 32-byte public key gives 44, the
    // 64-byte secret key 88, the 16-byte mac and salt 24 each, and the 24-byte nonce 32.
    EXPECT_EQ(c["publicKey"].get<std::string>().size(), 44u);
    EXPECT_EQ(c["secret"]["data"].get<std::string>().size(), 88u);
    EXPECT_EQ(c["secret"]["mac"].get<std::string>().size(), 24u);
    EXPECT_EQ(c["secret"]["nonce"].get<std::string>().size(), 32u);
    EXPECT_EQ(c["secret"]["salt"].get<std::string>().size(), 24u);
    EXPECT_EQ(*text_, c.dump(2));  // indentation 2, keys in byte order
}

TEST_F(Certificate, OpensWithItsPassword) {
    Signer s;
    std::vector<std::uint8_t> secret;
    // Success doesn't clear the message, so a caller has to go by the return value and not by an
    // empty error.
    std::string error = "untouched";
    ASSERT_TRUE(openCertificate(*text_, "correct horse", s, secret, &error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(s.name, "Ada Example");
    EXPECT_EQ(s.organization, "Example Works");
    EXPECT_EQ(s.email, "ada@example.com");
    ASSERT_EQ(secret.size(), 64u);
    // The secret key's public half is the stored public key.
    EXPECT_EQ(std::vector<std::uint8_t>(secret.begin() + 32, secret.end()), unbase64(s.publicKey));
}

TEST_F(Certificate, AWrongPasswordFailsButFillsTheSigner) {
    Signer s;
    // Starts filled to show that a wrong password empties the buffer instead of leaving old bytes
    // that could pass for a key.
    std::vector<std::uint8_t> secret = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(openCertificate(*text_, "wrong horse", s, secret, &error));
    EXPECT_EQ(error, "wrong password for the certificate");
    EXPECT_TRUE(secret.empty());
    // The identity is stored outside the sealed part, so it can be shown even when the password is
    // wrong.
    EXPECT_EQ(s.name, "Ada Example");
}

TEST_F(Certificate, ChangedSealedDataLooksLikeAWrongPassword) {
    json c = parsed();
    std::vector<std::uint8_t> data = unbase64(c["secret"]["data"].get<std::string>());
    // One flipped bit makes the authentication fail just as a wrong key does. The two can't be
    // told apart, hence the same message.
    data[5] ^= 0x40;
    c["secret"]["data"] = base64(data.data(), data.size());
    Signer s;
    std::vector<std::uint8_t> secret;
    std::string error;
    EXPECT_FALSE(openCertificate(c.dump(2), "correct horse", s, secret, &error));
    EXPECT_EQ(error, "wrong password for the certificate");
    EXPECT_TRUE(secret.empty());
}

TEST_F(Certificate, DamagedCertificatesAreRefusedBeforeThePassword) {
    auto without = [](const char* key) {
        json c = parsed();
        c.erase(key);
        return c.dump();
    };
    // The JSON pointer also reaches nested values such as /secret/salt, while without removes
    // top-level keys only.
    auto with = [](const json::json_pointer& at, json value) {
        json c = parsed();
        c[at] = std::move(value);
        return c.dump();
    };
    // Dropping the first four of its 24 characters leaves 13 bytes instead of 16; the 36 letters
    // used for the nonce decode to 27 bytes instead of 24. Both are valid base64, so it is the
    // length check that refuses them.
    std::string salt = parsed()["secret"]["salt"];
    struct Case {
        const char* label;
        std::string text;
        std::string error;  // the whole message, or its start when it ends in ": "
    } cases[] = {
        {"not JSON", "{ nope", "the certificate is damaged: "},
        {"empty", "", "the certificate is damaged: "},
        {"a comment", "/* c */ {}", "the certificate is damaged: "},
        {"another format", with(json::json_pointer("/format"), "oxlex"), "not a Oxle Zenthary certificate"},
        {"no format", without("format"), "not a Oxle Zenthary certificate"},
        {"not an object", "[1, 2]", "not a Oxle Zenthary certificate"},
        {"no secret", without("secret"), "the certificate is damaged: "},
        {"salt of the wrong type", with(json::json_pointer("/secret/salt"), 5), "the certificate is damaged: "},
        {"salt a group short", with(json::json_pointer("/secret/salt"), salt.substr(4)), "the certificate is damaged"},
        {"nonce too long", with(json::json_pointer("/secret/nonce"), std::string(36, 'A')),
         "the certificate is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Signer s;
        std::vector<std::uint8_t> secret = {7};
        std::string error;
        EXPECT_FALSE(openCertificate(c.text, "correct horse", s, secret, &error));
        // After ": " comes detail about what failed, which varies, so only the start is compared
        // and something has to follow it.
        if (c.error.ends_with(": ")) {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
            EXPECT_GT(error.size(), c.error.size());
        } else {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(secret, std::vector<std::uint8_t>{7});  // untouched before the password is tried
    }
    Signer s;
    std::vector<std::uint8_t> secret;
    std::string error;
    // The detail has to name the missing key.
    openCertificate(without("secret"), "x", s, secret, &error);
    EXPECT_NE(error.find("secret"), std::string::npos) << error;
    // Every cut of the file is refused without reading past its end.
    for (std::size_t n = 0; n < text_->size(); n += 7) {
        // The closing brace is the last character, so no shorter piece is complete JSON. Each is
        // refused before the password is tried, which spares the loop a slow derivation per cut.
        EXPECT_FALSE(openCertificate(text_->substr(0, n), "correct horse", s, secret, &error)) << n;
    }
}

TEST_F(Certificate, VersionIsNotReadAndTheNameIsOnlyIdentity) {
    json c = parsed();
    // Neither field is bound to the sealed secret: the edited text opens with the same password
    // and the signer takes the edited name.
    c["version"] = 7;
    c["name"] = "Someone Else";
    Signer s;
    std::vector<std::uint8_t> secret;
    std::string error;
    ASSERT_TRUE(openCertificate(c.dump(2), "correct horse", s, secret, &error)) << error;
    EXPECT_EQ(s.name, "Someone Else");
}

TEST_F(Certificate, AnotherCertificateDiffersInEveryRandomFieldAndTakesAnEmptyPassword) {
    // Same name as the shared certificate, so the differences below come from fresh random values
    // and not from the identity. Organization and email left empty are stored as empty text, not
    // left out.
    Signer s;
    s.name = "Ada Example";
    std::string other = createCertificate(s, "");
    json a = parsed(), b = json::parse(other);
    EXPECT_EQ(b["organization"], "");
    EXPECT_EQ(b["email"], "");
    EXPECT_NE(a["publicKey"], b["publicKey"]);
    for (const char* k : {"salt", "nonce", "data", "mac"}) EXPECT_NE(a["secret"][k], b["secret"][k]) << k;
    Signer opened;
    std::vector<std::uint8_t> secret;
    std::string error;
    EXPECT_TRUE(openCertificate(other, "", opened, secret, &error)) << error;
}

TEST(CertificateCreation, RefusesTextThatIsNotUtf8) {
    // The exceptions of nlohmann's json don't derive from std::runtime_error, so letting the
    // library's own error escape would fail here. This suite has its own name because gtest
    // doesn't allow TEST and TEST_F in one suite.
    EXPECT_THROW(createCertificate(Signer{"bad \xFF name", "", "", ""}, "pw"), std::runtime_error);
}

}  // namespace
}  // namespace oxle::script::pkg
