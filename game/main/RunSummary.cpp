/*
 * Gathers counters kept by the frame, file and pool code, plus two time stamps, into one struct
 * that the format functions turn into text. MarkProgramStart has to come before MarkFirstFrame,
 * because it discards any first-frame stamp.
 */
#include "game/main/RunSummary.h"

#include "core/MemoryPool.h"
#include "files/bFile.h"
#include "game/main/Frame.h"
#include "platform/sys/Time.h"

#include <cstdio>

namespace {

// -1 means not stamped yet.
int64_t gProgramStart = -1;
int64_t gFirstFrame = -1;
uint32_t (*gUndrawnSource)() = nullptr;
uint32_t (*gRefreshedSource)() = nullptr;

} // namespace

void MarkProgramStart() {
    gProgramStart = platform::sys::PerformanceCounter();
    gFirstFrame = -1;
}

void MarkFirstFrame() {
    if (gFirstFrame < 0) gFirstFrame = platform::sys::PerformanceCounter();
}

void SetUndrawnFrameSource(uint32_t (*undrawn)(), uint32_t (*refreshed)()) {
    gUndrawnSource = undrawn;
    gRefreshedSource = refreshed;
}

RunSummary CollectRunSummary() {
    RunSummary s;
    s.frames = FrameCount();
    s.simulationSteps = SimulationStepsRun();
    s.simulatedSeconds = SimulatedSecondsRun();
    s.filesLoaded = DataFilesLoaded();
    s.peakPoolBytes = GetPoolsPeakUse();
    // Without a source the struct keeps its -1, which makes FormatDrawingSummary return an empty
    // string.
    if (gUndrawnSource != nullptr) s.framesUndrawn = gUndrawnSource();
    if (gRefreshedSource != nullptr) s.framesRefreshed = gRefreshedSource();
    // With no frame stamped, -1 fails this test and secondsToFirstFrame stays negative, which
    // prints as "no frame ran".
    if (gProgramStart >= 0 && gFirstFrame >= gProgramStart)
        s.secondsToFirstFrame =
            double(gFirstFrame - gProgramStart) / double(platform::sys::PerformanceFrequency());
    return s;
}

std::string FormatRunSummary(const RunSummary& s) {
    char firstFrame[64];
    if (s.secondsToFirstFrame >= 0.0)
        std::snprintf(firstFrame, sizeof firstFrame, "first frame %.3f s after start", s.secondsToFirstFrame);
    else
        std::snprintf(firstFrame, sizeof firstFrame, "no frame ran");
    char line[256];
    // Pool bytes round up to whole KiB: 1024 gives 1, 1025 gives 2. The sum is 64-bit so adding
    // 1023 cannot wrap.
    std::snprintf(
        line, sizeof line,
        "tarmac: %u frames, %u steps, %.2f s simulated, %u files loaded, peak pool memory %u KiB, %s",
        unsigned(s.frames), unsigned(s.simulationSteps), s.simulatedSeconds, unsigned(s.filesLoaded),
        unsigned((uint64_t(s.peakPoolBytes) + 1023) / 1024), firstFrame);
    return line;
}

std::string FormatDrawingSummary(const RunSummary& s) {
    if (s.framesUndrawn < 0) return {};
    // Held at 0 if the renderer counts more undrawn frames than ran: 600 with 60 undrawn gives
    // 540, 50 with 60 gives 0.
    const int64_t drawn = int64_t(s.frames) > s.framesUndrawn ? int64_t(s.frames) - s.framesUndrawn : 0;
    char line[128];
    std::snprintf(line, sizeof line,
                  "tarmac: %lld frames drawn (%u of them unchanged), %lld left as they were",
                  (long long)drawn, unsigned(s.framesRefreshed), (long long)s.framesUndrawn);
    return line;
}
