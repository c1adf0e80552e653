/*
 * Runs proxy tasks one at a time on a worker thread, in the order they were queued. add() fills
 * queue_, run() moves the front task to current_, calls the maker with the mutex released and
 * files the outcome in finished_ until takeFinished() collects it. Stopping is cooperative:
 * cancel_ is read only when the maker reports progress.
 */
#include "media/proxy_job.h"

#include <algorithm>
#include <iterator>

namespace oxle::media {

ProxyJob::ProxyJob(Maker maker) : maker_(std::move(maker)) {
    if (!maker_) {
        maker_ = [](const std::string& source, const std::string& target, const ProxyProgress& progress,
                    std::string* error) { return makeProxy(source, target, progress, error); };
    }
    // Started after maker_ has its default, since run() calls maker_ without checking it.
    worker_ = std::thread([this] { run(); });
}

ProxyJob::~ProxyJob() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    // Set after stop_, so the request cannot be lost: run() clears cancel_ only under the mutex
    // and after seeing stop_ false.
    cancel_ = true;
    wake_.notify_all();
    worker_.join();
}

void ProxyJob::add(Task task) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_all();
}

std::vector<ProxyJob::Done> ProxyJob::takeFinished() {
    const std::lock_guard lock(mutex_);
    std::vector<Done> out;
    out.swap(finished_);
    return out;
}

void ProxyJob::putBack(std::vector<Done> done) {
    const std::lock_guard lock(mutex_);
    // If C finished meanwhile, putting back A and B gives A, B, C.
    finished_.insert(finished_.begin(), std::make_move_iterator(done.begin()), std::make_move_iterator(done.end()));
}

void ProxyJob::cancel(core::ObjectId item) {
    const std::lock_guard lock(mutex_);
    std::erase_if(queue_, [&](const Task& t) { return t.item == item; });
    if (current_ && current_->item == item) cancel_ = true;
}

void ProxyJob::cancelAll() {
    const std::lock_guard lock(mutex_);
    queue_.clear();
    if (current_) cancel_ = true;
}

ProxyJob::Status ProxyJob::status(core::ObjectId item, const std::string& project) const {
    const std::lock_guard lock(mutex_);
    if (current_ && current_->item == item && current_->project == project) return {Activity::Making, progress_.load()};
    const bool queued = std::any_of(queue_.begin(), queue_.end(),
                                    [&](const Task& t) { return t.item == item && t.project == project; });
    return {queued ? Activity::Queued : Activity::None, 0};
}

std::vector<std::string> ProxyJob::targetsInUse() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    if (current_) out.push_back(current_->target);
    for (const Task& t : queue_) out.push_back(t.target);
    return out;
}

void ProxyJob::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        current_ = std::move(queue_.front());
        queue_.pop_front();
        const Task task = *current_;
        progress_ = 0;
        // Cleared in the same locked step that sets current_, so a request aimed at the previous
        // task does not stop this one.
        cancel_ = false;
        lock.unlock();

        std::string error;
        const bool ok = maker_(
            task.source, task.target,
            [this](double fraction) {
                progress_ = static_cast<float>(fraction);
                return !cancel_.load();
            },
            &error);

        lock.lock();
        // A stop request alone does not count: a maker that still succeeds gives ok, and a failure
        // is cancelled only with exactly this text.
        const bool cancelled = !ok && error == "Cancelled";
        finished_.push_back(Done{task, ok, cancelled, ok ? std::string() : std::move(error)});
        current_.reset();
    }
}

}  // namespace oxle::media
