// The proxy worker: one background thread that makes queued proxy movies
// one at a time and keeps the finished ones until the UI thread takes them.
// Thread rule: every member function is safe on any thread. The queue, the
// task being made, the finished list and the stop flag live under one mutex
// with one condition variable; progress and cancel are atomics. The worker
// touches no project data: it only runs the maker on the task's paths.
// The destructor stops the task being made at its next progress report and
// joins the worker; queued tasks and unread results are dropped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/model/value.h"
#include "media/proxy_files.h"

namespace oxle::media {

class ProxyJob {
public:
    struct Task {
        core::ObjectId item;
        std::string source;   // the source video
        std::string target;   // the proxy file to make
        std::string project;  // the project path when it was queued
        std::string stamp;    // the source stamp when it was queued
    };
    struct Done {
        Task task;
        bool ok = false;
        bool cancelled = false;  // failed because it was asked to stop
        std::string error;       // empty when ok
    };
    // What a task in the job is doing for an item of a project.
    enum class Activity { None = 0, Queued = 1, Making = 2 };
    struct Status {
        Activity activity = Activity::None;
        float progress = 0;  // of the task being made, else 0
    };
    // Makes one proxy; makeProxy unless a test puts in its own.
    using Maker = std::function<bool(const std::string& source, const std::string& target,
                                     const ProxyProgress& progress, std::string* error)>;

    // Starts the worker.
    explicit ProxyJob(Maker maker = {});
    ~ProxyJob();
    ProxyJob(const ProxyJob&) = delete;
    ProxyJob& operator=(const ProxyJob&) = delete;

    // Queues a task behind the others and wakes the worker.
    void add(Task task);
    // The finished tasks in the order they finished; the list is left empty.
    std::vector<Done> takeFinished();
    // Puts results back in front of the list for a later turn to handle.
    void putBack(std::vector<Done> done);
    // Drops the item's queued tasks (of any project) and stops its task
    // being made, which then finishes as cancelled.
    void cancel(core::ObjectId item);
    // Empties the queue and stops the task being made.
    void cancelAll();
    Status status(core::ObjectId item, const std::string& project) const;
    // The targets of the task being made and of all queued tasks.
    std::vector<std::string> targetsInUse() const;

private:
    void run();

    Maker maker_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    std::optional<Task> current_;
    std::vector<Done> finished_;
    std::atomic<float> progress_{0};
    std::atomic<bool> cancel_{false};
    bool stop_ = false;
    std::thread worker_;  // last: starts once everything above exists
};

}  // namespace oxle::media
