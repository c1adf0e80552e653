#include "core/file/relink.h"

#include "base/ascii.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace oxle::core {

namespace fs = std::filesystem;

namespace {

// The number of folder names two file paths share from the innermost
// outward, ignoring ASCII case; the file names themselves do not count.
std::int32_t sharedTail(const fs::path& first, const fs::path& second) {
    fs::path a = first.lexically_normal().parent_path();
    fs::path b = second.lexically_normal().parent_path();
    std::int32_t count = 0;
    while (a.has_relative_path() && b.has_relative_path()) {
        if (!base::equalsIgnoringAsciiCase(a.filename().string(), b.filename().string())) break;
        ++count;
        a = a.parent_path();
        b = b.parent_path();
    }
    return count;
}

}  // namespace

std::map<std::string, std::string> findMovedFiles(const std::vector<std::string>& missing, const std::string& folder,
                                                  std::uint64_t entryLimit) {
    std::map<std::string, std::vector<std::string>> wanted;
    for (const std::string& path : missing) {
        std::string name = base::lowerAscii(fs::path(path).filename().string());
        if (!name.empty()) wanted[std::move(name)].push_back(path);
    }
    std::map<std::string, std::string> answer;
    if (wanted.empty()) return answer;

    std::map<std::string, std::vector<fs::path>> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    std::uint64_t visited = 0;
    for (; !ec && it != fs::recursive_directory_iterator() && visited < entryLimit; it.increment(ec)) {
        ++visited;
        const fs::directory_entry& entry = *it;
        std::error_code kindError;
        // A link to a file counts as the file; a broken link or a vanished entry is skipped.
        if (!entry.is_regular_file(kindError) || kindError) continue;
        const auto match = wanted.find(base::lowerAscii(entry.path().filename().string()));
        if (match != wanted.end()) found[match->first].push_back(entry.path());
    }

    for (const auto& [name, paths] : wanted) {
        const auto candidates = found.find(name);
        if (candidates == found.end()) continue;
        for (const std::string& path : paths) {
            const fs::path old(path);
            const fs::path* best = &candidates->second.front();
            std::int32_t bestShared = sharedTail(old, *best);
            for (const fs::path& candidate : candidates->second) {
                const std::int32_t shared = sharedTail(old, candidate);
                // Strictly more: on a tie the file met first stays.
                if (shared > bestShared) {
                    best = &candidate;
                    bestShared = shared;
                }
            }
            answer[path] = best->lexically_normal().string();
        }
    }
    return answer;
}

}  // namespace oxle::core
