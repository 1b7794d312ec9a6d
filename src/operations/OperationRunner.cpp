/*
 * Runs one job at a time on a worker thread. start() claims running_, joins the previous worker
 * and launches the job, sending escaped exceptions to the error handler. The worker then clears
 * the flag under the mutex, wakes waitIdle() and posts done behind a weak pointer to alive_.
 */
#include "operations/OperationRunner.h"

#include <exception>

namespace pb {

OperationRunner::~OperationRunner() {
    if (thread_.joinable())
        thread_.join();
    // Once alive_ expires, a completion still queued by post_ skips done.
    alive_.reset();
}

bool OperationRunner::start(std::function<void()> work, std::function<void()> done) {
    if (running_.exchange(true))
        return false;
    // The previous worker has finished its operation; only its exit is left.
    if (thread_.joinable())
        thread_.join();
    thread_ = std::thread([this, work = std::move(work), done = std::move(done)] {
        try {
            work();
        } catch (const std::exception& e) {
            if (onError_)
                onError_(e.what());
        } catch (...) {
            if (onError_)
                onError_("Errore sconosciuto.");
        }
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        idle_.notify_all();
        if (done)
            post_([alive = std::weak_ptr<bool>(alive_), done] {
                if (alive.lock())
                    done();
            });
    });
    return true;
}

bool OperationRunner::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return !running_; });
}

} // namespace pb
