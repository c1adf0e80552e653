/*
 * Packs files into the .oxlex format and opens them again, first as they are and then with one
 * thing changed at a time. A package is an eight-byte magic, a four-byte little-endian header
 * length, a JSON header and a body holding the sealed files; split and join take it apart and
 * rebuild it, so a test can edit a header without packing again. open answers with a state: 0 for
 * a valid signature, 1 for unsigned, 2 for refused, with a message and no files. pack signals
 * failure with an empty string and a message.
 */
#include "script/pkg/package.h"

#include "script/pkg/base64.h"
#include "script/pkg/crypto.h"
#include "script/pkg/minify.h"
#include "script/pkg/package_parts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace oxle::script::pkg {
namespace {

using nlohmann::json;
using Files = std::map<std::string, std::string>;

// Names no "main", so pack looks for main.js, which sampleFiles provides. The id also goes into
// the content key, so a package whose id is edited can no longer open its files.
const char* const kManifest = R"({"id": "com.example.tool", "name": "Tool"})";

// A signer with a fresh key, made without a certificate.
struct TestSigner {
    TestSigner() {
        std::uint8_t seed[kSeedSize];
        randomBytes(seed, sizeof seed);
        std::uint8_t publicKey[kPublicKeySize];
        // Has to come before keyPair, which writes 64 bytes through the bare pointer and can't
        // grow the vector.
        secretKey.resize(kSecretKeySize);
        keyPair(seed, publicKey, secretKey.data());
        // The header stores the public key as base64 text, so the signer carries it in that form
        // from the start.
        signer = {"Ada Example", "Example Works", "ada@example.com", base64(publicKey, sizeof publicKey)};
    }
    Signer signer;
    std::vector<std::uint8_t> secretKey;
};

// The body stays raw bytes, and the offsets in the header count from its first byte, not from the
// start of the package. Changing the length of the header therefore moves no offset.
struct Parts {
    json header;
    std::string body;
};

// Takes a well-formed package only, with no length check of its own. The length sits in bytes 8 to
// 11, lowest first: 2C 01 00 00 is 0x012C, so the header is the 300 bytes from 12 on and the body
// starts at 312.
Parts split(const std::string& package) {
    std::uint32_t n = 0;
    // Each byte passes through unsigned char first; as a signed char, a value of 0x80 or more
    // would extend its sign and set all the higher bits of the length.
    for (int i = 0; i < 4; ++i)
        n |= std::uint32_t{static_cast<unsigned char>(package[8 + static_cast<std::size_t>(i)])} << (8 * i);
    return {json::parse(package.substr(12, n)), package.substr(12 + n)};
}

// Takes the header as text and not as JSON, so a case can also put broken JSON there. The length
// is worked out from that text and stays right for an edited header.
std::string join(const std::string& headerText, const std::string& body) {
    // The size is given because the literal holds zero bytes; without it the string would end
    // after the sixth byte.
    std::string out("OXLEX\x01\x00\x00", 8);
    auto n = static_cast<std::uint32_t>(headerText.size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    return out + headerText + body;
}

// An indent of -1 dumps compactly, the form pack writes, so joining an unedited split gives the
// original bytes. With an indent of 2 the header means the same but has other bytes.
std::string join(const Parts& p, int indent = -1) { return join(p.header.dump(indent), p.body); }

// Each entry covers its own kind of content: a script that gets minified, a module the minifier
// leaves alone, binary data with a zero byte, and an empty file. The map sorts them by path, and
// tests that index into the header's file list rely on that order.
Files sampleFiles() {
    return {{"manifest.json", kManifest},
            {"main.js", "// the panel\nfunction render() {\n  return   1 + 2;\n}\n"},
            {"lib/util.js", "export function notMinified ( ) { }"},
            {"img/pixel.bin", std::string("\x89PNG\0\x01\x02\xFF", 8)},
            {"empty.txt", ""}};
}

// Without a signer, both pointers are null and the package comes out unsigned. The check is an
// EXPECT because gtest's ASSERT macros only work in functions that return void.
std::string packOrFail(const Files& files, const TestSigner* s = nullptr, bool minify = true) {
    std::string error;
    std::string out = pack(files, s ? &s->signer : nullptr, s ? &s->secretKey : nullptr, &error, minify);
    EXPECT_FALSE(out.empty()) << error;
    return out;
}

TEST(Package, SignedRoundTrip) {
    TestSigner s;
    Files files = sampleFiles();
    std::string bytes = packOrFail(files, &s);
    Package p = open(bytes);
    ASSERT_EQ(p.state, 0) << p.error;
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.manifest, kManifest);
    EXPECT_EQ(p.signer.name, "Ada Example");
    EXPECT_EQ(p.signer.organization, "Example Works");
    EXPECT_EQ(p.signer.email, "ada@example.com");
    EXPECT_EQ(p.signer.publicKey, s.signer.publicKey);
    Files expected = files;
    // The manifest travels as text in the header and comes back in p.manifest, not among the
    // files.
    expected.erase("manifest.json");
    expected["main.js"] = "function render(){\nreturn 1+2;\n}";
    EXPECT_EQ(p.files, expected);
}

TEST(Package, HeaderHasTheFileLayout) {
    TestSigner s;
    std::string bytes = packOrFail(sampleFiles(), &s);
    ASSERT_EQ(bytes.substr(0, 8), std::string("OXLEX\x01\x00\x00", 8));
    Parts parts = split(bytes);
    // The stored header is the compact serialisation.
    EXPECT_EQ(join(parts), bytes);
    const json& h = parts.header;
    // The parsed object sorts its keys, so this list shows which keys exist; their order in the
    // file is covered by the join comparison above. open refuses a header with an extra key, so a
    // new one has to be added on both sides.
    std::vector<std::string> keys;
    for (const auto& item : h.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"files", "format", "manifest", "signature", "signer", "version"}));
    EXPECT_EQ(h["format"], "oxlex");
    EXPECT_EQ(h["version"], 1);
    EXPECT_EQ(unbase64(h["signature"].get<std::string>()).size(), 64u);
    // The sealed files lie end to end: each offset is the sum of the lengths before it, and the
    // total is the whole body. A gap or an overlap would break one of the two checks.
    std::uint64_t offset = 0;
    std::vector<std::string> paths;
    for (const json& e : h["files"]) {
        paths.push_back(e["path"]);
        EXPECT_EQ(e["offset"], offset);
        offset += e["length"].get<std::uint64_t>();
        EXPECT_EQ(unbase64(e["nonce"].get<std::string>()).size(), 24u);
        EXPECT_EQ(unbase64(e["mac"].get<std::string>()).size(), 16u);
    }
    EXPECT_EQ(offset, parts.body.size());
    EXPECT_EQ(paths, (std::vector<std::string>{"empty.txt", "img/pixel.bin", "lib/util.js", "main.js"}));
    // "size" counts the content after minifying, 32 bytes here, while "length" counts the sealed
    // bytes in the body.
    EXPECT_EQ(h["files"][3]["size"], std::string("function render(){\nreturn 1+2;\n}").size());
}

