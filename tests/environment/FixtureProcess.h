#pragma once

#include "RunProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pb::test {

// Runs patchbay-fixture with args in its own process; its standard output.
inline std::string runFixture(std::vector<std::string> args) {
    args.insert(args.begin(), PB_FIXTURE_EXE);
    const ProgramResult r = runProgram(args, {});
    EXPECT_EQ(r.exit, 0) << r.err;
    return r.out;
}

} // namespace pb::test
