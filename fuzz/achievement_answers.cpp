// Service answers and status-change notices into the achievement manager:
// the login's answers one after the other, then awards, removals, revokes,
// ladder promotions and demotions, owner and owner-ladder requests, history
// requests, and status changes with random answers.
// Nothing may crash or read past a packet; the load ends in state 3 or 5;
// no count falls below 0.
#include "InputReader.h"
#include "online/service/AchievementManager.h"
#include "online/service/Packet.h"
#include "online/service/TitleParameters.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Zorv;

// Has no link of its own (null); it exists so that ScriptLink::Requests() has a service to hand
// out.
struct Requests final : AchievementService {
    Requests() : AchievementService(nullptr) {}
};

// Stands in for the connection: requests pile up in waiting until the target answers them with
// Answer() or the manager cancels them, so the input decides when, and with what, each one
// completes.
class ScriptLink final : public AchievementLink {
public:
    struct Waiting {
        TransactionCallback callback;
        void* userData;
    };
    // In order of sending, so the front is the oldest.
    std::vector<Waiting> waiting;
    TransactionCallback notice;
    int32_t state = kPublicServiceOpen;

    // The packet's contents are dropped and 0 is returned each time; the callback never runs from
    // inside Send.
    int32_t Send(Packet&, const TransactionCallback& callback, void* userData) override {
        waiting.push_back({callback, userData});
        return 0;
    }
    int32_t SendOneWay(Packet&) override { return 0; }
    // The name is ignored, so a later registration replaces an earlier one.
    void RegisterNotice(const char*, const TransactionCallback& callback) override { notice = callback; }
    void CancelForOwner(const void* owner) override {
        for (size_t i = 0; i < waiting.size(); ++i) {
            if (waiting[i].callback.owner != owner) continue;
            // Copied and erased before the callback runs, because a callback that sends again
            // grows the vector and would invalidate a reference into it. At i = 0 the decrement
            // wraps and the loop's increment brings it back to 0, so the entry that moved into the
            // gap is looked at too.
            const Waiting w = waiting[i];
            waiting.erase(waiting.begin() + long(i));
            --i;
            Packet answer;
            answer.error = kTxnCancelled;
            w.callback.Run(answer, w.userData);
        }
    }
    AchievementService* Requests() override { return &requests_; }
    int32_t FrameworkState() override { return state; }
    Owner CurrentUser() override { return Owner{1, 100}; }
    void LogTelemetry(const char (&)[5]) override {}
    void SetIdle(IdleClient*, bool) override {}

    // The oldest waiting request answered with the text (and an error).
    bool Answer(const std::string& text, int32_t error) {
        if (waiting.empty()) return false;
        // Taken off the queue first, so a follow-up request sent by the callback joins the back
        // and is not the one erased.
        const Waiting w = waiting.front();
        waiting.erase(waiting.begin());
        Run(w.callback, w.userData, text, error);
        return true;
    }
    static void Run(const TransactionCallback& callback, void* userData, const std::string& text,
                    int32_t error) {
        // The packet's storage lives only for this call; nothing may point into it after the
        // callback returns.
        std::vector<char> buffer(text.size() + 64);
        Packet answer(buffer.data(), uint32_t(buffer.size()));
        answer.AppendRaw(text.data(), uint32_t(text.size()));
        answer.error = error;
        callback.Run(answer, userData);
    }

private:
    // The struct keyword is needed because the member function Requests() hides the type's name in
    // this class.
    struct Requests requests_;
};

std::string Text(InputReader& in) {
    // Twelve bits of length, so at most 4095 bytes; once the input is used up the length is 0.
    const size_t n = in.Byte() | size_t(in.Byte() & 0x0F) << 8;
    std::string s(n, '\0');
    in.Bytes(s.data(), n);
    return s;
}

