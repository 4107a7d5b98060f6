// Bytes as the race-day data reaching the management and event editor
// flows: per slot a saved flag, option lists and events of any counts, play
// modes and lap values; the editor's kinds with race types and races of any
// counts; then a run of inputs (pad, triggers, mouse releases on the
// screens' objects, dialog buttons, transitions) sent to the flow in front,
// and a result from any child flow in front. Checked after every input: no index past a list, the
// focused row and event counts in range, every event of the list names a
// race, and every built race day holds at most eight events with their lap
// counts.
#include "frontend/dal/DALInterface.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/screens/career/FERaceDayManage.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "fuzz/InputReader.h"
#include "game/events/EventSys.h"

#include "core/Hash.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace DALRaceDayCommands;

RaceEntry ReadRace(InputReader& in) {
    RaceEntry e;
    e.raceKey = in.Word();
    e.nameKey = in.Word();
    e.previewKey = in.Word();
    e.lapKind = int(int8_t(in.Byte()));
    e.lapChoices = int(int8_t(in.Byte()));
    e.laps = int(int32_t(in.Word()));
    return e;
}

std::vector<Choice> ReadChoices(InputReader& in) {
    std::vector<Choice> list(in.Byte() % 7);
    for (Choice& c : list)
        c = {in.Byte() % 6u, in.Word()};
    return list;
}

class Data final : public DALInterface {
public:
    explicit Data(InputReader& in) : mIn(in) {}
    bool GetInt(DALDataId, int* out, int, int, int) override {
        *out = 0;
        return true;
    }
    bool ExecuteCommand(DLCommandObject* command) override {
        if (auto* c = dynamic_cast<GetRaceDaySlotOptionsForIndex*>(command)) {
            c->mSaved = mIn.Byte() & 1;
            c->mTracks = ReadChoices(mIn);
            c->mChallenge = ReadChoices(mIn);
            c->mDifficulty = ReadChoices(mIn);
            c->mRepairMarkers = ReadChoices(mIn);
            c->mShared = mIn.Byte() & 1;
            c->mPlayMode = mIn.Byte();
            c->mEventCount = int(int8_t(mIn.Byte()));
            for (RaceEntry& e : c->mEvents)
                e = ReadRace(mIn);
            return true;
        }
        if (auto* a = dynamic_cast<GetRaceDayAvailableRaces*>(command)) {
            for (auto& kind : a->mModes) {
                kind.resize(mIn.Byte() % 4);
                for (auto& group : kind) {
                    group.label = mIn.Word();
                    group.races.resize(mIn.Byte() % 4);
                    for (RaceEntry& e : group.races)
                        e = ReadRace(mIn);
                }
            }
            return true;
        }
        if (auto* c = dynamic_cast<CreateActiveRaceDay*>(command)) {
            const Selections& s = c->mSelections;
            if (s.eventCount < 0 || s.eventCount > 8) std::abort();
            for (int i = 0; i < s.eventCount; ++i)
                if (s.events[i].laps < 0 || s.events[i].laps > 255) std::abort();
            c->mHubKey = 1;
            return true;
        }
        return true;
    }

private:
    InputReader& mIn;
};

void Check(FERaceDayManageStateManager* manage) {
    if (manage == nullptr) return;
    if (manage->GetCurrentSlot() < 0 || manage->GetCurrentSlot() > 4) std::abort();
    for (int slot = 0; slot < 5; ++slot) {
        const RaceDaySlotDraft& d = manage->Draft(slot);
        if (d.FocusedRow > 3 || d.NumEvents > 8 || d.CurrentEvent > 8 || d.PlayMode > 2) std::abort();
        for (const RaceDayOptionList& list : d.Options)
            if (list.Count != int32_t(list.Options.size()) ||
                (list.Count > 0 && (list.Current < 0 || list.Current >= list.Count)))
                std::abort();
    }
    FERaceDayEventManageStateManager* editor = FERaceDayEventManageStateManager::Get();
    if (editor == nullptr) return;
    const RaceDaySlotDraft& d = editor->GetDraft();
    if (d.NumEvents > 8 || d.CurrentEvent > 8) std::abort();
    const bool editing = editor->GetSubState() >= FERaceDayEventManageStateManager::kKind &&
                         editor->GetSubState() <= FERaceDayEventManageStateManager::kLaps;
    for (int i = 0; i < d.NumEvents; ++i) {
        // The event being edited in the columns may name no race until it is
        // accepted or its selection put back.
        if (editing && i == d.CurrentEvent) continue;
        const RaceDaySelection& s = editor->Selection(i);
        if (s.Kind > 3 || editor->SelectedRace(s) == nullptr) std::abort();
        if (s.LapChoice >= editor->SelectedRace(s)->LapChoices) std::abort();
    }
}

