// Fresh copies of the test plug-ins and the environment that picks their
// behaviour. A loaded library stays for the process, so every case loads a
// copy of its own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "oxp/loader.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace oxle::oxp {

// The copies live in the process's own temporary folder, removed at its end.
inline std::filesystem::path copiesFolder() { return oxle::testing::processTempFolder("oxp_copies_"); }

// A copy of the library at a path no earlier case used.
inline std::string freshCopy(const char* library = OXP_TEST_PLUGIN) {
    static std::atomic<int> next{0};
    const auto path = copiesFolder() / ("plugin_" + std::to_string(next++) + ".so");
    std::filesystem::copy_file(library, path, std::filesystem::copy_options::overwrite_existing);
    return path.string();
}

inline Candidate packageCandidate(const std::string& library, const std::string& id) {
    return Candidate{library, id, "", "", "Signer", false};
}

inline Candidate developmentCandidate(const std::string& library, const std::string& id) {
    return Candidate{library, id, id, "", "", true};
}

// Loads one candidate with the given environment and returns its result.
inline BundleInfo loadOne(const Candidate& candidate, std::initializer_list<std::pair<const char*, const char*>> env) {
    oxle::testing::ScopedEnv scoped(env);
    std::vector<BundleInfo> result = installCandidates({candidate});
    EXPECT_EQ(result.size(), 1u);
    return result.empty() ? BundleInfo{} : result.front();
}

}  // namespace oxle::oxp
