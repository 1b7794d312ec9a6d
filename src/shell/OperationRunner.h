#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace pb::shell {

// Runs one blocking operation at a time on a worker thread, so the window
// stays responsive. The completion callback runs on this object's thread and
// is dropped when this object is gone. The destructor waits for the worker.
class OperationRunner : public QObject {
    Q_OBJECT
public:
    using ErrorHandler = std::function<void(const std::string&)>;

    explicit OperationRunner(QObject* parent = nullptr);
    ~OperationRunner() override;

    bool busy() const { return running_; }
    // Starts work on the worker thread; false (nothing started) while another runs.
    bool start(std::function<void()> work, std::function<void()> done = {});
    // Waits until no operation runs; false when the time ran out first.
    bool waitIdle(std::chrono::milliseconds timeout);
    // Called on the worker thread with the text of what escapes an operation.
    void setErrorHandler(ErrorHandler handler) { onError_ = std::move(handler); }

signals:
    void finished();

private:
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    std::condition_variable idle_;
    ErrorHandler onError_;
};

} // namespace pb::shell
