#include "platform/Paths.h"
#include "platform/Registry.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// The machine-wide registry on POSIX: a folder per key below the root, the
// key's values in <key>/values.reg in the value syntax of Windows .reg files.
namespace pb::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kValuesFile = "values.reg";

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void adopt(int fd) {
        reset();
        fd_ = fd;
    }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now; false when the close reported an error (a lost write).
    bool reset() {
        int rc = 0;
        if (fd_ >= 0)
            rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};

[[noreturn]] void failedToSet(const std::string& name) {
    throw std::runtime_error("Failed to set data for '" + name + "'");
}

// ---- values.reg syntax -------------------------------------------------

struct Entry {
    std::string name;
    RegValue value;
};

// Reads a quoted text at pos ("..." with \\ and \" escapes); pos ends after the
// closing quote. A backslash before any other character is kept as written.
bool parseQuoted(std::string_view line, std::size_t& pos, std::string& out) {
    if (pos >= line.size() || line[pos] != '"')
        return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == '"')
            return true;
        if (c == '\\' && pos < line.size() && (line[pos] == '\\' || line[pos] == '"')) {
            out += line[pos++];
            continue;
        }
        out += c;
    }
    return false;
}

bool onlyBlanks(std::string_view rest) {
    return rest.find_first_not_of(" \t") == std::string_view::npos;
}

bool parseHexNumber(std::string_view text, std::uint32_t& out) {
    if (text.empty() || text.size() > 8)
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parseBytes(std::string_view text, std::vector<std::uint8_t>& out) {
    out.clear();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        return true;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        std::uint32_t byte = 0;
        if (item.size() > 2 || !parseHexNumber(item, byte))
            return false;
        out.push_back(static_cast<std::uint8_t>(byte));
        if (comma == std::string_view::npos)
            return true;
        start = comma + 1;
    }
}

std::optional<Entry> parseLine(std::string_view line) {
    std::size_t pos = line.find_first_not_of(" \t");
    if (pos == std::string_view::npos || line[pos] == ';')
        return std::nullopt;
    Entry e;
    if (!parseQuoted(line, pos, e.name) || pos >= line.size() || line[pos] != '=')
        return std::nullopt;
    const std::string_view data = line.substr(pos + 1);
    RegValue& v = e.value;
    auto quoted = [&](std::size_t at, RegValue::Type type) -> std::optional<Entry> {
        std::size_t p = at;
        if (!parseQuoted(data, p, v.text) || !onlyBlanks(data.substr(p)))
            return std::nullopt;
        v.type = type;
        return e;
    };
    if (data.starts_with('"'))
        return quoted(0, RegValue::Type::String);
    if (data.starts_with("str(2):"))
        return quoted(7, RegValue::Type::ExpandString);
    if (data.starts_with("dword:")) {
        std::string_view digits = data.substr(6);
        while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t'))
            digits.remove_suffix(1);
        if (!parseHexNumber(digits, v.dword))
            return std::nullopt;
        v.type = RegValue::Type::Dword;
        return e;
    }
    if (data.starts_with("hex:")) {
        if (!parseBytes(data.substr(4), v.bytes))
            return std::nullopt;
        v.type = RegValue::Type::Binary;
        return e;
    }
    if (data.starts_with("hex(")) {
        // As in .reg files, the type number of hex(N) is written in hexadecimal.
        const std::size_t close = data.find("):");
        std::uint32_t type = 0;
        if (close == std::string_view::npos || !parseHexNumber(data.substr(4, close - 4), type) ||
            type > 0x7fffffff || !parseBytes(data.substr(close + 2), v.bytes))
            return std::nullopt;
        v.type = RegValue::Type::Other;
        v.otherType = static_cast<int>(type);
        return e;
    }
    return std::nullopt;
}

// A text that a line can hold: a line break would end the value early and
// could smuggle in a line of its own.
bool fitsOnLine(const std::string& s) {
    return s.find_first_of(std::string_view("\n\r\0", 3)) == std::string::npos;
}