// Object names the two screens' mouse handling knows.
std::vector<uint32_t> MouseObjects() {
    std::vector<uint32_t> names = {FERaceDayManageScreen::kSlotLeft, FERaceDayManageScreen::kSlotRight,
                                   FERaceDayManageScreen::kSlotArea, FERaceDayManageScreen::kEventsArea};
    auto add = [&names](const char* format, int n) {
        char name[48];
        std::snprintf(name, sizeof name, format, n);
        names.push_back(FEHashUpper(name));
    };
    for (int n = 1; n <= 9; ++n) {
        for (const char* f : {"SLOT_%d_SUB", "UNDER_SCROLL_%d", "SCROLL_ARROW_LEFT_%d",
                              "SCROLL_ARROW_RIGHT_%d", "EVENTS_HIGHLIGHT_%d"})
            add(f, n);
    }
    for (uint32_t k = 0; k < 4; ++k)
        names.push_back(FERaceDayEventManageScreen::kFirstKindIcon + k);
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const std::vector<uint32_t> objects = MouseObjects();
    InputReader in(bytes, size);
    Data data(in);
    ScopedScreenDataAccess access(data);
    FEFlows::ScopedRow card(FEFlows::kMemcard, &flowtest::MakeCard);
    cFEng::CreateFEng();
    {
        FEManager root;
        auto* parent = new flowtest::Parent();
        root.SetChild(parent);
        root.StartChild();
        const int mode = in.Byte() % 3;
        const int slot = in.Byte() % 7;
        auto* outer = new FERaceDayStateManager(parent, mode, slot == 6 ? 255 : slot);
        parent->PushChild(outer, 1);
        for (int step = 0; step < 400 && !in.Done(); ++step) {
            FEStateManager* front = root.GetDeepestActive();
            if (front == nullptr || front == parent || front == outer) break;
            auto* editor = dynamic_cast<FERaceDayEventManageStateManager*>(front);
            auto* manage = dynamic_cast<FERaceDayManageStateManager*>(front);
            const uint8_t op = in.Byte();
            if (editor == nullptr && manage == nullptr) {
                // A child of the flows (memory card, car select) ends with a result.
                front->ExitWithResult(int(op % 4), false);
                EventSys::PumpGeneralQueue();
                continue;
            }
            switch (op % 14) {
            case 0:
                front->OnUp();
                break;
            case 1:
                front->OnDown();
                break;
            case 2:
                front->OnLeft(0);
                break;
            case 3:
                front->OnRight(0);
                break;
            case 4:
                front->OnAccept();
                break;
            case 5:
                front->OnBack();
                break;
            case 6:
                front->OnButtonPressed5();
                break;
            case 7:
                front->OnLeftTriggerPressed();
                break;
            case 8:
                front->OnRightTriggerPressed();
                break;
            case 9:
            case 10: {
                const uint32_t object = objects[in.Byte() % objects.size()];
                if (editor != nullptr) editor->OnMouseReleased(object);
                if (manage != nullptr) manage->OnMouseReleased(object);
                break;
            }
            case 11:
                front->OnButtonSelected(in.Byte() & 1 ? 0x263A24C4u : 0xD93FE803u);
                break;
            case 12:
                front->OnActivate();
                break;
            default:
                front->ProcessTransitions();
                break;
            }
            Check(FERaceDayManageStateManager::Get());
            EventSys::PumpGeneralQueue();
        }
        // A flow handed over but not yet attached joins the chain before it goes.
        for (int i = 0; i < 4; ++i)
            if (FEStateManager* front = root.GetDeepestActive()) front->ProcessTransitions();
        root.SetChild(nullptr);
        EventSys::PumpGeneralQueue();
    }
    cFEng::DestroyFEng();
    EventSys::PumpGeneralQueue();
    return 0;
}
