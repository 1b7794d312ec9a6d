#pragma once

// Small helpers shared by the benchmark drivers: the process's own memory
// figures and a clock. Linux only; the benchmarks run here.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace pb::bench {

// A "Vm..." line of /proc/self/status in kB; -1 when missing.
inline long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

// Starts the peak resident size (VmHWM) again from the current one, so that the
// peak afterwards belongs to what runs from here on. False when the kernel
// does not allow it.
inline bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

// Memory before and the peak during one measured step.
class MemoryWindow {
public:
    MemoryWindow() : before_(statusKb("VmRSS")), reset_(resetPeak()) {}
    long beforeKb() const { return before_; }
    long peakKb() const { return statusKb("VmHWM"); }
    // Growth of the peak over the resident size at the start of the step.
    long growthKb() const { return peakKb() - before_; }
    bool peakWasReset() const { return reset_; }

private:
    long before_;
    bool reset_;
};

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One line of key=value figures on standard output, read by bench/run.
inline void printFigures(double seconds, const MemoryWindow& memory) {
    std::printf("seconds=%.6f rss_before_kb=%ld peak_kb=%ld growth_kb=%ld peak_reset=%d\n", seconds,
                memory.beforeKb(), memory.peakKb(), memory.growthKb(),
                memory.peakWasReset() ? 1 : 0);
}

} // namespace pb::bench
