// Publisher signatures and https end to end: a key pair and a signed catalogue
// made with patchbay-server keygen and sign, a test certificate authority made
// with the openssl command, patchbay-server as a real process on 127.0.0.1,
// and the core's update check, installation and self-update over them.

#include "../discovery/Workstation.h"
#include "../install/TestZip.h"
#include "RecordingView.h"
#include "ServerProcess.h"
#include "TestPaths.h"
#include "Tools.h"
#include "selfupdate/SelfUpdate.h"
#include "service/Signature.h"
#include "transport/CurlHttpClient.h"
#include "transport/Download.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

extern char** environ;

namespace pb::test {
namespace {

using namespace std::chrono_literals;
using Row = std::vector<std::string>;
using Rig = CoreRig<RecordingView>;

// Strips trailing newlines and carriage returns only: "abc\r\n" becomes "abc".
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// A publisher key pair made by patchbay-server keygen in folder.
struct Publisher {
    // keygen writes the key files into folder and prints the public key, which is kept without its
    // line end.
    explicit Publisher(const fs::path& folder) : keys(folder) {
        const ToolResult r = runTool({kServer, "keygen", "--out", keys.string()});
        EXPECT_EQ(r.exit, 0) << r.err;
        publicKey = trimmed(r.out);
    }
    // An ASSERT failure here returns from sign only; the calling test carries on and fails later.
    void sign(const fs::path& catalog) const {
        const ToolResult r = runTool({kServer, "sign", "--catalog", catalog.string(), "--key",
                                      (keys / "publisher.key").string()});
        ASSERT_EQ(r.exit, 0) << r.err;
    }
    fs::path keys;
    std::string publicKey;
};

// A module package that puts file (with content) into the module's BIN folder.
std::string package(const Workstation& ws, const std::string& file, const std::string& content) {
    // The "1" and "\\BIN" values aim the file at the module's BIN folder.
    return zipBytes(
        ws, {{"SFX.INI", sfxIni("1", "\\BIN"), std::nullopt}, {file, content, std::nullopt}});
}

// Sorted relative paths of the regular files below folder, so a tree with A/b and c gives {"A/b",
// "c"}. A missing folder gives an empty list instead of an exception.
std::vector<std::string> filesUnder(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(folder, ec))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            out.push_back(fs::relative(e.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

// The last n lines, or all of them when there are fewer. With 5 lines, n = 3 gives the last three
// and n = 10 gives all five; min keeps the start iterator from going before begin().
std::vector<std::string> tail(const std::vector<std::string>& lines, std::size_t n) {
    return {lines.end() - static_cast<std::ptrdiff_t>(std::min(n, lines.size())), lines.end()};
}

// --- patchbay-server keygen and sign ----------------------------------------------

TEST(PatchbayServerSigning, KeygenKeepsTheSecretAndSignVerifiesWithThePublicKey) {
    // keygen prints the public key it also stores, and leaves the secret key readable and writable
    // by its owner only.
    TempDir dir;
    const fs::path keys = dir / "keys";
    const ToolResult made = runTool({kServer, "keygen", "--out", keys.string()});
    ASSERT_EQ(made.exit, 0) << made.err;
    const auto key = decodePublisherKey(made.out);
    ASSERT_TRUE(key) << made.out;
    EXPECT_EQ(decodePublisherKey(readFile(keys / "publisher.pub")), key);
    // Masking with perms::all compares only the permission bits.
    EXPECT_EQ(fs::status(keys / "publisher.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A second keygen never replaces the key that a catalogue is signed with.
    const std::string secret = readFile(keys / "publisher.key");
    const ToolResult again = runTool({kServer, "keygen", "--out", keys.string()});
    EXPECT_EQ(again.exit, 1);
    EXPECT_EQ(readFile(keys / "publisher.key"), secret);
    EXPECT_EQ(decodePublisherKey(readFile(keys / "publisher.pub")), key);

    const fs::path tree = dir / "catalog" / "DOWNLOAD";
    writeFile(tree / "AGGIORNAMENTO" / "ALFA" / "P.UPD", "package");
    writeFile(tree / "AGGIORNAMENTO" / "PATCHBAY" / "UPDATE.TXT", "1.0.0.1\nPB.UPD\n");
    writeFile(tree / "EMPTY", "");
    // Both runs report 3 files, so the .sig files written by the first run are not counted or
    // signed again. An empty file is signed like the others.
    for (int run = 0; run < 2; ++run) {
        const ToolResult signed_ =
            runTool({kServer, "sign", "--catalog", (dir / "catalog").string(), "--key",
                     (keys / "publisher.key").string()});
        ASSERT_EQ(signed_.exit, 0) << signed_.err;
        EXPECT_EQ(signed_.out, "signed 3 files\n");
    }
    // Signatures are not signed again on a second run.
    EXPECT_EQ(
        filesUnder(tree),
        (std::vector<std::string>{"AGGIORNAMENTO/ALFA/P.UPD", "AGGIORNAMENTO/ALFA/P.UPD.sig",
                                  "AGGIORNAMENTO/PATCHBAY/UPDATE.TXT",
                                  "AGGIORNAMENTO/PATCHBAY/UPDATE.TXT.sig", "EMPTY", "EMPTY.sig"}));
    // Each signature decodes and matches its file under the public key from keygen.
    for (const char* file :
         {"AGGIORNAMENTO/ALFA/P.UPD", "AGGIORNAMENTO/PATCHBAY/UPDATE.TXT", "EMPTY"}) {
        const auto sig = decodeFileSignature(readFile(tree / (std::string(file) + ".sig")));
        ASSERT_TRUE(sig) << file;
        EXPECT_TRUE(signatureMatches(tree / file, *sig, *key)) << file;
    }
}

// args is the command line after the program; exit is the expected status; reason is a text
// expected on standard error.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int exit;
    std::string reason;
};

// Gives gtest the case name instead of a byte dump when it prints a parameter.
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class PatchbayServerUsage : public ::testing::TestWithParam<UsageCase> {};

// An argument "@name" becomes a path in the test's folder: "@catalog" is the folder with DOWNLOAD
// in it, while "@" is the test folder itself, which has no download tree.
TEST_P(PatchbayServerUsage, RefusesWithAReason) {
    TempDir dir;
    fs::create_directories(dir / "catalog" / "DOWNLOAD");
    writeFile(dir / "not-a-key", "not a key\n");
    writeFile(dir / "not-a-cert.pem", "not a certificate\n");
    std::vector<std::string> args{kServer};
    for (const auto& a : GetParam().args)
        args.push_back(a.starts_with("@") ? (dir / a.substr(1)).string() : a);
    const ToolResult r = runTool(args);
    EXPECT_EQ(r.exit, GetParam().exit) << r.err;
    // Refusals print nothing on standard output, and standard error starts with the program's
    // prefix.
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(r.err.rfind("patchbay-server: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(GetParam().reason), std::string::npos) << r.err;
}

// Missing or unpaired options exit with 2; unusable files or folders exit with 1.
INSTANTIATE_TEST_SUITE_P(
    Signature, PatchbayServerUsage,
    ::testing::Values(
        UsageCase{"KeygenWithoutOut", {"keygen"}, 2, "--out is required"},
        UsageCase{"SignWithoutKey", {"sign", "--catalog", "@catalog"}, 2, "--key are required"},
        UsageCase{"SignWithAFileThatIsNoKey",
                  {"sign", "--catalog", "@catalog", "--key", "@not-a-key"},
                  1,
                  "not a secret key"},
        UsageCase{"SignWithoutDownloadTree",
                  {"sign", "--catalog", "@", "--key", "@not-a-key"},
                  1,
                  "no download tree"},
        UsageCase{"CertWithoutKey",
                  {"--catalog", "@catalog", "--cert", "@not-a-cert.pem"},
                  2,
                  "--cert and --key go together"},
        UsageCase{"CertThatIsNone",
                  {"--catalog", "@catalog", "--port", "0", "--cert", "@not-a-cert.pem", "--key",
                   "@not-a-cert.pem"},
                  1,
                  "cannot serve https"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- module packages ------------------------------------------------------------

class SignedCatalogue : public ::testing::Test {
protected:
    // ws is declared before publisher, so its root exists when the keys are made there.
    SignedCatalogue() : publisher(ws.root() / "keys") { ws.addModule("ALFA", "1.0.0.0"); }

    void offer(const std::string& nomefile, const std::string& file, const std::string& content) {
        ws.offer("ALFA", {"1.0", "0", "1", nomefile, package(ws, file, content), ""});
    }
    // The rig checks signatures against key. An empty key is used below for an unsigned catalogue.
    std::unique_ptr<Rig> rig(const std::string& url, const std::string& key) {
        auto r = std::make_unique<Rig>(ws, url);
        r->settings.publisherKey = key;
        return r;
    }
    // Runs the check and, when it completes, selects the row and installs.
    OpResult checkAndInstall(Rig& r) {
        const OpResult check = r.core.checkForUpdates();
        if (check != OpResult::Completed)
            return check;
        return r.core.install(r.core.nameAt(1));
    }

    Workstation ws;
    Publisher publisher;
};

// A signed catalogue behaves as before: the log lists the search, the announcement and both
// downloads, and installation unpacks both packages.
TEST_F(SignedCatalogue, InstallsAsBefore) {
    offer("P1.UPD", "uno.txt", "primo");
    offer("P2.UPD", "due.txt", "secondo");
    publisher.sign(ws.catalog());
    ServerProcess server(ws.catalog());
    auto r = rig(server.url(), publisher.publicKey);

    ASSERT_EQ(r->core.checkForUpdates(), OpResult::Completed);
    EXPECT_EQ(r->row(1), (Row{"0", "ALFA", "1.0.0.0", "Aggiornamento", "1.0.0.1"}));
    EXPECT_EQ(r->ui.logLines(),
              (std::vector<std::string>{"Ricerca aggiornamenti ALFA in corso...",
                                        "Disponibile nuovo aggiornamento ALFA",
                                        "Download Pacchetto P1.UPD in corso....100%",
                                        "Download Pacchetto P2.UPD in corso....100%"}));
    // The signatures came and went; only the packages wait in the work folder.
    EXPECT_EQ(filesUnder(ws.work()), (std::vector<std::string>{"P1.UPD", "P2.UPD"}));

    ASSERT_EQ(r->core.install(r->core.nameAt(1)), OpResult::Completed);
    EXPECT_EQ(r->row(1)[3], "Aggiornato");
    EXPECT_EQ(readFile(ws.modPath("ALFA") / "BIN" / "uno.txt"), "primo");
    EXPECT_EQ(readFile(ws.modPath("ALFA") / "BIN" / "due.txt"), "secondo");
}

// Without a key, an unsigned catalogue still installs. The loop confirms there was no .sig file on
// the server.
TEST_F(SignedCatalogue, WithoutAKeyAnUnsignedCatalogueInstallsAsBefore) {
    offer("P.UPD", "uno.txt", "primo");
    ServerProcess server(ws.catalog());
    auto r = rig(server.url(), "");

    ASSERT_EQ(checkAndInstall(*r), OpResult::Completed);
    EXPECT_EQ(r->row(1)[3], "Aggiornato");
    EXPECT_EQ(readFile(ws.modPath("ALFA") / "BIN" / "uno.txt"), "primo");
    for (const auto& name : filesUnder(ws.catalog() / "DOWNLOAD"))
        EXPECT_EQ(fs::path(name).extension(), ".UPD") << name;
}

// What happens to the catalogue after it was signed.
enum class Tamper { AlterPackage, RemoveSig, SigOfAnotherFile, SignedByAnotherKey };

// The name of the case and what is done to the catalogue after signing.
struct RefusalCase {
    const char* name;
    Tamper tamper;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedPackage : public SignedCatalogue, public ::testing::WithParamInterface<RefusalCase> {};

// Whatever was done to P.UPD after signing, the package is refused. The check ends early and
// nothing of it is recorded, kept or installed.
TEST_P(RefusedPackage, IsAFailedDownloadWithTheLogLineAndNothingLands) {
    offer("P.UPD", "uno.txt", "primo");
    // BETA is offered so that a valid signature of another file exists for the SigOfAnotherFile
    // case.
    ws.offer("BETA", {"1.0", "0", "1", "Q.UPD", package(ws, "altro.txt", "altro"), ""});
    const fs::path onServer = ws.downloadFile("ALFA", "P.UPD");
    const fs::path sig = onServer.string() + ".sig";
    // The catalogue is signed first and tampered with afterwards, so only P.UPD's file or
    // signature is wrong.
    publisher.sign(ws.catalog());
    switch (GetParam().tamper) {
    case Tamper::AlterPackage:
        writeFile(onServer, package(ws, "evil.txt", "not from the publisher"));
        break;
    case Tamper::RemoveSig:
        fs::remove(sig);
        break;
    case Tamper::SigOfAnotherFile:
        fs::copy_file(ws.downloadFile("BETA", "Q.UPD").string() + ".sig", sig,
                      fs::copy_options::overwrite_existing);
        break;
    case Tamper::SignedByAnotherKey:
        // Signs the catalogue once more with a second key pair kept in other-keys.
        Publisher(ws.root() / "other-keys").sign(ws.catalog());
        break;
    }
    ServerProcess server(ws.catalog());
    auto r = rig(server.url(), publisher.publicKey);

    // Handled as a failed download: the check ends there, nothing is recorded.
    ASSERT_EQ(r->core.checkForUpdates(), OpResult::EndedEarly);
    // The refusal line comes between the completed download and the usual download error.
    EXPECT_EQ(tail(r->ui.logLines(), 3),
              (std::vector<std::string>{"Download Pacchetto P.UPD in corso....100%",
                                        "Firma non valida: P.UPD",
                                        "Errore durante il download dell'aggiornamento."}));
    EXPECT_NE(r->row(1)[3], "Aggiornamento");
    EXPECT_TRUE(aggRecords(ws.program()).empty());
    EXPECT_TRUE(r->view.alerts().empty());
    // Nothing is left in the work folder, neither the refused package nor its signature.
    EXPECT_TRUE(filesUnder(ws.work()).empty());

    // Nothing to install either: the row does not offer it, and an installation
    // asked for anyway finds no package.
    EXPECT_FALSE(r->view.buttonEnabled(Button::Install));
    r->core.install(r->core.nameAt(1));
    // No file name from the package or from the tampered content appears in the module, data or
    // program folders.
    for (const fs::path& folder : {ws.modPath("ALFA"), ws.dataPath("ALFA"), ws.program()})
        for (const auto& name : filesUnder(folder))
            EXPECT_TRUE(name.find("evil") == std::string::npos &&
                        name.find("uno.txt") == std::string::npos &&
                        name.find("P.UPD") == std::string::npos)
                << folder << ": " << name;
}

INSTANTIATE_TEST_SUITE_P(
    Signature, RefusedPackage,
    ::testing::Values(RefusalCase{"AlteredAfterSigning", Tamper::AlterPackage},
                      RefusalCase{"MissingSig", Tamper::RemoveSig},
                      RefusalCase{"SigOfAnotherFile", Tamper::SigOfAnotherFile},
                      RefusalCase{"SignedByAnotherKey", Tamper::SignedByAnotherKey}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the self-update ------------------------------------------------------------------

class SignedSelfUpdate : public ::testing::Test {
protected:
    // cwd is saved before anything else, so the destructor can return to it. ui is bound to view,
    // which is declared before it.
    SignedSelfUpdate() : publisher(root / "keys"), ui(view), cwd(fs::current_path()) {
        fs::create_directories(program / "TEMP");
        settings.publisherKey = publisher.publicKey;
        services.registry = platform::makeRegistry(root / "registry");
        CurlHttpClient::Options options;
        // Short timeouts, so a failing run ends quickly.
        options.connectTimeoutMs = 2000;
        options.receiveTimeoutMs = 5000;
        services.http = std::make_shared<CurlHttpClient>(options);
        // A stand-in UPDATEME.EXE that leaves a mark when it is started.
        writeFile(program / "UPDATEME.EXE", "#!/bin/sh\ntouch '" + started().string() + "'\n");
        // Adds the owner's permission bits, including execute, so the script can run.
        fs::permissions(program / "UPDATEME.EXE", fs::perms::owner_all, fs::perm_options::add);
        writeFile(serverFolder() / "UPDATE.TXT", "2.0.0.1\nPB.UPD\n");
        writePackageFile(serverFolder() / "PB.UPD", "the new program");
    }
    // Runs before the members are destroyed, so the current folder is left before root's temporary
    // folder goes away. The error_code form keeps the destructor from throwing.
    ~SignedSelfUpdate() override {
        // The hand-off makes the program folder the current one.
        std::error_code ec;
        fs::current_path(cwd, ec);
    }

    fs::path serverFolder() const { return root / "catalog/DOWNLOAD/AGGIORNAMENTO/PATCHBAY"; }
    fs::path started() const { return root / "updateme-started"; }
    // The self-update package has an SFX.INI with TipoDirectory=0 and the new program as
    // NewPatchBay.exe.
    void writePackageFile(const fs::path& file, const std::string& program) {
        makeZip(file, {{"SFX.INI", "[Opzioni]\r\nTipoDirectory=0\r\n", std::nullopt},
                       {"NewPatchBay.exe", program, std::nullopt}});
    }

    TempDir root;
    fs::path program = root / "program";
    Publisher publisher;
    RecordingView view;
    Settings settings;
    Presenter ui;
    ProgramFacts facts{program, {}, {"1.0", "2", "15"}}; // version 1.0.2.15
    SignatureCheck signatures{settings};
    Services services;
    fs::path cwd;
};

// With a valid note and package, the self-update hands off and NewPatchBay.exe lands in the
// program folder. No log line mentions a signature.
TEST_F(SignedSelfUpdate, ASignedNoteAndPackageAreInstalledAndHandedOff) {
    publisher.sign(root / "catalog");
    ServerProcess server(root / "catalog");
    settings.downloadUrl = server.url();

    ASSERT_EQ(selfUpdate(settings, facts, ui, signatures, services), SelfUpdateOutcome::HandedOff);
    EXPECT_EQ(readFile(program / "NewPatchBay.exe"), "the new program");
    for (const auto& line : ui.logLines())
        EXPECT_EQ(line.find("Firma"), std::string::npos) << line;
}

enum class SelfTamper { AlterNote, RemoveNoteSig, AlterPackage };

struct SelfRefusal {
    const char* name;
    SelfTamper tamper;
    std::string refused; // the file named in the log line
};

void PrintTo(const SelfRefusal& c, std::ostream* os) {
    *os << c.name;
}

class RefusedSelfUpdate : public SignedSelfUpdate,
                          public ::testing::WithParamInterface<SelfRefusal> {};

// Each case changes one signed file after signing. The self-update then goes on as if nothing
// could be fetched, logs one refusal naming the file, and leaves the program folder untouched.
TEST_P(RefusedSelfUpdate, GoesOnWithTheLogLineAndNothingLands) {
    const SelfRefusal& c = GetParam();
    publisher.sign(root / "catalog");
    switch (c.tamper) {
    case SelfTamper::AlterNote:
        // Points at a package that is itself properly signed.
        writeFile(serverFolder() / "UPDATE.TXT", "9.0.0.0\nPB.UPD\n");
        break;
    case SelfTamper::RemoveNoteSig:
        fs::remove(serverFolder() / "UPDATE.TXT.sig");
        break;
    case SelfTamper::AlterPackage:
        writePackageFile(serverFolder() / "PB.UPD", "a program not from the publisher");
        break;
    }
    ServerProcess server(root / "catalog");
    settings.downloadUrl = server.url();

    // As after a note or package that could not be fetched: the start-up goes on.
    ASSERT_EQ(selfUpdate(settings, facts, ui, signatures, services), SelfUpdateOutcome::GoOn);
    const auto log = ui.logLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Firma non valida: " + c.refused);
    // The refusal is logged exactly once.
    EXPECT_EQ(std::count(log.begin(), log.end(), log.back()), 1);
    EXPECT_FALSE(fs::exists(program / "NewPatchBay.exe"));
    // Only UPDATEME.EXE remains, so neither the package nor anything extracted from it was left
    // behind.
    EXPECT_EQ(filesUnder(program), (std::vector<std::string>{"UPDATEME.EXE"}));
    // UPDATEME.EXE is started by the hand-off only, which never came.
    EXPECT_FALSE(fs::exists(started()));
}

INSTANTIATE_TEST_SUITE_P(
    Signature, RefusedSelfUpdate,
    ::testing::Values(SelfRefusal{"NoteAlteredAfterSigning", SelfTamper::AlterNote, "UPDATE.TXT"},
                      SelfRefusal{"NoteWithoutSig", SelfTamper::RemoveNoteSig, "UPDATE.TXT"},
                      SelfRefusal{"PackageAlteredAfterSigning", SelfTamper::AlterPackage,
                                  "PB.UPD"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- https ------------------------------------------------------------------------------

class Https : public SignedCatalogue {
protected:
    // The authority's files go under ws.root()/ca. One signed package is offered for every https
    // test.
    Https() : authority(ws.root() / "ca", "Patch Bay Test CA") {
        offer("P.UPD", "uno.txt", "primo");
        publisher.sign(ws.catalog());
    }
    std::vector<std::string> tlsArgs() const {
        return {"--cert", authority.cert().string(), "--key", authority.key().string()};
    }
    // A rig whose HTTP client trusts caFile beside the system's authorities.
    std::unique_ptr<Rig> httpsRig(const std::string& url, const std::string& caFile) {
        auto r = rig(url, publisher.publicKey);
        r->settings.caFile = caFile;
        r->services.http = std::make_shared<CurlHttpClient>(r->settings);
        return r;
    }
    TestAuthority authority;
};

// Trusting the test authority, the check and installation work over https, and the row ends at
// 1.0.0.1.
TEST_F(Https, WithTheVendorsAuthorityTheCheckAndInstallationWork) {
    ServerProcess server(ws.catalog(), tlsArgs());
    ASSERT_EQ(server.url().rfind("https://127.0.0.1:", 0), 0u) << server.url();
    auto r = httpsRig(server.url(), authority.ca().string());

    ASSERT_EQ(checkAndInstall(*r), OpResult::Completed);
    EXPECT_EQ(r->row(1), (Row{"1", "ALFA", "1.0.0.0", "Aggiornato", "1.0.0.1"}));
    EXPECT_EQ(readFile(ws.modPath("ALFA") / "BIN" / "uno.txt"), "primo");
}

// Without the test authority, the certificate failure is treated like an unreachable service. The
// check still completes and the module shows no update.
TEST_F(Https, WithoutTheVendorsAuthorityTheServiceCallFails) {
    ServerProcess server(ws.catalog(), tlsArgs());
    auto r = httpsRig(server.url(), "");

    // A failed service call: the module shows no update, as with no service.
    ASSERT_EQ(r->core.checkForUpdates(), OpResult::Completed);
    EXPECT_EQ(r->row(1), (Row{"1", "ALFA", "1.0.0.0", "Aggiornato", "1.0.0.0"}));
    EXPECT_EQ(r->ui.logLines(), (std::vector<std::string>{"Ricerca aggiornamenti ALFA in corso...",
                                                          "Nessun aggiornamento ALFA trovato."}));
    EXPECT_TRUE(filesUnder(ws.work()).empty());
}

struct TrustCase {
    const char* name;
    std::string caFile; // "VENDOR", "OTHER", or a path relative to the test folder
    std::string host;   // in the URL
    bool works;
};

void PrintTo(const TrustCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpsTrust : public Https, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(HttpsTrust, DownloadsAndCallsOnlyWithAVerifiedCertificate) {
    const TrustCase& c = GetParam();
    ServerProcess server(ws.catalog(), tlsArgs());
    // "VENDOR" means the server's own authority and "OTHER" a newly made, unrelated one. Any other
    // value is a path under the workstation root. A .txt file gets text that holds no certificate;
    // missing.pem is never created.
    std::string caFile = c.caFile;
    if (caFile == "VENDOR") {
        caFile = authority.ca().string();
    } else if (caFile == "OTHER") {
        caFile = TestAuthority(ws.root() / "other-ca", "Another CA").ca().string();
    } else if (!caFile.empty()) {
        caFile = (ws.root() / caFile).string();
        if (caFile.ends_with(".txt"))
            writeFile(caFile, "no certificate here\n");
    }
    CurlHttpClient::Options options;
    options.connectTimeoutMs = 2000;
    options.receiveTimeoutMs = 5000;
    options.caFile = caFile;
    CurlHttpClient http(options);
    const std::string base = "https://" + c.host + ":" + std::to_string(server.port());
    const fs::path local = ws.work() / "P.UPD";
    fs::create_directories(ws.work());

    RecordingView view;
    Presenter ui(view);
    // Only a DownloadError counts as a failed download.
    bool downloaded = true;
    try {
        downloadFile(http, packageUrl(base, "AGGIORNAMENTO/ALFA", "P.UPD"), local);
    } catch (const DownloadError&) {
        downloaded = false;
    }
    EXPECT_EQ(downloaded, c.works);
    // A failed download leaves no partial file in the work folder.
    EXPECT_EQ(fs::exists(local), c.works);
    if (c.works)
        EXPECT_EQ(readFile(local), readFile(ws.downloadFile("ALFA", "P.UPD")));
    else
        EXPECT_TRUE(filesUnder(ws.work()).empty());

    // Any return from post counts as answered, whatever the server made of the body. Only an
    // HttpError, which a failed certificate check is expected to raise, counts as no answer.
    bool answered = true;
    try {
        http.post(base + "/AGGIORNAMENTO/ServiceUpdate.exe/soap/IServiceUpdate",
                  {{"Content-Type", "text/xml"}}, "<not-soap/>");
    } catch (const HttpError&) {
        answered = false;
    }
    EXPECT_EQ(answered, c.works);
}

INSTANTIATE_TEST_SUITE_P(
    Signature, HttpsTrust,
    ::testing::Values(TrustCase{"VendorAuthority", "VENDOR", "127.0.0.1", true},
                      TrustCase{"SystemAuthoritiesOnly", "", "127.0.0.1", false},
                      TrustCase{"AnotherAuthority", "OTHER", "127.0.0.1", false},
                      TrustCase{"MissingAuthorityFile", "missing.pem", "127.0.0.1", false},
                      TrustCase{"FileWithoutCertificate", "empty.txt", "127.0.0.1", false},
                      TrustCase{"NameNotInTheCertificate", "VENDOR", "localhost", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pb::test
