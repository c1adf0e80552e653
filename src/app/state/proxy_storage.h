// The index of every proxy movie of every project, as the application keeps
// it, and the small texts its proxy messages are made of.
// Thread rule: UI thread only.
#pragma once

#include "media/proxy_index.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace oxle::app {

class ProxyStorage {
public:
    // Loads indexFile() and forgets records whose proxy file is gone.
    ProxyStorage();
    // "proxies.json" in the preferences folder.
    static std::string indexFile();

    media::ProxyStore store;
};

// A filesystem path as UTF-8 text.
std::string utf8p(const std::filesystem::path& path);
// The file-name part of a path text.
std::string nameOf(const std::string& path);
// "12.3 GB" from 1 GiB on, else whole MiB as "800 MB".
std::string gb(std::uint64_t bytes);
// Whether a file name is one the proxy maker writes: stem, a space, eight
// lower-case hex digits and " Proxy.mov", or that name and ".part".
bool madeProxyName(const std::string& name);

}  // namespace oxle::app
