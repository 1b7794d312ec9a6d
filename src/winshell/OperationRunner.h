#pragma once

#include "winshell/UiQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace pb::winshell {

// Runs one blocking operation at a time on a worker thread, so the window
// never freezes. Its completion runs on the window's thread (through the
// queue). The destructor waits for the worker.
class OperationRunner {
public:
    using ErrorHandler = std::function<void(const std::string&)>;

    explicit OperationRunner(UiQueue queue) : queue_(queue) {}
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
    UiQueue queue_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    std::condition_variable idle_;
    ErrorHandler onError_;
};

} // namespace pb::winshell
