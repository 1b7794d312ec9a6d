// Publisher signatures: base64 keys and signatures, Ed25519 over a mapped file,
// and the check that a download gets before it is put in place, against a
// fixture HTTP server on 127.0.0.1.

#include "service/Signature.h"
#include "platform/MappedFile.h"
#include "platform/PrivateFile.h"
#include "platform/Settings.h"
#include "presentation/Presenter.h"
#include "transport/CurlHttpClient.h"

#include "FixtureServer.h"
#include "RecordingView.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace pb {
namespace {

namespace fs = std::filesystem;

// A key pair made here, signing with libsodium directly.
struct Keys {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
    // sodium_init returns 0 on its first call and 1 once it is already done, so >= 0 accepts both.
    // Each Keys makes its own random pair, so two instances hold different keys.
    Keys() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk.data(), sk.data());
    }
    std::string publicBase64() const { return toBase64(pk.data(), pk.size()); }
    // A detached Ed25519 signature over the raw bytes; the length out-parameter is null because a
    // detached signature has a fixed size.
    FileSignature sign(const std::string& bytes) const {
        FileSignature sig{};
        crypto_sign_detached(sig.data(), nullptr,
                             reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             sk.data());
        return sig;
    }
    // Base64 with a trailing newline, the way the server's .sig body is served in these tests.
    std::string signBase64(const std::string& bytes) const {
        const FileSignature sig = sign(bytes);
        return toBase64(sig.data(), sig.size()) + "\n";
    }
};

// Deterministic filler where byte i is (i*131+seed) mod 251; seed 5 gives 5, 136, 16, and so on,
// and different seeds give different contents of the same length.
std::string bytesOf(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed) % 251);
    return s;
}

// --- base64 -----------------------------------------------------------------

TEST(Base64, RoundTripsAndToleratesBlanksAndLineEnds) {
    Keys keys;
    const std::string text = keys.publicBase64();
    // 32 bytes encode to 44 characters: 11 groups of 4, with the last group padded by one '='.
    EXPECT_EQ(text.size(), 44u);
    const auto plain = decodePublisherKey(text);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, keys.pk);
    // A trailing LF or CRLF, surrounding blanks and tabs, and a line break inside the text all
    // decode to the same key.
    for (const std::string& variant : {text + "\n", text + "\r\n", " " + text + " \t\n",
                                       text.substr(0, 20) + "\n" + text.substr(20)})
        EXPECT_EQ(decodePublisherKey(variant), plain) << variant;
}

// A named case, so that a failure says which text was wrongly accepted.
struct BadText {
    const char* name;
    std::string text;
};

TEST(Base64, RefusesWhatIsNotExactlyTheKeyOrTheSignature) {
    Keys keys;
    const std::string key = keys.publicBase64();
    const FileSignature sig = keys.sign("x");
    const std::string sigText = toBase64(sig.data(), sig.size());
    // Swaps '+' and '/' for '-' and '_'. If the random key holds neither character the text does
    // not change, and that case is skipped below.
    std::string urlSafe = key;
    for (char& c : urlSafe)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    // Each text is wrong in one way: 31 or 33 bytes, a 64-byte signature, a dropped '=' pad, a
    // character outside the alphabet, trailing text, or hex-like text.
    const std::vector<BadText> badKeys = {
        {"empty", ""},
        {"short by a byte", toBase64(keys.pk.data(), 31)},
        {"long by a byte", toBase64(keys.sk.data(), 33)},
        {"a signature", sigText},
        {"no padding", key.substr(0, key.size() - 1)},
        {"foreign character", key.substr(0, 10) + "*" + key.substr(11)},
        {"text after it", key + " extra"},
        {"hex", std::string(64, 'a') + "!"},
    };
    for (const auto& c : badKeys)
        EXPECT_FALSE(decodePublisherKey(c.text)) << c.name;
    if (urlSafe != key) {
        EXPECT_FALSE(decodePublisherKey(urlSafe)) << "url-safe alphabet";
    }

    // A signature decodes only at its own length. A key fails, and so do a text missing its first
    // four characters (three bytes) and a doubled text.
    EXPECT_TRUE(decodeFileSignature(sigText + "\n"));
    EXPECT_FALSE(decodeFileSignature(key));
    EXPECT_FALSE(decodeFileSignature(sigText.substr(4)));
    EXPECT_FALSE(decodeFileSignature(sigText + sigText));
}

// --- the mapped file ----------------------------------------------------------

