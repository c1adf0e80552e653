#include "app/state/library_settings.h"

#include "app/state/project_library.h"
#include "base/file_read.h"
#include "base/utf8.h"
#include "platform/folders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>

#include <stdlib.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace oxle::app::library {

namespace {

constexpr std::size_t kMostRecent = 200;
constexpr std::size_t kMostTabbedProjects = 200;

// The whole file as JSON; discarded when missing, unreadable or malformed.
json readJson(const std::string& file) {
    const std::optional<std::string> text = base::readRegularFile(file);
    if (!text) return json(json::value_t::discarded);
    return json::parse(*text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
}

// Written to a fresh file beside the target and renamed over it, so the
// target holds either the old or the new text, never a part of one. Every
// string in `value` is valid UTF-8 (the callers leave out those that are
// not), so the text is the one the value says.
void writeJson(const std::string& file, const json& value) {
    std::error_code ignored;
    fs::create_directories(platform::prefDir(), ignored);
    const std::string text = value.dump(1, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
    std::string temporary = file + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return;
    std::FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), file.c_str()) != 0) ::unlink(temporary.c_str());
}

// An id as stored: integers as they are, fractions cut to their integer
// part, negative values wrapped as unsigned integers wrap.
std::uint64_t idFrom(const json& number) {
    if (number.is_number_unsigned()) return number.get<std::uint64_t>();
    if (number.is_number_integer()) return static_cast<std::uint64_t>(number.get<std::int64_t>());
    const double value = std::trunc(number.get<double>());
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (value >= 0 && value < 2 * kTwoTo63) return static_cast<std::uint64_t>(value);
    if (value < 0 && value >= -kTwoTo63) return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    return 0;
}

}  // namespace

std::string listFile() { return str(fs::path(platform::prefDir()) / "projects.json"); }

std::vector<std::string> loadList() {
    const json file = readJson(listFile());
    std::vector<std::string> list;
    if (!file.is_object()) return list;
    const auto recent = file.find("recent");
    if (recent == file.end() || !recent->is_array()) return list;
    for (const json& element : *recent) {
        if (element.is_string()) list.push_back(element.get<std::string>());
    }
    return list;
}

void saveList(const std::vector<std::string>& list) {
    json recent = json::array();
    for (const std::string& path : list) {
        if (base::isValidUtf8(path)) recent.push_back(path);
    }
    writeJson(listFile(), json{{"recent", std::move(recent)}});
}

void remember(const std::string& path) {
    if (path.empty()) return;
    std::vector<std::string> list = loadList();
    std::erase_if(list, [&](const std::string& listed) { return samePath(listed, path); });
    list.insert(list.begin(), normal(path));
    if (list.size() > kMostRecent) list.resize(kMostRecent);
    saveList(list);
}

void forget(const std::string& path) {
    std::vector<std::string> list = loadList();
    std::erase_if(list, [&](const std::string& listed) { return samePath(listed, path); });
    saveList(list);
}

std::string tabsFile() { return str(fs::path(platform::prefDir()) / "tabs.json"); }

json loadTabs() {
    json file = readJson(tabsFile());
    return file.is_object() ? file : json::object();
}

void rememberTabs(const std::string& path, const std::vector<std::uint64_t>& comps, std::uint64_t active) {
    if (path.empty()) return;
    json all = loadTabs();
    const std::string key = normal(path);
    if (base::isValidUtf8(key)) all[key] = json{{"active", active}, {"comps", comps}};

    // Past the limit, members whose projects are gone make room, in key
    // order; those whose files still exist (or can't be tested) stay.
    if (all.size() > kMostTabbedProjects) {
        std::vector<std::string> gone;
        for (auto it = all.begin(); it != all.end() && all.size() - gone.size() > kMostTabbedProjects; ++it) {
            if (nothingAt(it.key())) gone.push_back(it.key());
        }
        for (const std::string& member : gone) all.erase(member);
    }
    writeJson(tabsFile(), all);
}

bool tabs(const std::string& path, std::vector<std::uint64_t>& comps, std::uint64_t& active) {
    const json all = loadTabs();
    const auto member = all.find(normal(path));
    if (member == all.end() || !member->is_object()) return false;

    comps.clear();
    if (const auto list = member->find("comps"); list != member->end() && list->is_array()) {
        for (const json& id : *list) {
            if (id.is_number_unsigned()) comps.push_back(id.get<std::uint64_t>());
        }
    }
    const auto activeId = member->find("active");
    if (activeId == member->end()) {
        active = 0;
        return true;
    }
    if (!activeId->is_number()) return false;
    active = idFrom(*activeId);
    return true;
}

}  // namespace oxle::app::library
