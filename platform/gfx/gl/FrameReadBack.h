#pragma once
// Frames read back to image files, for developers and for the tests that look
// at the drawn picture by its features: the game asks for the next frame the
// window's device presents, and the device reads what its present pass put
// in the window's back buffer (the gamma ramp applied, scaled to the window)
// before the swap, and writes it as a binary PPM. The request and the
// reports cross between the game thread and the render thread under a lock.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::gfx::gl {

// The next Present's picture goes to the file (an earlier request not yet
// taken is replaced).
void RequestPresentReadBack(const std::string& path);
// Drops a request not yet taken; true when there was one.
bool CancelPresentReadBack();
// The device's side: takes the request's path; false when there is none.
bool TakePresentReadBack(std::string& path);

// Only every Nth present (counted from the device's first, 1: every one)
// goes to the window, and every present that takes a read-back; the others
// leave the window as it was, though the frame is drawn into the back buffer
// as ever. A run that plays faster than anyone watches (a test reading back
// a few frames) spares the window's pass and swap that way. Any thread.
void SetPresentInterval(uint32_t every);
uint32_t PresentInterval();

// What became of each read-back since the last call, in order: "wrote PATH
// (W x H)" or "cannot write PATH: reason".
std::vector<std::string> TakeReadBackReports();
void AddReadBackReport(std::string line);

// Writes pixels (0x??RRGGBB words, top row first) as a binary PPM (P6, 255
// levels). False, with the reason, when the file cannot be written or the
// picture is empty.
bool WritePpm(const std::string& path, const uint32_t* pixels, uint32_t width, uint32_t height,
              std::string& error);

} // namespace platform::gfx::gl