OfflineAward Row(const char* name, const char* group) {
    // Zeroed first: strncpy stops one byte short of each field, so the last byte stays the
    // terminator even for a name that is cut.
    OfflineAward r = {};
    std::strncpy(r.awardId, name, sizeof r.awardId - 1);
    std::strncpy(r.group, group, sizeof r.group - 1);
    r.xb360AwardId = -1;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 15) return 0;
    InputReader in(data, size);
    const OfflineAward rows[] = {Row("first", "default"), Row("second", "default"), Row("rank_0", "ladder")};
    // Declared before the manager so that it is destroyed after it.
    ScriptLink link;
    AchievementManager m;
    if (m.OnStart(rows, 3) != 0) __builtin_trap();
    m.SetLink(&link);
    if ((in.Byte() & 1) != 0) m.AwardLocally(m.Find("first"));

    // The login: each step's answer from the input, with an error at times.
    m.OnLoggedIn();
    for (int step = 0; step < 5 && !link.waiting.empty(); ++step) {
        const uint8_t e = in.Byte();
        // An e of 0 to 15 gives errors from -1000 to 14000 in steps of 1000; 1 gives 0, which is
        // no error.
        link.Answer(Text(in), e < 16 ? int32_t(e) * 1000 - 1000 : 0);
    }
    // Checked only when no request is left: with one still waiting after five answers the load may
    // rightly be unfinished.
    if (link.waiting.empty() && m.State() != AchievementManager::kServiceReady &&
        m.State() != AchievementManager::kFailed)
        __builtin_trap();
    link.state = kPublicLoggedIn;

    // "win" is not in the offline rows, so lookups of it can come back null.
    const char* names[] = {"first", "second", "win", "rank_0"};
    const char* groups[] = {"ladder", "default"};
    // A used-up input reads as zeros, not 0xFF, so the remaining rounds still run, each awarding
    // "first" to the current user.
    for (int op = 0; op < 16 && in.Byte() != 0xFF; ++op) {
        const uint8_t what = in.Byte();
        // The top bit picks an owner other than the one CurrentUser() reports.
        const Owner owner = (what & 0x80) != 0 ? Owner{1, 200} : Owner{1, 100};
        switch (what % 10) {
        // Bits 0x20 and 0x40 choose the request: 109 has both and asks for ladders, 39 only the
        // first and asks for histories, 69 only the second, 9 neither.
        case 9:
            if ((what & 0x20) != 0 && (what & 0x40) != 0) {
                m.RequestOwnerLadders(&owner, 1, groups, 2);
            } else if ((what & 0x20) != 0) {
                // Histories of an achievement, the ladder or the plain group.
                if (Achievement* a = m.FindAchievement(names[what / 128 * 2])) a->RequestHistories(nullptr);
                if (AchievementLadder* l = m.FindLadder("ladder")) l->RequestHistories(nullptr);
                if (AchievementGroup* g = m.FindGroup("default")) g->RequestHistories(nullptr);
            } else if ((what & 0x40) != 0) {
                m.RequestOwnerAchievementsByGroup(&owner, 1, names, 2);
            } else {
                m.RequestOwnerAchievements(&owner, 1, names, 4);
            }
            break;
        case 7:
            if (AchievementLadder* l = m.FindLadder("ladder")) l->Promote();
            break;
        case 8:
            if (AchievementLadder* l = m.FindLadder("ladder")) l->Demote();
            break;
        case 0:
            // The count is 1 to 4, never past the end of names: 20 gives 20 / 8 % 4 = 2, so three
            // names.
            m.Award(owner, names, 1 + what / 8 % 4);
            break;
        case 1:
            m.Remove(owner, names, 1 + what / 8 % 4);
            break;
        case 2:
            if (Achievement* a = m.FindAchievement(names[what / 8 % 4])) a->Award();
            break;
        case 3:
            if (Achievement* a = m.FindAchievement(names[what / 8 % 4])) a->Revoke();
            break;
        // A notice answers no request, so it leaves the waiting queue alone.
        case 4:
            if (link.notice.IsSet()) ScriptLink::Run(link.notice, nullptr, Text(in), 0);
            break;
        case 5:
            m.Idle(0);
            break;
        // Only remainder 6 gets here. The text is read even when nothing is waiting, and an e
        // below 8 turns the answer into error 19019 to 19026.
        default: {
            const uint8_t e = in.Byte();
            link.Answer(Text(in), e < 8 ? 19019 + int32_t(e) : 0);
            break;
        }
        }
    }
    m.ForEach([](AchievementTableEntry* d) {
        if (d->count < 0) __builtin_trap();
    });
    // The answered lists sort in their default orders.
    m.GetOwnerAchievements().Sort();
    m.GetOwnerLadders().Sort();
    if (Achievement* a = m.FindAchievement("first")) a->GetHistories().Sort();
    // Logout completes what still waits and keeps the offline table.
    link.state = kPublicServiceOpen;
    m.OnLoggedOut();
    if (m.State() != AchievementManager::kOfflineReady || m.Find("first") == nullptr) __builtin_trap();
    // Detached while both objects still exist.
    m.SetLink(nullptr);
    return 0;
}
