// A Windows helper of the installer and manifest tests under wine; it reads what
// the tests check and prints it on standard output:
//   win_probe manifest FILE   the application manifest (resource type 24, id 1) of FILE
//   win_probe keysddl KEY     the owner and access list of HKEY_LOCAL_MACHINE\KEY in the
//                             32-bit view, as a security descriptor string
//   win_probe filesddl PATH   the access list of a file or folder, the same way
// Exit status 0 done, 1 failed (the reason on standard error), 2 wrong usage.

#include "platform/WideText.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using pb::platform::narrow;
using pb::platform::widen;

int fail(const std::string& what, DWORD code) {
    std::cerr << what << " failed: " << code << "\n";
    return 1;
}

struct LocalText {
    wchar_t* text = nullptr;
    ~LocalText() { LocalFree(text); }
};

int printSddl(PSECURITY_DESCRIPTOR sd, SECURITY_INFORMATION parts) {
    LocalText sddl;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, parts,
                                                              &sddl.text, nullptr))
        return fail("ConvertSecurityDescriptorToStringSecurityDescriptorW", GetLastError());
    std::cout << narrow(sddl.text, wcslen(sddl.text)) << std::endl;
    return 0;
}

int manifest(const std::wstring& file) {
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return fail("LoadLibraryExW", GetLastError());
    std::unique_ptr<HINSTANCE__, decltype(&FreeLibrary)> hold(module, FreeLibrary);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (!found)
        return fail("FindResourceW", GetLastError());
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return fail("LoadResource", GetLastError());
    std::cout.write(static_cast<const char*>(bytes), SizeofResource(module, found));
    std::cout << std::endl;
    return 0;
}

int keySddl(const std::wstring& path) {
    HKEY key = nullptr;
    LSTATUS rc =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, READ_CONTROL | KEY_WOW64_32KEY, &key);
    if (rc != ERROR_SUCCESS)
        return fail("RegOpenKeyExW", rc);
    std::unique_ptr<HKEY__, decltype(&RegCloseKey)> hold(key, RegCloseKey);
    const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    rc = RegGetKeySecurity(key, parts, nullptr, &size);
    if (rc != ERROR_INSUFFICIENT_BUFFER)
        return fail("RegGetKeySecurity", rc);
    std::vector<char> sd(size);
    rc = RegGetKeySecurity(key, parts, sd.data(), &size);
    if (rc != ERROR_SUCCESS)
        return fail("RegGetKeySecurity", rc);
    return printSddl(sd.data(), parts);
}

int fileSddl(const std::wstring& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, nullptr, nullptr, &sd);
    if (rc != ERROR_SUCCESS)
        return fail("GetNamedSecurityInfoW", rc);
    std::unique_ptr<void, decltype(&LocalFree)> hold(sd, LocalFree);
    return printSddl(sd, DACL_SECURITY_INFORMATION);
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc == 3 ? argv[1] : "";
    if (command == "manifest")
        return manifest(widen(argv[2]));
    if (command == "keysddl")
        return keySddl(widen(argv[2]));
    if (command == "filesddl")
        return fileSddl(widen(argv[2]));
    std::cerr << "usage: win_probe manifest FILE | keysddl KEY | filesddl PATH\n";
    return 2;
}
