#pragma once

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace pb::test {

inline std::string shellQuoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// Runs patchbay-fixture with args in its own process; its standard output.
inline std::string runFixture(const TempDir& dir, const std::string& args) {
    const std::filesystem::path out = dir / "fixture-out.txt";
    const std::string cmd = shellQuoted(PB_FIXTURE_EXE) + " " + args + " > " + shellQuoted(out);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return readFile(out);
}

} // namespace pb::test
