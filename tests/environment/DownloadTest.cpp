/*
 * Tests the download path: percentage rounding, how the callback from Presenter::downloadProgress
 * updates the log, a module row and the tray hint, file-name and URL encoding, and
 * downloadFile/tryDownloadFile against both a fake transport and a local FixtureServer driven
 * through real curl. The Download fixture gives each test a RecordingView, a Presenter built on it
 * and a temporary work folder, and assertions read the view's recorded events. FakeHttp replays
 * chosen (received, total) pairs, so de-duplication of percentages is checked without a network.
 * Every failing download is expected to leave the work folder empty, which means no partial file
 * and no earlier copy of the target either.
 */
#include "transport/Download.h"
#include "platform/Settings.h"
#include "presentation/Presenter.h"
#include "transport/CurlHttpClient.h"

#include "FixtureServer.h"
#include "RecordingView.h"
#include "SilentListener.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pb {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Kept short so the stall cases end quickly. DownloadFailure uses it as the lower bound for stalls
// and, plus ten seconds, as the upper bound for every case.
constexpr long kReceiveTimeoutMs = 1500;

// Default client options with only the receive limit shortened. Tests that need other limits start
// from this and override fields.
CurlHttpClient::Options testOptions() {
    CurlHttpClient::Options o;
    o.receiveTimeoutMs = kReceiveTimeoutMs;
    return o;
}

// Keeps the text of recorded events of one kind, in order, so a test can compare for example the
// "tray" hints as a plain list.
std::vector<std::string> eventsOf(const test::RecordingView& view, const std::string& kind) {
    std::vector<std::string> out;
    for (const auto& e : view.events())
        if (e.kind == kind)
            out.push_back(e.text);
    return out;
}

// Members are built in declaration order, so view exists before ui is constructed from it.
class Download : public testing::Test {
protected:
    test::RecordingView view;
    Settings settings;
    Presenter ui{view};
    test::TempDir work;
};

// --- progress ---------------------------------------------------------------

struct Percent {
    // Bytes received and bytes announced, as passed to downloadPercent, and the whole percentage
    // expected back.
    std::uint64_t progress, max;
    int expected;
};

// Lets gtest print a case as "1 of 8" in failure messages.
void PrintTo(const Percent& p, std::ostream* os) {
    *os << p.progress << " of " << p.max;
}

class DownloadPercent : public testing::TestWithParam<Percent> {};

