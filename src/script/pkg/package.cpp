/*
 * Writes and reads one container: a magic, a four-byte header length, a JSON header and a body of
 * file blobs. pack compresses the files other than the manifest, encrypts them under a key derived
 * from the manifest's id and records their places in the body, then signs header and body
 * together. open goes the other way, checking the frame, the header, the signature and then each
 * blob's bounds, tag and size. Both sides build the signed message with signedPart, so a change to
 * it or to headerText makes existing signatures fail.
 */
#include "script/pkg/package.h"

#include "base/utf8.h"
#include "script/pkg/base64.h"
#include "script/pkg/crypto.h"
#include "script/pkg/minify.h"
#include "script/pkg/package_parts.h"
#include "script/pkg/secret.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace oxle::script::pkg {
namespace {

using nlohmann::json;

constexpr char kMagic[8] = {'O', 'X', 'L', 'E', 'X', 0x01, 0x00, 0x00};
constexpr std::size_t kPrefixSize = 12;  // the magic and the header length
// Deflate shrinks data at most 1032 times; a declared size beyond that ratio
// can't be true. Above the cap no file is accepted at all. Both are checked
// before any memory is reserved for a file.
constexpr std::uint64_t kMaxInflateRatio = 1032;
constexpr std::uint64_t kMaxFileSize = std::uint64_t{2} << 30;

std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A byte count or position of the header: absent is 0; anything but a
// non-negative integer (a fraction, a negative or huge number, a text) is
// damage, never converted.
bool countMember(const json& entry, const char* name, std::uint64_t& out) {
    const auto it = entry.find(name);
    if (it == entry.end()) return true;
    // Unsigned goes first because is_number_integer is true for it as well, and a value above the
    // int64 range read as signed would come out negative. A number too large for 64 bits is parsed
    // as floating point and ends at the false below.
    if (it->is_number_unsigned()) {
        out = it->get<std::uint64_t>();
        return true;
    }
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
        out = static_cast<std::uint64_t>(it->get<std::int64_t>());
        return true;
    }
    return false;
}

// The quotient rounds down, so for length 10 a size of 11351 gives 10 and is accepted, while 11352
// gives 11 and is refused. Dividing the size, rather than multiplying the length, can't overflow.
bool plausibleSize(std::uint64_t size, std::uint64_t length) {
    return size <= kMaxFileSize && size / kMaxInflateRatio <= length;
}

// Reads the "version" number; any JSON number counts, other types are damage.
bool versionBelow2(const json& header) {
    auto it = header.find("version");
    if (it == header.end()) return true;
    // An absent version, 1 and 1.5 count as below 2; 2.0 does not.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>() < 2;
    if (it->is_number_integer()) return it->get<std::int64_t>() < 2;
    return it->get<double>() < 2;  // throws for a value that is not a number
}

// Clears the files so that a failure never hands out part of a package. The manifest and signer
// read so far stay, so callers must look at state first.
void fail(Package& p, const char* message) {
    p.state = 2;
    p.error = message;
    p.files.clear();
}

}  // namespace

// nlohmann::json keeps object keys sorted, so equal headers give equal text whatever order they
// were filled or read in. The strict handler throws for a string that is not UTF-8, which pack
// turns into its error text.
std::string headerText(const json& header) { return header.dump(-1, ' ', false, json::error_handler_t::strict); }

// The header comes by value, so the erase leaves the caller's copy whole. pack calls this before a
// signature exists and open with one present; both get the same text. It covers the parsed header,
// not the header's bytes as they stand in the file.
std::string signedPart(json header, std::string_view body) {
    header.erase("signature");
    std::string message = headerText(header);
    std::uint8_t digest[kDigestSize];
    sha512(digest, body);
    message.append(reinterpret_cast<const char*>(digest), sizeof digest);
    return message;
}

// The caller must bound expectedSize first, as open does with plausibleSize, since the whole
// buffer is reserved here. A longer stream makes uncompress fail for lack of room; a shorter one
// returns Z_OK with a smaller count, which the second test catches.
bool inflate(std::string_view compressed, std::uint64_t expectedSize, std::string& out) {
    out.assign(expectedSize, '\0');
    uLongf produced = expectedSize;
    int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &produced,
                        reinterpret_cast<const Bytef*>(compressed.data()), compressed.size());
    return rc == Z_OK && produced == expectedSize;
}

