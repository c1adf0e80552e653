// Sets environment variables for the life of the object, for tests whose
// code under test (a test plug-in, a child program) reads them.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

namespace oxle::testing {

class ScopedEnv {
public:
    ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values)
        : ScopedEnv(std::vector<std::pair<const char*, const char*>>(values)) {}
    explicit ScopedEnv(const std::vector<std::pair<const char*, const char*>>& values) {
        for (const auto& [name, value] : values) {
            names_.push_back(name);
            ::setenv(name, value, 1);
        }
    }
    ~ScopedEnv() {
        for (const char* name : names_) ::unsetenv(name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::vector<const char*> names_;
};

}  // namespace oxle::testing
