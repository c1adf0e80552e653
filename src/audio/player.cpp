/*
 * Mixes a plan block by block on the sound thread and works out on the owner's thread which plan
 * time is being heard. Each output request moves the mix position round the loop and queues the
 * block, so that position runs ahead of the ear by whatever is queued. Reading the position
 * subtracts the queue, then eases the result against the output's clock. Calls that drop queued
 * sound take both locks, so no block is mixed halfway through the change.
 */
#include "audio/player.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace oxle::audio {
namespace {

constexpr double kPlayRate = platform::kAudioRate;
constexpr double kHalfFrame = 1.0 / (2 * kPlayRate);
constexpr double kMinLoop = 0.001;
constexpr double kEaseSeconds = 0.3;
constexpr double kMaxEasedError = 0.05;
constexpr int kFadeInFrames = 96;
constexpr int kFadeOutFrames = 240;
constexpr double kMaxSnippetFrames = 60 * kPlayRate;  // longer asks are cut, not allocated

// The output's lock for one scope; taken before the player's own.
class OutputLock {
public:
    explicit OutputLock(platform::AudioOut& out) : out_(out) { out_.lock(); }
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;
    ~OutputLock() { out_.unlock(); }

private:
    platform::AudioOut& out_;
};

// x moved by whole loop lengths to at least lo (x itself when it is there).
// Computed rather than stepped, so that far-off values take no time.
double raiseTo(double x, double lo, double length) {
    if (!(x < lo)) return x;
    // With x 1, lo 5 and length 3 this adds two lengths and gives 7. Rounding can leave the result
    // a hair under lo, which the loop below mends. The length must be above zero.
    x += length * std::ceil((lo - x) / length);
    for (int i = 0; i < 2 && x < lo; ++i) x += length;
    return x;
}

// x moved by whole loop lengths to below hi.
double lowerBelow(double x, double hi, double length) {
    if (!(x >= hi)) return x;
    // The added 1 keeps hi itself out: with x 10, hi 5 and length 3 two lengths come off, giving
    // 4.
    x -= length * (std::floor((x - hi) / length) + 1);
    for (int i = 0; i < 2 && x >= hi; ++i) x -= length;
    return x;
}

}  // namespace

Player::Player() : Player([](platform::AudioSource source) { return platform::openAudioOut(std::move(source)); }) {}

Player::Player(const OpenOutput& open) {
    // The output opens paused, so the source is not called before this returns.
    if (open) out_ = open([this](int additional, int total) { callback(additional, total); });
}

Player::~Player() {
    // Closing the output stops its thread before the rest goes away.
    out_.reset();
}

void Player::start(std::shared_ptr<const MixPlan> plan, double position, double loopStart, double loopEnd) {
    if (!out_) return;
    if (!std::isfinite(loopStart)) loopStart = 0;
    if (!std::isfinite(loopEnd)) loopEnd = loopStart;
    if (!std::isfinite(position)) position = loopStart;
    {
        OutputLock outHold(*out_);
        const std::scoped_lock hold(lock_);
        plan_.swap(plan);
        snippetPos_ = 0;
        snippet_.clear();
        mixPos_ = position;
        loopStart_ = loopStart;
        loopEnd_ = std::max(loopEnd, loopStart + kMinLoop);
        out_->clear();
        playing_ = true;
        // The old estimate belongs to the previous place; without it the next position call
        // reports the heard time uneased.
        estimateValid_ = false;
    }
    out_->resume();
    // The previous plan, if this was its last holder, is let go of here,
    // outside the locks.
}

void Player::stop() {
    if (!out_) return;
    // Cleared before the pause, so a block begun from here on no longer moves the mix position.
    playing_ = false;
    out_->pause();
    OutputLock outHold(*out_);
    const std::scoped_lock hold(lock_);
    out_->clear();
}

void Player::setLoop(double start, double end) {
    if (!out_ || !playing_ || !std::isfinite(start) || !std::isfinite(end)) return;
    OutputLock outHold(*out_);
    const std::scoped_lock hold(lock_);
    loopStart_ = start;
    loopEnd_ = std::max(end, start + kMinLoop);
    // The mix position runs ahead by the queue, so the last reported time is preferred. A place
    // still inside the new loop keeps its queue and plays on unbroken.
    const double place = estimateValid_ ? estimatePos_ : mixPos_;
    if (place < loopStart_ || place >= loopEnd_) {
        mixPos_ = loopStart_;
        out_->clear();
        estimateValid_ = false;
    }
}

void Player::setPlan(std::shared_ptr<const MixPlan> plan) {
    if (!out_) return;
    // The queue is left alone, so sound already mixed from the old plan is heard first.
    const std::scoped_lock hold(lock_);
    plan_.swap(plan);
}

