#include "render/video_prefetch.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace oxle::render {
namespace {

// A source no clip has asked for during this long is dropped by the next
// hint for its file.
constexpr double kStaleSeconds = 3.0;
// How long take waits for the frame being decoded, for the whole call.
constexpr auto kTakeWait = std::chrono::milliseconds(200);
// How long take waits, shared by lanes, for a frame the worker is still to
// decode: it decodes in the order the frames were asked for, so the wait is
// a few decodes, where decoding it again in the lane would mean seeking back
// to a key frame; only a stalled machine reaches it.
constexpr auto kSharedTakeWait = std::chrono::seconds(5);
// A stride of this many frames or more counts as a jump: only its sign is kept.
constexpr std::int64_t kJump = 5;
// Requests of each lane that shared lanes' windows reach back over: a lane
// asks for two frames of a blended frame.
constexpr int kRecentPerLane = 3;
// A warmed clip gets at most its first frames decoded.
constexpr std::uint64_t kWarmFrames = 6;
// The window holds about this much decoded memory, within these steps.
constexpr std::uint64_t kWindowBytes = 268'435'456;     // 256 MiB
constexpr std::uint64_t kLargeFrameBytes = 67'108'864;  // 64 MiB
constexpr std::uint64_t kLargeFrameAhead = 4;
constexpr std::uint64_t kMaxAhead = 30;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The decoded memory of a frame: its planes, else its 16-bit or 8-bit pixels.
std::uint64_t frameBytes(const media::Image& image) {
    if (image.planes) {
        std::uint64_t n = 0;
        for (const auto& p : image.planes->planes8) n += p.size();
        for (const auto& p : image.planes->planes16) n += p.size() * sizeof(std::uint16_t);
        return n;
    }
    if (!image.pixels16.empty()) return image.pixels16.size() * sizeof(std::uint16_t);
    return image.pixels.size();
}

std::uint64_t aheadFor(std::uint64_t bytes) {
    if (bytes > kLargeFrameBytes) return kLargeFrameAhead;
    return std::min(kWindowBytes / std::max<std::uint64_t>(bytes, 1), kMaxAhead);
}

std::int64_t reach(std::int64_t step, std::uint64_t ahead) { return step * static_cast<std::int64_t>(ahead); }

// The source frames of a clip: its trimmed range within the file.
std::pair<std::int64_t, std::int64_t> clipRange(std::int64_t first, std::int64_t last, std::int64_t frameCount) {
    const std::int64_t lo = std::max<std::int64_t>(first, 0);
    const std::int64_t hi = last < 0 || last > frameCount - 1 ? frameCount - 1 : last;
    return {lo, hi};
}

// The frames shared lanes may still ask for: from the earliest recent
// request to `ahead` frames beyond the furthest, which is the position. A
// request far behind the others (a frame drawn apart from the export's) does
// not stretch the window: it reaches back as far as the recent requests are
// many.
std::pair<std::int64_t, std::int64_t> sharedWindow(const std::deque<std::int64_t>& recent, std::int64_t position,
                                                   std::uint64_t ahead) {
    std::int64_t back = recent.empty() ? position : *std::min_element(recent.begin(), recent.end());
    back = std::max(back, position - static_cast<std::int64_t>(recent.size()));
    return {back, position + static_cast<std::int64_t>(ahead)};
}

}  // namespace

VideoPrefetch::VideoPrefetch(OpenReader open) : open_(std::move(open)) {
    if (!open_) open_ = [](const std::string& path) { return media::VideoReader::open(path); };
    worker_ = std::thread([this] { run(); });
}

VideoPrefetch::~VideoPrefetch() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void VideoPrefetch::setMostAhead(std::uint64_t steps) {
    std::lock_guard lock(mutex_);
    mostAhead_ = steps;
    if (steps == 0) return;
    for (auto& [key, s] : sources_) {
        s.ahead = std::min(s.ahead, steps);
        trim(s, shared());
    }
}

void VideoPrefetch::setLanes(int lanes) {
    {
        std::lock_guard lock(mutex_);
        lanes_ = std::max(lanes, 1);
        for (auto& [key, s] : sources_) trim(s, shared());
    }
    wake_.notify_all();
}

void VideoPrefetch::dropLocked(Sources::iterator source) {
    Source& s = source->second;
    if (s.decoding == -1) {
        sources_.erase(source);
        return;
    }
    s.dropped = true;
    s.frames.clear();
    s.position = -1;
}

void VideoPrefetch::dropStale(const std::string& path, double now) {
    for (auto it = sources_.lower_bound({path, 0}); it != sources_.end() && it->first.first == path;) {
        auto next = std::next(it);
        if (!it->second.dropped && now - it->second.hintedAt >= kStaleSeconds) dropLocked(it);
        it = next;
    }
}

