// The decoder against zlib. The decoder is built with the stub's own flags, file by file, and driven as
// the engine drives it: the input arrives in pieces of 2,048 bytes in the input buffer (as the archive's
// reads bring them), and the output leaves the window through the 2,048-byte output buffer and
// FlushOutputBuffer, which here adds the piece to the CRC-32 (in the runs with CRC) and copies it on in
// place of the write. zlib's inflate gets the whole stream and the whole output buffer at once, its
// fastest use, and crc32 runs over its whole output.
//
// Runs alternate between the two decoders and the best of several counts. Corpora of 8 MB, made the same
// way on any Debian machine: English prose (the *.md and *.txt files under /usr/share/doc, then man
// pages), ELF binaries (/usr/bin, then /usr/lib/x86_64-linux-gnu), a mix of both with files that are
// compressed already (which zlib keeps in stored blocks; their share is printed), and a generated log.
// Then stored data, the stored copy of members and the CRC-32 alone.
//
//   inflate_bench [--runs N] [--only CORPUS] [--count ours|zlib [--crc]]
// --count decodes with one of the two only, for instruction counts under callgrind.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <zlib.h>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include "abort.h"
#include "crc32.h"
#include "inflate.h"
#include "mem.h"
#include "stream.h"

using Bytes = std::vector<uint8_t>;

// ---- what the decoder calls -------------------------------------------------------------------------
const char NotEnoughMemoryText[] = "not enough memory";
void *AllocLocalBlock(uint32_t size) { return calloc(1, size); }
void FreeLocalBlock(void *block) { free(block); }
void ShowErrorAndAbort(const char *text)
{
    fprintf(stderr, "%s\n", text);
    exit(1);
}

static const uint8_t *sourceNext;
static size_t sourceLeft;
static uint8_t *sinkNext;
static bool withCrc;

int32_t LoadInputBlock()
{
    const size_t n = std::min<size_t>(sourceLeft, IoPieceSize);
    memcpy(inputBuffer, sourceNext, n);   // the archive's read
    sourceNext += n;
    sourceLeft -= n;
    inputNext = inputBuffer;
    inputLeft = n ? int32_t(n) - 1 : 0;
    return int32_t(n);
}

int32_t FlushOutputBuffer()
{
    if (memoryMode) {
        outputFill = 0;
        return 0;
    }
    if (withCrc)
        AccumulateCrc(outputBuffer, outputFill);
    memcpy(sinkNext, outputBuffer, outputFill);   // the write
    sinkNext += outputFill;
    outputNext = outputBuffer;
    outputFill = 0;
    return 0;
}

// ---- the two decoders ---------------------------------------------------------------------------------
// Sets up the source and the sink as ExtractMember does.
static void StartMember(const Bytes &stream, uint8_t *out)
{
    sourceNext = stream.data();
    sourceLeft = stream.size();
    inputLeft = 0;
    outputNext = outputBuffer;
    outputFill = 0;
    crcRegister = 0xFFFFFFFF;
    sinkNext = out;
}

// The member's end as ExtractMember writes it: the last partial piece through the CRC-32 and the write.
static size_t EndMember(uint8_t *out, uint32_t *crc)
{
    FlushOutputBuffer();
    *crc = ~crcRegister;
    return size_t(sinkNext - out);
}

static size_t DecodeOurs(const Bytes &stream, uint8_t *out, uint32_t *crc)
{
    StartMember(stream, out);
    if (DecodeStream() != 0) {
        fprintf(stderr, "decoder failed\n");
        exit(1);
    }
    return EndMember(out, crc);
}

static size_t CopyStoredOurs(const Bytes &data, uint8_t *out, uint32_t *crc)
{
    StartMember(data, out);
    CopyInputToOutput();
    return EndMember(out, crc);
}

static size_t DecodeZlib(const Bytes &stream, uint8_t *out, size_t room, uint32_t *crc)
{
    z_stream z = {};
    inflateInit2(&z, -15);
    z.next_in = const_cast<uint8_t *>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out;
    z.avail_out = uInt(room);
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) {
        fprintf(stderr, "zlib failed\n");
        exit(1);
    }
    inflateEnd(&z);
    *crc = withCrc ? uint32_t(crc32(0, out, uInt(z.total_out))) : 0;
    return z.total_out;
}

static double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// ---- corpora ------------------------------------------------------------------------------------------
enum : size_t { CorpusSize = 8 << 20, PieceOfMix = 64 << 10 };

