#include "WineTools.h"

#include "TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pb::test {

namespace fs = std::filesystem;

// A Linux path as wine's programs name it (drive Z: is the root).
std::string winPath(const std::filesystem::path& path) {
    std::string s = "Z:" + path.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

namespace {
std::string regEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

CtlResult wine(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"wine"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, {});
}

// Puts the modules of ws's registry folder into the wine registry, in the
// 32-bit view, in place of whatever an earlier test left there; paths are
// named as wine's programs see them.
void registerInWine(Workstation& ws, const std::vector<std::string>& modules) {
    std::string reg = "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\TIRVA]\n\n";
    for (const auto& module : modules) {
        auto key = ws.registry().openKey("\\Software\\TIRVA\\" + module, false);
        ASSERT_TRUE(key) << module;
        reg += "[HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\TIRVA\\" + module + "]\n";
        for (const char* name : {"ModExeName", "ModName", "ModVer", "ModRelease", "ModBuild",
                                 "ModPath", "ModDatabasePath"}) {
            std::string value = key->readString(name);
            if (!value.empty() && value.front() == '/')
                value = winPath(value);
            reg += "\"" + std::string(name) + "\"=\"" + regEscape(value) + "\"\n";
        }
        reg += "\n";
    }
    const fs::path file = ws.root() / "modules.reg";
    writeFile(file, reg);
    const CtlResult r = wine({"regedit", "/S", winPath(file)});
    ASSERT_EQ(r.exit, 0) << r.err;
}

std::string wineRegistryValue(const std::string& module, const std::string& name) {
    const CtlResult r =
        wine({"reg", "query", "HKLM\\Software\\WOW6432Node\\TIRVA\\" + module, "/v", name});
    if (r.exit != 0)
        return {};
    const auto type = r.out.find("REG_SZ");
    if (type == std::string::npos)
        return {};
    const auto begin = r.out.find_first_not_of(" \t", type + 6);
    const auto end = r.out.find_first_of("\r\n", begin);
    return begin == std::string::npos ? std::string() : r.out.substr(begin, end - begin);
}

} // namespace pb::test
