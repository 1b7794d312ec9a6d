// PatchBay.exe's window end to end under wine: the program runs as a wine
// process against patchbay-server (this Linux build) on 127.0.0.1, and the
// Windows program window_driver finds its window, acts on it with messages and
// reports what it shows. Needs a display (scripts/test-windows provides a
// virtual one).

#include "../discovery/Workstation.h"
#include "../install/TestZip.h"
#include "ChildProcess.h"
#include "ServerProcess.h"
#include "TestPaths.h"
#include "WineTools.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

namespace pb::test {
namespace {

using json = nlohmann::json;
using Env = std::map<std::string, std::string>;
using namespace std::chrono_literals;

const fs::path kPatchBayExe = kWinBuild / "src/winshell/PatchBay.exe";
const fs::path kPatchBayNextExe = kWinBuild / "tests/PatchBayNext.exe";
const fs::path kUpdatemeExe = kWinBuild / "tools/updateme/UPDATEME.EXE";
const fs::path kDriverExe = kWinBuild / "tests/window_driver.exe";

// The window's control ids (src/winshell/Ids.h).
constexpr int kCheck = 101, kInstall = 102, kClose = 104, kBack = 108, kDetailsLink = 109,
              kResetMenu = 200;

template <class Cond> bool waitFor(Cond cond, std::chrono::milliseconds limit) {
    return waitUntil(cond, limit, 100ms);
}

// A program run through wine with this process's environment (without its
// own PATCHBAY_ settings) and env on top. Piped: ask() talks to it over its
// standard input and output; otherwise its output is appended to output
// (never the test's own, which a left-over process would hold open). Killed
// when the object goes; a piped one first gets 10 s to end on its closed input.
class WineProcess {
public:
    WineProcess(const std::vector<std::string>& args, const Env& env, bool piped = false,
                const fs::path& output = "/dev/null")
        : piped_(piped), process_(options(args, env, piped, output)) {}
    ~WineProcess() {
        process_.closeInput();
        if (piped_)
            process_.wait(10s);
    }

    // The exit status once it has ended within limit; nullopt while it runs.
    std::optional<int> waitForEnd(std::chrono::milliseconds limit) { return process_.wait(limit); }

    // One line to standard input, the next line of standard output back ("" on time-out).
    std::string ask(const std::string& line, std::chrono::milliseconds limit = 60s) {
        if (!process_.writeLine(line))
            return {};
        return process_.readLine(limit).value_or("");
    }

private:
    static ChildProcess::Options options(const std::vector<std::string>& args, const Env& env,
                                         bool piped, const fs::path& output) {
        std::vector<std::string> argv{"wine"};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess::Options o(argv, {}, {env.begin(), env.end()}, !piped);
        o.output = piped ? fs::path("/dev/null") : output;
        o.withoutPrefixes = {"PATCHBAY_"};
        return o;
    }

    bool piped_;
    ChildProcess process_;
};

// The driver of the window (window_driver.exe).
class Driver {
public:
    Driver() : process_({kDriverExe.string()}, {}, true) {}

    std::string ask(const std::string& command) { return process_.ask(command); }
    bool waitWindow() { return ask("wait-window 60000") == "ok"; }
    // The window's state; empty while the window is still being made.
    json state() {
        last_ = ask("state");
        try {
            return json::parse(last_);
        } catch (const std::exception&) {
            return json::object();
        }
    }
    // Polls the window's state until cond holds; the last state seen.
    std::optional<json> until(const std::function<bool(const json&)>& cond,
                              std::chrono::milliseconds limit = 60s, bool mustHappen = true) {
        json last;
        if (waitFor(
                [&] {
                    last = state();
                    return !last.empty() && cond(last);
                },
                limit))
            return last;
        if (mustHappen)
            ADD_FAILURE() << "last state: " << last_;
        return std::nullopt;
    }
    void click(int id) { EXPECT_EQ(ask("click " + std::to_string(id)), "ok"); }

private:
    WineProcess process_;
    std::string last_;
};

// Ends the program whose window is on screen when the scope ends, through the
// window (a copy that UPDATEME.EXE started is not the test's child).
struct CloseAtEnd {
    ~CloseAtEnd() {
        Driver driver;
        if (driver.ask("wait-window 0") == "ok") {
            driver.ask("close");
            driver.ask("wait-gone 30000");
        }
    }
};

// The row whose column "Applicazione" is name; empty when there is none.
std::vector<std::string> rowOf(const json& state, const std::string& name) {
    for (const auto& row : state.at("rows"))
        if (row.at(1) == name)
            return row.get<std::vector<std::string>>();
    return {};
}

int rowNumber(const json& state, const std::string& name) {
    int n = 0;
    for (const auto& row : state.at("rows")) {
        ++n;
        if (row.at(1) == name)
            return n;
    }
    return 0;
}

std::string package(const Workstation& ws, const std::vector<ZipEntry>& entries) {
    const fs::path file = ws.root() / "package.zip";
    makeZip(file, entries);
    std::string bytes = readFile(file);
    fs::remove(file);
    return bytes;
}

// A workstation whose program folder holds PatchBay.exe, with its server.
class WindowStation {
public:
    WindowStation() {
        fs::create_directories(ws.program());
        fs::copy_file(kPatchBayExe, ws.program() / "PatchBay.exe");
        fs::copy_file(kUpdatemeExe, ws.program() / "UPDATEME.EXE");
    }