std::string quote(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string hexBytes(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ',';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xf];
    }
    return out;
}

std::string toHex(std::uint32_t n, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*x", width, static_cast<unsigned>(n));
    return buf;
}

// The line for a value; nullopt when it cannot be written in this syntax.
std::optional<std::string> formatLine(const std::string& name, const RegValue& v) {
    if (!fitsOnLine(name))
        return std::nullopt;
    std::string line = quote(name) + "=";
    switch (v.type) {
    case RegValue::Type::String:
    case RegValue::Type::ExpandString:
        if (!fitsOnLine(v.text))
            return std::nullopt;
        if (v.type == RegValue::Type::ExpandString)
            line += "str(2):";
        line += quote(v.text);
        break;
    case RegValue::Type::Dword:
        line += "dword:" + toHex(v.dword, 8);
        break;
    case RegValue::Type::Binary:
        line += "hex:" + hexBytes(v.bytes);
        break;
    case RegValue::Type::Other:
        if (v.otherType < 0)
            return std::nullopt;
        line +=
            "hex(" + toHex(static_cast<std::uint32_t>(v.otherType), 1) + "):" + hexBytes(v.bytes);
        break;
    }
    return line;
}

// ---- files -------------------------------------------------------------

enum class ReadResult { Ok, Missing, Failed };

ReadResult readLines(const fs::path& file, std::vector<std::string>& lines) {
    lines.clear();
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    std::string content;
    char buf[8192];
    while (true) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ReadResult::Failed;
        if (n == 0)
            break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    if (content.starts_with("\xEF\xBB\xBF"))
        content.erase(0, 3);
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return ReadResult::Ok;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces folder/values.reg by content: a temporary file beside it, flushed
// to disk, then renamed over it, so a reader sees the old or the new file whole.
bool replaceValuesFile(const fs::path& folder, int folderFd, const std::string& content) {
    std::random_device random;
    fs::path temp;
    Fd fd;
    for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
        const std::uint64_t tag = (std::uint64_t{random()} << 32) ^ random();
        temp =
            folder / (std::string(kValuesFile) + "." + toHex(static_cast<std::uint32_t>(tag), 8) +
                      toHex(static_cast<std::uint32_t>(tag >> 32), 8) + ".tmp");
        fd.adopt(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!fd && errno != EEXIST)
            return false;
    }
    if (!fd)
        return false;
    const bool written = writeAll(fd.get(), content) && ::fsync(fd.get()) == 0 && fd.reset();
    if (!written || ::rename(temp.c_str(), (folder / kValuesFile).c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    ::fsync(folderFd); // makes the rename itself durable; the data is already safe
    return true;
}

// ---- keys --------------------------------------------------------------

std::string sortKey(const std::string& name) {
    return upperAscii(name);
}

// Subfolder names of folder (the subkeys), each spelling of a name once.
std::optional<std::vector<std::string>> listKeyFolders(const fs::path& folder) {
    std::error_code ec;
    std::vector<std::string> names;
    auto it = fs::directory_iterator(folder, ec);
    if (ec)
        return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_directory(typeEc))
            names.push_back(it->path().filename().string());
    }
    if (ec)
        return std::nullopt;
    // Without regard to case, then by bytes, so one spelling of a name is
    // always first and is the one that stands for the key.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string ua = sortKey(a), ub = sortKey(b);
        return ua != ub ? ua < ub : a < b;
    });
    names.erase(std::unique(names.begin(), names.end(), equalsNoCase), names.end());
    return names;
}

class PosixKey final : public RegistryKey {
public:
    explicit PosixKey(fs::path folder) : folder_(std::move(folder)) {}

