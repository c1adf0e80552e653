// The proxy index ("proxies.json"): any text either parses or is refused with
// a standard exception, and what parses writes back to text that parses to
// the same records.
#include "fuzz_main.h"

#include "media/proxy_index.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using oxle::media::ProxyStore;
    std::vector<ProxyStore::Record> records;
    std::vector<std::string> pending;
    bool parsed = false;
    oxle::fuzz::refusing([&] {
        oxle::media::parseProxyIndex(std::string(oxle::fuzz::text(data, size)), records, pending);
        parsed = true;
    });
    if (!parsed) return 0;
    const std::string written = oxle::media::proxyIndexText(records, pending);
    std::vector<ProxyStore::Record> again;
    std::vector<std::string> pendingAgain;
    oxle::media::parseProxyIndex(written, again, pendingAgain);
    oxle::fuzz::check(pendingAgain == pending && again.size() == records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ProxyStore::Record& a = records[i];
        const ProxyStore::Record& b = again[i];
        oxle::fuzz::check(a.path == b.path && a.project == b.project && a.bytes == b.bytes &&
                          a.lastUsed == b.lastUsed && a.sourceStamp == b.sourceStamp);
    }
    oxle::fuzz::check(oxle::media::proxyIndexText(again, pendingAgain) == written);
    return 0;
}
