// Decodes video frames ahead of need on a thread of its own, so that a
// renderer drawing a video layer finds the next source frame decoded. Each
// clip of a file is followed separately: the prefetcher learns the direction
// and stride in which the clip's frames are asked for, keeps a window of
// decoded frames beyond the latest request, and forgets sources that stop
// being asked for.
//
// Renderers drawing alternate frames of one export share a prefetcher (see
// setLanes), so that each frame of a clip is decoded once for all of them.
//
// Thread rule: the public operations are called by the renderers that use
// the prefetcher, each on its own thread; the worker is the only other
// thread. One mutex guards every member; the worker lets go of it only while
// it opens a reader or decodes a frame, and the reader is then out of its
// source. The destructor stops and joins the worker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "media/image.h"
#include "media/video_reader.h"

namespace oxle::render {

class VideoPrefetch {
public:
    // One clip (layer) showing a file, with its trimmed range in source frames.
    struct Clip {
        std::uint64_t id = 0;
        std::int64_t first = 0;
        std::int64_t last = -1;  // -1: to the end of the file
    };
    struct Stats {
        std::uint64_t hits = 0;
        std::uint64_t misses = 0;
        std::uint64_t decoded = 0;
    };
    // Opens a file for the worker; null when it cannot be opened. Tests put in
    // readers of their own.
    using OpenReader = std::function<std::unique_ptr<media::VideoReader>(const std::string& path)>;

    // Starts the worker; an empty opener means media::VideoReader::open.
    explicit VideoPrefetch(OpenReader open = {});
    ~VideoPrefetch();
    VideoPrefetch(const VideoPrefetch&) = delete;
    VideoPrefetch& operator=(const VideoPrefetch&) = delete;

    // The clip is drawing `frame` of a file of `frameCount` frames.
    void hint(const std::string& path, const Clip& clip, std::int64_t frame, std::int64_t frameCount);
    // Moves the decoded frame into `image`. False when it is not there, after
    // a wait of at most 200 ms when that very frame is being decoded; the
    // caller then decodes it itself. Shared by lanes, it waits for a frame of
    // the window that is still to come, and copies the frame instead (its
    // planes are shared, not copied): another lane may want it too.
    bool take(const std::string& path, std::uint64_t clipId, std::int64_t frame, media::Image& image);
    // Starts decoding the first frames of a clip that playback will reach
    // soon; changes nothing while the clip is being played.
    void warm(const std::string& path, const Clip& clip, std::int64_t frame, std::int64_t frameCount);
    // Bounds the steps ahead each clip's frames are decoded and kept; 0
    // leaves the window's own bound.
    void setMostAhead(std::uint64_t steps);
    // How many renderers ask for each clip's frames at once, each drawing
    // every lanes-th frame of an export, which goes forward. The window then
    // runs from the earliest of the latest few requests (where the slower
    // lanes are) to `ahead` frames beyond the furthest, every frame of it is
    // decoded in order, and frames stay until it has passed them. 1: one
    // renderer.
    void setLanes(int lanes);
    // Drops every source, or every source of one file.
    void clear();
    void forget(const std::string& path);
    Stats stats() const;

private:
    // One file as used by one clip; the values are those of a new source.
    struct Source {
        std::unique_ptr<media::VideoReader> reader;  // lent to the worker while it decodes
        bool failed = false;                         // opening failed: never tried again
        std::int64_t frameCount = 0;
        std::int64_t first = 0;
        std::int64_t last = -1;
        std::int64_t position = -1;                   // the latest frame asked for
        std::int64_t step = 1;                        // stride and direction of the requests; never 0
        std::int64_t lastDelta = 0;                   // difference between the two latest requests
        std::int64_t decoding = -1;                   // the frame the worker is decoding
        std::uint64_t ahead = 24;                     // steps ahead that frames are decoded and kept
        bool warmed = false;                          // set up by warm and not hinted since
        double hintedAt = 0;                          // steady-clock seconds of the latest hint or warm
        bool dropped = false;                         // to be erased when its current decode returns
        std::map<std::int64_t, media::Image> frames;  // decoded and not yet taken
        std::set<std::int64_t> undecodable;           // frames whose decode failed: not tried again
        std::deque<std::int64_t> recent;              // the latest requests, when shared by lanes
    };
    using Key = std::pair<std::string, std::uint64_t>;
    using Sources = std::map<Key, Source>;

    void dropLocked(Sources::iterator source);
    void dropStale(const std::string& path, double now);
    // The window: the latest request and `ahead` steps beyond it in the
    // direction of play; shared by lanes, from the earliest recent request
    // to `ahead` frames beyond the furthest.
    static bool inWindow(const Source& source, std::int64_t frame, bool shared);
    static void trim(Source& source, bool shared);
    static std::int64_t nextWanted(const Source& source, bool shared);
    bool shared() const { return lanes_ > 1; }
    void run();

    OpenReader open_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;   // the worker sleeps on it
    std::condition_variable ready_;  // after every decode attempt and removal
    Sources sources_;
    bool stop_ = false;
    std::uint64_t hits_ = 0;
    std::uint64_t misses_ = 0;
    std::uint64_t decoded_ = 0;
    std::uint64_t mostAhead_ = 0;  // 0: unbounded
    std::int64_t lanes_ = 1;
    std::thread worker_;  // last: started once everything above exists
};

}  // namespace oxle::render
