// A stored blueprint of any bytes (a damaged or hand-edited save) is shared:
// both writers (the full text and the share screen's summary) must stay
// within the stored fields and their buffers and leave the blueprint as it
// was; the text must read back, and what was read must write the same text
// again. A creator name with a quote mark, a line break or a tab cannot
// travel whole, and a float that is not a number is written as a text the
// reader refuses, so for those only the bounds are checked.
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/screens/common/tests/PlayerCarFixture.h"
#include "save/records/ShareableRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kVehicleKey = 0x8A1F0C33;
constexpr int kSlot = 1;

bool NameTravels(const FEBlueprint& bp) {
    for (size_t i = 0; i < sizeof bp.mName && bp.mName[i] != 0; ++i) {
        const unsigned char c = static_cast<unsigned char>(bp.mName[i]);
        if (c == '"' || c == '\n' || c == '\r' || c == '\t') return false;
    }
    return true;
}

bool Finite(float v) {
    return v - v == 0.0f;
}

bool FloatsFinite(const FEBlueprint& bp) {
    for (const FEBlueprintPaint& p : bp.mPaints)
        if (!Finite(p.mFirst) || !Finite(p.mSecond)) return false;
    for (float t : bp.mTuning)
        if (!Finite(t)) return false;
    return Finite(bp.mRideDrop);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint32_t handle = cartest::MakeCustomizableCar(kVehicleKey);
    if (handle == 0) __builtin_trap();
    FECustomizationRecord* record = GetPlayerCarDB()->FindCarByHandle(int32_t(handle))->GetCustomization();
    FEBlueprint& stored = record->mBlueprints[kSlot];
    std::memset(static_cast<void*>(&stored), 0, sizeof stored);
    if (size > 0) std::memcpy(static_cast<void*>(&stored), data, size < sizeof stored ? size : sizeof stored);
    FEBlueprint before;
    std::memcpy(static_cast<void*>(&before), &stored, sizeof before);

    BlueprintShareable share;
    share.SetCar(handle, kSlot);
    const char* text = nullptr;
    uint32_t length = 0;
    if (!share.WriteText(&text, &length) || text == nullptr) __builtin_trap();
    if (length != std::strlen(text) + 1) __builtin_trap();
    const std::string once(text);

    // The summary within any buffer: a canary past its end stays.
    char summary[256];
    const int sizes[] = {2, 10, 255};
    for (int s : sizes) {
        std::memset(summary, '#', sizeof summary);
        share.WriteSummary(summary, s);
        if (summary[s] != '#' || std::strlen(summary) > size_t(s - 2)) __builtin_trap();
    }
    if (std::memcmp(&before, &stored, sizeof before) != 0) __builtin_trap();

    BlueprintShareable back;
    const bool read = back.ReadText(once.c_str(), uint32_t(once.size() + 1));
    if (!NameTravels(before) || !FloatsFinite(before)) return 0;
    if (!read) __builtin_trap();
    uint32_t againLength = 0;
    const std::string again = back.WriteBlueprintText(back.Blueprint(), back.CarKey(), &againLength);
    BlueprintShareable third;
    if (!third.ReadText(again.c_str(), uint32_t(again.size() + 1))) __builtin_trap();
    uint32_t thirdLength = 0;
    if (third.WriteBlueprintText(third.Blueprint(), third.CarKey(), &thirdLength) != again) __builtin_trap();
    return 0;
}
