/*
 * Pairs a map of entries with a list of the same keys in order of use, and keeps a running total
 * of their cost. Each entry stores its list position, so a hit or a removal needs no search of the
 * list. Evictions and replacements go through erase, which keeps all three in step.
 */
#include "render/cache/frame_cache.h"

#include <limits>

namespace oxle::render {

namespace {

std::uint64_t cost(const CachedFrame& frame) { return frame.pixels.size() + kFrameEntryOverhead; }

}  // namespace

void FrameCache::setBudget(std::uint64_t bytes) {
    budget_ = bytes;
    trimTo(bytes);
}

void FrameCache::trimTo(std::uint64_t limit) {
    while (used_ > limit && !order_.empty()) erase(entries_.find(order_.front()));
}

std::shared_ptr<const CachedFrame> FrameCache::find(const FrameKey& key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    // Splicing relinks the existing node, so the position stored in the entry stays valid.
    order_.splice(order_.end(), order_, it->second.position);
    return it->second.frame;
}

bool FrameCache::put(const FrameKey& key, std::shared_ptr<const CachedFrame> frame) {
    if (!frame) return false;
    const std::uint64_t bytes = cost(*frame);
    if (bytes > budget_) return false;
    // The old frame leaves first, so its bytes do not push out other entries. The subtraction
    // after it cannot wrap, since the cost is within the budget.
    if (const auto it = entries_.find(key); it != entries_.end()) erase(it);
    trimTo(budget_ - bytes);
    order_.push_back(key);
    entries_.emplace(key, Entry{std::move(frame), std::prev(order_.end())});
    used_ += bytes;
    return true;
}

void FrameCache::clear() {
    entries_.clear();
    order_.clear();
    used_ = 0;
}

std::vector<std::pair<std::int64_t, std::uint64_t>> FrameCache::framesOf(std::uint64_t comp,
                                                                         std::int32_t resolution) const {
    std::vector<std::pair<std::int64_t, std::uint64_t>> frames;
    const FrameKey first{comp, resolution, std::numeric_limits<std::int64_t>::min(), 0};
    for (auto it = entries_.lower_bound(first);
         it != entries_.end() && it->first.comp == comp && it->first.resolution == resolution; ++it) {
        frames.emplace_back(it->first.frame, it->first.hash);
    }
    return frames;
}

void FrameCache::erase(std::map<FrameKey, Entry>::iterator it) {
    // The cost and the list position are read through the iterator, so the map entry goes last.
    used_ -= cost(*it->second.frame);
    order_.erase(it->second.position);
    entries_.erase(it);
}

}  // namespace oxle::render
