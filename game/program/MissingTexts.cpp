#include "game/program/MissingTexts.h"

#include "frontend/engine/text/Localizer.h"
#include "game/main/Frame.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

std::vector<uint32_t> gMissing;
bool gVerbose = false;

void HearMissingText(uint32_t hash) {
    // A look-up of no label at all (key 0) is its caller's fault, not the
    // language files': the caller had no key to give (the hub's car rows
    // while the career's car slots are not kept).
    if (hash == 0) return;
    if (std::find(gMissing.begin(), gMissing.end(), hash) != gMissing.end()) return;
    gMissing.push_back(hash);
    if (gVerbose) std::printf("tarmac: frame %u: no text for 0x%08X\n", FrameCount(), hash);
}

} // namespace

void InstallMissingTextWatch(bool verbose) {
    gVerbose = verbose;
    gMissing.clear();
    SetMissingTextListener(&HearMissingText);
}

std::string FormatMissingTexts() {
    std::string line = "tarmac: texts missing:";
    if (gMissing.empty()) return line + " none";
    char hash[16];
    for (size_t i = 0; i < gMissing.size(); ++i) {
        std::snprintf(hash, sizeof hash, "%s0x%08X", i == 0 ? " " : ", ", gMissing[i]);
        line += hash;
    }
    return line;
}
