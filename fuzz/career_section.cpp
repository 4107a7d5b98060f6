// Feeds any bytes to the career section reader as a section starting at the
// save block's start, limited to the bytes given, with the career game's
// damage slots and the movie player's section read by their owners. A
// section that loads must save again within the same limit.
#include "gameplay/CareerWiring.h"
#include "gameplay/GCareer.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GMoviePlayer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x20000) return 0;
    // A copy sized exactly to the input, so any read past it is caught.
    std::vector<uint8_t> block(data, data + size);
    GameplayCareerSection section;
    CareerSectionPartsService::Scoped installed(section);
    GMoviePlayer movies;
    GKelmorathGame game;
    GCareer career({}, {});
    const uint32_t limit = static_cast<uint32_t>(size);
    if (!career.Load(block.data(), block.data(), limit)) {
        if (career.IsCareerStarted() || career.HasSavedHub()) std::abort();
        return 0;
    }
    std::vector<uint8_t> out(GCareer::kSectionLimit);
    uint32_t written = 0;
    if (career.Save(out.data(), out.data(), GCareer::kSectionLimit, &written) &&
        written > GCareer::kSectionLimit)
        std::abort();
    return 0;
}