bool VideoPrefetch::inWindow(const Source& source, std::int64_t frame, bool shared) {
    if (shared) {
        const auto [back, front] = sharedWindow(source.recent, source.position, source.ahead);
        return frame >= back && frame <= front;
    }
    const std::int64_t span = reach(source.step, source.ahead);
    return frame >= source.position + std::min<std::int64_t>(0, span) &&
           frame <= source.position + std::max<std::int64_t>(0, span);
}

void VideoPrefetch::trim(Source& source, bool shared) {
    std::erase_if(source.frames, [&](const auto& f) { return !inWindow(source, f.first, shared); });
}

std::int64_t VideoPrefetch::nextWanted(const Source& source, bool shared) {
    if (source.failed || source.dropped || source.position == -1 || source.frameCount <= 0) return -1;
    const auto [lo, hi] = clipRange(source.first, source.last, source.frameCount);
    const auto wanted = [&](std::int64_t f) { return !source.frames.contains(f) && !source.undecodable.contains(f); };
    if (shared && !source.warmed) {
        // Every frame of the window in order: the lanes ask for them.
        const auto [back, front] = sharedWindow(source.recent, source.position, source.ahead);
        for (std::int64_t f = std::max(back, lo); f <= std::min(front, hi); ++f)
            if (wanted(f)) return f;
        return -1;
    }
    // A played clip wants the frames after the one it shows; a warmed one
    // wants that frame itself and at most five more.
    const std::uint64_t j0 = source.warmed ? 0 : 1;
    const std::uint64_t j1 = source.warmed ? std::min(source.ahead, kWarmFrames) - 1 : source.ahead;
    for (std::uint64_t j = j0; j <= j1; ++j) {
        const std::int64_t f = source.position + reach(source.step, j);
        if (f < lo || f > hi) return -1;
        if (wanted(f)) return f;
    }
    return -1;
}

void VideoPrefetch::hint(const std::string& path, const Clip& clip, std::int64_t frame, std::int64_t frameCount) {
    {
        std::lock_guard lock(mutex_);
        const double now = steadySeconds();
        dropStale(path, now);
        Source& s = sources_[{path, clip.id}];
        s.frameCount = frameCount;
        s.first = clip.first;
        s.last = clip.last;
        s.hintedAt = now;
        if (s.warmed) {
            // The first real request decides the direction freely.
            s.warmed = false;
            s.lastDelta = 0;
        }
        if (shared()) {
            // The lanes go forward, each a little behind or ahead of the
            // others: the position is the furthest of their latest requests.
            s.recent.push_back(frame);
            while (s.recent.size() > std::size_t(kRecentPerLane * lanes_)) s.recent.pop_front();
            s.position = *std::max_element(s.recent.begin(), s.recent.end());
            s.step = 1;
            s.lastDelta = 0;
            trim(s, true);
        } else {
            if (s.position >= 0 && frame != s.position) {
                // One request against the direction of play leaves the step
                // alone; a second in the same new direction turns it.
                const std::int64_t d = frame - s.position;
                if (s.lastDelta == 0 || (d > 0 && s.lastDelta > 0) || (d <= 0 && s.lastDelta <= 0)) {
                    s.step = std::abs(d) < kJump ? d : (d > 0 ? 1 : -1);
                }
                s.lastDelta = d;
            }
            s.position = frame;
            trim(s, false);
        }
    }
    wake_.notify_all();
}