TEST_P(DownloadPercent, RoundsHalvesToEven) {
    EXPECT_EQ(downloadPercent(GetParam().progress, GetParam().max), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadPercent,
                         testing::Values(Percent{1, 3, 33}, Percent{1, 8, 12}, Percent{3, 8, 38},
                                         Percent{2, 3, 67}, Percent{1, 2, 50}, Percent{5, 200, 2},
                                         Percent{7, 200, 4}, Percent{0, 5, 0}, Percent{8, 8, 100}),
                         [](const auto& info) {
                             // Produces names such as "1_of_3", because gtest test names may hold
                             // only letters, digits and underscores.
                             return std::to_string(info.param.progress) + "_of_" +
                                    std::to_string(info.param.max);
                         });

// Two listed modules; a download's percentage shown on the second one's row.
std::function<void(int)> progressOnRow2(Presenter& ui, const std::string& label) {
    // Row 0 of the snapshot is the header (cell(0,3) reads "Stato"), so module index 1 shows on
    // snapshot row 2.
    ModuleList list;
    list.listing = ModuleListing::Listed;
    list.modules.resize(2);
    list.modules[1].state = ModuleState::Downloading;
    ui.setModules(list);
    // The lambda captures ui by reference, so the returned callback must not be called after that
    // Presenter is destroyed.
    return ui.downloadProgress(label, [&ui](int percent) {
        ui.updateModule(1, [percent](Module& m) {
            m.bar = percent;
            m.percent = percent;
        });
    });
}

// The earlier log call leaves one line, and after the first update the log still has exactly one
// line, so the progress text replaced that last line instead of appending. The second update
// replaces it again.
TEST_F(Download, ProgressWritesLogLineCellAndTrayHint) {
    const auto progress = progressOnRow2(ui, "Download KORDAX in corso....");
    ui.log("Download aggiornamento in corso...");

    // From the table, 1 of 8 is 12, so the cell reads "12".
    progress(downloadPercent(1, 8));
    EXPECT_EQ(ui.logLines().back(), "Download KORDAX in corso....12%");
    EXPECT_EQ(ui.logLines().size(), 1u);
    EXPECT_EQ(ui.snapshot().cell(2, 3), "12");
    EXPECT_EQ(view.trayHint(), "Download KORDAX in corso....12%");

    progress(downloadPercent(3, 8));
    EXPECT_EQ(ui.logLines(), std::vector<std::string>{"Download KORDAX in corso....38%"});
    EXPECT_EQ(ui.snapshot().cell(2, 3), "38");
    // progress() reads the bar value that the row callback set, which is separate from the cell's
    // text.
    EXPECT_EQ(ui.snapshot().progress(2, 3), 38);
}

// Without a row callback only the log and tray change: the header row stays as it was and no
// "progress" event is recorded.
TEST_F(Download, ProgressWithoutRowLeavesTheListAlone) {
    const auto progress = ui.downloadProgress("Download PatchBay 1.0.3.27 in corso...");
    progress(downloadPercent(1, 3));
    // An empty log receives the text as its first line.
    EXPECT_EQ(ui.logLines(), std::vector<std::string>{"Download PatchBay 1.0.3.27 in corso...33%"});
    EXPECT_EQ(ui.snapshot().cell(0, 3), "Stato");
    for (const auto& e : view.events())
        EXPECT_NE(e.kind, "progress");
}

// A transport that replays given progress reports and writes a body.
class FakeHttp : public HttpClient {
public:
    // Pairs of (received, total) fed to the progress callback after the body has been written.
    // fail runs last, so a test can make the call throw once the file already exists. urls records
    // every get, so a test can prove that no request was made.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    std::string body = "contenuto";
    std::function<void()> fail;
    std::vector<std::string> urls;

    // Only get is used by these tests, so post refuses to run.
    HttpResponse post(const std::string&, const Headers&, const std::string&) override {
        throw HttpError("not used");
    }
    void get(const std::string& url, const fs::path& file, const Progress& progress,
             ResumableGet* = nullptr) override {
        urls.push_back(url);
        // The body is written before any report, so the file's content is known whatever the
        // reports are.
        test::writeFile(file, body);
        // downloadFile without a callback hands over an empty Progress, so it is checked before
        // each call.
        for (const auto& [received, total] : reports)
            if (progress)
                progress(received, total);
        if (fail)
            fail();
    }
};

// 0 of 0 shows nothing. 1/3 shows 33%. The repeated 1/3 and 2/6 would also give 33%, so they are
// dropped. 2/3 gives 67% and 3/3 gives 100%, which leaves exactly three tray hints.
TEST_F(Download, ReportsEachPercentageOnceAndEndsAt100) {
    FakeHttp http;
    http.reports = {{0, 0}, {1, 3}, {1, 3}, {2, 6}, {2, 3}, {3, 3}};
    downloadFile(http, "http://h/x", work / "X.UPD", ui.downloadProgress("D "));
    EXPECT_EQ(eventsOf(view, "tray"), (std::vector<std::string>{"D 33%", "D 67%", "D 100%"}));
}

// A total of 0 means the size is unknown: no percentage is shown while data arrives, but 100% is
// still reported once at the end.
TEST_F(Download, ReportsCompletionEvenWithoutAnnouncedSize) {
    FakeHttp http;
    http.reports = {{100, 0}, {200, 0}};
    downloadFile(http, "http://h/x", work / "X.UPD", ui.downloadProgress("D "));
    EXPECT_EQ(eventsOf(view, "tray"), std::vector<std::string>{"D 100%"});
    EXPECT_EQ(ui.logLines(), std::vector<std::string>{"D 100%"});
}

// With no progress argument the view records nothing at all, yet the body is still written.
TEST_F(Download, WithoutProgressShowsNothing) {
    FakeHttp http;
    http.reports = {{1, 2}, {2, 2}};
    downloadFile(http, "http://h/x", work / "X.UPD");
    EXPECT_TRUE(view.events().empty());
    EXPECT_EQ(test::readFile(work / "X.UPD"), "contenuto");
}

// --- names and URLs -----------------------------------------------------------

TEST(DownloadNames, PlainFileNamesOnly) {
    // Accepted names include a leading "..", spaces and non-ASCII letters, since none of these
    // leaves the folder.
    for (const std::string ok : {"A.UPD", "KORDAX 5.1.3.121.UPD", "..A.UPD", "UPDATE.TXT", "è.UPD"})
        EXPECT_TRUE(isPlainFileName(ok)) << ok;
    // Refused names: empty, dot-only, any slash or backslash, a drive colon, an absolute path, a
    // colon stream suffix, and an embedded NUL. The NUL case is built with an explicit length,
    // because a literal would stop at the NUL.
    for (const std::string& bad : std::vector<std::string>{
             "", ".", "..", "../A.UPD", "..\\A.UPD", "A/B.UPD", "C:A.UPD", "C:\\A.UPD",
             "/etc/passwd", "A.UPD:stream", std::string("A\0B", 3)})
        EXPECT_FALSE(isPlainFileName(bad)) << bad;
}

TEST(DownloadNames, UrlPartsFromTheServerAreEncoded) {
    // Folder parts keep '/' but encode spaces. The file name also encodes '#', '%' and '?'. The
    // base's trailing slash does not double up.
    EXPECT_EQ(packageUrl("http://h:8080/", "AGGIORNAMENTO/KOR DAX", "A B#1%?.UPD"),
              "http://h:8080/DOWNLOAD/AGGIORNAMENTO/KOR%20DAX/A%20B%231%25%3F.UPD");
    // The second argument decides whether '/' survives. A backslash is encoded either way.
    EXPECT_EQ(encodeUrlPath("a/b\\c", true), "a/b%5Cc");
    EXPECT_EQ(encodeUrlPath("a/b", false), "a%2Fb");
    // Parentheses, '-', '_' and '~' stay literal, while a non-ASCII letter is encoded byte by byte
    // from its UTF-8 form.
    EXPECT_EQ(encodeUrlPath("già-(1)_~.x", false), "gi%C3%A0-(1)_~.x");
    EXPECT_EQ(joinUrl("http://h", "/DOWNLOAD/X"), "http://h/DOWNLOAD/X");
}

TEST_F(Download, ANameThatLeavesTheFolderIsRefusedBeforeAnythingHappens) {
    FakeHttp http;
    test::writeFile(work / "outside.txt", "mine");
    const fs::path folder = work / "TEMP";
    fs::create_directories(folder);
    // The same escape is refused by all three entry points. The unchanged urls list and the
    // untouched outside file show that each was refused before any transfer started.
    EXPECT_THROW(localFileFor(folder, "../outside.txt", "http://h/x"), DownloadError);
    EXPECT_THROW(
        downloadFile(http, "http://h/x", folder / "../outside.txt", ui.downloadProgress("")),
        DownloadError);
    EXPECT_FALSE(tryDownloadFile(http, "http://h/x", folder / ".."));
    EXPECT_TRUE(http.urls.empty());
    EXPECT_EQ(test::readFile(work / "outside.txt"), "mine");
    // A plain name simply resolves inside the folder.
    EXPECT_EQ(localFileFor(folder, "A.UPD", "http://h/x"), folder / "A.UPD");
}

// The verifier receives a file that already holds the body, together with the URL. When it throws,
// the caller sees a DownloadError and the folder stays empty, so neither the target nor any
// intermediate file remains.
TEST_F(Download, AVerifierCanRefuseTheFileBeforeItGetsItsName) {
    FakeHttp http;
    std::string seen;
    EXPECT_THROW(downloadFile(http, "http://h/x", work / "X.UPD", {},
                              [&](const fs::path& file, const std::string& url) {
                                  seen = test::readFile(file) + "@" + url;
                                  throw Error("firma non valida");
                              }),
                 DownloadError);
    EXPECT_EQ(seen, "contenuto@http://h/x");
    EXPECT_TRUE(fs::is_empty(work.path()));
}

// --- against a real server ------------------------------------------------------

TEST_F(Download, StreamsTheFileAndShowsItsProgress) {
    test::FixtureServer server;
    // A little over 2 MiB, filled with a repeating pattern of 251 byte values, so that a dropped
    // or reordered chunk would change the content.
    std::string body(2 * 1024 * 1024 + 3, 'x');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i % 251);
    // The server registers the decoded path. packageUrl must encode the space, '#' and '%' for the
    // request to match it.
    server.answer("/DOWNLOAD/AGG/KOR DAX/A B#1%.UPD", 200, body, "application/octet-stream");
    test::writeFile(work / "A.UPD", "vecchio");
    const auto progress = progressOnRow2(ui, "Download A in corso....");

    CurlHttpClient http(testOptions());
    downloadFile(http, packageUrl(server.url(), "AGG/KOR DAX", "A B#1%.UPD"), work / "A.UPD",
                 progress);

    EXPECT_EQ(test::readFile(work / "A.UPD"), body);
    EXPECT_EQ(ui.logLines().back(), "Download A in corso....100%");
    EXPECT_EQ(view.trayHint(), "Download A in corso....100%");
    EXPECT_EQ(ui.snapshot().cell(2, 3), "100");
    // A single entry left means the old "vecchio" copy was replaced in place and no temporary file
    // remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 1);
}