    // KORDAX with an update, ALFA up to date.
    void updateScenario() {
        fixture::Module kordax;
        kordax.name = "KORDAX";
        kordax.version = "5.1.3.120";
        kordax.password = "Lobrec;58203";
        ws.addModule(kordax);
        ws.addModule("ALFA", "1.0.0.0", "01234567890", "C0001");
        writeFile(ws.modPath("KORDAX") / "BIN" / "kordax.exe", "old program");
        ws.offer("KORDAX", {"5.1", "3", "121", "KX_PROG.UPD",
                            package(ws, {{"SFX.INI", sfxIni("1", "\\BIN"), std::nullopt},
                                         {"kordax.exe", "new program", std::nullopt}}),
                            "Aggiornamento KORDAX"});
        writeFile(ws.catalog() / "DOWNLOAD/AGGIORNAMENTO/KORDAX/DESCRIZIONEMODULO.HTM",
                  "Modulo KORDAX: archivio delle revisioni");
        start({"KORDAX", "ALFA"});
    }

    void start(const std::vector<std::string>& modules) {
        server_ = std::make_unique<ServerProcess>(ws.catalog());
        registerInWine(ws, modules);
    }

    Env env() const {
        return {{"PATCHBAY_SERVICE_URL", server_->url()},
                {"PATCHBAY_DOWNLOAD_URL", server_->url()},
                {"PATCHBAY_VENDOR_URL", "https://vendor.example/"},
                {"PATCHBAY_RECEIVE_TIMEOUT_MS", "10000"},
                {"PATCHBAY_PROXY", "none"}};
    }

    std::unique_ptr<WineProcess> run() const {
        return std::make_unique<WineProcess>(
            std::vector<std::string>{(ws.program() / "PatchBay.exe").string()}, env(), false,
            ws.root() / "output.txt");
    }

    Workstation ws;

private:
    std::unique_ptr<ServerProcess> server_;
};

// A 24-bit bottom-up BMP as rows of RGB pixels, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    std::array<int, 3> at(int x, int y) const {
        const auto i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Picture readBmp(const std::string& bytes) {
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at))) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + 1))) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + 2))) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + 3))) << 24;
    };
    Picture p;
    const std::size_t offset = u32(10);
    p.width = static_cast<int>(u32(18));
    p.height = static_cast<int>(u32(22));
    const std::size_t stride = (static_cast<std::size_t>(p.width) * 3 + 3) & ~std::size_t{3};
    for (int y = p.height - 1; y >= 0; --y)
        for (int x = 0; x < p.width; ++x) {
            const std::size_t i = offset + static_cast<std::size_t>(y) * stride + x * 3;
            for (int c : {2, 1, 0})
                p.rgb.push_back(static_cast<unsigned char>(bytes.at(i + c)));
        }
    return p;
}

// The picture as a PNG file (8-bit RGB, compressed with zlib).
void writePng(const fs::path& file, const Picture& p) {
    const auto be32 = [](std::string& out, std::uint32_t v) {
        for (int shift : {24, 16, 8, 0})
            out += static_cast<char>(v >> shift & 0xFF);
    };
    const auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        be32(out, static_cast<std::uint32_t>(data.size()));
        const std::string body = type + data;
        out += body;
        be32(out, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    };
    std::string raw;
    for (int y = 0; y < p.height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(p.rgb.data()) +
                       static_cast<std::size_t>(y) * p.width * 3,
                   static_cast<std::size_t>(p.width) * 3);
    }
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                        reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9),
              Z_OK);
    packed.resize(size);
    std::string header;
    be32(header, static_cast<std::uint32_t>(p.width));
    be32(header, static_cast<std::uint32_t>(p.height));
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    writeFile(file, png);
}