bool VideoPrefetch::take(const std::string& path, std::uint64_t clipId, std::int64_t frame, media::Image& image) {
    const Key key{path, clipId};
    std::unique_lock lock(mutex_);
    if (shared()) {
        // Settled once the frame is there or the worker will not decode it.
        const auto settled = [&] {
            const auto s = sources_.find(key);
            if (s == sources_.end()) return true;
            const Source& source = s->second;
            if (source.frames.contains(frame)) return true;
            if (source.warmed || source.undecodable.contains(frame) || !inWindow(source, frame, true)) return true;
            const auto [lo, hi] = clipRange(source.first, source.last, source.frameCount);
            return nextWanted(source, true) == -1 || frame < lo || frame > hi;
        };
        ready_.wait_until(lock, std::chrono::steady_clock::now() + kSharedTakeWait, settled);
        const auto s = sources_.find(key);
        if (s != sources_.end()) {
            if (const auto f = s->second.frames.find(frame); f != s->second.frames.end()) {
                image = f->second;
                ++hits_;
                return true;
            }
        }
        ++misses_;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kTakeWait;
    auto it = sources_.find(key);
    if (it == sources_.end()) {
        ++misses_;
        return false;
    }
    if (it->second.decoding == frame) {
        ready_.wait_until(lock, deadline, [&] {
            auto s = sources_.find(key);
            return s == sources_.end() || s->second.decoding != frame;
        });
        it = sources_.find(key);  // a dropped source may be gone meanwhile
        if (it == sources_.end()) {
            ++misses_;
            return false;
        }
    }
    auto f = it->second.frames.find(frame);
    if (f == it->second.frames.end()) {
        ++misses_;
        return false;
    }
    image = std::move(f->second);
    it->second.frames.erase(f);
    ++hits_;
    return true;
}

void VideoPrefetch::warm(const std::string& path, const Clip& clip, std::int64_t frame, std::int64_t frameCount) {
    {
        std::lock_guard lock(mutex_);
        const double now = steadySeconds();
        Source& s = sources_[{path, clip.id}];
        // A source that is being played right now is left alone.
        if (!s.warmed && s.position >= 0 && now - s.hintedAt < kStaleSeconds) return;
        s.frameCount = frameCount;
        s.first = clip.first;
        s.last = clip.last;
        s.hintedAt = now;
        s.warmed = true;
        s.position = frame;
        s.step = 1;
        s.lastDelta = 0;
        trim(s, shared());
    }
    wake_.notify_all();
}

void VideoPrefetch::clear() {
    std::lock_guard lock(mutex_);
    for (auto it = sources_.begin(); it != sources_.end();) dropLocked(it++);
}

void VideoPrefetch::forget(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto it = sources_.lower_bound({path, 0}); it != sources_.end() && it->first.first == path;) {
        dropLocked(it++);
    }
}

VideoPrefetch::Stats VideoPrefetch::stats() const {
    std::lock_guard lock(mutex_);
    return {hits_, misses_, decoded_};
}

void VideoPrefetch::run() {
    std::unique_lock lock(mutex_);
    std::vector<std::int64_t> list;
    while (!stop_) {
        // Clips being played first, then warmed ones, each in key order.
        auto found = sources_.end();
        std::int64_t wanted = -1;
        for (const bool warmedPass : {false, true}) {
            for (auto it = sources_.begin(); it != sources_.end() && found == sources_.end(); ++it) {
                if (it->second.warmed != warmedPass) continue;
                wanted = nextWanted(it->second, shared());
                if (wanted != -1) found = it;
            }
            if (found != sources_.end()) break;
        }
        if (found == sources_.end()) {
            wake_.wait(lock);
            continue;
        }
        // While `decoding` is set nobody else erases the source, and between
        // decodes the lock is held, so `found` stays valid for the whole list.
        Source& s = found->second;
        list.clear();
        if (s.step < 0) {
            // Backward play is served by decoding forward through the window
            // behind the playhead, as decoders read forward.
            const std::int64_t from = std::max({s.position + reach(s.step, s.ahead), s.first, std::int64_t{0}});
            for (std::int64_t k = from; k < s.position; ++k) {
                if (!s.frames.contains(k) && !s.undecodable.contains(k)) list.push_back(k);
            }
        }
        if (list.empty()) list.push_back(wanted);
        const bool backward = s.step <= 0;
        for (const std::int64_t k : list) {
            // A file that cannot be opened is tried once, not once per frame.
            if (stop_ || s.failed) break;
            if (!inWindow(s, k, shared()) || s.frames.contains(k)) continue;
            s.decoding = k;
            std::unique_ptr<media::VideoReader> reader = std::move(s.reader);
            lock.unlock();
            if (!reader) reader = open_(found->first.first);
            media::Image image;
            const bool ok = reader && reader->frameForGpu(k, image);
            lock.lock();
            if (s.dropped) {
                sources_.erase(found);
                ready_.notify_all();
                lock.unlock();
                reader.reset();
                lock.lock();
                break;
            }
            s.reader = std::move(reader);
            s.decoding = -1;
            if (!s.reader) s.failed = true;
            // A frame the file cannot give is not asked for again while the
            // source lives; otherwise the worker would spin on it.
            if (!ok && s.reader) s.undecodable.insert(k);
            if (ok) {
                s.ahead = aheadFor(frameBytes(image));
                if (mostAhead_ > 0) s.ahead = std::min(s.ahead, mostAhead_);
                s.frames.insert_or_assign(k, std::move(image));
                ++decoded_;
                trim(s, shared());
            }
            ready_.notify_all();
            if ((s.step <= 0) != backward) break;
        }
    }
}

}  // namespace oxle::render
