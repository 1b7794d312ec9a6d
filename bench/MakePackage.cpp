// pb-bench-package FILE FILES MEGABYTES: writes an update package (a ZIP file)
// of FILES entries, SFX.INI among them, of about MEGABYTES MB compressed. The
// entries are made up like a program's files: sizes from a few kB to a few MB
// in several folders, content partly incompressible (as machine code and
// images) and partly text. The content is generated while the archive is
// written, so making a large package costs little memory. Same arguments,
// same bytes.

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = 4096;
// Share of blocks filled with random bytes; the rest is text that deflate
// shrinks to about a fifth at the fast compression level used here.
constexpr double kRandomShare = 0.6;
constexpr double kTextRatio = 0.2;

std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// The content of one entry, generated block by block on demand.
struct Entry {
    std::uint64_t seed = 0;
    std::uint64_t size = 0;
    std::uint64_t pos = 0;
    std::uint64_t cachedBlock = UINT64_MAX;
    char block[kBlock];
    zip_error_t error;

    void fill(std::uint64_t index) {
        cachedBlock = index;
        const std::uint64_t h = mix(seed ^ mix(index));
        if (static_cast<double>(h % 1000) < kRandomShare * 1000) {
            std::uint64_t state = h;
            for (std::size_t i = 0; i < kBlock; i += 8) {
                state = mix(state);
                std::memcpy(block + i, &state, 8);
            }
        } else {
            std::size_t i = 0;
            unsigned line = static_cast<unsigned>(h % 5000);
            while (i < kBlock) {
                char text[64];
                const int n = std::snprintf(text, sizeof text, "VOCE%05u=Valore della voce %u\r\n",
                                            line, line % 97);
                const std::size_t take =
                    std::min<std::size_t>(static_cast<std::size_t>(n), kBlock - i);
                std::memcpy(block + i, text, take);
                i += take;
                ++line;
            }
        }
    }

    std::size_t read(char* out, std::size_t len) {
        std::size_t done = 0;
        while (done < len && pos < size) {
            const std::uint64_t index = pos / kBlock;
            if (index != cachedBlock)
                fill(index);
            const std::size_t offset = pos % kBlock;
            const std::size_t take = static_cast<std::size_t>(
                std::min<std::uint64_t>({kBlock - offset, len - done, size - pos}));
            std::memcpy(out + done, block + offset, take);
            done += take;
            pos += take;
        }
        return done;
    }
};

zip_int64_t source(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* e = static_cast<Entry*>(user);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        e->pos = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return static_cast<zip_int64_t>(e->read(static_cast<char*>(data), len));
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = e->size;
        st->mtime = 1700000000;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&e->error, data, len);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&e->error);
        delete e;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        zip_error_set(&e->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

int fail(zip_t* archive, const std::string& what) {
    std::fprintf(stderr, "pb-bench-package: %s: %s\n", what.c_str(),
                 archive ? zip_strerror(archive) : "");
    if (archive)
        zip_discard(archive);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pb-bench-package FILE FILES MEGABYTES\n");
        return 2;
    }
    const std::string file = argv[1];
    const long files = std::stol(argv[2]);
    const double megabytes = std::stod(argv[3]);
    if (files < 2 || megabytes <= 0)
        return 2;

    // Sizes: mostly small files, some of a few hundred kB, a few large ones,
    // then scaled so that the compressed total comes near the size asked for.
    std::vector<double> sizes;
    double sum = 0;
    for (long i = 1; i < files; ++i) {
        const std::uint64_t h = mix(static_cast<std::uint64_t>(i) * 7919);
        const double u = static_cast<double>(h % 1000000) / 1e6;
        const unsigned kind = static_cast<unsigned>((h >> 32) % 100);
        double s;
        if (kind < 70)
            s = 20e3 + u * 180e3;
        else if (kind < 95)
            s = 200e3 + u * 1300e3;
        else
            s = 1.5e6 + u * 2.5e6;
        sizes.push_back(s);
        sum += s;
    }
    const double wanted = megabytes * 1e6 / (kRandomShare + (1 - kRandomShare) * kTextRatio);
    const double scale = wanted / sum;
    std::uint64_t unpacked = 0, smallest = UINT64_MAX, largest = 0;

    int code = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return fail(nullptr, "cannot create " + file);

    static const char ini[] = "[Opzioni]\r\nTipoDirectory=0\r\n";
    zip_source_t* iniSource = zip_source_buffer(archive, ini, sizeof ini - 1, 0);
    if (!iniSource || zip_file_add(archive, "SFX.INI", iniSource, ZIP_FL_ENC_UTF_8) < 0)
        return fail(archive, "cannot add SFX.INI");

    for (long i = 1; i < files; ++i) {
        auto* e = new Entry;
        e->seed = mix(static_cast<std::uint64_t>(i));
        e->size = static_cast<std::uint64_t>(sizes[static_cast<std::size_t>(i - 1)] * scale);
        unpacked += e->size;
        smallest = std::min(smallest, e->size);
        largest = std::max(largest, e->size);
        zip_error_init(&e->error);
        zip_source_t* src = zip_source_function(archive, source, e);
        if (!src) {
            zip_error_fini(&e->error);
            delete e;
            return fail(archive, "cannot make an entry");
        }
        char name[64];
        std::snprintf(name, sizeof name, "PROGRAMMA/CARTELLA%02ld/FILE%04ld.DAT", i % 25, i);
        const zip_int64_t index = zip_file_add(archive, name, src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(src);
            return fail(archive, std::string("cannot add ") + name);
        }
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) <
            0)
            return fail(archive, "cannot set the compression");
    }
    if (zip_close(archive) < 0)
        return fail(archive, "cannot write " + file);
    std::printf("entries=%ld unpacked_bytes=%llu smallest=%llu largest=%llu\n", files,
                static_cast<unsigned long long>(unpacked),
                static_cast<unsigned long long>(smallest),
                static_cast<unsigned long long>(largest));
    return 0;
}
