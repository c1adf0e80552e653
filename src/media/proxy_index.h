// The one index of every proxy movie the application made, for all
// projects: which project uses it, its size, its last use and the source
// stamp it was made from, kept in "proxies.json" in the preferences folder.
// It keeps proxy storage within a size limit and a free-space floor and
// remembers deletions that failed so they can be retried.
// Thread rule: no lock; UI thread only. The proxy worker hands finished
// proxies back to the UI thread, which then records them here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace oxle::media {

class ProxyStore {
public:
    struct Record {
        std::string path;     // the proxy file, as first recorded
        std::string project;  // the project file that touched it last
        std::uint64_t bytes = 0;
        std::int64_t lastUsed = 0;  // seconds since 1970 of the latest use
        std::string sourceStamp;
    };

    // An empty file path means no file: load and save do nothing.
    explicit ProxyStore(std::string file = {}) : file_(std::move(file)) {}

    const std::string& file() const { return file_; }

    // Replaces the lists with the file's content; a missing, unreadable or
    // damaged file gives an empty index.
    void load();
    // Writes the file through file + ".tmp" and a rename; errors are ignored
    // and the previous file then stays.
    void save() const;

    // The stamp of the record of this proxy; empty when none.
    std::string sourceStampOf(const std::string& proxyPath) const;
    // Records a use (empty stamp: the recorded one is kept) or a new proxy.
    void touch(const std::string& proxyPath, const std::string& projectPath, std::int64_t time,
               const std::string& stamp);
    // Forgets records whose file is no longer a regular file.
    void prune();
    std::uint64_t totalBytes() const;
    // Deletes one file; true when it is gone (or was never there).
    static bool tryDelete(const std::string& path);
    // Forgets and deletes a proxy; a failed deletion is queued.
    void remove(const std::string& proxyPath);
    // Keeps only the queued deletions that fail again.
    void retryDeletes();
    // Deletes the least recently used proxies of other projects than
    // spareProject until the total is within limit and freed + freeSpace()
    // reaches floor; returns the deleted paths, oldest first.
    std::vector<std::string> enforce(std::uint64_t limit, std::uint64_t floor, const std::string& spareProject,
                                     const std::function<std::uint64_t()>& freeSpace);
    // Deletes the ".mov" and ".part" files directly in folder that neither
    // keep nor busy (nor busy + ".part") names; returns their paths.
    std::vector<std::string> removeUnused(const std::string& folder, const std::vector<std::string>& keep,
                                          const std::vector<std::string>& busy);

    std::vector<Record> records;              // in insertion order
    std::vector<std::string> pendingDeletes;  // paths whose deletion failed

private:
    std::string file_;
};

// The proxy index as its file holds it; throws std::runtime_error (or a
// JSON error) on text that is not a valid index.
void parseProxyIndex(const std::string& text, std::vector<ProxyStore::Record>& records,
                     std::vector<std::string>& pendingDeletes);
std::string proxyIndexText(const std::vector<ProxyStore::Record>& records,
                           const std::vector<std::string>& pendingDeletes);

}  // namespace oxle::media
