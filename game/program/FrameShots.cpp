#include "game/program/FrameShots.h"

#include "game/CommandLine.h"
#include "game/main/Frame.h"
#include "platform/Backends.h"
#include "platform/gfx/gl/FrameReadBack.h"
#include "platform/sys/Atomic.h"
#include "render/device/RenderThread.h"
#include "render/device/RenderWindow.h"
#include "render/handoff/FrameHandOff.h"

#include <cstdio>
#include <vector>

namespace {

std::vector<uint32_t> gFrames;
size_t gNext = 0;
std::string gFolder;
FrameHook gHandOff = nullptr;

void PrintReports() {
    for (const std::string& line : platform::gfx::gl::TakeReadBackReports())
        std::printf("tarmac: frame shot: %s\n", line.c_str());
}

void HandOffStep(const FrameContext& frame) {
    const bool due = gNext < gFrames.size() && FrameCount() >= gFrames[gNext];
    if (due) {
        // The previous frame's present must not take the request: the render
        // thread finishes it first.
        WaitForRenderThreadIdle();
        platform::gfx::gl::RequestPresentReadBack(FrameShotPath(gFolder, gFrames[gNext]));
        // The shot's frame is drawn and presented even when its picture is
        // the one already on the screen.
        platform::sys::AtomicExchange(&RenderPlatform::RepaintRequested, 1);
    }
    const uint32_t handedOver = RenderFrameCounter;
    if (gHandOff != nullptr) gHandOff(frame);
    if (!due) return;
    if (RenderFrameCounter == handedOver) {
        // Nothing drawn this frame: the next frame that draws is read back.
        platform::gfx::gl::CancelPresentReadBack();
        return;
    }
    // The file is written by the frame's present; its report is printed
    // before the next frame runs.
    WaitForRenderThreadIdle();
    PrintReports();
    ++gNext;
    for (; gNext < gFrames.size() && gFrames[gNext] <= FrameCount(); ++gNext)
        std::printf("tarmac: frame shot: frame %u was not drawn\n", unsigned(gFrames[gNext]));
}

} // namespace

std::string FrameShotPath(const std::string& folder, uint32_t frame) {
    const std::string name = "frame-" + std::to_string(frame) + ".ppm";
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool InstallFrameShots(const CommandLineOptions& options, const platform::Backends& backends,
                       std::string& error) {
    if (options.shotFrames.empty() && options.showEvery <= 1) return true;
    if (backends.kind != platform::BackendKind::Linux) {
        error = options.shotFrames.empty()
                    ? "--show-every needs the window's backends (TARMAC_BACKEND=linux)"
                    : "--shot-frames needs the window's backends (TARMAC_BACKEND=linux)";
        return false;
    }
    platform::gfx::gl::SetPresentInterval(options.showEvery);
    if (options.shotFrames.empty()) return true;
    gFrames = options.shotFrames;
    gNext = 0;
    gFolder = options.shotFolder;
    const FrameHook previous = SetFrameHook(FrameStep::RenderHandOff, &HandOffStep);
    if (previous != &HandOffStep) gHandOff = previous;
    return true;
}
