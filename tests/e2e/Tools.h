#pragma once

// Outside programs for the end-to-end tests: any command with its output
// captured, and a certificate authority made with the openssl command.

#include <filesystem>
#include <string>
#include <vector>

namespace pb::test {

struct ToolResult {
    int exit = -1;
    std::string out, err;
};

// Runs a program (looked up in PATH) with its output in files of folder; ends
// it and fails when it takes longer than a minute.
ToolResult runTool(const std::filesystem::path& folder, const std::vector<std::string>& args);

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
