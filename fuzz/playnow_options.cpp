// The play-now options text as the matchmaking layer reads it from its file:
// any text that reads is written, read and written again, and the two
// writings must be equal.
#include "online/matchmaking/playnow/PlayNowOptions.h"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<Zorv::PlayNowOptions> options(
        Zorv::PlayNowOptions::CreateFromString(reinterpret_cast<const char*>(data), size));
    if (options == nullptr) return 0;
    std::string first;
    if (!options->Write(first)) __builtin_trap();
    std::unique_ptr<Zorv::PlayNowOptions> again(
        Zorv::PlayNowOptions::CreateFromString(first.data(), first.size()));
    if (again == nullptr) __builtin_trap();
    std::string second;
    if (!again->Write(second) || second != first) __builtin_trap();
    return 0;
}
