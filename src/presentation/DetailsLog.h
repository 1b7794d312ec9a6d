#pragma once

#include <string>
#include <vector>

namespace pb {

// The details log (Memo1): the program's only log, whole lines.
class DetailsLog {
public:
    void append(std::string line) { lines_.push_back(std::move(line)); }
    // An empty log receives the text as its first line.
    void replaceLast(std::string line) {
        if (lines_.empty())
            lines_.push_back(std::move(line));
        else
            lines_.back() = std::move(line);
    }
    const std::vector<std::string>& lines() const { return lines_; }
    void clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
};

} // namespace pb
