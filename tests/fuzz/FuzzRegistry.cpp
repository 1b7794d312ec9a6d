// The POSIX registry store: a key's values.reg as found on disk, read and
// rewritten through the registry interface.
#include "FuzzSupport.h"

#include "platform/Paths.h"
#include "platform/Registry.h"

#include <fstream>
#include <map>
#include <stdexcept>

using namespace pb::platform;
using pb::platform::equalsNoCase;
namespace fs = std::filesystem;

namespace {

const char* const kKey = "\\Software\\TIRVA\\FUZZ";

// The name between the first two quotes of a line: the names the file may hold.
std::string nameOf(const std::string& line) {
    const auto open = line.find('"');
    const auto close = open == std::string::npos ? open : line.find('"', open + 1);
    return close == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = pb::fuzz::text(data, size);
    const fs::path root = pb::fuzz::scratch() / "registry";
    const fs::path folder = root / "Software" / "TIRVA" / "FUZZ";
    fs::create_directories(folder);
    {
        std::ofstream out(folder / "values.reg", std::ios::binary | std::ios::trunc);
        out << input;
    }
    const auto registry = makeRegistry(root);
    auto key = registry->openKey(kKey, false);
    if (!key)
        pb::fuzz::fail("the key folder does not open");

    std::map<std::string, std::optional<RegValue>> before;
    const auto texts = pb::fuzz::lines(input);
    for (std::size_t i = 0; i < texts.size() && i < 16; ++i) {
        const std::string name = nameOf(texts[i]);
        before[name] = key->value(name);
        try {
            (void)key->readString(name);
        } catch (const std::runtime_error&) {
        }
    }
    (void)key->subkeys();
    // The first line as a key path: looked up below the root only.
    (void)registry->openKey(texts[0], false);

    // Writing one value keeps every other and reads back as written.
    const std::string written = "Fuzz\\\"Value";
    const RegValue value = RegValue::string(texts.size() > 1 ? texts[1] : "x");
    const bool storable =
        value.text.find_first_of(std::string_view("\r\0", 2)) == std::string::npos;
    try {
        key->setValue(written, value);
        if (key->value(written) != value)
            pb::fuzz::fail("a written value does not read back");
    } catch (const std::runtime_error&) {
        // A text with a line break or NUL cannot be stored.
        if (storable)
            pb::fuzz::fail("a one-line text cannot be written");
    }
    for (const auto& [name, old] : before)
        if (!equalsNoCase(name, written) && key->value(name) != old)
            pb::fuzz::fail("writing another value changed '" + name + "'");
    return 0;
}
