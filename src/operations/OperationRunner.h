#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pb {

// Runs one blocking operation at a time on a worker thread, so a window stays
// responsive. The completion goes back to the window's thread through post
// (which queues a call there) and is dropped when this object is gone by the
// time it runs. The destructor waits for the worker.
class OperationRunner {
public:
    using Post = std::function<void(std::function<void()>)>;
    using ErrorHandler = std::function<void(const std::string&)>;

    explicit OperationRunner(Post post) : post_(std::move(post)) {}
    ~OperationRunner();
    OperationRunner(const OperationRunner&) = delete;
    OperationRunner& operator=(const OperationRunner&) = delete;

    bool busy() const { return running_; }
    // Starts work on the worker thread; false (nothing started) while another runs.
    bool start(std::function<void()> work, std::function<void()> done = {});
    // Waits until no operation runs; false when the time ran out first.
    bool waitIdle(std::chrono::milliseconds timeout);
    // Called on the worker thread with the text of what escapes an operation.
    void setErrorHandler(ErrorHandler handler) { onError_ = std::move(handler); }

private:
    Post post_;
    // Expires with this object: a completion still queued then is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    std::condition_variable idle_;
    ErrorHandler onError_;
};

} // namespace pb
