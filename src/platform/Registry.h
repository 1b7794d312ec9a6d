#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pb::platform {

// One registry value as the Windows registry types it.
struct RegValue {
    enum class Type { String, ExpandString, Dword, Binary, Other };
    Type type = Type::String;
    std::string text;                // String, ExpandString
    std::uint32_t dword = 0;         // Dword
    std::vector<std::uint8_t> bytes; // Binary, Other
    int otherType = 0;               // Other: the registry type number N of hex(N)

    static RegValue string(std::string s) { return {Type::String, std::move(s), 0, {}, 0}; }
    friend bool operator==(const RegValue&, const RegValue&) = default;
};

// An open key below the root (HKEY_LOCAL_MACHINE). Names are matched without
// regard to letter case. Not thread-safe; one operation owns it.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;

    virtual std::optional<RegValue> value(const std::string& name) const = 0;
    // A string or expandable string; a missing value reads as "".
    // Any other type throws std::runtime_error "Invalid data type for '<name>'".
    std::string readString(const std::string& name) const;
    // Throws std::runtime_error "Failed to set data for '<name>'" when the write fails.
    virtual void setValue(const std::string& name, const RegValue& value) = 0;
    void writeString(const std::string& name, const std::string& text) {
        setValue(name, RegValue::string(text));
    }
    // Subkey names, sorted without regard to letter case (as Windows lists them).
    virtual std::vector<std::string> subkeys() const = 0;
};

// The machine-wide registry.
class Registry {
public:
    virtual ~Registry() = default;
    // path like "\Software\TIRVA\KORDAX" (leading backslash optional).
    // create: make the missing keys. Returns nullptr when the key is missing
    // (and not created) or the process has no rights to open or create it.
    virtual std::unique_ptr<RegistryKey> openKey(const std::string& path, bool create) = 0;
};

// POSIX: a folder per key under root, values in values.reg.
std::unique_ptr<Registry> makeRegistry(const std::filesystem::path& root);

} // namespace pb::platform