void Player::playSnippet(const MixPlan& plan, double time, double length) {
    if (!out_ || playing_ || !std::isfinite(time) || !std::isfinite(length)) return;
    const int n = static_cast<int>(std::clamp(std::round(length * kPlayRate), 1.0, kMaxSnippetFrames));
    std::vector<float> sound(2 * static_cast<std::size_t>(n));
    // Mixed before either lock is taken, so a long snippet does not hold up the sound thread.
    mix(plan, time, n, sound.data(), &snippetState_);
    if (n > 1) {
        // At most half the snippet, so the fades never overlap: 100 frames get 50 and 50.
        const int in = std::min(n / 2, kFadeInFrames);
        for (int i = 0; i < in; ++i) {
            const float k = static_cast<float>(i) / static_cast<float>(in);
            sound[2 * i] *= k;
            sound[2 * i + 1] *= k;
        }
        const int out = std::min(n / 2, kFadeOutFrames);
        for (int j = 0; j < out; ++j) {
            const float k = static_cast<float>(j) / static_cast<float>(out);
            const auto f = static_cast<std::size_t>(n - 1 - j);
            sound[2 * f] *= k;
            sound[2 * f + 1] *= k;
        }
    }
    {
        OutputLock outHold(*out_);
        const std::scoped_lock hold(lock_);
        out_->clear();
        snippet_.swap(sound);
        snippetPos_ = 0;
    }
    out_->resume();
}

double Player::position() {
    if (!out_) {
        const std::scoped_lock hold(lock_);
        return mixPos_;
    }
    OutputLock outHold(*out_);
    const std::scoped_lock hold(lock_);
    const auto queued = static_cast<double>(out_->queuedBytes() / platform::kAudioFrameBytes);
    const double length = loopEnd_ - loopStart_;
    // In a loop of [2, 6), mix position 2.5 with 1 second queued gives 1.5, which raiseTo turns
    // into 5.5, late in the previous pass.
    double heard = mixPos_ - queued / kPlayRate;
    if (length > 0) heard = raiseTo(heard, loopStart_, length);

    const double now = out_->now();
    double predicted = estimatePos_ + (now - estimateTime_);
    double error = 0;
    if (length > 0) {
        predicted = lowerBelow(predicted, loopEnd_, length);
        // In that loop, heard 2.01 against predicted 5.99 gives -3.98, corrected below to 0.02.
        error = heard - predicted;
        // Across the loop's seam the short way round is the true distance.
        if (error > length / 2) error -= length;
        else if (error < -length / 2) error += length;
    } else {
        error = heard - predicted;
    }

    const bool playing = playing_.load();
    double reported = heard;
    // An error of 0.02 s, 0.1 s after the last call, is corrected by a third. Beyond 0.05 s the
    // heard time is taken at once.
    if (estimateValid_ && playing && std::abs(error) <= kMaxEasedError)
        reported = predicted + error * std::clamp((now - estimateTime_) / kEaseSeconds, 0.0, 1.0);
    if (length > 0) reported = raiseTo(lowerBelow(reported, loopEnd_, length), loopStart_, length);

    estimateValid_ = playing;
    estimatePos_ = reported;
    estimateTime_ = now;
    return reported;
}

void Player::callback(int additional, int /*total*/) {
    if (!out_ || additional < platform::kAudioFrameBytes) return;
    const int frames = additional / platform::kAudioFrameBytes;
    const std::scoped_lock hold(lock_);
    renderLocked(frames);
    out_->put(buffer_.data(), static_cast<std::size_t>(frames) * platform::kAudioFrameBytes);
}

void Player::render(int frames) {
    const std::scoped_lock hold(lock_);
    renderLocked(frames);
}

void Player::renderLocked(int frames) {
    buffer_.assign(2 * static_cast<std::size_t>(std::max(frames, 0)), 0.0f);
    if (buffer_.empty()) return;
    const float gain = gain_.load();
    if (!playing_ && snippetPos_ < snippet_.size()) {
        const std::size_t n = std::min(snippet_.size() - snippetPos_, buffer_.size());
        std::copy_n(snippet_.begin() + static_cast<std::ptrdiff_t>(snippetPos_), n, buffer_.begin());
        snippetPos_ += n;
    } else if (playing_ && plan_) {
        // Each pass stops at the loop's end to within a frame, so the next one
        // starts again at the loop's start.
        for (int done = 0; done < frames;) {
            const int wanted = frames - done;
            // At least one frame is mixed, so the pass moves on. With 240.8 frames left, 240 are
            // mixed, then one more crosses the end by 0.2, and the wrap keeps that 0.2 past the
            // loop's start.
            const double f = std::floor((loopEnd_ - mixPos_) * kPlayRate);
            const int n = f >= wanted ? wanted : (f >= 1 ? static_cast<int>(f) : 1);
            mix(*plan_, mixPos_, n, buffer_.data() + 2 * static_cast<std::size_t>(done), &playState_);
            mixPos_ += n / kPlayRate;
            if (mixPos_ >= loopEnd_ - kHalfFrame) mixPos_ = mixPos_ - loopEnd_ + loopStart_;
            done += n;
        }
    }
    if (gain != 1.0f)
        for (float& v : buffer_) v *= gain;
}

}  // namespace oxle::audio
