#pragma once

// Outside programs for the end-to-end tests: any command with its output
// captured, and a certificate authority made with the openssl command.

#include "RunProgram.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pb::test {

using ToolResult = ProgramResult;

// Runs a program (looked up in PATH) in the test's environment; ends it and
// fails when it takes longer than a minute.
inline ToolResult runTool(const std::vector<std::string>& args) {
    return runProgram(args, RunOptions{{}, true, false, std::chrono::seconds(60)});
}

// A certificate authority and a server certificate for 127.0.0.1 (IP SAN) made
// with the openssl command in folder.
struct TestAuthority {
    TestAuthority(const std::filesystem::path& folder, const std::string& name);
    std::filesystem::path ca() const { return dir / "ca.pem"; }
    std::filesystem::path cert() const { return dir / "server.pem"; }
    std::filesystem::path key() const { return dir / "server.key"; }
    std::filesystem::path dir;
};

} // namespace pb::test
