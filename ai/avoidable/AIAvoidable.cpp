#include "ai/avoidable/AIAvoidable.h"

#include "core/Console.h"
#include "core/FixedVector.h"

namespace {

constinit UTL::FixedVector<AIAvoidable*, kMaxAvoidables> gAvoidables{};

} // namespace

AIAvoidable::AIAvoidable(IBody* body) : mAvoidableBody(body) {
    if (!gAvoidables.PushBack(this))
        ConsolePrintf("AIAvoidable: the list of %u is full, an avoidable is left out\n", kMaxAvoidables);
}

AIAvoidable::~AIAvoidable() {
    gAvoidables.Erase(this);
}

unsigned AIAvoidable::CountAvoidables() {
    return gAvoidables.Size();
}

AIAvoidable* AIAvoidable::GetAvoidable(unsigned i) {
    return i < gAvoidables.Size() ? gAvoidables[i] : nullptr;
}
