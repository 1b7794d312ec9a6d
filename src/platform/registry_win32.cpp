/*
 * Maps the platform registry interface onto HKEY_LOCAL_MACHINE through the Win32 API, always in
 * the 32-bit registry view. Win32Registry opens or creates a key by backslash path and returns a
 * Win32Key that owns the HKEY and closes it when destroyed. Values pass between UTF-8 text and the
 * registry's UTF-16 and raw byte forms through widen and narrow. Failed reads yield empty results;
 * failed writes throw.
 */
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/WideText.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

// The machine-wide registry on Windows, in the view 32-bit programs see.
namespace pb::platform {
namespace {

class Win32Key final : public RegistryKey {
public:
    explicit Win32Key(HKEY key) : key_(key) {}
    ~Win32Key() override { ::RegCloseKey(key_); }
    // Copying is deleted because two copies would close the same HKEY twice.
    Win32Key(const Win32Key&) = delete;
    Win32Key& operator=(const Win32Key&) = delete;

    std::optional<RegValue> value(const std::string& name) const override {
        const std::wstring wname = widen(name);
        std::vector<BYTE> data(256);
        DWORD type = 0;
        LSTATUS rc;
        // Starts with 256 bytes; on ERROR_MORE_DATA the API has put the needed size in size, and
        // the buffer grows to that plus two bytes before the query is retried.
        while (true) {
            DWORD size = static_cast<DWORD>(data.size());
            rc = ::RegQueryValueExW(key_, wname.c_str(), nullptr, &type, data.data(), &size);
            if (rc == ERROR_MORE_DATA) {
                data.resize(size + 2);
                continue;
            }
            // On success size is the stored length, so the buffer is trimmed to the real data.
            data.resize(size);
            break;
        }
        if (rc != ERROR_SUCCESS)
            return std::nullopt;
        RegValue v;
        switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            std::size_t len = data.size() / sizeof(wchar_t);
            const auto* w = reinterpret_cast<const wchar_t*>(data.data());
            // Trailing NULs are dropped so the text carries no terminator; a value stored without
            // one is kept whole.
            while (len > 0 && w[len - 1] == L'\0')
                --len;
            v.type = type == REG_SZ ? RegValue::Type::String : RegValue::Type::ExpandString;
            v.text = narrow(w, len);
            break;
        }
        case REG_DWORD:
            v.type = RegValue::Type::Dword;
            // Bytes are assembled little-endian: data 78 56 34 12 gives 0x12345678. Shorter data
            // leaves dword untouched.
            if (data.size() >= 4)
                v.dword = static_cast<std::uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                                     (static_cast<std::uint32_t>(data[3]) << 24));
            break;
        case REG_BINARY:
            v.type = RegValue::Type::Binary;
            v.bytes.assign(data.begin(), data.end());
            break;
        // Any other registry type keeps its type number and raw bytes, so setValue can write it
        // back as read.
        default:
            v.type = RegValue::Type::Other;
            v.otherType = static_cast<int>(type);
            v.bytes.assign(data.begin(), data.end());
            break;
        }
        return v;
    }

    void setValue(const std::string& name, const RegValue& value) override {
        const std::wstring wname = widen(name);
        // Starts as a failure code so a type not handled below throws.
        LSTATUS rc = ERROR_INVALID_PARAMETER;
        switch (value.type) {
        case RegValue::Type::String:
        case RegValue::Type::ExpandString: {
            const std::wstring text = widen(value.text);
            // The length includes the terminating NUL: "ab" becomes 3 wide characters, 6 bytes.
            rc = ::RegSetValueExW(key_, wname.c_str(), 0,
                                  value.type == RegValue::Type::String ? REG_SZ : REG_EXPAND_SZ,
                                  reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
            break;
        }
        case RegValue::Type::Dword: {
            const DWORD d = value.dword;
            rc = ::RegSetValueExW(key_, wname.c_str(), 0, REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&d), sizeof d);
            break;
        }
        case RegValue::Type::Binary:
        case RegValue::Type::Other:
            rc = ::RegSetValueExW(key_, wname.c_str(), 0,
                                  value.type == RegValue::Type::Binary
                                      ? REG_BINARY
                                      : static_cast<DWORD>(value.otherType),
                                  value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
            break;
        }
        if (rc != ERROR_SUCCESS)
            throw std::runtime_error("Failed to set data for '" + name + "'");
    }

    std::vector<std::string> subkeys() const override {
        std::vector<std::string> names;
        wchar_t buf[256];
        // Enumerates by index until the API returns an error, normally ERROR_NO_MORE_ITEMS; 256
        // characters hold the registry's longest key name.
        for (DWORD i = 0;; ++i) {
            DWORD len = static_cast<DWORD>(std::size(buf));
            if (::RegEnumKeyExW(key_, i, buf, &len, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            names.push_back(narrow(buf, len));
        }
        // Sorting on ASCII-uppercased names makes the order ignore case.
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return upperAscii(a) < upperAscii(b);
        });
        return names;
    }

private:
    HKEY key_;
};

class Win32Registry final : public Registry {
public:
    std::unique_ptr<RegistryKey> openKey(const std::string& path, bool create) override {
        std::string p = path;
        // Leading backslashes are stripped because the key functions take a subkey path relative
        // to HKEY_LOCAL_MACHINE.
        while (!p.empty() && p.front() == '\\')
            p.erase(0, 1);
        const std::wstring wpath = widen(p);
        HKEY key = nullptr;
        LSTATUS rc;
        // Creating asks for full access and opening only for reading; both add KEY_WOW64_32KEY to
        // select the 32-bit view.
        if (create)
            rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, wpath.c_str(), 0, nullptr, 0,
                                   KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr);
        else
            rc = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, wpath.c_str(), 0, KEY_READ | KEY_WOW64_32KEY,
                                 &key);
        if (rc != ERROR_SUCCESS)
            return nullptr;
        return std::make_unique<Win32Key>(key);
    }
};

} // namespace

// The root is a POSIX notion; on Windows the key is always HKEY_LOCAL_MACHINE.
std::unique_ptr<Registry> makeRegistry(const std::filesystem::path&) {
    return std::make_unique<Win32Registry>();
}

} // namespace pb::platform