TEST(CurlHttpClient, BoundsTheSendingOfARequestThatIsNotRead) {
    // The listener accepts connections but never reads, so a 64 MiB body fills the socket buffers
    // and the send stalls.
    test::SilentListener deaf(false); // connections made, never read
    CurlHttpClient::Options options = testOptions();
    options.sendTimeoutMs = 300;
    // The receive limit is set far above the send limit, so only the 300 ms send limit can end the
    // post, and its message must name it.
    options.receiveTimeoutMs = 60000;
    CurlHttpClient http(options);
    const auto start = Clock::now();
    try {
        http.post(deaf.url() + "/x", {}, std::string(64 * 1024 * 1024, 'x'));
        FAIL() << "the post succeeded";
    } catch (const HttpError& e) {
        EXPECT_NE(std::string(e.what()).find("send time-out"), std::string::npos) << e.what();
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

// A 500 comes back as a response rather than an exception. The checks also confirm that custom
// headers and the body are sent, and that no Expect header is added, which libcurl otherwise may
// send for POST bodies.
TEST(CurlHttpClient, PostReturnsErrorStatusesWithTheirBody) {
    test::FixtureServer server;
    server.answer("/s", 500, "guasto", "text/plain");
    CurlHttpClient http(testOptions());
    const auto response = http.post(server.url() + "/s", {{"X-Prova", "1"}}, "corpo");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "guasto");
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.header("X-Prova"), "1");
    EXPECT_EQ(request.body, "corpo");
    EXPECT_EQ(request.header("Expect"), "");
}