static void Collect(const std::string &folder, const std::function<bool(const std::string &)> &take,
                    std::vector<std::string> &names)
{
    std::vector<std::string> here;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                here.push_back(folder + "/" + e->d_name);
        closedir(d);
    }
    std::sort(here.begin(), here.end());
    for (const std::string &path : here) {
        struct stat st;
        if (lstat(path.c_str(), &st))
            continue;
        if (S_ISDIR(st.st_mode))
            Collect(path, take, names);
        else if (S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= 4 << 20 && take(path))
            names.push_back(path);
    }
}

static bool EndsWith(const std::string &s, const char *suffix)
{
    const size_t n = strlen(suffix);
    return s.size() >= n && !s.compare(s.size() - n, n, suffix);
}

static Bytes ReadFile(const std::string &path)
{
    Bytes out;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        uint8_t piece[65536];
        size_t n;
        while ((n = fread(piece, 1, sizeof piece, f)) > 0)
            out.insert(out.end(), piece, piece + n);
        fclose(f);
    }
    return out;
}

static Bytes ReadGzip(const std::string &path)
{
    Bytes out;
    if (gzFile f = gzopen(path.c_str(), "rb")) {
        uint8_t piece[65536];
        int n;
        while ((n = gzread(f, piece, sizeof piece)) > 0)
            out.insert(out.end(), piece, piece + n);
        gzclose(f);
    }
    return out;
}

// The files in turn, read by `read`, until the corpus is full.
static void AppendFiles(Bytes &out, const std::vector<std::string> &names, Bytes (*read)(const std::string &))
{
    for (const std::string &path : names) {
        if (out.size() >= CorpusSize)
            return;
        const Bytes file = read(path);
        out.insert(out.end(), file.begin(), file.begin() + std::min(file.size(), CorpusSize - out.size()));
    }
}

static Bytes Prose()
{
    std::vector<std::string> docs, man;
    Collect("/usr/share/doc", [](const std::string &p) { return EndsWith(p, ".md") || EndsWith(p, ".txt"); }, docs);
    for (const char *section : {"man1", "man5", "man8", "man3", "man7"})
        Collect(std::string("/usr/share/man/") + section, [](const std::string &p) { return EndsWith(p, ".gz"); }, man);
    Bytes out;
    AppendFiles(out, docs, ReadFile);
    AppendFiles(out, man, ReadGzip);
    return out;
}

static bool IsElf(const std::string &path)
{
    char head[4] = {};
    if (FILE *f = fopen(path.c_str(), "rb")) {
        size_t n = fread(head, 1, 4, f);
        fclose(f);
        return n == 4 && !memcmp(head, "\177ELF", 4);
    }
    return false;
}

static Bytes Binaries()
{
    std::vector<std::string> names;
    Collect("/usr/bin", IsElf, names);
    Collect("/usr/lib/x86_64-linux-gnu", IsElf, names);
    Bytes out;
    AppendFiles(out, names, ReadFile);
    return out;
}

static Bytes Compressed()
{
    std::vector<std::string> names;
    Collect("/usr/share", [](const std::string &p) {
        return EndsWith(p, ".gz") || EndsWith(p, ".png") || EndsWith(p, ".jpg") || EndsWith(p, ".xz") ||
               EndsWith(p, ".bz2");
    }, names);
    Bytes out;
    AppendFiles(out, names, ReadFile);
    return out;
}

// Prose and binaries 64 KB at a time, with a piece of compressed files after every five.
static Bytes Mix(const Bytes &prose, const Bytes &binaries, const Bytes &compressed)
{
    const Bytes *const order[6] = {&prose, &binaries, &prose, &binaries, &prose, &compressed};
    const Bytes *const sources[3] = {&prose, &binaries, &compressed};
    size_t at[3] = {};
    Bytes out;
    for (int i = 0; out.size() < CorpusSize; i = (i + 1) % 6) {
        const int k = int(std::find(sources, sources + 3, order[i]) - sources);
        const Bytes &s = *sources[k];
        if (at[k] >= s.size())
            at[k] = 0;
        const size_t n = std::min<size_t>(PieceOfMix, s.size() - at[k]);
        out.insert(out.end(), s.begin() + at[k], s.begin() + at[k] + n);
        at[k] += n;
    }
    out.resize(CorpusSize);
    return out;
}