TEST(Package, UnsignedWhenThereIsNoFullSecretKey) {
    EXPECT_EQ(open(packOrFail(sampleFiles())).state, 1);
    TestSigner s;
    // A key of any length but 64 isn't an error for pack: it leaves out signer and signature and
    // returns an unsigned package. The caller learns this from the state and not from a failure.
    s.secretKey.pop_back();  // 63 bytes
    std::string error;
    std::string bytes = pack(sampleFiles(), &s.signer, &s.secretKey, &error, true);
    Package p = open(bytes);
    EXPECT_EQ(p.state, 1);
    EXPECT_FALSE(split(bytes).header.contains("signer"));
    EXPECT_EQ(p.signer.name, "");
    EXPECT_EQ(p.files.size(), 4u);
}

TEST(Package, ManifestOnly) {
    TestSigner s;
    // "main" points at the manifest itself, so the check that the main file exists passes with no
    // second file. The package then has an empty file list and an empty body.
    Files files = {{"manifest.json", R"({"id": "com.example.x", "main": "manifest.json"})"}};
    std::string bytes = packOrFail(files, &s);
    Parts parts = split(bytes);
    EXPECT_EQ(parts.header["files"], json::array());
    EXPECT_EQ(parts.body, "");
    Package p = open(bytes);
    EXPECT_EQ(p.state, 0) << p.error;
    EXPECT_TRUE(p.files.empty());
}

