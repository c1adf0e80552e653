/*
 * Holds a byte queue between a source that makes sound and a device that takes it. Both pull and
 * ask call the source, which answers through put, and take drains the front. The queue lock is
 * free while the source runs, because put locks the same non-recursive mutex.
 */
#include "platform/audio_out.h"

#include "platform/clock.h"

#include <algorithm>
#include <cstring>

namespace oxle::platform {

AudioOut::AudioOut(AudioSource source) : source_(std::move(source)) {}

AudioOut::~AudioOut() = default;

double AudioOut::now() const { return nowSeconds(); }

void AudioOut::put(const float* samples, std::size_t bytes) {
    if (!samples || bytes == 0) return;
    const std::scoped_lock hold(queueLock_);
    // Move what is left to the front before growing, so that a queue that is
    // drained as fast as it is filled keeps its first allocation.
    if (head_ > 0) {
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    const auto* b = reinterpret_cast<const std::uint8_t*>(samples);
    queue_.insert(queue_.end(), b, b + bytes);
}

void AudioOut::clear() {
    const std::scoped_lock hold(queueLock_);
    queue_.clear();
    head_ = 0;
}

std::size_t AudioOut::queuedBytes() const {
    const std::scoped_lock hold(queueLock_);
    return queue_.size() - head_;
}

std::size_t AudioOut::take(std::uint8_t* out, std::size_t bytes) {
    const std::scoped_lock hold(queueLock_);
    // head_ never passes the queue's size, so the subtraction can't wrap: 4096 bytes with head_ at
    // 1024 give at most 3072.
    const std::size_t n = std::min(bytes, queue_.size() - head_);
    if (n > 0) std::memcpy(out, queue_.data() + head_, n);
    head_ += n;
    if (head_ == queue_.size()) {
        queue_.clear();
        head_ = 0;
    }
    return n;
}

void AudioOut::ask(std::size_t bytes) {
    if (bytes == 0 || !source_) return;
    const std::size_t queued = queuedBytes();
    // With 800 bytes queued, asking for 8192 passes 8192 and 8992, whereas pull would pass 7392
    // and 8192.
    source_(static_cast<int>(bytes), static_cast<int>(queued + bytes));
}

void AudioOut::pull(std::uint8_t* out, std::size_t bytes) {
    const std::size_t queued = queuedBytes();
    if (queued < bytes && source_) source_(static_cast<int>(bytes - queued), static_cast<int>(bytes));
    const std::size_t n = take(out, bytes);
    // All-zero bytes are 0.0f samples, hence silence.
    if (n < bytes) std::memset(out + n, 0, bytes - n);
}

}  // namespace oxle::platform
