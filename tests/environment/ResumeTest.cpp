// A download that breaks is continued where it broke, against a real server on
// 127.0.0.1 that breaks transfers at chosen bytes.

#include "platform/Settings.h"
#include "presentation/Presenter.h"
#include "service/Signature.h"
#include "transport/CurlHttpClient.h"
#include "transport/Download.h"

#include "FixtureServer.h"
#include "RecordingView.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace pb {
namespace {

namespace fs = std::filesystem;

// 3 MiB plus 17 bytes, that is 3145745 bytes; the break points and percentages below are derived
// from it.
constexpr std::size_t kSize = 3 * 1024 * 1024 + 17;
const std::string kPath = "/DOWNLOAD/AGG/P.UPD";

// Deterministic bytes below 251, made from the index and the seed. Each seed gives a different
// body of the same size, so a changed or wrongly signed file can be told apart from the first.
std::string content(std::size_t size, unsigned seed) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 131 + seed + i / 977) % 251);
    return body;
}

// The 1.5 second receive timeout bounds how long the stalled answer in
// ATimeOutWithoutDataIsNotRetried is waited for.
CurlHttpClient::Options testOptions() {
    CurlHttpClient::Options o;
    o.receiveTimeoutMs = 1500;
    o.proxy = "none";
    return o;
}

// Members are built in declaration order: settings before signatures, view before ui, and server
// before http and url, since url reads server.url().
class Resume : public testing::Test {
protected:
    test::RecordingView view;
    Settings settings;
    Presenter ui{view};
    SignatureCheck signatures{settings};
    test::TempDir work;
    test::FixtureServer server;
    CurlHttpClient http{testOptions()};
    std::string url = server.url() + kPath;
    fs::path local = work / "P.UPD";

    // Progress goes through the presenter with the prefix "D ", which percentages() later strips
    // from the tray events.
    void download() { downloadFile(http, url, local, ui.downloadProgress("D ")); }
    // Keeps only requests for the package itself; the .sig request of the signature test is left
    // out.
    std::vector<test::FixtureServer::Request> gets() const {
        std::vector<test::FixtureServer::Request> out;
        for (auto& r : server.requests())
            if (r.path == kPath)
                out.push_back(r);
        return out;
    }
    // A tray text such as "D 38" gives 38.
    std::vector<int> percentages() const {
        std::vector<int> out;
        for (const auto& e : view.events())
            if (e.kind == "tray" && e.text.rfind("D ", 0) == 0)
                out.push_back(std::stoi(e.text.substr(2)));
        return out;
    }
    // Sorted names of everything in the work folder, used to see whether a .part or .part.info
    // file is left behind.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// What the server holds and how it behaves; what the requests after the first
// must ask, and whether the file is then complete.
struct Case {
    const char* name;
    std::string etag, lastModified;
    bool ranges;
    // Byte offsets at which the server cuts its answers, from first to last.
    std::size_t breakAt;
    std::string ifRange; // of the second request; empty: no Range asked
    bool resumed;        // the second answer continued the file
};

class ResumeCases : public Resume, public testing::WithParamInterface<Case> {};

TEST_P(ResumeCases, TheFileEndsByteForByteTheServers) {
    const Case& c = GetParam();
    const std::string body = content(kSize, 1);
    server.serveFile(kPath, {body, c.etag, c.lastModified, c.ranges, {c.breakAt}});

    // No validator means no If-Range and no resume: the one broken request fails the download and
    // no part is kept.
    if (c.ifRange.empty() && c.etag.empty() && c.lastModified.empty()) {
        // Nothing names the server's file: nothing can be continued, as ever.
        EXPECT_THROW(download(), DownloadError);
        EXPECT_EQ(gets().size(), 1u);
        EXPECT_TRUE(files().empty());
        return;
    }
    download();
    EXPECT_EQ(test::readFile(local), body);
    EXPECT_EQ(files(), std::vector<std::string>{"P.UPD"});
    const auto requests = gets();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Range"), "");
    // The second request asks from the break onward, and If-Range carries the validator expected
    // for the case.
    EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(c.breakAt) + "-");
    EXPECT_EQ(requests[1].header("If-Range"), c.ifRange);
    // The shown percentages never go back when the transfer is continued.
    const auto shown = percentages();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 100);
    if (c.resumed) {
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        // In the ETag case breakAt is 2831170, and 100 * 2831170 / 3145745 truncates to 89. Once
        // 89 has been shown, nothing lower may follow.
        const int atBreak = static_cast<int>(100 * c.breakAt / kSize);
        const auto after =
            std::find_if(shown.begin(), shown.end(), [&](int p) { return p >= atBreak; });
        EXPECT_TRUE(std::all_of(after, shown.end(), [&](int p) { return p >= atBreak; }));
    }
}

