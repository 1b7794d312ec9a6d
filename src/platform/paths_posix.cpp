#include "platform/Paths.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <unistd.h>

namespace pb::platform {

std::filesystem::path executablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return p;
}

std::filesystem::path defaultLockDir() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
        return std::filesystem::path(xdg) / "tirva";
    const std::string uid = std::to_string(::getuid());
    std::error_code ec;
    const std::filesystem::path run = std::filesystem::path("/run/user") / uid;
    if (std::filesystem::is_directory(run, ec))
        return run / "tirva";
    return std::filesystem::path("/tmp") / ("tirva-" + uid);
}

} // namespace pb::platform
