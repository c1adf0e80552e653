// The signed package container of extensions (.oxlex) and native plug-ins
// (.oxp): a magic, a JSON header listing the files (with an optional signer
// and Ed25519 signature) and a body of compressed, encrypted file blobs.
// No shared state: any thread.
#pragma once

#include "script/pkg/certificate.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace oxle::script::pkg {

struct Package {
    std::int32_t state = 2;                    // 0 signed and the signature holds, 1 unsigned, 2 not usable
    std::string error;                         // set with state 2
    std::string manifest;                      // the header's manifest text
    Signer signer;                             // filled for a signed package
    std::map<std::string, std::string> files;  // path to content; manifest.json is not among them
};

// Packs the files (which must hold manifest.json) into a package, signed when
// signer and a 64-byte secretKey are both given. On failure the result is
// empty and error (when not null) says why. With minify, ".js" files go through minifyJs.
std::string pack(const std::map<std::string, std::string>& files, const Signer* signer,
                 const std::vector<std::uint8_t>* secretKey, std::string* error, bool minify);

// Opens a package's bytes. Never throws for bad input: every failure is a
// Package with state 2 and an error text, and then no files.
Package open(const std::string& bytes);

}  // namespace oxle::script::pkg
