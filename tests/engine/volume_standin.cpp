// The volume request, played by the test: single-volume runs must never ask; byte-source tests queue the
// files that stand for the next disks.
#include "volume_standin.h"
#include <gtest/gtest.h>
#include "volumes.h"

std::vector<std::string> nextVolumes;

int32_t RequestVolume(uint16_t wantedDisk, int32_t)
{
    if (nextVolumes.empty()) {
        ADD_FAILURE() << "a single-volume run asked for disk " << wantedDisk;
        AbortSilently();
    }
    if (archiveFile)
        _lclose(archiveFile);
    archiveFile = _lopen(nextVolumes.front().c_str(), OF_READ | OF_SHARE_DENY_WRITE);
    nextVolumes.erase(nextVolumes.begin());
    currentDisk = wantedDisk;
    return 0;
}
