#pragma once

#include <istream>
#include <string>

namespace pb {

// One meaningful line of an INI text: a section header or a key=value entry.
// Blank lines and comments (';' or '#' first) are skipped; a UTF-8 byte-order
// mark before the first line is not part of it. Letter case is kept: each
// reader of a file decides how names compare.
struct IniLine {
    enum class Kind { Section, Entry, Other };
    Kind kind = Kind::Other;
    int number = 0;    // 1 for the first line of the text
    std::string text;  // the whole line, trimmed
    std::string name;  // Section: between '[' and the first ']' (or the end), trimmed
    std::string key;   // Entry: before the first '=', trimmed (may be empty)
    std::string value; // Entry: after it, trimmed
};

// Reads an INI text line by line: PatchBay.ini, a package's SFX.INI, the
// reference server's catalogue.
class IniReader {
public:
    explicit IniReader(std::istream& in) : in_(in) {}

    // The next section header, entry or other line; false at the end.
    bool next(IniLine& line);
    // How many lines have been read so far, skipped ones included.
    int linesRead() const { return number_; }

private:
    std::istream& in_;
    int number_ = 0;
};

} // namespace pb
