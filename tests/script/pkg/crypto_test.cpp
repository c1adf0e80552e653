/*
 * Holds the signing, key derivation and sealing functions against published vectors, against the
 * Argon2 library called directly, and against inputs with one thing changed. The keys from keyPair
 * feed sign and verify; lock produces a ciphertext and a separate tag that unlock needs together
 * with the same key, nonce and additional data. The last test covers wipe, which clears secrets
 * held in strings and vectors.
 */
#include "script/pkg/crypto.h"

#include "script/pkg/secret.h"

#include <argon2.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::script::pkg {
namespace {

// Reads two digits per byte; an odd digit at the end is ignored.
std::vector<std::uint8_t> hex(std::string_view h) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

// sign and verify take the message as text, so the decoded bytes are carried over one for one,
// zero bytes included.
std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// RFC 8032, section 7.1, tests 1 to 3.
TEST(Crypto, Ed25519MatchesRfc8032) {
    struct Case {
        const char* seed;
        const char* publicKey;
        const char* message;
        const char* signature;
    } cases[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bb"
         "e24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302"
         "aeeb00d291612bb0c00"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed"
         "28dc027beceea1ec40a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.publicKey);
        std::vector<std::uint8_t> seed = hex(c.seed);
        std::uint8_t publicKey[kPublicKeySize];
        std::uint8_t secretKey[kSecretKeySize];
        // The seed is an in-out buffer: keyPair overwrites it with zeros once the keys exist. The
        // checks below therefore compare with c.seed, and a caller that still needs the seed has
        // to copy it first.
        keyPair(seed.data(), publicKey, secretKey);
        EXPECT_EQ(std::vector<std::uint8_t>(publicKey, publicKey + 32), hex(c.publicKey));
        // The secret key is the seed followed by the public key; the seed itself is wiped.
        EXPECT_EQ(std::vector<std::uint8_t>(secretKey, secretKey + 32), hex(c.seed));
        EXPECT_EQ(std::vector<std::uint8_t>(secretKey + 32, secretKey + 64), hex(c.publicKey));
        EXPECT_EQ(seed, std::vector<std::uint8_t>(32, 0));

        std::string message = text(hex(c.message));
        std::uint8_t signature[kSignatureSize];
        sign(signature, message, secretKey);
        EXPECT_EQ(std::vector<std::uint8_t>(signature, signature + 64), hex(c.signature));
        EXPECT_TRUE(verify(signature, message, publicKey));
        // A single flipped bit has to make the same message and key fail.
        signature[10] ^= 1;
        EXPECT_FALSE(verify(signature, message, publicKey));
    }
}

// The reference implementation gives RFC 9106's answer (section 5.3), and
// the derivation of certificates gives the reference implementation's answer
// for the parameters certificates use.
TEST(Crypto, Argon2idMatchesRfc9106) {
    std::vector<std::uint8_t> password(32, 1), salt(16, 2), secret(8, 3), ad(12, 4), out(32);
    // Zeroing the context leaves its allocator callbacks null, and the library then allocates and
    // frees its work memory itself.
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = 32;
    ctx.pwd = password.data();
    ctx.pwdlen = 32;
    ctx.salt = salt.data();
    ctx.saltlen = 16;
    ctx.secret = secret.data();
    ctx.secretlen = 8;
    ctx.ad = ad.data();
    ctx.adlen = 12;
    ctx.t_cost = 3;
    // Counted in KiB. Argon2 wants at least 8 KiB per lane, so 32 is the smallest value the four
    // lanes below allow.
    ctx.m_cost = 32;
    ctx.lanes = 4;
    // Threads decide only how the lanes are computed; one thread working through four lanes gives
    // the same hash as four threads. The lane count does change the hash.
    ctx.threads = 1;
    ctx.version = ARGON2_VERSION_13;
    ASSERT_EQ(argon2_ctx(&ctx, Argon2_id), ARGON2_OK);
    EXPECT_EQ(out, hex("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));

    const std::uint8_t certSalt[kSaltSize] = {0x5a, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xa5};
    std::vector<std::uint8_t> ours(32), reference(32);
    // The memory argument here is in bytes, while argon2id_hash_raw takes KiB: 65536 * 1024 bytes
    // is 64 MiB, the same as 65536 below. Mixing up the units would derive another key, and
    // existing certificates would no longer open. The password ends in a two-byte UTF-8 character,
    // so both sides have to hash its raw bytes.
    ASSERT_TRUE(argon2id(ours, "correct horse \xC3\xBC", certSalt, 3, 65536 * 1024));
    std::string pw = "correct horse \xC3\xBC";
    // Three passes, 64 MiB and one lane; argon2id takes no lane count, so this call is what fixes
    // it at one.
    ASSERT_EQ(argon2id_hash_raw(3, 65536, 1, pw.data(), pw.size(), certSalt, kSaltSize, reference.data(), 32),
              ARGON2_OK);
    EXPECT_EQ(ours, reference);
}

TEST(Crypto, SealedDataOpensOnlyWithItsKeyNonceTagAndAd) {
    std::uint8_t key[kKeySize] = {1, 2, 3};
    std::uint8_t nonce[kNonceSize] = {9};
    std::string plain = "some plain text";
    std::vector<std::uint8_t> ad = {'p', 'a', 't', 'h'};
    // The ciphertext is exactly as long as the plain text; the tag is kept apart and has to be
    // stored beside it.
    std::string cipher(plain.size(), '\0');
    std::uint8_t tag[kTagSize];
    auto* c = reinterpret_cast<std::uint8_t*>(cipher.data());
    lock(c, tag, key, nonce, ad, reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size());
    EXPECT_NE(cipher, plain);
    std::string back(plain.size(), '\0');
    auto* b = reinterpret_cast<std::uint8_t*>(back.data());
    ASSERT_TRUE(unlock(b, key, nonce, tag, ad, c, cipher.size()));
    EXPECT_EQ(back, plain);
    // The additional data isn't encrypted, but it is authenticated: one changed letter is enough
    // for unlock to refuse.
    std::vector<std::uint8_t> otherAd = {'p', 'a', 't', 'x'};
    EXPECT_FALSE(unlock(b, key, nonce, tag, otherAd, c, cipher.size()));
    // The additional data is the right one again, so this refusal is due to the nonce alone.
    nonce[0] ^= 1;
    EXPECT_FALSE(unlock(b, key, nonce, tag, ad, c, cipher.size()));
}

TEST(Crypto, RandomBytesDiffer) {
    std::uint8_t a[32], b[32];
    randomBytes(a, sizeof a);
    randomBytes(b, sizeof b);
    // Two equal results of 32 random bytes have a chance of 1 in 2^256, so equality means the
    // generator isn't filling the buffers.
    EXPECT_NE(std::vector<std::uint8_t>(a, a + 32), std::vector<std::uint8_t>(b, b + 32));
}

TEST(Secret, BuffersAreWipedWhenTheyGo) {
    std::string password = "hunter2";
    const char* storage = password.data();
    // Besides zeroing the bytes, wipe leaves the string empty, so nothing may need the password
    // after this call.
    wipe(password);
    EXPECT_TRUE(password.empty());
    EXPECT_EQ(std::string(storage, 7), std::string(7, '\0'));
    std::vector<std::uint8_t> key = {1, 2, 3};
    wipe(key);
    EXPECT_TRUE(key.empty());
}

}  // namespace
}  // namespace oxle::script::pkg
