/*
 * Reads the fixed file-version block from a Windows file's version resource and returns its four
 * 16-bit parts. A missing resource, a failed query or a short block gives nullopt.
 */
#include "platform/FileVersion.h"

#include <windows.h>

#include <vector>

#ifdef _MSC_VER
#pragma comment(lib, "version.lib")
#endif

namespace pb::platform {

std::optional<std::array<std::uint16_t, 4>> readFileVersion(const std::filesystem::path& file) {
    const std::wstring path = file.wstring();
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0)
        return std::nullopt;
    std::vector<unsigned char> data(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        return std::nullopt;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    // The root query "\\" yields VS_FIXEDFILEINFO, and its length is checked so the fields read
    // below lie in the buffer. The high word comes first in each part, so dwFileVersionMS
    // 0x00020003 gives the parts 2 and 3.
    if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len) || !info ||
        len < sizeof(VS_FIXEDFILEINFO))
        return std::nullopt;
    // The file version, not the product version.
    return std::array<std::uint16_t, 4>{
        HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
        LOWORD(info->dwFileVersionLS)};
}

} // namespace pb::platform