TEST(MappedFile, ShowsTheWholeFileAndNothingForAnEmptyOne) {
    test::TempDir dir;
    // Three 4096-byte blocks plus 17 bytes, so the file ends partway through a block.
    const std::string content = bytesOf(3 * 4096 + 17, 5);
    test::writeFile(dir / "f.bin", content);
    {
        const platform::MappedFile mapped(dir / "f.bin");
        ASSERT_EQ(mapped.size(), content.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.data()), mapped.size()),
                  content);
    }
    test::writeFile(dir / "empty", "");
    // An empty file maps with size 0 instead of throwing; a missing path and a directory both
    // throw Error.
    EXPECT_EQ(platform::MappedFile(dir / "empty").size(), 0u);
    EXPECT_THROW(platform::MappedFile(dir / "missing"), Error);
    EXPECT_THROW(platform::MappedFile(dir.path()), Error);
}

TEST(PrivateFile, IsTheOwnersOnlyAndNeverReplacesAnExistingOne) {
    test::TempDir dir;
    // The file is created with mode 0600. A second write to the same path throws and leaves the
    // first content in place.
    platform::writeOwnerOnlyFile(dir / "secret", "key text\n");
    EXPECT_EQ(test::readFile(dir / "secret"), "key text\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_THROW(platform::writeOwnerOnlyFile(dir / "secret", "other"), Error);
    EXPECT_EQ(test::readFile(dir / "secret"), "key text\n");
    // A link planted in its place is not followed.
    fs::create_symlink(dir / "target", dir / "link");
    EXPECT_THROW(platform::writeOwnerOnlyFile(dir / "link", "other"), Error);
    // target did not exist, so following the link would have created it; its absence shows that
    // the link was not followed.
    EXPECT_FALSE(fs::exists(dir / "target"));
}

// --- Ed25519 over a file --------------------------------------------------------

TEST(SignatureMatches, OnlyThePublishersSignatureOfTheseExactBytes) {
    test::TempDir dir;
    Keys keys, other;
    const std::string content = bytesOf(1 << 20, 9);
    test::writeFile(dir / "P.UPD", content);
    EXPECT_TRUE(signatureMatches(dir / "P.UPD", keys.sign(content), keys.pk));

    // A one-bit change in the middle, another key's signature, and a signature over one extra byte
    // all fail. A match needs these exact bytes and this key.
    std::string altered = content;
    altered[altered.size() / 2] ^= 1;
    EXPECT_FALSE(signatureMatches(dir / "P.UPD", keys.sign(altered), keys.pk));
    EXPECT_FALSE(signatureMatches(dir / "P.UPD", other.sign(content), keys.pk));
    EXPECT_FALSE(signatureMatches(dir / "P.UPD", keys.sign(content + "x"), keys.pk));

    test::writeFile(dir / "EMPTY", "");
    // A zero-length file verifies against a signature of the empty string, so empty content is not
    // treated as an error.
    EXPECT_TRUE(signatureMatches(dir / "EMPTY", keys.sign(""), keys.pk));
    EXPECT_FALSE(signatureMatches(dir / "EMPTY", keys.sign("x"), keys.pk));
}

// --- the check of a download ------------------------------------------------------

CurlHttpClient::Options testOptions() {
    // Bounds each request to the local fixture server at 2 s to connect and 3 s to receive.
    CurlHttpClient::Options o;
    o.connectTimeoutMs = 2000;
    o.receiveTimeoutMs = 3000;
    return o;
}

// Fixture with a fresh key pair, default Settings that each test edits before downloading, a
// Presenter over a recording view that collects log lines, and a work folder root/program/TEMP
// made up front. settings is declared before signatures, which is built from it.
class PublisherCheck : public testing::Test {
protected:
    PublisherCheck() { fs::create_directories(work); }

    // Downloads /DOWNLOAD/P.UPD into the work folder with the check; false when refused.
    bool download() {
        // The verifier from SignatureCheck is the last argument. A refusal arrives as
        // SignatureError and becomes false, while any other exception still fails the test.
        const std::string url = server.url() + "/DOWNLOAD/P.UPD";
        try {
            downloadFile(
                http, url, work / "P.UPD", {},
                signatures.verifier(http, "P.UPD", [this](const std::string& l) { ui.log(l); }));
        } catch (const SignatureError&) {
            return false;
        }
        return true;
    }
    // Request paths seen by the fixture server, in order, which shows what was fetched and what
    // was not.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            out.push_back(r.path);
        return out;
    }
    // Every entry name in the work folder, used to show what stayed after a download.
    std::vector<std::string> workFiles() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(work))
            out.push_back(e.path().filename().string());
        return out;
    }

    Keys keys;
    test::RecordingView view;
    Settings settings;
    Presenter ui{view};
    SignatureCheck signatures{settings};
    test::TempDir root;
    fs::path work = root / "program" / "TEMP";
    test::FixtureServer server;
    CurlHttpClient http{testOptions()};
    const std::string content = bytesOf(200000, 3);
};