// A weak ETag is not used in If-Range, which then carries the date. A server that ignores ranges
// answers with the whole file again, so for that case only the final 100 is checked.
INSTANTIATE_TEST_SUITE_P(
    Servers, ResumeCases,
    testing::Values(Case{"ETag", "\"v1\"", "", true, kSize * 9 / 10, "\"v1\"", true},
                    Case{"LastModifiedOnly", "", "Sat, 12 Dec 2026 10:00:00 GMT", true, 777777,
                         "Sat, 12 Dec 2026 10:00:00 GMT", true},
                    Case{"WeakETagUsesTheDate", "W/\"v1\"", "Sat, 12 Dec 2026 10:00:00 GMT", true,
                         4096, "Sat, 12 Dec 2026 10:00:00 GMT", true},
                    Case{"ServerWithoutRangesSendsItAllAgain", "\"v1\"", "", false, kSize / 2,
                         "\"v1\"", false},
                    Case{"NoValidatorNoResume", "", "", true, kSize / 2, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Resume, ThreeBreaksInARowFailTheDownloadAndTheNextOneContinues) {
    const std::string body = content(kSize, 2);
    // The first request breaks at the first offset and each of three retries at the next, so the
    // fourth break ends the attempt with DownloadError.
    const std::vector<std::size_t> breaks{100000, 900000, 1500000, 2000000};
    server.serveFile(kPath, {body, "\"v1\"", "", true, breaks});

    try {
        download();
        FAIL() << "the download succeeded";
    } catch (const DownloadError& e) {
        EXPECT_EQ(std::string(e.what()), "Error downloading URL: " + url);
    }
    // Each retry asked for the rest only; the part waits for the next attempt.
    auto requests = gets();
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(requests[i].header("Range"), "bytes=" + std::to_string(breaks[i - 1]) + "-");
    // The part and its info file stay behind, and the part holds exactly the bytes up to the last
    // break.
    EXPECT_EQ(files(), (std::vector<std::string>{"P.UPD.part", "P.UPD.part.info"}));
    EXPECT_EQ(fs::file_size(work / "P.UPD.part"), breaks.back());

    // A later check: only the rest comes.
    download();
    EXPECT_EQ(test::readFile(local), body);
    requests = gets();
    // The next attempt sends a single request for the rest, starting at 2000000.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[4].header("Range"), "bytes=" + std::to_string(breaks.back()) + "-");
    EXPECT_EQ(files(), std::vector<std::string>{"P.UPD"});
}

TEST_F(Resume, AChangedFileOnTheServerStartsAfresh) {
    const std::string old = content(kSize, 3);
    server.serveFile(kPath, {old, "\"v1\"", "", true, {1000, 2000, 3000, 4000}});
    EXPECT_THROW(download(), DownloadError);
    ASSERT_EQ(fs::file_size(work / "P.UPD.part"), 4000u);

    // Five bytes shorter and with another ETag. The resume request still sends If-Range "v1", and
    // the whole new file the server answers with must replace the part.
    const std::string changed = content(kSize - 5, 4);
    server.changeFile(kPath, changed, "\"v2\"");
    download();
    EXPECT_EQ(test::readFile(local), changed);
    const auto requests = gets();
    EXPECT_EQ(requests.back().header("If-Range"), "\"v1\"");
    EXPECT_EQ(files(), std::vector<std::string>{"P.UPD"});
}

TEST_F(Resume, APartialAnswerThatDoesNotFitStartsAfresh) {
    // A part longer than the server's file: the server cannot continue it.
    const std::string body = content(5000, 5);
    server.serveFile(kPath, {body, "\"v1\"", "", true, {}});
    // A 6000-byte part, longer than the 5000-byte file, with an info file naming this URL.
    test::writeFile(work / "P.UPD.part", std::string(6000, 'x'));
    test::writeFile(work / "P.UPD.part.info", url + "\n9000\n\"v1\"\n\n");
    download();
    EXPECT_EQ(test::readFile(local), body);
    // A part of another URL is never continued.
    test::writeFile(work / "P.UPD.part", std::string(100, 'x'));
    test::writeFile(work / "P.UPD.part.info", url + "/other\n5000\n\"v1\"\n\n");
    download();
    EXPECT_EQ(test::readFile(local), body);
    const auto requests = gets();
    ASSERT_EQ(requests.size(), 3u);
    // The first request asks from 6000 and, answered with 416, is followed by one without Range.
    // The part of another URL is dropped without asking for a range.
    EXPECT_EQ(requests[0].header("Range"), "bytes=6000-"); // answered 416
    EXPECT_EQ(requests[1].header("Range"), "");
    EXPECT_EQ(requests[2].header("Range"), "");
    EXPECT_EQ(files(), std::vector<std::string>{"P.UPD"});
}

TEST_F(Resume, ATimeOutWithoutDataIsNotRetried) {
    // A request that gets no data before the timeout fails at once: there is one request and no
    // part.
    server.stallBeforeAnswer(kPath);
    EXPECT_THROW(download(), DownloadError);
    EXPECT_EQ(gets().size(), 1u);
    EXPECT_TRUE(files().empty());
}

// With a publisher key the continued file is checked like any other.
TEST_F(Resume, AContinuedPackageIsVerified) {
    ASSERT_GE(sodium_init(), 0);
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
    crypto_sign_keypair(pk.data(), sk.data());
    // The base64 public key turns on signature checking; the signature is served beside the
    // package as base64 followed by a newline.
    settings.publisherKey = toBase64(pk.data(), pk.size());
    const auto signatureOf = [&](const std::string& bytes) {
        std::array<unsigned char, crypto_sign_BYTES> sig{};
        crypto_sign_detached(sig.data(), nullptr,
                             reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             sk.data());
        return toBase64(sig.data(), sig.size()) + "\n";
    };
    const std::string body = content(kSize, 6);
    server.serveFile(kPath, {body, "\"v1\"", "", true, {kSize / 3}});
    server.answer(kPath + ".sig", 200, signatureOf(body), "text/plain");
    downloadFile(http, url, local, {},
                 signatures.verifier(http, "P.UPD", [this](const std::string& l) { ui.log(l); }));
    EXPECT_EQ(test::readFile(local), body);
    // Two package requests: the one cut at a third of the file and the one for the rest; the .sig
    // request is not counted.
    EXPECT_EQ(gets().size(), 2u);

    // A continued file whose bytes are not the signed ones is refused and not kept.
    fs::remove(local);
    server.serveFile(kPath, {body, "\"v1\"", "", true, {kSize / 3}});
    // The signature now covers a different body, so the continued file fails the check, and
    // neither it nor a part is kept.
    server.answer(kPath + ".sig", 200, signatureOf(content(kSize, 7)), "text/plain");
    EXPECT_THROW(downloadFile(http, url, local, {},
                              signatures.verifier(http, "P.UPD",
                                                  [this](const std::string& l) { ui.log(l); })),
                 DownloadError);
    EXPECT_TRUE(files().empty());
}

} // namespace
} // namespace pb
