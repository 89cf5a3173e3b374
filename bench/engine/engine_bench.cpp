// Times the extraction engine on one archive: builds a self-extractor from the x86_64 stub and the
// archive, starts the engine on it as the stub would, and unzips it into a folder.
// Usage: engine_bench <stub.exe> <archive.zip> <self-extractor to write> <unzip folder>
#include <windows.h>
#include <stdio.h>
#include "engine.h"
#include "sfxbuild.h"
#include "sfxload.h"
#include "testbox.h"

static double Seconds(const LARGE_INTEGER &from, const LARGE_INTEGER &to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: engine_bench <stub.exe> <archive.zip> <sfx.exe> <unzip folder>\n");
        return 2;
    }
    std::vector<uint8_t> stub, zip;
    std::string error;
    sfxbuild::Result built;
    if (!sfxbuild::ReadFile(argv[1], stub, error) || !sfxbuild::ReadFile(argv[2], zip, error) ||
        !sfxbuild::Build(stub, zip, {}, built, error) || !sfxbuild::WriteFile(argv[3], built.image, error)) {
        fprintf(stderr, "engine_bench: %s\n", error.c_str());
        return 1;
    }

    LARGE_INTEGER start, initialised, done;
    sfxload::ResetEngine();
    QueryPerformanceCounter(&start);
    if (!sfxload::Load(argv[3]) || sfxload::Init() != 0) {
        fprintf(stderr, "engine_bench: start-up failed\n");
        return 1;
    }
    QueryPerformanceCounter(&initialised);
    const int32_t result = sfxload::Extract(argv[4]);
    QueryPerformanceCounter(&done);
    for (const RecordedBox &box : testbox::shown)
        fprintf(stderr, "engine_bench: box: %s\n", box.text.c_str());
    if (result != 0) {
        fprintf(stderr, "engine_bench: extraction ended with %d\n", int(result));
        return 1;
    }
    printf("files %d\nstart-up %.3f s\nextraction %.3f s\n", int(filesUnzipped), Seconds(start, initialised),
           Seconds(initialised, done));
    return 0;
}
