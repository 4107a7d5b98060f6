#include "game/sim/GarbageNode.h"

namespace UTL {

CollectorBase::CollectorBase(int rank) : mRank(rank), mNext(nullptr) {
    // Keep the list sorted by rank; equal ranks in order of construction.
    CollectorBase** link = &sHead;
    while (*link != nullptr && (*link)->mRank <= rank)
        link = &(*link)->mNext;
    mNext = *link;
    *link = this;
}

CollectorBase::~CollectorBase() {
    for (CollectorBase** link = &sHead; *link != nullptr; link = &(*link)->mNext) {
        if (*link == this) {
            *link = mNext;
            break;
        }
    }
}

void CollectorBase::RunAll() {
    for (CollectorBase* c = sHead; c != nullptr; c = c->mNext)
        c->Collect();
}

} // namespace UTL
