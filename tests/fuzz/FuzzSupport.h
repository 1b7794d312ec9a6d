#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Helpers shared by the fuzz targets.
namespace pb::fuzz {

inline std::string text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at each '\n' (the last part may be empty).
std::vector<std::string> lines(std::string_view text);

// Reports a broken property on standard error and aborts, so libFuzzer keeps
// the input as a finding.
[[noreturn]] void fail(const std::string& what);

// A private folder for one fuzzing process, made at the first call and removed
// when the process ends normally. In memory (/dev/shm) when the system has it,
// so targets that sync files stay fast.
const std::filesystem::path& scratch();

} // namespace pb::fuzz
