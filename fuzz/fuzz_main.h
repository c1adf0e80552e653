// What every fuzz target shares: the input as text, and the rule that a
// reader may refuse its input only with an exception of the standard kind
// (which carries the user-facing message). Anything else a target does is
// a finding: a crash, a sanitizer report, or a failed check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

namespace oxle::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Stops the run when a property that must hold does not.
inline void check(bool holds) {
    if (!holds) std::abort();
}

// Runs a reader; an exception derived from std::exception is a refusal.
template <typename Read>
void refusing(Read&& read) {
    try {
        read();
    } catch (const std::exception&) {}
}

}  // namespace oxle::fuzz