// A service's log: time-stamped lines from a handful of templates with changing numbers and names.
static Bytes Log()
{
    std::mt19937 rng(2024);
    static const char *hosts[] = {"alpha", "beta", "gamma"};
    static const char *users[] = {"root", "www-data", "backup", "alice", "bob", "postgres"};
    static const char *paths[] = {"/index.html", "/api/v1/items", "/static/app.js", "/login", "/favicon.ico",
                                  "/api/v1/users/42", "/metrics"};
    Bytes out;
    uint32_t second = 0;
    char line[512];
    while (out.size() < CorpusSize) {
        second += rng() % 3;
        const unsigned h = second / 3600 % 24, m = second / 60 % 60, s = second % 60;
        const char *host = hosts[rng() % 3];
        int n;
        switch (rng() % 6) {
        case 0:
        case 1:
        case 2:
            n = snprintf(line, sizeof line,
                         "Mar %2u %02u:%02u:%02u %s nginx[%u]: 10.0.%u.%u - - \"GET %s HTTP/1.1\" %u %u \"-\" "
                         "\"Mozilla/5.0 (X11; Linux x86_64)\"\n",
                         1 + second / 86400, h, m, s, host, 1200 + rng() % 4, rng() % 4, rng() % 256,
                         paths[rng() % 7], rng() % 8 ? 200 : 404, 200 + rng() % 9000);
            break;
        case 3:
            n = snprintf(line, sizeof line,
                         "Mar %2u %02u:%02u:%02u %s sshd[%u]: Accepted publickey for %s from 192.168.1.%u port %u "
                         "ssh2\n",
                         1 + second / 86400, h, m, s, host, 30000 + rng() % 5000, users[rng() % 6], rng() % 256,
                         40000 + rng() % 20000);
            break;
        case 4:
            n = snprintf(line, sizeof line,
                         "Mar %2u %02u:%02u:%02u %s CRON[%u]: (%s) CMD (/usr/local/bin/rotate --all)\n",
                         1 + second / 86400, h, m, s, host, 40000 + rng() % 5000, users[rng() % 6]);
            break;
        default:
            n = snprintf(line, sizeof line,
                         "Mar %2u %02u:%02u:%02u %s kernel: [%u.%06u] eth0: link up, 1000 Mbps, full duplex\n",
                         1 + second / 86400, h, m, s, host, second, rng() % 1000000);
            break;
        }
        out.insert(out.end(), line, line + n);
    }
    out.resize(CorpusSize);
    return out;
}