    std::optional<RegValue> value(const std::string& name) const override {
        std::vector<std::string> lines;
        if (readLines(folder_ / kValuesFile, lines) != ReadResult::Ok)
            return std::nullopt;
        std::optional<RegValue> found;
        for (const auto& line : lines)
            if (auto e = parseLine(line); e && equalsNoCase(e->name, name))
                found = std::move(e->value);
        return found;
    }

    void setValue(const std::string& name, const RegValue& value) override {
        const auto newLine = formatLine(name, value);
        if (!newLine)
            failedToSet(name);
        // Writers of one key take turns, so two of them never lose each other's values.
        Fd folderFd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folderFd)
            failedToSet(name);
        while (::flock(folderFd.get(), LOCK_EX) != 0)
            if (errno != EINTR)
                failedToSet(name);

        std::vector<std::string> lines;
        if (readLines(folder_ / kValuesFile, lines) == ReadResult::Failed)
            failedToSet(name); // never drop values we could not read
        std::string content;
        bool placed = false;
        for (const auto& line : lines) {
            const auto e = parseLine(line);
            if (e && equalsNoCase(e->name, name)) {
                if (!placed)
                    content += *newLine + "\n";
                placed = true;
                continue;
            }
            // Other values, comments and unknown lines stay. A line that still ends
            // in CR lost one CR to the reading; it gets it back, or the next
            // reading would take a line it could not read for a value.
            content += line + (line.ends_with('\r') ? "\r\n" : "\n");
        }
        if (!placed)
            content += *newLine + "\n";
        if (!replaceValuesFile(folder_, folderFd.get(), content))
            failedToSet(name);
    }

    std::vector<std::string> subkeys() const override {
        return listKeyFolders(folder_).value_or(std::vector<std::string>{});
    }

private:
    fs::path folder_;
};

class PosixRegistry final : public Registry {
public:
    explicit PosixRegistry(fs::path root) : root_(std::move(root)) {}

    std::unique_ptr<RegistryKey> openKey(const std::string& path, bool create) override {
        std::error_code ec;
        if (create && !fs::exists(root_, ec)) {
            fs::create_directories(root_, ec);
            if (ec)
                return nullptr;
        }
        if (!fs::is_directory(root_, ec))
            return nullptr;
        fs::path folder = root_;
        std::size_t start = 0;
        while (start <= path.size()) {
            std::size_t end = path.find('\\', start);
            if (end == std::string::npos)
                end = path.size();
            const std::string name = path.substr(start, end - start);
            start = end + 1;
            if (name.empty())
                continue;
            // A key name is one folder name: never a way out of the root.
            if (name == "." || name == ".." ||
                name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
                return nullptr;
            auto next = findKey(folder, name, create);
            if (!next)
                return nullptr;
            folder = std::move(*next);
        }
        // Opening asks for full access when it may create, as the readers and
        // registerModule do: without write rights there is no such key for us.
        const int wanted = create ? (R_OK | W_OK | X_OK) : (R_OK | X_OK);
        if (::faccessat(AT_FDCWD, folder.c_str(), wanted, AT_EACCESS) != 0)
            return nullptr;
        return std::make_unique<PosixKey>(std::move(folder));
    }

private:
    static std::optional<fs::path> findKey(const fs::path& parent, const std::string& name,
                                           bool create) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto names = listKeyFolders(parent);
            if (!names)
                return std::nullopt;
            for (const auto& n : *names)
                if (equalsNoCase(n, name))
                    return parent / n;
            if (!create)
                return std::nullopt;
            const fs::path made = parent / name;
            if (::mkdir(made.c_str(), 0777) == 0)
                return made;
            if (errno != EEXIST)
                return std::nullopt;
            // Someone else made it meanwhile (perhaps in another spelling): look again.
        }
        return std::nullopt;
    }

    fs::path root_;
};

} // namespace

std::unique_ptr<Registry> makeRegistry(const std::filesystem::path& root) {
    return std::make_unique<PosixRegistry>(root);
}

} // namespace pb::platform