TEST(Package, PackingTwiceGivesDifferentBytesAndTheSameFiles) {
    TestSigner s;
    std::string a = packOrFail(sampleFiles(), &s);
    std::string b = packOrFail(sampleFiles(), &s);
    // The files, the signer and the content key are the same both times, so equal bytes would mean
    // that nonces were repeated under one key.
    EXPECT_NE(a, b);
    EXPECT_EQ(open(a).files, open(b).files);
}

TEST(Package, MinifiesOnlyScriptsEndingInDotJs) {
    const std::string code = "var  a = 1 ;";
    Files files = {{"manifest.json", kManifest},
                   {"main.js", code},
                   {"lib/util.js", code},
                   {"util.mjs", code},
                   {"util.JS", code},
                   {"js", code},
                   {".js", code}};
    Package on = open(packOrFail(files));
    // Indexing a path that isn't there yields empty text, so a lost file shows up here as a
    // mismatch. The rule needs a lower-case ".js" at the end with something before it: "util.JS",
    // "util.mjs", "js" and a bare ".js" keep their text.
    EXPECT_EQ(on.files["main.js"], "var a=1;");
    EXPECT_EQ(on.files["lib/util.js"], "var a=1;");
    for (const char* kept : {"util.mjs", "util.JS", "js", ".js"}) EXPECT_EQ(on.files[kept], code) << kept;
    Package off = open(packOrFail(files, nullptr, false));
    EXPECT_EQ(off.files["main.js"], code);
}