std::string pack(const std::map<std::string, std::string>& files, const Signer* signer,
                 const std::vector<std::uint8_t>* secretKey, std::string* error, bool minify) {
    auto manifestFile = files.find("manifest.json");
    if (manifestFile == files.end()) {
        if (error) *error = "manifest.json is missing";
        return {};
    }
    std::string id;
    try {
        json manifest = json::parse(manifestFile->second, nullptr, true, false);
        id = manifest.value("id", std::string());
        if (id.empty()) {
            if (error) *error = "manifest.json needs an \"id\" (like com.yourname.tool)";
            return {};
        }
        if (manifest.value("type", std::string()) == "plugin") {
            auto libraries = manifest.find("libraries");
            if (libraries == manifest.end() || (libraries->is_object() && libraries->empty())) {
                if (error)
                    *error =
                        "manifest.json needs \"libraries\" (like {\"win64\": \"win64/MyFx.dll\", \"macos\": "
                        "\"macos/MyFx.dylib\"})";
                return {};
            }
            // get throws when libraries is not an object; the handler below reports that like any
            // other member of the wrong type.
            for (const auto& [key, library] : libraries->get<json::object_t>()) {
                if (!library.is_string() || !files.count(library.get<std::string>())) {
                    if (error) *error = "the " + key + " library is missing";
                    return {};
                }
            }
        } else {
            std::string main = manifest.value("main", std::string("main.js"));
            if (!files.count(main)) {
                if (error) *error = main + " is missing (the manifest's \"main\")";
                return {};
            }
        }
    } catch (const json::exception& e) {
        if (error) *error = std::string("manifest.json: ") + e.what();
        return {};
    }

    try {
        Secret<kKeySize> key;
        packageKey(id, key.data());
        json entries = json::array();
        std::string body;
        for (const auto& [path, content] : files) {
            // The manifest's text travels in the header instead, because open needs its id before
            // it can derive the key for the blobs.
            if (path == "manifest.json") continue;
            // headerText would throw on such a path too, but only after every file had been
            // compressed and encrypted.
            if (!base::isValidUtf8(path)) {
                if (error) *error = "a file path is not UTF-8 text";
                return {};
            }
            bool script = minify && path.size() > 3 && path.ends_with(".js");
            std::string stored = script ? minifyJs(content) : content;
            // compressBound is zlib's worst case for this input, so the output has room; the
            // string is cut to the real length afterwards.
            std::string compressed(compressBound(stored.size()), '\0');
            uLongf length = compressed.size();
            if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &length,
                          reinterpret_cast<const Bytef*>(stored.data()), stored.size(), 9) != Z_OK) {
                if (error) *error = "the file " + path + " couldn't be compressed";
                return {};
            }
            compressed.resize(length);
            std::uint8_t nonce[kNonceSize];
            std::uint8_t tag[kTagSize];
            // A new nonce for each file: they all share one key, and a nonce used twice under it
            // would break the encryption.
            randomBytes(nonce, sizeof nonce);
            std::string blob(compressed.size(), '\0');
            // The path goes in as associated data, so a blob unlocks only under the path it was
            // packed with.
            lock(reinterpret_cast<std::uint8_t*>(blob.data()), tag, key.data(), nonce, bytesOf(path),
                 reinterpret_cast<const std::uint8_t*>(compressed.data()), compressed.size());
            // offset is the body's size before this blob is added: the first entry gets 0 and,
            // after a blob of 100 bytes, the second gets 100. size counts the bytes after
            // minifying, since inflate demands exactly that number.
            entries.push_back({{"length", blob.size()},
                               {"mac", base64(tag, sizeof tag)},
                               {"nonce", base64(nonce, sizeof nonce)},
                               {"offset", body.size()},
                               {"path", path},
                               {"size", stored.size()}});
            body += blob;
        }

        json header = {
            {"files", std::move(entries)}, {"format", "oxlex"}, {"manifest", manifestFile->second}, {"version", 1}};
        if (signer && secretKey && secretKey->size() == kSecretKeySize) {
            // The signer goes in before signing, so the signature covers these fields too.
            header["signer"] = {{"email", signer->email},
                                {"name", signer->name},
                                {"organization", signer->organization},
                                {"publicKey", signer->publicKey}};
            std::uint8_t signature[kSignatureSize];
            sign(signature, signedPart(header, body), secretKey->data());
            header["signature"] = base64(signature, sizeof signature);
        }
        std::string text = headerText(header);
        if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
            if (error) *error = "the package's header is too large";
            return {};
        }
        auto n = static_cast<std::uint32_t>(text.size());
        std::string out(kMagic, sizeof kMagic);
        // Low byte first: a header of 300 bytes (0x12C) gives 2C 01 00 00, and open puts the
        // number together the same way.
        for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
        out += text;
        out += body;
        return out;
    } catch (const json::exception& e) {
        if (error) *error = std::string("the package's header can't be written: ") + e.what();
    } catch (const std::runtime_error& e) {
        if (error) *error = e.what();  // the random source
    } catch (const std::bad_alloc&) {
        if (error) *error = "there isn't enough memory to pack the files";
    }
    return {};
}