TEST_F(PublisherCheck, WithoutAKeyNothingMoreIsFetched) {
    // With no publisher key the verifier is empty, and the download goes ahead unchecked, with no
    // .sig request and no log line.
    EXPECT_FALSE(signatures.verifier(http, "P.UPD", [this](const std::string& l) { ui.log(l); }));
    server.answer("/DOWNLOAD/P.UPD", 200, content, "application/octet-stream");
    ASSERT_TRUE(download());
    EXPECT_EQ(test::readFile(work / "P.UPD"), content);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/DOWNLOAD/P.UPD"}));
    EXPECT_TRUE(ui.logLines().empty());
}

TEST_F(PublisherCheck, ASignedFileIsPutInPlaceAndTheSignatureGoes) {
    // The key carries a trailing newline, the way text read from a file would, and decoding
    // tolerates it.
    settings.publisherKey = keys.publicBase64() + "\n";
    server.answer("/DOWNLOAD/P.UPD", 200, content, "application/octet-stream");
    server.answer("/DOWNLOAD/P.UPD.sig", 200, keys.signBase64(content), "text/plain");
    ASSERT_TRUE(download());
    EXPECT_EQ(test::readFile(work / "P.UPD"), content);
    // The .sig is fetched after the file, and only P.UPD stays in the work folder.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/DOWNLOAD/P.UPD", "/DOWNLOAD/P.UPD.sig"}));
    EXPECT_EQ(workFiles(), (std::vector<std::string>{"P.UPD"}));
    EXPECT_TRUE(ui.logLines().empty());
}

// One way the published signature can be wrong.
struct Refusal {
    const char* name;
    int sigStatus;       // 0: no .sig on the server
    std::string sigBody; // "GOOD" / "OTHER-FILE" / "OTHER-KEY" stand for made signatures
};

// Lets googletest print a case by its name.
void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class PublisherCheckRefuses : public PublisherCheck, public testing::WithParamInterface<Refusal> {};

TEST_P(PublisherCheckRefuses, TheFileWithTheLogLineAndLeavesNothing) {
    const Refusal& c = GetParam();
    settings.publisherKey = keys.publicBase64();
    Keys other;
    // The markers become real signatures made now: one over other bytes, one by a second key.
    std::string body = c.sigBody;
    if (body == "OTHER-FILE")
        body = keys.signBase64("another file");
    else if (body == "OTHER-KEY")
        body = other.signBase64(content);
    server.answer("/DOWNLOAD/P.UPD", 200, content, "application/octet-stream");
    // With sigStatus 0, no answer is registered for the .sig path.
    if (c.sigStatus)
        server.answer("/DOWNLOAD/P.UPD.sig", c.sigStatus, body, "text/plain");
    // A copy from an earlier run must not survive the refusal either.
    test::writeFile(work / "P.UPD", "earlier copy");

    EXPECT_FALSE(download());

    // Each refusal gives exactly one log line naming the file, and the earlier copy in the work
    // folder goes as well.
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{"Firma non valida: P.UPD"}));
    EXPECT_TRUE(workFiles().empty());
    EXPECT_EQ(paths(), (std::vector<std::string>{"/DOWNLOAD/P.UPD", "/DOWNLOAD/P.UPD.sig"}));
}

INSTANTIATE_TEST_SUITE_P(
    Signature, PublisherCheckRefuses,
    testing::Values(Refusal{"Missing", 0, ""}, Refusal{"ServerError", 500, "oops"},
                    Refusal{"OfAnotherFile", 200, "OTHER-FILE"},
                    Refusal{"ByAnotherKey", 200, "OTHER-KEY"},
                    Refusal{"NotBase64", 200, "this is no signature\n"}, Refusal{"Empty", 200, ""},
                    Refusal{"TooLarge", 200, std::string(kMaxSignatureFile + 1, 'A')}),
    [](const auto& info) { return std::string(info.param.name); });

// A key that does not decode refuses every download and never asks for a .sig. It logs one line
// per refusal but writes the stderr warning once.
TEST_F(PublisherCheck, AnUnusableKeyRefusesEveryDownloadAndSaysSoOnce) {
    settings.publisherKey = "not-a-key";
    server.answer("/DOWNLOAD/P.UPD", 200, content, "application/octet-stream");
    server.answer("/DOWNLOAD/P.UPD.sig", 200, keys.signBase64(content), "text/plain");

    // stderr is captured across both downloads, so the warning can be counted.
    testing::internal::CaptureStderr();
    const bool first = download();
    const bool second = download();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(ui.logLines(),
              (std::vector<std::string>{"Firma non valida: P.UPD", "Firma non valida: P.UPD"}));
    EXPECT_TRUE(workFiles().empty());
    // Never a fall-back to unsigned, and the signature is not even asked for.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/DOWNLOAD/P.UPD", "/DOWNLOAD/P.UPD"}));
    const std::string line = "PATCHBAY_PUBLISHER_KEY is not a base64 Ed25519 public key";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    // The first and last positions of the line match only when it occurs once.
    EXPECT_EQ(err.find(line), err.rfind(line)) << "reported more than once: " << err;
}

} // namespace
} // namespace pb
