// The project library's two settings files in the preferences folder:
// projects.json, the recent list (newest first, at most 200 paths), and
// tabs.json, the composition tabs open in each project. Both are read whole
// and written whole; a missing or damaged file reads as empty, and the next
// change replaces it by a sound one. Writing never throws: a path that is
// not valid UTF-8 is left out of the written file. Write errors are not
// reported.
// Thread rule: UI thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace oxle::app::library {

std::string listFile();
std::vector<std::string> loadList();
void saveList(const std::vector<std::string>& list);
// Puts normal(path) at the front of the recent list, once.
void remember(const std::string& path);
// Takes every same path off the recent list; the file is written either way.
void forget(const std::string& path);

std::string tabsFile();
// The whole of tabs.json; an empty object when missing or damaged.
nlohmann::json loadTabs();
void rememberTabs(const std::string& path, const std::vector<std::uint64_t>& comps, std::uint64_t active);
// True when the project has stored tabs; comps and active are left as they
// were when it has none.
bool tabs(const std::string& path, std::vector<std::uint64_t>& comps, std::uint64_t& active);

}  // namespace oxle::app::library
