// A few answers worked out from this thread's current project, each kept
// for as long as the scope serial it was worked out under holds (the
// project is only read meanwhile); outside any scope nothing is kept. For
// lookups that evaluation repeats for every layer of a composition with the
// same answer, such as a shared parent's placement. Keep one as a
// thread_local: it takes no lock.
#pragma once

#include "core/eval/property_eval.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace oxle::core {

template <typename Key, typename Answer, std::size_t N = 4>
class ScopeMemo {
public:
    // The answer kept for the key, else work()'s, which is then kept in
    // place of the oldest one.
    template <typename Work>
    Answer operator()(const Key& key, Work&& work) {
        const std::uint64_t serial = scopeSerial();
        if (serial == 0) return work();
        for (const Entry& e : entries_) {
            if (e.serial == serial && e.key == key) return e.answer;
        }
        Answer answer = work();
        entries_[next_] = Entry{serial, key, answer};
        next_ = (next_ + 1) % N;
        return answer;
    }

private:
    struct Entry {
        std::uint64_t serial = 0;
        Key key{};
        Answer answer{};
    };
    std::array<Entry, N> entries_{};
    std::size_t next_ = 0;
};

}  // namespace oxle::core
