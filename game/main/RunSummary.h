#pragma once
// The one-line account of a run that the program prints at exit when asked
// ("--summary"): frames run, simulation steps and simulated time, data files
// loaded, the memory pools' peak use and the time from the program's start
// to its first frame.
#include <cstdint>
#include <string>

struct RunSummary {
    uint32_t frames = 0;
    uint32_t simulationSteps = 0;
    double simulatedSeconds = 0.0;
    uint32_t filesLoaded = 0;
    uint32_t peakPoolBytes = 0;
    double secondsToFirstFrame = -1.0; // negative: no frame ran
    // Frames whose picture was already on the screen and so were not drawn
    // again; negative without a renderer that counts them.
    int64_t framesUndrawn = -1;
    // Of the frames drawn, those drawn again only to refresh a picture that
    // had not changed.
    uint32_t framesRefreshed = 0;
};

// Where the counts of undrawn and refreshed frames come from (the
// renderer's, installed with it); none: the summary has no drawing line.
void SetUndrawnFrameSource(uint32_t (*undrawn)(), uint32_t (*refreshed)());

// Stamps the program's start (the program main's first act).
void MarkProgramStart();
// Stamps the first frame; later calls keep the first stamp.
void MarkFirstFrame();

RunSummary CollectRunSummary();
// "tarmac: 600 frames, 600 steps, 10.00 s simulated, 2 files loaded, peak
// pool memory 180 KiB, first frame 0.215 s after start" (without a frame:
// "no frame ran").
std::string FormatRunSummary(const RunSummary& summary);
// "tarmac: 540 frames drawn (12 of them unchanged), 60 left as they were"
// when the renderer counts its undrawn frames, else empty.
std::string FormatDrawingSummary(const RunSummary& summary);