TEST(Package, PackRefusesIncompleteManifests) {
    // insert doesn't replace existing entries, so the manifest given first wins over one in extra.
    auto with = [](std::string manifest, Files extra = {}) {
        Files f = {{"manifest.json", std::move(manifest)}};
        f.insert(extra.begin(), extra.end());
        return f;
    };
    // The rows cover what pack needs before it writes anything: strict JSON with an object at the
    // top, a non-empty "id", and then either the main script or, for a plug-in, at least one
    // library. The library messages name the platform: with macos present and linux absent, it is
    // linux that is reported.
    struct Case {
        const char* label;
        Files files;
        std::string error;  // the whole message, or its start when it ends in ": "
    } cases[] = {
        {"no manifest", {{"main.js", ""}}, "manifest.json is missing"},
        {"not JSON", with("{"), "manifest.json: "},
        {"comments", with("/* c */ {\"id\": \"a\"}", {{"main.js", ""}}), "manifest.json: "},
        {"not an object", with("[1]"), "manifest.json: "},
        {"no id", with("{}"), "manifest.json needs an \"id\" (like com.yourname.tool)"},
        {"empty id", with(R"({"id": ""})"), "manifest.json needs an \"id\" (like com.yourname.tool)"},
        {"id of the wrong type", with(R"({"id": 5})"), "manifest.json: "},
        {"default main missing", with(R"({"id": "a"})"), "main.js is missing (the manifest's \"main\")"},
        {"own main missing", with(R"({"id": "a", "main": "src/panel.js"})", {{"main.js", ""}}),
         "src/panel.js is missing (the manifest's \"main\")"},
        {"main of the wrong type", with(R"({"id": "a", "main": 1})"), "manifest.json: "},
        {"plug-in without libraries", with(R"({"id": "a", "type": "plugin"})"),
         "manifest.json needs \"libraries\" (like {\"win64\": \"win64/MyFx.dll\", \"macos\": \"macos/MyFx.dylib\"})"},
        {"plug-in with no library", with(R"({"id": "a", "type": "plugin", "libraries": {}})"),
         "manifest.json needs \"libraries\" (like {\"win64\": \"win64/MyFx.dll\", \"macos\": \"macos/MyFx.dylib\"})"},
        {"libraries not an object", with(R"({"id": "a", "type": "plugin", "libraries": ["x"]})"), "manifest.json: "},
        {"a library missing",
         with(R"({"id": "a", "type": "plugin", "libraries": {"macos": "macos/Fx.dylib", "linux": "linux/fx.so"}})",
              {{"macos/Fx.dylib", "bin"}}),
         "the linux library is missing"},
        {"a library not a path", with(R"({"id": "a", "type": "plugin", "libraries": {"macos": 3}})"),
         "the macos library is missing"},
        {"a path that is not UTF-8", with(R"({"id": "a"})", {{"main.js", ""}, {"bad\xFF.txt", ""}}),
         "a file path is not UTF-8 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        EXPECT_EQ(pack(c.files, nullptr, nullptr, &error, false), "");
        // Where the message ends in ": ", detail follows that differs from case to case, so the
        // test compares the start and asks for more text after it.
        if (c.error.ends_with(": ")) {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
            EXPECT_GT(error.size(), c.error.size());
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
    // A plug-in names its libraries and needs no main script.
    std::string error;
    Files plugin =
        with(R"({"id": "a", "type": "plugin", "libraries": {"macos": "macos/Fx.dylib"}})", {{"macos/Fx.dylib", "bin"}});
    EXPECT_NE(pack(plugin, nullptr, nullptr, &error, false), "") << error;
}

// Each case changes a package; the table says what open then answers.
struct Tamper {
    const char* label;
    bool signedPackage;
    // Gets its own copy of the parts and returns the whole package, so a case can also add bytes
    // after the body.
    std::function<std::string(Parts&)> change;
    std::string error;  // empty: the package still opens
    // Compared only when error is empty, to tell a signed package (0) from an unsigned one (1).
    // Refusals are checked against 2 directly.
    int state = 2;
};

// The signature covers the header's content and not its layout: reindented, the package is still
// signed and valid, while any other value in it is refused. Bytes after the last file count for a
// signed package but are ignored in an unsigned one, where no entry refers to them.
TEST(Package, RefusesEveryChangeItShould) {
    // Turns an edit of the header into a change of the package. The edit is captured by value
    // because the returned lambda outlives this call.
    auto header = [](std::function<void(json&)> edit) {
        return [edit](Parts& p) {
            edit(p.header);
            return join(p);
        };
    };
    // Answers more than a failed signature: a package with only one of signer and signature gets
    // it, and so does one whose file list is missing or isn't an array, even when unsigned.
    const std::string changed = "the package was changed after it was signed";
    // For a header that parses but holds a value of the wrong type, such as the version as text or
    // a number as nonce.
    const std::string damaged = "the package is damaged";
    // Entries are in path order: empty.txt, img/pixel.bin, lib/util.js, main.js.
    const Tamper cases[] = {
        {"appended byte, signed", true, [](Parts& p) { return join(p) + "x"; }, changed},
        {"appended byte, unsigned", false, [](Parts& p) { return join(p) + "x"; }, "", 1},
        {"reformatted header", true, [](Parts& p) { return join(p, 2); }, "", 0},
        {"a file's size", true, header([](json& h) { h["files"][3]["size"] = 5; }), changed},
        {"the manifest", true, header([](json& h) { h["manifest"] = R"({"id": "com.example.tool"})"; }), changed},
        {"the signer's name", true, header([](json& h) { h["signer"]["name"] = "Mallory"; }), changed},
        {"the signer's key", true,
         header([](json& h) { h["signer"]["publicKey"] = base64(std::vector<std::uint8_t>(32, 7).data(), 32); }),
         changed},
        {"a key of the wrong length", true,
         header([](json& h) { h["signer"]["publicKey"] = h["signer"]["publicKey"].get<std::string>().substr(4); }),
         changed},
        {"the signature", true, header([](json& h) {
             // Decoded, changed and encoded again, so the text is still valid base64 for 64 bytes
             // and only the verification can refuse it.
             auto sig = unbase64(h["signature"].get<std::string>());
             sig[0] ^= 1;
             h["signature"] = base64(sig.data(), sig.size());
         }),
         changed},
        {"a changed body byte", true,
         [](Parts& p) {
             // The answer is the signature's message and not the one naming a damaged file, so the
             // signature is checked before the files are opened.
             p.body[3] ^= 1;
             return join(p);
         },
         changed},
        {"signature removed", true, header([](json& h) { h.erase("signature"); }), changed},
        {"signer removed", true, header([](json& h) { h.erase("signer"); }), changed},
        {"both removed", true, header([](json& h) {
             // With both gone, what remains is a valid unsigned package, since the content key
             // doesn't depend on the signer. Opening without an error therefore says nothing about
             // who made it; a caller has to look at the state.
             h.erase("signer");
             h.erase("signature");
         }),
         "", 1},
        {"no files", false, header([](json& h) { h.erase("files"); }), changed},
        {"files not an array", false, header([](json& h) { h["files"] = json::object(); }), changed},
        {"an extra key", false, header([](json& h) { h["extra"] = nullptr; }), "the package's header is damaged"},
        {"a newer version", false, header([](json& h) { h["version"] = 2; }), "a package for a newer Oxle Zenthary"},
        {"a huge version", false, header([](json& h) { h["version"] = std::uint64_t{1} << 63; }),
         "a package for a newer Oxle Zenthary"},
        {"no version", false, header([](json& h) { h.erase("version"); }), "", 1},
        {"version as text", false, header([](json& h) { h["version"] = "1"; }), damaged},
        {"another format", false, header([](json& h) { h["format"] = "zip"; }), "a package for a newer Oxle Zenthary"},
        {"header not JSON", false, [](Parts& p) { return join("{\"files\": [", p.body); },
         "the package's header is damaged"},
        {"header not an object", false, [](Parts& p) { return join("[]", p.body); }, damaged},
        {"manifest not JSON", false, header([](json& h) { h["manifest"] = "{"; }), "the package's manifest is damaged"},
        {"manifest not text", false, header([](json& h) { h["manifest"] = json::object(); }), damaged},
        {"signer not an object", false, header([](json& h) {
             // A signer without a signature would already be refused as changed, so a signature is
             // added to reach the check of the signer's type.
             h["signer"] = "Ada";
             h["signature"] = "AAAA";
         }),
         damaged},
        {"an entry not an object", false, header([](json& h) { h["files"][0] = 1; }), damaged},
        {"a nonce not text", false, header([](json& h) { h["files"][0]["nonce"] = 1; }), damaged},
        {"swapped nonces", false, header([](json& h) { std::swap(h["files"][2]["nonce"], h["files"][3]["nonce"]); }),
         "the file lib/util.js in the package is damaged"},
        {"swapped tags", false, header([](json& h) { std::swap(h["files"][2]["mac"], h["files"][3]["mac"]); }),
         "the file lib/util.js in the package is damaged"},
        {"a renamed path", false, header([](json& h) { h["files"][3]["path"] = "other.js"; }),
         "the file other.js in the package is damaged"},
        {"a short nonce", false, header([](json& h) { h["files"][3]["nonce"] = "AAAA"; }),
         "the file main.js in the package is damaged"},
        {"an offset past the end", false, header([](json& h) { h["files"][3]["offset"] = 1u << 20; }),
         "the file main.js in the package is damaged"},
        {"an offset that wraps", false, header([](json& h) {
             // In 64 bits, (2^64 - 1) + 2 wraps to 1, which would pass a test of offset + length
             // against the body size. The bounds check has to compare without that sum.
             h["files"][3]["offset"] = ~std::uint64_t{0};
             h["files"][3]["length"] = 2;
         }),
         "the file main.js in the package is damaged"},
        {"a length that wraps", false, header([](json& h) { h["files"][3]["length"] = ~std::uint64_t{0}; }),
         "the file main.js in the package is damaged"},
        {"a smaller size", false, header([](json& h) { h["files"][3]["size"] = 3; }),
         "the file main.js in the package is damaged"},
        // A tiny blob that claims a terabyte is refused before any memory is reserved.
        {"an impossible size", false, header([](json& h) { h["files"][3]["size"] = std::uint64_t{1} << 40; }),
         "the file main.js in the package is damaged"},
        {"another manifest id", false, header([](json& h) { h["manifest"] = R"({"id": "com.example.other"})"; }),
         "the file empty.txt in the package is damaged"},
        {"a duplicated entry", false, header([](json& h) { h["files"].push_back(h["files"][3]); }), "", 1},
    };
    TestSigner s;
    const std::string signedBytes = packOrFail(sampleFiles(), &s);
    const std::string unsignedBytes = packOrFail(sampleFiles());
    for (const Tamper& c : cases) {
        SCOPED_TRACE(c.label);
        // split parses the bytes anew for each case, so an edit can't carry over into the next
        // one.
        Parts parts = split(c.signedPackage ? signedBytes : unsignedBytes);
        Package p = open(c.change(parts));
        if (c.error.empty()) {
            EXPECT_EQ(p.state, c.state) << p.error;
            // Five files less the manifest. The duplicated entry also gives four, because the
            // second copy lands on the same path in the map.
            EXPECT_EQ(p.files.size(), 4u);
        } else {
            EXPECT_EQ(p.state, 2);
            EXPECT_EQ(p.error, c.error);
            // A refusal gives no partial result: even when only main.js, the last entry, is
            // damaged, the three files before it aren't handed out.
            EXPECT_TRUE(p.files.empty());
        }
    }
}

TEST(Package, RefusesWhatIsNotAPackage) {
    const std::string good = packOrFail(sampleFiles());
    // The fixed part takes 12 bytes, so 11 can't be a package. The length of four FF bytes is
    // 4294967295; adding 12 to it in 32 bits would wrap to 11 and look as if the header fitted.
    struct Case {
        const char* label;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"empty", "", "not a .oxlex package"},
        {"too short", good.substr(0, 11), "not a .oxlex package"},
        {"another format version", "OXLEX\x02" + good.substr(6), "not a .oxlex package"},
        {"another magic", "OXLEZ" + good.substr(5), "not a .oxlex package"},
        {"header cut short", good.substr(0, 40), "the package is cut short"},
        {"a header length past the end", good.substr(0, 8) + std::string("\xFF\xFF\xFF\xFF", 4) + good.substr(12),
         "the package is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Package p = open(c.bytes);
        EXPECT_EQ(p.state, 2);
        EXPECT_EQ(p.error, c.error);
    }
    // Every cut of a signed package is refused, never read past its end.
    TestSigner s;
    const std::string signedBytes = packOrFail(sampleFiles(), &s);
    // Only the state is compared, because the message depends on where the cut falls.
    for (std::size_t n = 0; n < signedBytes.size(); ++n) {
        Package p = open(signedBytes.substr(0, n));
        EXPECT_EQ(p.state, 2) << n;
        EXPECT_TRUE(p.files.empty());
    }
}

TEST(Package, ContentKeyDependsOnTheManifestId) {
    // The package stores no key, so open has to derive from the manifest id exactly what pack
    // derived; the third key covers that repeatability.
    std::uint8_t a[32], b[32], a2[32];
    packageKey("com.example.a", a);
    packageKey("com.example.b", b);
    packageKey("com.example.a", a2);
    EXPECT_EQ(std::vector<std::uint8_t>(a, a + 32), std::vector<std::uint8_t>(a2, a2 + 32));
    EXPECT_NE(std::vector<std::uint8_t>(a, a + 32), std::vector<std::uint8_t>(b, b + 32));
}

TEST(Package, InflateWantsTheExactSize) {
    // A zlib stream of "abc" (level 9).
    const std::string abc("\x78\xda\x4b\x4c\x4a\x06\x00\x02\x4d\x01\x27", 11);
    std::string out;
    // The caller states the size it expects, and a stream that gives fewer or more bytes fails
    // like one that isn't zlib.
    EXPECT_TRUE(inflate(abc, 3, out));
    EXPECT_EQ(out, "abc");
    EXPECT_FALSE(inflate(abc, 2, out));
    EXPECT_FALSE(inflate(abc, 4, out));
    EXPECT_FALSE(inflate("not zlib", 3, out));
}

}  // namespace
}  // namespace oxle::script::pkg

namespace oxle::script::pkg {
namespace {

// The magic, the little-endian header length and the header.
std::string withHeader(const std::string& header) {
    // Takes raw text because the JSON library would rewrite numbers such as 1e30 when dumping
    // them. The body is left empty.
    std::string out("OXLEX\x01\x00\x00", 8);
    const auto n = static_cast<std::uint32_t>(header.size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    return out + header;
}

TEST(Package, ByteCountsThatAreNotWholeNumbersAreDamage) {
    // 1e30 and 2e19 lie above the 64-bit limit of about 1.8e19, -1 and -1.5 are negative, 0.5 is a
    // fraction, and the last value is text. A plain conversion by the JSON library would turn -1
    // into 2^64 - 1 and 0.5 into 0, so the type and range have to be checked before the number is
    // used as a byte count.
    for (const char* field : {"offset", "length", "size"}) {
        for (const char* value : {"1e30", "-1.5", "2e19", "-1", "0.5", "\"12\""}) {
            const std::string header =
                std::string(R"({"files":[{")") + field + "\":" + value + R"(}],"format":"oxlex","manifest":"{}"})";
            SCOPED_TRACE(header);
            const Package p = open(withHeader(header));
            EXPECT_EQ(p.state, 2);
            EXPECT_EQ(p.error, "the package is damaged");
            EXPECT_TRUE(p.files.empty());
        }
    }
}

}  // namespace
}  // namespace oxle::script::pkg
