// pb-bench-capture PROGRAM_FOLDER OUT_DIR: runs one update check as
// patchbayctl does (settings from the environment and PROGRAM_FOLDER) through
// a client that records every request, and writes each request body to
// OUT_DIR/NNNN.xml, its URL and headers to OUT_DIR/request.txt. bench/run
// replays them with curl.

#include "operations/Core.h"
#include "presentation/View.h"
#include "service/Services.h"
#include "storage/AggTable.h"
#include "transport/HttpClient.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Passes every call on and keeps what was posted.
class RecordingClient : public pb::HttpClient {
public:
    // Only the recorder's own behaviour is commented here; the constructor just stores the client
    // to forward to and the folder for the files.
    RecordingClient(std::shared_ptr<pb::HttpClient> inner, fs::path out)
        : inner_(std::move(inner)), out_(std::move(out)) {}

    // Writes each body to a file numbered from 0001 before forwarding it, so a request whose
    // forwarded post fails still leaves its body on disk.
    pb::HttpResponse post(const std::string& url, const Headers& headers,
                          const std::string& body) override {
        ++count_;
        char name[32];
        std::snprintf(name, sizeof name, "%04d.xml", count_);
        std::ofstream(out_ / name, std::ios::binary) << body;
        // Only the first request's URL and headers are written; those of later requests are not
        // kept.
        if (count_ == 1) {
            std::ofstream request(out_ / "request.txt", std::ios::binary);
            request << url << '\n';
            for (const auto& [k, v] : headers)
                request << k << ": " << v << '\n';
        }
        return inner_->post(url, headers, body);
    }
    // Downloads are passed on unrecorded and do not raise the count.
    void get(const std::string& url, const fs::path& file, const Progress& progress,
             pb::ResumableGet* resume = nullptr) override {
        inner_->get(url, file, progress, resume);
    }
    int count() const { return count_; }

private:
    std::shared_ptr<pb::HttpClient> inner_;
    fs::path out_;
    // Numbers the body files and gives main the total it prints; it reaches 1 with the first post.
    int count_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    // A wrong argument count exits with 2; any exception or an incomplete check exits with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: pb-bench-capture PROGRAM_FOLDER OUT_DIR\n");
        return 2;
    }
    try {
        const fs::path program = fs::absolute(argv[1]);
        const fs::path out = argv[2];
        fs::create_directories(out);
        pb::NullView view;
        const pb::Settings settings = pb::Settings::load(program);
        pb::Services services = pb::makeServices(settings);
        // Swapping the client in services before Core is built routes every request of the check
        // through the recorder, which still holds the original client to forward to.
        auto recorder = std::make_shared<RecordingClient>(services.http, out);
        services.http = recorder;
        const pb::ProgramFacts facts{program, {}, {}};
        fs::create_directories(facts.workDir());
        // The AggTable is prepared and set in services before Core is built from them.
        auto table = std::make_shared<pb::AggTable>(program);
        table->prepare();
        services.aggTable = table;
        pb::Core core(settings, services, view, facts);
        // Body files written so far stay in OUT_DIR even when the check does not complete.
        if (core.checkForUpdates() != pb::OpResult::Completed) {
            std::fprintf(stderr, "pb-bench-capture: the check did not complete\n");
            return 1;
        }
        std::printf("requests=%d\n", recorder->count());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pb-bench-capture: %s\n", e.what());
        return 1;
    }
    return 0;
}
