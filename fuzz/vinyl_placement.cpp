// Vinyl layer placements come from saved blueprints and shared texts, and
// the editor's tunables from vaults. The input gives a stored placement, the
// fixed-shape flag and tunables, then a sequence of edits, editor presses,
// mode steps, ticks and default placements (a stored placement scaled by a
// vinyl's size factor); afterwards every field must lie in its range.
//
// Input: 8 placement bytes, a flag byte (bit 0: fixed shape), the commit
// delay and four thresholds (floats, any bit pattern), then operations of
// six bytes {op, a, b, c, d, e}; a default placement takes seven more
// (three placement bytes and the factor's four).
#include "frontend/garage/VinylCatalogue.h"
#include "frontend/garage/VinylPlacement.h"
#include "fuzz/InputReader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(const Garage::PackedPlacement& p) {
    if (p.GetX() < Garage::kPlacementMin || p.GetX() > Garage::kPlacementMax) std::abort();
    if (p.GetY() < Garage::kPlacementMin || p.GetY() > Garage::kPlacementMax) std::abort();
    if (p.GetWidth() == 0 || p.GetHeight() == 0) std::abort();
    if (p.GetSlant() > Garage::kMaxSlant) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    Garage::PackedPlacement p;
    in.Bytes(p.mBytes, sizeof(p.mBytes));
    const bool fixedShape = (in.Byte() & 1) != 0;
    Garage::TransformTunables t;
    const float delay = in.Float();
    if (std::isfinite(delay) && delay >= 0.0f) t.mCommitDelay = delay;
    for (float& threshold : t.mThresholds) {
        const float v = in.Float();
        if (std::isfinite(v)) threshold = v;
    }
    Garage::PlacementEditor editor(&p, fixedShape, t);
    double now = 0.0;
    bool edited = false;
    for (int ops = 0; !in.Done() && ops < 4096; ++ops) {
        const uint8_t op = in.Byte();
        const uint8_t a = in.Byte();
        const int8_t b = int8_t(in.Byte());
        uint8_t angle[3];
        in.Bytes(angle, sizeof(angle));
        switch (op % 6) {
        case 5: {
            // A default placement: the stored bytes from the input, the factor
            // from any bit pattern.
            uint8_t stored[8] = {a,        uint8_t(b), angle[0],  angle[1],
                                 angle[2], in.Byte(),  in.Byte(), in.Byte()};
            uint8_t bits[4];
            in.Bytes(bits, sizeof(bits));
            float factor;
            std::memcpy(&factor, bits, sizeof(factor));
            Garage::ScaleDefaultPlacement(stored, factor, p.mBytes);
            edited = true;
            break;
        }
        case 0:
            Garage::EditPlacement(&p, int(a % 9) - 1, b, fixedShape);
            edited = true;
            break;
        case 1:
            editor.Press(a % 5, float(angle[0] | angle[1] << 8) * 0.01f - 100.0f, now);
            // Direction 4 is no press: the stored placement stays as it was.
            edited = edited || a % 5 < 4;
            break;
        case 2:
            editor.StepMode(b < 0 ? -1 : 1);
            break;
        case 3:
            now += double(a) * 0.05;
            editor.Tick(now);
            break;
        default: {
            int type = 0, amount = 0;
            if (Garage::GetPlacementStep(int(a % 6) - 1, int(angle[0] % 7) - 1, int(angle[1] % 5) - 1, &type,
                                         &amount) &&
                (type < 0 || type > 6 || amount < -1 || amount > 1))
                std::abort();
            break;
        }
        }
        if (editor.GetMode() < 0 || editor.GetMode() >= editor.GetModeCount()) std::abort();
        const int view = Garage::GetPlacementView(float(angle[2]) * 1.5f, t);
        if (view != 0 && view != 1 && view != 3 && view != 4) std::abort();
        if (edited) Check(p);
    }
    return 0;
}
