#include "Tools.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace pb::test {

namespace fs = std::filesystem;

TestAuthority::TestAuthority(const fs::path& folder, const std::string& name) : dir(folder) {
    fs::create_directories(dir);
    // Puts the program name first and fails the test with openssl's error output when it exits
    // non-zero.
    const auto openssl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "openssl");
        const ToolResult r = runTool(args);
        ASSERT_EQ(r.exit, 0) << r.err;
    };
    // Shared key options for both requests: a new unencrypted P-256 elliptic-curve key each time.
    const std::vector<std::string> ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                      "-nodes"};
    auto req = std::vector<std::string>{"req", "-x509"};
    req.insert(req.end(), ec.begin(), ec.end());
    req.insert(req.end(),
               {"-keyout", (dir / "ca.key").string(), "-out", ca().string(), "-days", "2", "-subj",
                "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"});
    openssl(req);
    auto csr = std::vector<std::string>{"req", "-new"};
    csr.insert(csr.end(), ec.begin(), ec.end());
    csr.insert(csr.end(), {"-keyout", key().string(), "-out", (dir / "server.csr").string(),
                           "-subj", "/CN=127.0.0.1"});
    openssl(csr);
    writeFile(dir / "ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                               "extendedKeyUsage=serverAuth\n");
    openssl({"x509", "-req", "-in", (dir / "server.csr").string(), "-CA", ca().string(), "-CAkey",
             (dir / "ca.key").string(), "-CAcreateserial", "-out", cert().string(), "-days", "2",
             "-extfile", (dir / "ext.cnf").string()});
}

} // namespace pb::test