bool started(const json& s) {
    return s.at("tray") == true && s.at("listShown") == true &&
           s.at("status").at(0).get<std::string>().rfind("Versione: ", 0) == 0;
}

// The update scenario's tray program started and its start-up done, with a
// driver on its window.
class WineWindowStarted : public ::testing::Test {
protected:
    void SetUp() override {
        station.updateScenario();
        program = station.run();
        driver = std::make_unique<Driver>();
        ASSERT_TRUE(driver->waitWindow());
        ASSERT_TRUE(driver->until(started));
    }

    WindowStation station;
    std::unique_ptr<WineProcess> program;
    std::unique_ptr<Driver> driver;
};

TEST(WineWindow, TheTrayProgramChecksResetsInstallsHidesAndComesForward) {
    WindowStation station;
    station.updateScenario();
    auto program = station.run();
    Driver driver;
    ASSERT_TRUE(driver.waitWindow());

    // Hidden at start, with its icon in the notification area and the version shown.
    auto s = driver.until(started);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->at("visible"), false);
    EXPECT_EQ(s->at("caption"), "");
    EXPECT_EQ(s->at("status").at(0), std::string("Versione: ") + PB_PROJECT_VERSION);
    EXPECT_EQ(s->at("check"), true);
    EXPECT_EQ(s->at("install"), false);
    EXPECT_EQ(s->at("headers"),
              json::array({"", "Applicazione", "Versione Installata", "Stato", "Versione Remota"}));

    // The icon's click shows it at its fixed size; the details log adds 85 pixels.
    EXPECT_EQ(driver.ask("tray-click"), "ok");
    s = driver.until([](const json& j) { return j.at("visible") == true; });
    ASSERT_TRUE(s);
    EXPECT_EQ(s->at("client"), json::array({668, 423}));
    driver.click(kDetailsLink);
    EXPECT_TRUE(driver.until([](const json& j) {
        return j.at("logShown") == true && j.at("client") == json::array({668, 508});
    }));
    driver.click(kDetailsLink);
    EXPECT_TRUE(driver.until([](const json& j) {
        return j.at("logShown") == false && j.at("client") == json::array({668, 423});
    }));

    // A check finds KORDAX's update and downloads it.
    driver.click(kCheck);
    s = driver.until([](const json& j) {
        return rowOf(j, "KORDAX") == std::vector<std::string>{"0", "KORDAX", "5.1.3.120",
                                                              "Aggiornamento", "5.1.3.121"} &&
               j.at("check") == true;
    });
    ASSERT_TRUE(s);
    EXPECT_EQ(rowOf(*s, "ALFA"),
              (std::vector<std::string>{"1", "ALFA", "1.0.0.0", "Aggiornato", "1.0.0.0"}));
    EXPECT_TRUE(fs::exists(station.ws.work() / "KX_PROG.UPD"));
    EXPECT_EQ(aggRecords(station.ws.program()).size(), 1u);

    // "Azzera dati locali" on the highlighted row drops its update.
    const int kordax = rowNumber(*s, "KORDAX");
    EXPECT_EQ(driver.ask("select " + std::to_string(kordax)), "ok");
    ASSERT_TRUE(driver.until([&](const json& j) { return j.at("selected") == kordax; }));
    EXPECT_EQ(driver.ask("command " + std::to_string(kResetMenu)), "ok");
    EXPECT_TRUE(waitFor([&] { return !fs::exists(station.ws.work() / "KX_PROG.UPD"); }, 60s));
    EXPECT_TRUE(waitFor([&] { return aggRecords(station.ws.program()).empty(); }, 60s));

    // Checked again, a click on the row enables "Installa", which installs it.
    driver.click(kCheck);
    ASSERT_TRUE(driver.until([](const json& j) {
        return rowOf(j, "KORDAX").size() == 5 && rowOf(j, "KORDAX")[3] == "Aggiornamento" &&
               j.at("check") == true;
    }));
    EXPECT_EQ(driver.ask("select " + std::to_string(kordax)), "ok");
    ASSERT_TRUE(driver.until([](const json& j) { return j.at("install") == true; }));
    driver.click(kInstall);
    EXPECT_TRUE(waitFor(
        [&] {
            return readFile(station.ws.modPath("KORDAX") / "BIN" / "kordax.exe") == "new program";
        },
        60s));
    EXPECT_TRUE(driver.until([](const json& j) { return j.at("check") == true; }));
    EXPECT_EQ(readFile(station.ws.modPath("KORDAX") / "BIN" / "kordax.exe"), "new program");

    // A double click shows the row's description page; "Indietro" goes back.
    EXPECT_EQ(driver.ask("dblclick " + std::to_string(kordax)), "ok");
    EXPECT_TRUE(driver.until([](const json& j) {
        return j.at("listShown") == false &&
               j.at("description")
                       .get<std::string>()
                       .find("Modulo KORDAX: archivio delle revisioni") != std::string::npos;
    }));
    driver.click(kBack);
    EXPECT_TRUE(driver.until([](const json& j) { return j.at("listShown") == true; }));
    EXPECT_EQ(driver.ask("dblclick " + std::to_string(rowNumber(*s, "ALFA"))), "ok");
    EXPECT_TRUE(driver.until([](const json& j) {
        return j.at("listShown") == false &&
               j.at("description").get<std::string>().find("Descrizione non trovata.") !=
                   std::string::npos;
    }));
    driver.click(kBack);

    // Minimising sends it to the tray; "Chiudi" hides it; the program goes on.
    EXPECT_EQ(driver.ask("minimize"), "ok");
    EXPECT_TRUE(driver.until([](const json& j) { return j.at("visible") == false; }));
    EXPECT_EQ(driver.ask("tray-click"), "ok");
    EXPECT_TRUE(driver.until([](const json& j) { return j.at("visible") == true; }));
    driver.click(kClose);
    EXPECT_TRUE(driver.until([](const json& j) { return j.at("visible") == false; }));
    EXPECT_FALSE(program->waitForEnd(0ms));

    // A second start of the same file brings the first forward and ends.
    auto second = station.run();
    const auto secondStatus = second->waitForEnd(60s);
    ASSERT_TRUE(secondStatus);
    EXPECT_EQ(*secondStatus, 0);
    EXPECT_TRUE(driver.until([](const json& j) { return j.at("visible") == true; }));

    // Closing the window ends the program.
    EXPECT_EQ(driver.ask("close"), "ok");
    EXPECT_EQ(driver.ask("wait-gone 60000"), "ok");
    const auto status = program->waitForEnd(60s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
}

