#include "gameplay/GOpponent.h"

#include "gameplay/GRaceStatus.h"

#include <cstring>

GOpponent::GOpponent(uint32_t faces, uint32_t key) : mFaces(faces), mKey(key) {}

GOpponent::~GOpponent() {
    // The racer keeps a plain pointer to its opponent: clear it.
    if (GRaceStatus* race = GRaceStatus::Get()) {
        for (int i = 0; i < GRaceStatus::kMaxRacers; ++i) {
            GRacerInfo& racer = race->Slot(i);
            if (racer.opponent == this) racer.opponent = nullptr;
        }
    }
}

void GOpponent::SetName(const char* name) {
    if (name == nullptr) name = "";
    std::strncpy(mName, name, sizeof mName - 1);
    mName[sizeof mName - 1] = '\0';
}

int GOpponent::GetDamageState() const {
    int state = 0;
    while (state < 4 && !(mDamage < kDamageLevels[state]))
        ++state;
    return state;
}
