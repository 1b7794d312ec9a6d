#pragma once

#include <chrono>
#include <thread>

namespace pb::test {

// Polls cond until it holds or timeout passes; returns its last value. The
// one way the tests wait for something another thread or process does.
template <class Cond>
bool waitUntil(Cond cond, std::chrono::milliseconds timeout = std::chrono::seconds(20),
               std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return cond();
        std::this_thread::sleep_for(interval);
    }
    return true;
}

} // namespace pb::test