Package open(const std::string& bytes) {
    Package p;
    if (bytes.size() < kPrefixSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        fail(p, "not a .oxlex package");
        return p;
    }
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= std::uint32_t{static_cast<unsigned char>(bytes[8 + static_cast<std::size_t>(i)])} << (8 * i);
    if (bytes.size() - kPrefixSize < n) {
        fail(p, "the package is cut short");
        return p;
    }
    std::string_view all(bytes);
    std::string_view body = all.substr(kPrefixSize + n);
    try {
        json header;
        // Text that isn't JSON ends in the catch here; a member of the wrong type throws another
        // json::exception and reaches the handlers at the end.
        try {
            header = json::parse(all.substr(kPrefixSize, n), nullptr, true, false);
        } catch (const json::parse_error&) {
            fail(p, "the package's header is damaged");
            return p;
        }
        // Tested before the member names, so a later version with members unknown here is reported
        // as newer, not as damaged.
        if (header.value("format", std::string()) != "oxlex" || !versionBelow2(header)) {
            fail(p, "a package for a newer Oxle Zenthary");
            return p;
        }
        p.manifest = header.value("manifest", std::string());
        std::string id;
        try {
            json manifest = json::parse(p.manifest, nullptr, true, false);
            id = manifest.value("id", std::string());
        } catch (const json::parse_error&) {
            fail(p, "the package's manifest is damaged");
            return p;
        }
        for (const auto& item : header.items()) {
            const std::string& k = item.key();
            if (k != "files" && k != "format" && k != "signer" && k != "version" && k != "manifest" &&
                k != "signature") {
                fail(p, "the package's header is damaged");
                return p;
            }
        }
        bool hasSigner = header.contains("signer");
        bool hasSignature = header.contains("signature");
        auto files = header.find("files");
        // signer and signature must come together, so removing just one of them doesn't turn a
        // signed package into an unsigned one.
        if (hasSigner != hasSignature || files == header.end() || !files->is_array()) {
            fail(p, "the package was changed after it was signed");
            return p;
        }
        if (!hasSignature) {
            p.state = 1;
        } else {
            const json& s = header.at("signer");
            p.signer.name = s.value("name", std::string());
            p.signer.organization = s.value("organization", std::string());
            p.signer.email = s.value("email", std::string());
            p.signer.publicKey = s.value("publicKey", std::string());
            std::vector<std::uint8_t> publicKey = unbase64(p.signer.publicKey);
            std::vector<std::uint8_t> signature = unbase64(header.at("signature").get<std::string>());
            // The sizes come first because verify takes bare pointers to exactly 64 and 32 bytes.
            if (publicKey.size() != kPublicKeySize || signature.size() != kSignatureSize ||
                !verify(signature.data(), signedPart(header, body), publicKey.data())) {
                fail(p, "the package was changed after it was signed");
                return p;
            }
            p.state = 0;
        }

        Secret<kKeySize> key;
        packageKey(id, key.data());
        std::size_t read = 0;  // a damaged count ends the loop early
        for (const json& entry : *files) {
            std::string path = entry.value("path", std::string());
            std::uint64_t offset = 0;
            std::uint64_t length = 0;
            std::uint64_t size = 0;
            if (!countMember(entry, "offset", offset) || !countMember(entry, "length", length) ||
                !countMember(entry, "size", size)) {
                break;
            }
            std::vector<std::uint8_t> nonce = unbase64(entry.value("nonce", std::string()));
            std::vector<std::uint8_t> tag = unbase64(entry.value("mac", std::string()));
            // Once offset is known to lie within the body, the subtraction can't wrap, as a sum of
            // offset and length could. unlock takes the nonce and tag as bare pointers, so their
            // sizes must be right beforehand.
            bool good = offset <= body.size() && length <= body.size() - offset && nonce.size() == kNonceSize &&
                        tag.size() == kTagSize && plausibleSize(size, length);
            std::string compressed;
            std::string content;
            if (good) {
                compressed.assign(length, '\0');
                // The tag is checked before zlib sees the bytes: a changed blob or path stops at
                // unlock.
                good = unlock(reinterpret_cast<std::uint8_t*>(compressed.data()), key.data(), nonce.data(), tag.data(),
                              bytesOf(path), reinterpret_cast<const std::uint8_t*>(body.data() + offset), length) &&
                       inflate(compressed, size, content);
            }
            if (!good) {
                p.state = 2;
                p.error = "the file " + path + " in the package is damaged";
                p.files.clear();
                return p;
            }
            p.files[path] = std::move(content);
            ++read;
        }
        // With three entries and a bad count in the second, read is 1 here and control falls
        // through to the failure below.
        if (read == files->size()) return p;
    } catch (const json::exception&) {
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {}
    // Starts afresh, so the manifest, the signer and a state of 0 or 1 set earlier don't survive.
    // The three handlers and the early break all end up here.
    p = Package();
    fail(p, "the package is damaged");
    return p;
}

}  // namespace oxle::script::pkg
