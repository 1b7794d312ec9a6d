/*
 * Runs the reference update server as a child process over a temporary catalogue and checks it end
 * to end through the real SOAP and HTTP clients. The fixture writes a download tree, a directory
 * outside it reached by a symlink, and catalog.ini before starting the server; ask sends one
 * GetUpdate2 and decodes the reply with readAnswer. Tests cover version comparison and fixed
 * outcomes, faults, request validation, the request log, which paths the download tree serves, and
 * ranged downloads. rawStatus talks to the socket directly so paths reach the server exactly as
 * written.
 */
#include "platform/Settings.h"
#include "presentation/Presenter.h"
#include "service/AnswerReader.h"
#include "service/SoapServiceClient.h"
#include "transport/CurlHttpClient.h"
#include "transport/Download.h"

#include "RecordingView.h"
#include "ServerProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace pb {
namespace {

namespace fs = std::filesystem;
constexpr const char* kEndpoint = "/AGGIORNAMENTO/ServiceUpdate.exe/soap/IServiceUpdate";

// The status code of a request sent exactly as written, bypassing any client's
// normalisation of the path.
int rawStatus(int port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A ten-second receive timeout makes a silent server fail the check instead of hanging the
    // test.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request =
            "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL turns a peer that already closed into a failed send rather than SIGPIPE; a
        // partial send counts as failure.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[256];
            // One read of up to 256 bytes is enough to hold the status line.
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0)
                answer.assign(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    if (answer.rfind("HTTP/1.1 ", 0) != 0)
        return -1;
    // The code follows the nine-character "HTTP/1.1 " prefix: "HTTP/1.1 404 Not Found" yields 404;
    // a failed connect or send, or any other reply, gives -1.
    return std::stoi(answer.substr(9, 3));
}

class ReferenceServer : public testing::Test {
protected:
    void SetUp() override {
        // 3 * 1024 * 1024 + 17 = 3145745 bytes filled with a position-dependent pattern, so a
        // misplaced or repeated block changes the content.
        package_ = std::string(3 * 1024 * 1024 + 17, '\0');
        for (std::size_t i = 0; i < package_.size(); ++i)
            package_[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
        test::writeFile(catalog_ / "DOWNLOAD/AGGIORNAMENTO/KORDAX/KORDAX 5.1.3.121.UPD", package_);
        test::writeFile(catalog_ / "DOWNLOAD/AGGIORNAMENTO/KORDAX/B.UPD", "b");
        test::writeFile(outside_ / "secret.txt", "secret");
        // The symlink inside DOWNLOAD leads to outside_, so serving link-out/secret.txt would
        // leave the tree.
        fs::create_directory_symlink(outside_.path(), catalog_ / "DOWNLOAD/link-out");
        // As the tests below rely on, [package] entries are offered by version, with size
        // overriding the file's real length and an absent Release reading as 0; [module] entries
        // set offer = all, a fixed outcome code, or a fault or empty answer.
        test::writeFile(catalog_ / "catalog.ini", R"(; test catalogue
[package]
module = KORDAX
versionefile = 5.1
Release = 3
build = 121
directoryfile = AGGIORNAMENTO/KORDAX
nomefile = KORDAX 5.1.3.121.UPD
descrizionefile = KORDAX & co. 5.1.3.121

[package]
module = KORDAX
versionefile = 5.1
Release = 2
build = 200
directoryfile = AGGIORNAMENTO/KORDAX
nomefile = B.UPD
descrizionefile = KORDAX 5.1.2.200

[package]
module = TUTTI
versionefile = 2.0
build = 1
directoryfile = T
nomefile = T1.UPD
size = 99

[package]
module = TUTTI
versionefile = 1.9
Release = 9
build = 9
directoryfile = T
nomefile = T0.UPD

[module]
module = TUTTI
offer = all

[module]
module = REVISIONI
outcome = 10

[module]
module = GUASTO
outcome = 02

[module]
module = FAULT
answer = fault

[module]
module = VUOTO
answer = empty
)");
        // Started only after the whole tree and catalogue are written.
        server_ = std::make_unique<test::ServerProcess>(catalog_.path());
    }

    UpdateAnswer ask(const std::string& module, const std::string& versione,
                     const std::string& release, const std::string& build,
                     const std::string& informazione = "") {
        CurlHttpClient http;
        SoapServiceClient client(http, server_->url());
        // PARTIVA and CODICEIMPRESA are fixed values that the log test looks for.
        const std::string result = client.GetUpdate2(informazione, "01234567890", "IMP01", module,
                                                     versione, release, build);
        UpdateAnswer response;
        readAnswer(result, response);
        return response;
    }

    test::TempDir catalog_, outside_;
    std::string package_;
    // Declared last, so it is destroyed before the temporary directories it serves.
    std::unique_ptr<test::ServerProcess> server_;
};

TEST_F(ReferenceServer, OffersTheNewestVersionWhenItIsNewer) {
    const auto r = ask("KORDAX", "5.1", "3", "120");
    EXPECT_EQ(r.esitorichiesta.codiceesito, "00");
    ASSERT_EQ(r.TabellaUpdate.size(), 1u);
    const auto& f = r.TabellaUpdate[0];
    EXPECT_EQ(f.directoryfile, "AGGIORNAMENTO/KORDAX");
    EXPECT_EQ(f.descrizionefile, "KORDAX & co. 5.1.3.121");
    EXPECT_EQ(f.nomefile, "KORDAX 5.1.3.121.UPD");
    EXPECT_EQ(f.dimensionefile, std::to_string(package_.size()));
    EXPECT_EQ(f.versionefile, "5.1");
    EXPECT_EQ(f.Release, "3");
    EXPECT_EQ(f.build, "121");
}

TEST_F(ReferenceServer, AnswersByVersionAndByFixedOutcome) {
    const struct {
        const char* module;
        const char* versione;
        const char* release;
        const char* build;
        const char* code;
        std::size_t rows;
    } cases[] = {
        {"KORDAX", "5.1", "3", "121", "01", 0}, // same version
        {"KORDAX", "5.2", "0", "0", "01", 0},   // installed is newer
        {"KORDAX", "4.9", "9", "999", "00", 1},
        {"TUTTI", "1.0", "0", "0", "00", 2}, // offer = all
        {"TUTTI", "2.0", "0", "1", "01", 0}, // empty Release reads as 0
        {"REVISIONI", "1.0", "0", "0", "10", 0},
        {"GUASTO", "1.0", "0", "0", "02", 0},
        {"SCONOSCIUTO", "1.0", "0", "0", "01", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + c.versione + "." + c.release + "." + c.build);
        const auto r = ask(c.module, c.versione, c.release, c.build);
        EXPECT_EQ(r.esitorichiesta.codiceesito, c.code);
        EXPECT_FALSE(r.esitorichiesta.descrizioneesito.empty());
        EXPECT_EQ(r.TabellaUpdate.size(), c.rows);
    }
    const auto all = ask("TUTTI", "1.0", "0", "0");
    ASSERT_EQ(all.TabellaUpdate.size(), 2u);
    // T1.UPD's row uses the catalogue's size 99; T0.UPD has neither size nor file, so it reads 0.
    EXPECT_EQ(all.TabellaUpdate[0].dimensionefile, "99");
    EXPECT_EQ(all.TabellaUpdate[1].dimensionefile, "0"); // no such file in the tree
}

TEST_F(ReferenceServer, CanAnswerWithAFaultOrAnEmptyResult) {
    CurlHttpClient http;
    SoapServiceClient client(http, server_->url());
    // FAULT makes the server answer with a fault, which the client raises as ServiceError; VUOTO
    // gives an empty result string.
    EXPECT_THROW(client.GetUpdate2("", "", "", "FAULT", "1.0", "0", "0"), ServiceError);
    EXPECT_EQ(client.GetUpdate2("", "", "", "VUOTO", "1.0", "0", "0"), "");
}

TEST_F(ReferenceServer, RefusesWhatIsNotAWellFormedGetUpdate2) {
    CurlHttpClient http;
    const std::string url = server_->url() + kEndpoint;
    const HttpClient::Headers headers{{"Content-Type", "text/xml; charset=\"utf-8\""}};
    // A GetUpdate2 body lacking BUILD; with the other bodies it covers non-XML, XML that is not
    // SOAP, and another operation, each answered 500 with a Fault.
    const std::string missingBuild =
        SoapServiceClient::requestBody("GetUpdate2", {{"INFORMAZIONE", "xsd:string", ""},
                                                      {"PARTIVA", "xsd:string", ""},
                                                      {"CODICEIMPRESA", "xsd:string", ""},
                                                      {"TIPOPROG", "xsd:string", "KORDAX"},
                                                      {"VERSIONE", "xsd:string", "5.1"},
                                                      {"RELEASE", "xsd:string", "0"}});
    const std::string otherOperation =
        SoapServiceClient::requestBody("GetAvvisi", {{"PARTIVA", "xsd:string", ""}});
    for (const std::string& body :
         {std::string("not xml"), std::string("<a><b/></a>"), missingBuild, otherOperation}) {
        SCOPED_TRACE(body);
        const auto response = http.post(url, headers, body);
        EXPECT_EQ(response.status, 500);
        EXPECT_THROW(SoapServiceClient::resultOf("GetUpdate2", response.status, response.body),
                     ServiceError);
        EXPECT_NE(response.body.find("Fault>"), std::string::npos) << response.body;
    }

    // (1 << 20) + 1 = 1048577 bytes, one past a mebibyte, is refused with 413.
    const auto tooLarge = http.post(url, headers, std::string((1 << 20) + 1, 'x'));
    EXPECT_EQ(tooLarge.status, 413);
}

TEST_F(ReferenceServer, LogsEachRequestWithItsReport) {
    // The CRLF-separated report reaches the log as lines indented by four spaces, without carriage
    // returns, after the request line that ends in the outcome.
    ask("KORDAX", "5.1", "3", "120", "Centro: Roma\r\nPC: UFFICIO-1\r\n2001-01-01T00:00:00Z x");
    ask("REVISIONI", "1.0", "0", "0");
    const std::string log = test::readFile(catalog_ / "requests.log");
    EXPECT_NE(log.find(" TIPOPROG=KORDAX VERSIONE=5.1 RELEASE=3 BUILD=120 PARTIVA=01234567890 "
                       "CODICEIMPRESA=IMP01 ESITO=00\n"
                       "    Centro: Roma\n"
                       "    PC: UFFICIO-1\n"
                       "    2001-01-01T00:00:00Z x\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" TIPOPROG=REVISIONI "), std::string::npos) << log;
    EXPECT_NE(log.find("ESITO=10\n"), std::string::npos) << log;
}

TEST_F(ReferenceServer, ServesTheDownloadTreeAndNothingElse) {
    test::RecordingView view;
    Presenter ui(view);
    test::TempDir work;
    CurlHttpClient http;
    const auto url = packageUrl(server_->url(), "AGGIORNAMENTO/KORDAX", "KORDAX 5.1.3.121.UPD");
    downloadFile(http, url, work / "A.UPD");
    EXPECT_EQ(test::readFile(work / "A.UPD"), package_);

    // rawStatus bypasses curl so encoded dots, slashes, backslashes and NUL reach the server
    // unchanged.
    const int port = server_->port();
    EXPECT_EQ(rawStatus(port, "/DOWNLOAD/AGGIORNAMENTO/KORDAX/B.UPD"), 200);
    // Even a ./ that would stay inside the tree is refused, as are a directory, the symlink out,
    // and files outside DOWNLOAD such as the catalogue and the log.
    for (const std::string target : {
             "/DOWNLOAD/../catalog.ini",
             "/DOWNLOAD/%2e%2e/catalog.ini",
             "/DOWNLOAD/AGGIORNAMENTO/..%2f..%2fcatalog.ini",
             "/DOWNLOAD/AGGIORNAMENTO%5c..%5c..%5ccatalog.ini",
             "/DOWNLOAD/./AGGIORNAMENTO/KORDAX/B.UPD",
             "/DOWNLOAD//etc/passwd",
             "/DOWNLOAD/link-out/secret.txt",
             "/DOWNLOAD/AGGIORNAMENTO/KORDAX",
             "/DOWNLOAD/AGGIORNAMENTO/KORDAX/B.UPD%00.txt",
             "/catalog.ini",
             "/requests.log",
         }) {
        EXPECT_EQ(rawStatus(port, target), 404) << target;
    }
}

// The download tree answers ranges, so a broken download can be continued; a
// range asked of a file that changed since gets the whole file.
TEST_F(ReferenceServer, AnswersRangesOfTheDownloadTree) {
    test::TempDir work;
    CurlHttpClient http;
    const auto url = packageUrl(server_->url(), "AGGIORNAMENTO/KORDAX", "KORDAX 5.1.3.121.UPD");
    const fs::path file = work / "A.UPD";
    ResumableGet whole;
    // A plain get records the length, the quoted ETag and Last-Modified for later If-Range
    // requests.
    http.get(url, file, {}, &whole);
    ASSERT_EQ(test::readFile(file), package_);
    EXPECT_EQ(whole.length, package_.size());
    EXPECT_EQ(whole.etag.front(), '"');
    EXPECT_FALSE(whole.lastModified.empty());
    EXPECT_FALSE(whole.resumed);

    struct Case {
        std::string ifRange;
        bool resumed;
    };
    for (const Case& c :
         {Case{whole.etag, true}, Case{whole.lastModified, true}, Case{"\"another\"", false}}) {
        // Five correct bytes and a wrong tail: a resumed reply must overwrite the tail from offset
        // 5, and a refused range must replace the whole file; both end equal to package_.
        test::writeFile(file, package_.substr(0, 5) + "garbage");
        std::vector<std::uint64_t> seen;
        ResumableGet rest;
        rest.offset = 5;
        rest.ifRange = c.ifRange;
        http.get(
            url, file, [&](std::uint64_t received, std::uint64_t) { seen.push_back(received); },
            &rest);
        EXPECT_EQ(test::readFile(file), package_) << c.ifRange;
        EXPECT_EQ(rest.resumed, c.resumed) << c.ifRange;
        EXPECT_EQ(rest.length, package_.size());
        EXPECT_EQ(rest.etag, whole.etag);
        ASSERT_FALSE(seen.empty());
        // Progress counts the whole file, so its last value is the full size even when only bytes
        // from 5 on were sent.
        EXPECT_EQ(seen.back(), package_.size());
    }

    // A part as long as the file asks for nothing the server has.
    test::writeFile(file, package_ + "x");
    ResumableGet beyond;
    // Offset 3145746 is past the 3145745-byte file, so nothing can be sent and the client reports
    // RangeMismatch.
    beyond.offset = package_.size() + 1;
    beyond.ifRange = whole.etag;
    try {
        http.get(url, file, {}, &beyond);
        FAIL() << "a range beyond the file was answered";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::RangeMismatch) << e.what();
    }
}

} // namespace
} // namespace pb
