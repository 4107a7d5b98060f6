/*
 * Passes one pending file path from whoever asks for a picture to the present that serves it,
 * carries result lines back the other way, and writes pixels out as a PPM. One mutex guards the
 * path and the list of reports, while an atomic flag beside the path lets a present with nothing
 * to do skip the lock. The present interval travels apart from these as a relaxed atomic.
 */
#include "platform/gfx/gl/FrameReadBack.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace platform::gfx::gl {
namespace {

std::mutex gLock;
std::string gRequest;
// Looked at by every Present without the lock; set and cleared under it.
std::atomic<bool> gPending{false};
std::vector<std::string> gReports;
std::atomic<uint32_t> gInterval{1};

} // namespace

void SetPresentInterval(uint32_t every) {
    // Zero is stored as 1, so a reader may divide by the value.
    gInterval.store(every == 0 ? 1 : every, std::memory_order_relaxed);
}

uint32_t PresentInterval() {
    return gInterval.load(std::memory_order_relaxed);
}

void RequestPresentReadBack(const std::string& path) {
    std::lock_guard<std::mutex> hold(gLock);
    gRequest = path;
    gPending.store(true, std::memory_order_release);
}

bool CancelPresentReadBack() {
    std::lock_guard<std::mutex> hold(gLock);
    const bool had = gPending.exchange(false, std::memory_order_acq_rel);
    gRequest.clear();
    return had;
}

bool TakePresentReadBack(std::string& path) {
    if (!gPending.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> hold(gLock);
    // The flag is tested again under the lock, because a cancel or another taker may have cleared
    // it since the first look. Only the caller that swaps true for false gets the path.
    if (!gPending.exchange(false, std::memory_order_acq_rel)) return false;
    path = std::move(gRequest);
    gRequest.clear();
    return true;
}

std::vector<std::string> TakeReadBackReports() {
    std::lock_guard<std::mutex> hold(gLock);
    return std::exchange(gReports, {});
}

void AddReadBackReport(std::string line) {
    std::lock_guard<std::mutex> hold(gLock);
    gReports.push_back(std::move(line));
}

bool WritePpm(const std::string& path, const uint32_t* pixels, uint32_t width, uint32_t height,
              std::string& error) {
    if (pixels == nullptr || width == 0 || height == 0) {
        error = "the picture is empty";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = std::fprintf(f, "P6\n%u %u\n255\n", width, height) > 0;
    std::vector<uint8_t> row(size_t(width) * 3);
    for (uint32_t y = 0; ok && y < height; ++y) {
        const uint32_t* in = pixels + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            // A pixel of 0x00112233 gives the bytes 11 22 33; the top byte is dropped.
            row[x * 3] = uint8_t(in[x] >> 16);
            row[x * 3 + 1] = uint8_t(in[x] >> 8);
            row[x * 3 + 2] = uint8_t(in[x]);
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    if (!ok) error = std::strerror(errno != 0 ? errno : EIO);
    if (std::fclose(f) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    return ok;
}

} // namespace platform::gfx::gl