struct Failure {
    const char* title;
    // Sets up the server's behaviour for the path. refused points the client at a port with
    // nothing listening. waitsForTimeout marks stalls that only the receive limit can end.
    std::function<void(test::FixtureServer&)> arrange;
    bool refused = false;
    bool waitsForTimeout = false;
};

void PrintTo(const Failure& f, std::ostream* os) {
    *os << f.title;
}

class DownloadFailure : public testing::TestWithParam<Failure> {};

TEST_P(DownloadFailure, LeavesNoFileBehind) {
    test::RecordingView view;
    Presenter ui(view);
    test::TempDir work;
    test::FixtureServer server;
    GetParam().arrange(server);
    const std::string base = GetParam().refused
                                 ? "http://127.0.0.1:" + std::to_string(server.refusedPort())
                                 : server.url();
    // A file of the same name from an earlier run must not pass for the new one.
    test::writeFile(work / "UPDATE.TXT", "1.0.0.1\r\nVECCHIO.UPD\r\n");
    CurlHttpClient http(testOptions());

    const auto start = Clock::now();
    EXPECT_THROW(
        downloadFile(http, base + "/DOWNLOAD/F", work / "UPDATE.TXT", ui.downloadProgress("")),
        DownloadError);
    const auto elapsed = Clock::now() - start;
    // Empty here means the failed download also removed the earlier UPDATE.TXT.
    EXPECT_TRUE(fs::is_empty(work.path()));
    if (GetParam().waitsForTimeout) {
        EXPECT_GE(elapsed, std::chrono::milliseconds(kReceiveTimeoutMs));
    }
    EXPECT_LT(elapsed, std::chrono::milliseconds(kReceiveTimeoutMs + 10000));

    // tryDownloadFile reports the same failures by returning false instead of throwing, and
    // likewise removes the earlier copy.
    test::writeFile(work / "UPDATE.TXT", "vecchio");
    EXPECT_FALSE(tryDownloadFile(http, base + "/DOWNLOAD/F", work / "UPDATE.TXT"));
    EXPECT_TRUE(fs::is_empty(work.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DownloadFailure,
    testing::Values(
        Failure{"status_404", [](auto&) {}},
        Failure{"status_500",
                [](auto& s) { s.answer("/DOWNLOAD/F", 500, "guasto", "text/plain"); }},
        Failure{"truncated_body",
                [](auto& s) { s.truncate("/DOWNLOAD/F", std::string(1000, 'a'), 5000); }},
        Failure{"stall_before_answer", [](auto& s) { s.stallBeforeAnswer("/DOWNLOAD/F"); }, false,
                true},
        Failure{"stall_mid_body",
                [](auto& s) { s.stallMidBody("/DOWNLOAD/F", std::string(1000, 'a'), 5000); }, false,
                true},
        Failure{"connection_refused", [](auto&) {}, true}),
    [](const auto& info) { return std::string(info.param.title); });

// A successful tryDownloadFile overwrites the old copy. With no progress callback it produces no
// view events.
TEST_F(Download, ScaricaFileReplacesAnEarlierCopy) {
    test::FixtureServer server;
    server.answer("/DOWNLOAD/AGGIORNAMENTO/KORDAX/DESCRIZIONEMODULO.HTM", 200, "<HTML>nuova</HTML>",
                  "text/html");
    test::writeFile(work / "DESCRIZIONEMODULO.HTM", "<HTML>vecchia</HTML>");
    CurlHttpClient http(testOptions());
    EXPECT_TRUE(
        tryDownloadFile(http, server.url() + "/DOWNLOAD/AGGIORNAMENTO/KORDAX/DESCRIZIONEMODULO.HTM",
                        work / "DESCRIZIONEMODULO.HTM"));
    EXPECT_EQ(test::readFile(work / "DESCRIZIONEMODULO.HTM"), "<HTML>nuova</HTML>");
    EXPECT_TRUE(view.events().empty());
}

} // namespace
} // namespace pb
