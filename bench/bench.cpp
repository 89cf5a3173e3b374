// Decodes the same raw DEFLATE streams memory to memory through this program's decoder (input refilled
// 2,048 bytes at a time and fetched a byte at a time, output leaving the window in 2,048-byte pieces that
// a sink copies on) and through zlib's inflate, and prints both throughputs and their ratio; then the
// CRC-32 update's throughput. Corpora: text, binaries and a mix, several MB each.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <zlib.h>
#include <algorithm>
#include <string>
#include <vector>
#include "abort.h"
#include "crc32.h"
#include "inflate.h"
#include "mem.h"
#include "memory_source.h"
#include "stream.h"

#ifndef BENCH_LABEL
#define BENCH_LABEL "-O2"
#endif

using Bytes = std::vector<uint8_t>;

const char NotEnoughMemoryText[] = "not enough memory";
static uint8_t *sinkNext;

void *AllocLocalBlock(uint32_t size) { return calloc(1, size); }
void FreeLocalBlock(void *block) { free(block); }
void ShowErrorAndAbort(const char *text)
{
    fprintf(stderr, "%s\n", text);
    exit(1);
}

int32_t FlushOutputBuffer()
{
    memcpy(sinkNext, outputBuffer, outputFill);
    sinkNext += outputFill;
    outputNext = outputBuffer;
    outputFill = 0;
    return 0;
}

static double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static size_t DecodeOurs(const Bytes &stream, uint8_t *out)
{
    SetMemorySource(stream.data(), stream.size(), IoPieceSize);
    memoryMode = 0;
    outputNext = outputBuffer;
    outputFill = 0;
    sinkNext = out;
    if (DecodeStream() != 0) {
        fprintf(stderr, "decoder failed\n");
        exit(1);
    }
    FlushOutputBuffer();   // the tail, as the member's caller writes it
    return sinkNext - out;
}

static size_t DecodeZlib(const Bytes &stream, uint8_t *out, size_t room)
{
    z_stream z = {};
    inflateInit2(&z, -15);
    z.next_in = const_cast<uint8_t *>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out;
    z.avail_out = static_cast<uInt>(room);
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) {
        fprintf(stderr, "zlib failed\n");
        exit(1);
    }
    inflateEnd(&z);
    return z.total_out;
}

static Bytes Deflate(const Bytes &data)
{
    z_stream z = {};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<uint8_t *>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Regular files under a folder and its subfolders, in name order, concatenated up to `limit` bytes.
static void Collect(const std::string &folder, const char *suffix, std::vector<std::string> &names)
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
            Collect(path, suffix, names);
        else if (S_ISREG(st.st_mode) && st.st_size <= 4 << 20 &&
                 (!suffix || (path.size() > strlen(suffix) && !path.compare(path.size() - strlen(suffix), std::string::npos, suffix))))
            names.push_back(path);
    }
}

static Bytes Gather(const char *folder, const char *suffix, size_t limit)
{
    std::vector<std::string> names;
    Collect(folder, suffix, names);
    Bytes out;
    for (const std::string &path : names) {
        FILE *f = fopen(path.c_str(), "rb");
        if (!f)
            continue;
        uint8_t piece[65536];
        size_t n;
        while ((n = fread(piece, 1, sizeof piece, f)) > 0)
            out.insert(out.end(), piece, piece + n);
        fclose(f);
        if (out.size() >= limit)
            break;
    }
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

int main()
{
    static uint8_t window[WindowBlockSize], input[IoBufferSize], output[IoBufferSize];
    decodeWindow = window;
    inputBuffer = input;
    outputBuffer = output;

    const size_t size = 8 << 20;
    struct Corpus { const char *name; Bytes data; };
    std::vector<Corpus> corpora;
    corpora.push_back({"text (/usr/include, *.h)", Gather("/usr/include", ".h", size)});
    corpora.push_back({"binaries (/usr/bin)", Gather("/usr/bin", nullptr, size)});
    Bytes mix;
    for (size_t at = 0; mix.size() < size && (at < corpora[0].data.size() || at < corpora[1].data.size()); at += 65536)
        for (int i = 0; i < 2; ++i) {
            const Bytes &d = corpora[i].data;
            const size_t n = at < d.size() ? std::min<size_t>(65536, d.size() - at) : 0;
            mix.insert(mix.end(), d.begin() + at, d.begin() + at + n);
        }
    corpora.push_back({"mix (both, 64 KB at a time)", mix});

    printf("decoder built %s; zlib %s; output through 2,048-byte pieces, no CRC\n", BENCH_LABEL, zlibVersion());
    printf("%-30s %9s %9s %11s %11s %7s\n", "corpus", "MB", "ratio%", "ours MB/s", "zlib MB/s", "ours/zlib");
    for (const Corpus &c : corpora) {
        const Bytes stream = Deflate(c.data);
        Bytes out(c.data.size() + 4096);
        double best[2] = {1e9, 1e9};
        for (int round = 0; round < 7; ++round) {
            for (int which = 0; which < 2; ++which) {
                const double t0 = Now();
                const size_t n = which == 0 ? DecodeOurs(stream, out.data()) : DecodeZlib(stream, out.data(), out.size());
                const double t = Now() - t0;
                if (n != c.data.size() || memcmp(out.data(), c.data.data(), n)) {
                    fprintf(stderr, "%s: wrong output\n", which ? "zlib" : "decoder");
                    return 1;
                }
                best[which] = std::min(best[which], t);
            }
        }
        const double mb = c.data.size() / 1e6;
        printf("%-30s %9.2f %9.1f %11.1f %11.1f %7.2f\n", c.name, mb, 100.0 * stream.size() / c.data.size(),
               mb / best[0], mb / best[1], best[1] / best[0]);
    }

    BuildCrcTable();
    const Bytes &data = corpora.back().data;
    double best = 1e9;
    for (int round = 0; round < 7; ++round) {
        crcRegister = 0xFFFFFFFF;
        const double t0 = Now();
        AccumulateCrc(data.data(), static_cast<int32_t>(data.size()));
        best = std::min(best, Now() - t0);
    }
    const uint32_t ours = crcRegister ^ 0xFFFFFFFF;
    if (ours != crc32(0, data.data(), static_cast<uInt>(data.size()))) {
        fprintf(stderr, "CRC differs from zlib's\n");
        return 1;
    }
    printf("CRC-32 update (AccumulateCrc): %.1f MB/s\n", data.size() / 1e6 / best);
    return 0;
}