static Bytes Deflate(const Bytes &data, int level)
{
    z_stream z = {};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<uint8_t *>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The share of the output that comes from stored blocks: the stream is walked block by block with the
// decoder's own DecodeBlock, each block's type read from the bits in front of it.
static double StoredShare(const Bytes &stream, size_t outputSize)
{
    Bytes block(outputSize + 1);
    inputNext = const_cast<uint8_t *>(stream.data());
    inputLeft = int32_t(stream.size());
    outputNext = block.data();
    outputEnd = block.data() + block.size();
    memoryMode = 1;
    decoderState = DecoderState();
    size_t stored = 0;
    int last = 0;
    while (!last) {
        const uint32_t bits = decoderState.bitBuffer | uint32_t(inputLeft ? inputNext[0] : 0) << decoderState.bitCount;
        const size_t before = size_t(outputNext - block.data()) + decoderState.windowPos;
        if (DecodeBlock(&last) != 0)
            break;
        if (((bits >> 1) & 3) == 0)
            stored += size_t(outputNext - block.data()) + decoderState.windowPos - before;
    }
    memoryMode = 0;
    outputEnd = nullptr;
    return 100.0 * double(stored) / double(outputSize);
}

// ---- measuring ----------------------------------------------------------------------------------------
struct Timing {
    double ours = 1e9, zlib = 1e9;
};

// Alternates the two, `runs` times each, and keeps the best of each; checks every output and CRC.
template <typename Ours, typename Zlib>
static Timing Race(const Bytes &expected, int runs, Ours ours, Zlib zlib)
{
    Bytes out(expected.size() + 4096);
    const uint32_t crc = uint32_t(crc32(0, expected.data(), uInt(expected.size())));
    Timing t;
    for (int round = 0; round < runs; ++round) {
        for (int which = 0; which < 2; ++which) {
            uint32_t got = 0;
            const double t0 = Now();
            const size_t n = which == 0 ? ours(out.data(), &got) : zlib(out.data(), out.size(), &got);
            const double dt = Now() - t0;
            if (n != expected.size() || memcmp(out.data(), expected.data(), n) || (withCrc && got != crc)) {
                fprintf(stderr, "%s: wrong output\n", which ? "zlib" : "decoder");
                exit(1);
            }
            (which ? t.zlib : t.ours) = std::min(which ? t.zlib : t.ours, dt);
        }
    }
    return t;
}

int main(int argc, char **argv)
{
    int runs = 15;
    const char *only = nullptr;
    const char *count = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else if (!strcmp(argv[i], "--count") && i + 1 < argc)
            count = argv[++i];
        else if (!strcmp(argv[i], "--crc"))
            withCrc = true;
    }
    // The work buffers at their allocated sizes, as engine initialisation makes them.
    std::vector<uint8_t> window(WindowBlockSize), input(IoBufferSize), output(IoBufferSize);
    decodeWindow = window.data();
    inputBuffer = input.data();
    outputBuffer = output.data();
    BuildCrcTable();

    struct Corpus {
        const char *name;
        Bytes data;
    };
    std::vector<Corpus> corpora;
    const Bytes prose = Prose(), binaries = Binaries();
    corpora.push_back({"prose", prose});
    corpora.push_back({"binaries", binaries});
    corpora.push_back({"mix", Mix(prose, binaries, Compressed())});
    corpora.push_back({"log", Log()});

    printf("decoder built with the stub's flags, file by file; zlib %s\n", zlibVersion());
    printf("%-9s %6s %6s %6s | %9s %9s %6s | %9s %9s %6s\n", "corpus", "MB", "deflt%", "stored%", "ours MB/s",
           "zlib MB/s", "ratio", "+CRC ours", "+CRC zlib", "ratio");
    for (const Corpus &c : corpora) {
        if (only && strcmp(only, c.name))
            continue;
        const Bytes stream = Deflate(c.data, 6);
        if (count) {
            Bytes out(c.data.size() + 4096);
            uint32_t crc;
            for (int i = 0; i < runs; ++i)
                strcmp(count, "zlib") ? DecodeOurs(stream, out.data(), &crc) : DecodeZlib(stream, out.data(), out.size(), &crc);
            continue;
        }
        const double share = StoredShare(stream, c.data.size());
        Timing t[2];
        for (int crc = 0; crc < 2; ++crc) {
            withCrc = crc;
            t[crc] = Race(c.data, runs, [&](uint8_t *out, uint32_t *got) { return DecodeOurs(stream, out, got); },
                          [&](uint8_t *out, size_t room, uint32_t *got) { return DecodeZlib(stream, out, room, got); });
        }
        const double mb = c.data.size() / 1e6;
        printf("%-9s %6.2f %6.1f %6.1f | %9.0f %9.0f %6.2f | %9.0f %9.0f %6.2f\n", c.name, mb,
               100.0 * stream.size() / c.data.size(), share, mb / t[0].ours, mb / t[0].zlib, t[0].zlib / t[0].ours,
               mb / t[1].ours, mb / t[1].zlib, t[1].zlib / t[1].ours);
    }
    if (count)
        return 0;

    // Stored data: a stream of stored blocks (level 0), and a stored member's copy, without CRC.
    const Bytes &data = corpora[2].data;
    const Bytes stored = Deflate(data, 0);
    withCrc = false;
    const Timing blocks = Race(data, runs, [&](uint8_t *out, uint32_t *got) { return DecodeOurs(stored, out, got); },
                               [&](uint8_t *out, size_t room, uint32_t *got) { return DecodeZlib(stored, out, room, got); });
    const Timing member = Race(data, runs, [&](uint8_t *out, uint32_t *got) { return CopyStoredOurs(data, out, got); },
                               [&](uint8_t *out, size_t, uint32_t *) {
                                   memcpy(out, data.data(), data.size());
                                   return data.size();
                               });
    const double mb = data.size() / 1e6;
    printf("stored blocks: ours %.0f MB/s, zlib %.0f MB/s; stored member copy: %.0f MB/s (memcpy %.0f MB/s)\n",
           mb / blocks.ours, mb / blocks.zlib, mb / member.ours, mb / member.zlib);

    // The CRC-32 alone, over 2,048-byte pieces as the sink passes them.
    Timing crc;
    uint32_t ours = 0, theirs = 0;
    for (int round = 0; round < runs; ++round) {
        double t0 = Now();
        crcRegister = 0xFFFFFFFF;
        for (size_t at = 0; at < data.size(); at += IoPieceSize)
            AccumulateCrc(data.data() + at, int32_t(std::min<size_t>(IoPieceSize, data.size() - at)));
        ours = ~crcRegister;
        crc.ours = std::min(crc.ours, Now() - t0);
        t0 = Now();
        uLong z = crc32(0, nullptr, 0);
        for (size_t at = 0; at < data.size(); at += IoPieceSize)
            z = crc32(z, data.data() + at, uInt(std::min<size_t>(IoPieceSize, data.size() - at)));
        theirs = uint32_t(z);
        crc.zlib = std::min(crc.zlib, Now() - t0);
    }
    if (ours != theirs) {
        fprintf(stderr, "CRC-32 differs from zlib's\n");
        return 1;
    }
    printf("CRC-32 (AccumulateCrc): %.2f GB/s, zlib's crc32 %.2f GB/s\n", data.size() / 1e9 / crc.ours,
           data.size() / 1e9 / crc.zlib);
    return 0;
}
