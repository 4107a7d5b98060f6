// Runs the event being raced over entrants and results read from any bytes:
// the race (type, flags), up to twelve opponents (faces, state, damage,
// rating, target time, player number), the heat count and ranking rule, and
// every heat's results, raw words included (NaN and infinite floats, any
// place, group and reason). Each heat is stored, tallied and gridded; the
// rewards are computed for every entrant. No grid slot may leave the
// entrants' range and the overall places after a ranking must be 1..n.
#include "gameplay/GEvent.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// Running out of input is not an error: past the end, Byte gives 0 and mPos stays at mSize, so a
// short or empty input still decodes to a complete run.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    uint8_t Byte() { return mPos < mSize ? mData[mPos++] : 0; }
    // The first byte read is the lowest: 01 02 00 00 gives 0x0201, or 513.
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= uint32_t(Byte()) << (8 * i);
        return w;
    }
    // Copies the bits instead of converting the number, so 00 00 80 3F reads as 1.0 and any bit
    // pattern can come out.
    float Float() {
        const uint32_t w = Word();
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
};

// Owns the opponents and lends out raw pointers, so an entry must not be replaced or erased while
// the event may still use it. The map hands opponents over in ascending key order, not the order
// they were read.
class Roster : public EventServices {
public:
    std::map<uint32_t, std::unique_ptr<GOpponent>> opponents;
    std::map<uint32_t, float> ratings;
    GOpponent* FindOpponent(uint32_t key) override {
        const auto it = opponents.find(key);
        return it == opponents.end() ? nullptr : it->second.get();
    }
    void GetOpponents(std::vector<GOpponent*>& out) override {
        out.clear();
        for (auto& [key, o] : opponents)
            out.push_back(o.get());
    }
    // Indexing would insert a 0 rating for an unknown key; the setup loop stores a rating beside
    // each opponent.
    float PerformanceRating(GOpponent& o, int) override { return ratings[o.GetKey()]; }
    bool HasDamageMeter() override { return true; }
};

// Slot -1 is accepted as well as 0 to n-1: with three entrants, 2 passes and 3 aborts. Entrant
// keys the roster doesn't know are skipped.
void CheckGrid(GEvent& event, Roster& roster) {
    const int n = event.GetEntrantCount();
    for (int e = 0; e < n; ++e) {
        const GOpponent* o = roster.FindOpponent(event.GetEntrantKey(e));
        if (o != nullptr && (o->GetRacerSlot() < -1 || o->GetRacerSlot() >= n)) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    Roster roster;
    // Declared after the roster, so it is destroyed first and the roster outlives its
    // installation.
    EventServicesService::Scoped installed(roster);
    GRaceStatus* status = GRaceStatus::CreateInstance();
    RaceRecord record{};
    GRaceParameters race(0x51000001u, &record);
    record.raceType = static_cast<int8_t>(in.Byte());
    record.flags = in.Word();
    status->SetRaceParameters(&race);

    const int count = in.Byte() % 13;
    for (int i = 0; i < count; ++i) {
        // One-byte keys can repeat. A later opponent then replaces the earlier one in both maps,
        // so the roster may end up smaller than count.
        const uint32_t key = in.Byte();
        auto o = std::make_unique<GOpponent>(in.Byte() & 0xF, key);
        o->SetState(in.Byte() % 7);
        o->SetDamage(in.Float());
        o->SetStartDamage(in.Float());
        o->SetTargetTime(in.Float());
        o->SetPlayerNumber(static_cast<int8_t>(in.Byte()));
        roster.ratings[key] = in.Float();
        roster.opponents[key] = std::move(o);
    }

    GEvent* event = GEvent::Create();
    event->Prepare();
    // The signed cast lets negative counts through: 0xFF becomes -1.
    event->SetHeatCount(static_cast<int8_t>(in.Byte()));
    event->SetLowerIsBetter(in.Byte() & 1);
    const int heats = in.Byte() % 6;
    for (int h = 0; h < heats; ++h) {
        // The heat comes from the input, not from h, so heats may repeat, skip or be out of range;
        // this also overrides the previous pass's AdvanceHeat.
        event->SetHeat(static_cast<int8_t>(in.Byte()));
        event->AssignGridPositions();
        // Checking after each assignment ties a bad slot to the step that just ran.
        CheckGrid(*event, roster);
        event->AssignRandomGrid(in.Byte() & 1);
        CheckGrid(*event, roster);
        if (event->AssignPerformanceGrid()) CheckGrid(*event, roster);
        event->PlaceLocalPlayers();
        CheckGrid(*event, roster);
        for (int e = 0; e < event->GetEntrantCount(); ++e) {
            // Each entrant consumes seven words, 28 bytes, in this fixed order.
            GHeatResult r{};
            r.place = static_cast<int32_t>(in.Word());
            r.playerNumber = static_cast<int32_t>(in.Word());
            r.group = static_cast<int32_t>(in.Word());
            r.score = in.Float();
            r.points = in.Float();
            r.raceTime = in.Float();
            r.finishReason = in.Word();
            event->SetRacerHeatResult(roster.FindOpponent(event->GetEntrantKey(e)), r);
        }
        event->Tally();
        const int heat = event->GetHeat();
        if (heat >= 1 && heat <= 2) {
            // Places start at 1, so index 0 stays unused. The range test comes before the lookup
            // and keeps the index in bounds; places 1, 2, 3 pass, while a second 1 aborts.
            std::vector<bool> seen(static_cast<size_t>(event->GetEntrantCount()) + 1, false);
            for (int e = 0; e < event->GetEntrantCount(); ++e) {
                const GHeatResult* all =
                    event->GetRacerHeatResult(roster.FindOpponent(event->GetEntrantKey(e)), GEvent::kOverall);
                if (all == nullptr) continue;
                if (all->place < 1 || all->place > event->GetEntrantCount() || seen[all->place]) std::abort();
                seen[all->place] = true;
            }
        }
        for (int e = 0; e < event->GetEntrantCount(); ++e) {
            GOpponent* o = roster.FindOpponent(event->GetEntrantKey(e));
            const GHeatResult* all = event->GetRacerHeatResult(o, GEvent::kOverall);
            GEventReward* reward = event->GetReward(o);
            if (all != nullptr && reward != nullptr) GEvent::ComputeEventReward(o, *reward, *all, &race);
        }
        event->GetFirstPlaceScore();
        event->FindPlaceFourOfGroup(in.Byte());
        event->AdvanceHeat();
    }
    event->BestowRewards();
    // The event goes before the race status, and both go while the roster and race still exist.
    GEvent::Destroy();
    GRaceStatus::DestroyInstance();
    return 0;
}
