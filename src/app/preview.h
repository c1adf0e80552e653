// The viewer's frame provider and playback driver as the application state
// drives it: whether it runs playback from its frame caches, its per-turn
// step and the purge of its caches. The application state owns the one the
// program's entry makes; without one, the state plays through its own clock.
// Thread rule: UI thread only.
#pragma once

namespace oxle::app {

class Preview {
public:
    Preview() = default;
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;
    virtual ~Preview() = default;

    // True while frame-cache playback is on; the preview then runs playback.
    virtual bool enabled() const { return false; }
    // One turn of the main loop, with its time in seconds of the monotonic clock.
    virtual void tick(double /*now*/) {}
    // Drops the cached frames, with the disk cache when asked.
    virtual void purge(bool /*disk*/) {}
};

}  // namespace oxle::app