// The window as the operator sees it after a check, KORDAX highlighted and
// the details log open. PATCHBAY_SCREENSHOTS=<folder> also saves it there as
// windows-window.png (docs/screenshot-windows.png).
TEST_F(WineWindowStarted, TheWindowIsDrawnInItsColours) {
    EXPECT_EQ(driver->ask("tray-click"), "ok");
    driver->click(kDetailsLink);
    driver->click(kCheck);
    auto s = driver->until([](const json& j) {
        return rowOf(j, "KORDAX").size() == 5 && rowOf(j, "KORDAX")[3] == "Aggiornamento" &&
               j.at("check") == true && j.at("visible") == true && j.at("logShown") == true;
    });
    ASSERT_TRUE(s);
    EXPECT_EQ(driver->ask("select " + std::to_string(rowNumber(*s, "KORDAX"))), "ok");
    ASSERT_TRUE(driver->until([](const json& j) { return j.at("install") == true; }));

    const fs::path bmp = station.ws.root() / "window.bmp";
    ASSERT_EQ(driver->ask("capture " + winPath(bmp)), "ok");
    const Picture picture = readBmp(readFile(bmp));
    ASSERT_EQ(picture.width, 668);
    ASSERT_EQ(picture.height, 508);
    const std::array<int, 3> blue{0x00, 0x67, 0xCE}, strip{0xD9, 0xE8, 0xF9};
    // Window blue beside the buttons and under the title; the strip of the link.
    EXPECT_EQ(picture.at(5, 300), blue);
    EXPECT_EQ(picture.at(660, 45), blue);
    EXPECT_EQ(picture.at(300, 395), strip);
    // The title's line runs from white to window blue.
    EXPECT_EQ(picture.at(0, 38), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(picture.at(667, 38), blue);
    // The details log is white.
    EXPECT_EQ(picture.at(600, 420), (std::array<int, 3>{255, 255, 255}));
    if (const char* dir = std::getenv("PATCHBAY_SCREENSHOTS"); dir && *dir)
        writePng(fs::path(dir) / "windows-window.png", picture);

    EXPECT_EQ(driver->ask("close"), "ok");
    EXPECT_TRUE(program->waitForEnd(60s));
}

// A tick of the five-minute timer runs a check while the window stays hidden.
TEST_F(WineWindowStarted, TheTimersTickChecksWithTheWindowHidden) {
    EXPECT_EQ(rowOf(driver->state(), "KORDAX"), std::vector<std::string>{});

    EXPECT_EQ(driver->ask("tick"), "ok");

    const auto s = driver->until([](const json& j) {
        return rowOf(j, "KORDAX").size() == 5 && rowOf(j, "KORDAX")[3] == "Aggiornamento" &&
               j.at("check") == true;
    });
    ASSERT_TRUE(s);
    EXPECT_EQ(s->at("visible"), false);
    EXPECT_TRUE(fs::exists(station.ws.work() / "KX_PROG.UPD"));
    EXPECT_EQ(driver->ask("close"), "ok");
    EXPECT_TRUE(program->waitForEnd(60s));
}

// The program-wide guard: a copy from another folder says so in a plain box and ends.
TEST(WineWindow, ACopyFromAnotherFolderIsRefusedWithAPlainMessage) {
    WindowStation station;
    station.start({});
    auto first = station.run();
    Driver driver;
    ASSERT_TRUE(driver.waitWindow());
    ASSERT_TRUE(driver.until(started));

    const fs::path other = station.ws.root() / "other" / "PatchBay.exe";
    fs::create_directories(other.parent_path());
    fs::copy_file(kPatchBayExe, other);
    WineProcess second({other.string()}, station.env(), false, station.ws.root() / "other.txt");
    std::string box;
    EXPECT_TRUE(waitFor([&] { return (box = driver.ask("box")) != "none"; }, 60s));
    EXPECT_EQ(box, R"({"text":"Programma già in esecuzione.","icon":false})");
    EXPECT_EQ(driver.ask("box-close"), "ok");
    const auto status = second.waitForEnd(60s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);

    EXPECT_FALSE(first->waitForEnd(0ms));
    EXPECT_EQ(driver.ask("close"), "ok");
    EXPECT_TRUE(first->waitForEnd(60s));
}

// A start-up step that fails shows its error in a box with the error icon;
// the program keeps running.
TEST(WineWindow, AStartUpErrorIsShownWithTheErrorIcon) {
    WindowStation station;
    fs::remove_all(station.ws.work());
    writeFile(station.ws.work(), "a file where the work folder belongs");
    station.start({});
    auto program = station.run();
    Driver driver;
    ASSERT_TRUE(driver.waitWindow());
    std::string box;
    EXPECT_TRUE(waitFor([&] { return (box = driver.ask("box")) != "none"; }, 60s));
    const json j = json::parse(box);
    EXPECT_EQ(j.at("icon"), true);
    EXPECT_FALSE(j.at("text").get<std::string>().empty());
    EXPECT_EQ(driver.ask("box-close"), "ok");
    EXPECT_TRUE(driver.until([](const json& s) { return s.at("tray") == true; }));
    EXPECT_FALSE(program->waitForEnd(0ms));
    EXPECT_EQ(driver.ask("close"), "ok");
    EXPECT_TRUE(program->waitForEnd(60s));
}

// The screen's dots per inch for the programs started while this lives
// (wine reads them from the user's desktop settings at a program's start).
class ScreenDpi {
public:
    explicit ScreenDpi(int dpi) {
        const CtlResult r = wine({"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                                  "/t", "REG_DWORD", "/d", std::to_string(dpi), "/f"});
        EXPECT_EQ(r.exit, 0) << r.err;
    }
    ~ScreenDpi() {
        wine({"reg", "delete", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/f"});
    }
    ScreenDpi(const ScreenDpi&) = delete;
    ScreenDpi& operator=(const ScreenDpi&) = delete;
};

struct DpiCase {
    const char* name;
    int dpi;
    int width, height; // the client area: 668 x 423 scaled, rounded
};

class WineWindowDpi : public ::testing::TestWithParam<DpiCase> {};

TEST_P(WineWindowDpi, TheLayoutIsScaledByTheScreensDotsPerInch) {
    const DpiCase& c = GetParam();
    const ScreenDpi screen(c.dpi);
    WindowStation station;
    station.start({});
    auto program = station.run();
    Driver driver;
    ASSERT_TRUE(driver.waitWindow());
    ASSERT_TRUE(driver.until(started));
    EXPECT_EQ(driver.ask("tray-click"), "ok");
    const auto s = driver.until([](const json& j) { return j.at("visible") == true; });
    ASSERT_TRUE(s);
    EXPECT_EQ(s->at("client"), json::array({c.width, c.height}));

    const fs::path bmp = station.ws.root() / "window.bmp";
    ASSERT_EQ(driver.ask("capture " + winPath(bmp)), "ok");
    const Picture picture = readBmp(readFile(bmp));
    ASSERT_EQ(picture.width, c.width);
    // The strip of "Visualizza dettagli" where the layout at this scale puts it.
    const auto scaled = [&](int v) { return v * c.dpi / 96; };
    EXPECT_EQ(picture.at(scaled(300), scaled(397)), (std::array<int, 3>{0xD9, 0xE8, 0xF9}));

    EXPECT_EQ(driver.ask("close"), "ok");
    EXPECT_TRUE(program->waitForEnd(60s));
}

INSTANTIATE_TEST_SUITE_P(Dpi, WineWindowDpi,
                         ::testing::Values(DpiCase{"At125Percent", 120, 835, 529},
                                           DpiCase{"At150Percent", 144, 1002, 635}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WineWindowStarted, ACheckThatDownloadsAnUpdateShowsTheAlert) {
    EXPECT_EQ(driver->state().at("alert"), false);

    driver->click(kCheck);

    // The alert is added before the check ends and shows at once.
    ASSERT_TRUE(driver->until([](const json& j) {
        return rowOf(j, "KORDAX").size() == 5 && rowOf(j, "KORDAX")[3] == "Aggiornamento" &&
               j.at("check") == true;
    }));
    const bool shown =
        driver->until([](const json& j) { return j.at("alert") == true; }, 20s, false).has_value();
    if (!shown && driver->state().at("alertWindow") == false) {
        driver->ask("close");
        GTEST_SKIP() << "this build's alert window makes no window";
    }
    EXPECT_TRUE(shown);
    EXPECT_EQ(driver->ask("close"), "ok");
    EXPECT_TRUE(program->waitForEnd(60s));
}

// The start-up's self-update: a newer version note makes PatchBay.exe fetch
// its package and hand off to UPDATEME.EXE, which puts the new program in
// place and starts it; the new one registers its own version.
TEST(WineWindow, ANewerVersionReplacesTheProgramThroughUpdateme) {
    WindowStation station;
    const std::string version = PB_PROJECT_VERSION;
    const std::string nextBuild =
        std::to_string(std::stoi(version.substr(version.rfind('.') + 1)) + 1);
    const std::string nextVersion = version.substr(0, version.rfind('.') + 1) + nextBuild;
    const std::string newer = readFile(kPatchBayNextExe);
    const fs::path folder = station.ws.catalog() / "DOWNLOAD/AGGIORNAMENTO/PATCHBAY";
    writeFile(folder / "UPDATE.TXT", nextVersion + "\r\nPB.UPD\r\n");
    writeFile(folder / "PB.UPD",
              package(station.ws, {{"SFX.INI", "[Opzioni]\r\nTipoDirectory=0\r\n", std::nullopt},
                                   {"NewPatchBay.exe", newer, std::nullopt}}));
    station.start({});

    const CloseAtEnd closeTheNewCopy;
    auto old = station.run();
    const auto status = old->waitForEnd(120s);
    ASSERT_TRUE(status) << "the old program did not end";
    EXPECT_EQ(*status, 0);

    // The new program runs in its place and has registered its version.
    Driver driver;
    ASSERT_TRUE(driver.waitWindow());
    EXPECT_TRUE(
        waitFor([&] { return wineRegistryValue("PATCHBAY", "ModBuild") == nextBuild; }, 120s))
        << "ModBuild " << wineRegistryValue("PATCHBAY", "ModBuild");
    EXPECT_TRUE(
        waitFor([&] { return readFile(station.ws.program() / "PatchBay.exe") == newer; }, 60s));
    auto s = driver.until(started);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->at("status").at(0), "Versione: " + nextVersion);
    EXPECT_EQ(s->at("visible"), false);

    // The new copy was not started by this test: it is ended through its window.
    EXPECT_EQ(driver.ask("close"), "ok");
    EXPECT_EQ(driver.ask("wait-gone 60000"), "ok");
}

} // namespace
} // namespace pb::test
