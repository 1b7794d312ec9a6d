// SFX.INI, the directive file inside an update package.
#include "FuzzSupport.h"

#include "install/SfxIni.h"

#include <fstream>
#include <sstream>

using namespace pb::install;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = pb::fuzz::text(data, size);
    const auto file = pb::fuzz::scratch() / "SFX.INI";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << input;
    }
    const SfxIni ini = SfxIni::read(file);

    // The file reader and the text reader agree.
    std::istringstream in(input);
    const auto tipo = iniValue(in, "Opzioni", "TipoDirectory");
    std::istringstream again(input);
    const auto directory = iniValue(again, "Opzioni", "Directory");
    if (ini.tipoDirectory != (tipo ? iniInteger(*tipo, 0) : 0))
        pb::fuzz::fail("TipoDirectory read as " + std::to_string(ini.tipoDirectory));
    if (ini.directory != directory.value_or(""))
        pb::fuzz::fail("Directory read as '" + ini.directory + "'");

    // Every line as a number: a decimal integer reads as itself.
    for (const auto& line : pb::fuzz::lines(input)) {
        const int value = iniInteger(line, -7);
        if (value != -7 && iniInteger(std::to_string(value), -7) != value)
            pb::fuzz::fail("'" + std::to_string(value) + "' does not read as itself");
    }
    return 0;
}
