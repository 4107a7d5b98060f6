// The achievement manager against the local service's achievement records:
// the login loads the definitions, an award is stored by the service and
// the next login reads it back; the service's histories and the owner's
// ladder read back.
#include "online/play/AchievementTable.h"
#include "online/service/AchievementManager.h"
#include "online/service/Packet.h"
#include "online/service/TitleParameters.h"
#include "tools/localservice/Body.h"
#include "tools/localservice/LocalService.h"
#include "tools/localservice/Records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Zorv;

// Gives the link an AchievementService object to hand out. It is built on a null pointer because
// the packets travel through the link's own Send and queue.
struct Requests final : AchievementService {
    Requests() : AchievementService(nullptr) {}
};

// Hands every request to the records as the service connection would and
// answers on the next pump.
class RecordsLink final : public AchievementLink {
public:
    // The records are held by reference, so they must outlive the link and keep what was awarded
    // across logins. The caller may act for one id, its own.
    explicit RecordsLink(localservice::Records& records) : records_(records) {
        caller_.ids = {kUser};
        caller_.id = kUser;
    }
    // Above the 32-bit range on purpose of the check: cut to 32 bits, 5000000001 would become
    // 705032705 and no longer match the owner.
    static constexpr uint64_t kUser = 5000000001ull;

    // Copies the text out of the packet, so the packet need not live until Pump. The callback does
    // not run inside Send.
    int32_t Send(Packet& packet, const TransactionCallback& callback, void* userData) override {
        queue_.push_back({std::string(packet.Text(), packet.Length()), callback, userData});
        return 0;
    }
    // An unset callback marks a request whose answer goes nowhere; Pump still serves it and
    // delivers its pushes.
    int32_t SendOneWay(Packet& packet) override {
        queue_.push_back({std::string(packet.Text(), packet.Length()), TransactionCallback{}, nullptr});
        return 0;
    }
    // There is one slot and the notice's name is ignored: a later registration replaces the
    // earlier one, and every push reaches it whatever its kind.
    void RegisterNotice(const char*, const TransactionCallback& callback) override { notice_ = callback; }
    // Drops nothing from the queue. A request already sent still runs its callback at the next
    // Pump, so what that callback uses must live until then.
    void CancelForOwner(const void*) override {}
    AchievementService* Requests() override { return &requests_; }
    int32_t FrameworkState() override { return state; }
    Owner CurrentUser() override { return Owner{1, kUser}; }
    void LogTelemetry(const char (&)[5]) override {}
    void SetIdle(IdleClient*, bool) override {}

    // Serves everything queued; answers and pushes run their callbacks.
    void Pump() {
        // Runs until the queue is empty rather than once over it, so a request sent from within a
        // callback is served by the same Pump.
        while (!queue_.empty()) {
            // Copied and erased before any callback runs: a callback may call Send, and the
            // push_back there could move the queue's elements and leave a reference dangling.
            Queued q = queue_.front();
            queue_.erase(queue_.begin());
            const localservice::Body request = localservice::Body::Parse(q.text);
            localservice::Body reply;
            int error = 0;
            std::vector<localservice::Push> pushes;
            const bool known =
                records_.ServeAchievement(request.Get("TXN"), request, caller_, reply, error, pushes);
            // The answer goes out before the pushes of the same request. A TXN the records don't
            // know is answered with error 1, whatever error holds.
            if (q.callback.IsSet()) Run(q.callback, q.userData, reply.Text(), known ? error : 1);
            for (const localservice::Push& p : pushes)
                if (notice_.IsSet()) Run(notice_, nullptr, p.body.Text(), 0);
        }
    }
    // Set by the tests by hand; neither login nor logout moves it. They use kPublicServiceOpen
    // while logging in or out and kPublicLoggedIn before awarding.
    int32_t state = kPublicServiceOpen;

private:
    struct Queued {
        std::string text;
        TransactionCallback callback;
        void* userData;
    };
    // The answer lives in a local buffer, so it is valid only while the callback runs. errorCode
    // is added only for a failure; a success carries no such field from here.
    static void Run(const TransactionCallback& callback, void* userData, const std::string& text, int error) {
        std::vector<char> buffer(64 * 1024);
        Packet answer(buffer.data(), uint32_t(buffer.size()));
        answer.AppendRaw(text.data(), uint32_t(text.size()));
        if (error != 0) answer.SetNumber("errorCode", error);
        callback.Run(answer, userData);
    }

    localservice::Records& records_;
    localservice::Caller caller_;
    // The struct keyword is needed because the member function Requests hides the type of the same
    // name inside this class.
    struct Requests requests_;
    std::vector<Queued> queue_;
    TransactionCallback notice_;
};

// Keeps each call as one text, such as "awarded win_ten 0", so comparing the whole list checks
// name, result, order and number of calls together.
struct Heard : AchievementManagerListener {
    std::vector<std::string> calls;
    void OnAchievementAwarded(Achievement* a, int32_t r) override {
        calls.push_back(std::string("awarded ") + a->GetName() + " " + std::to_string(r));
    }
};

TEST(LocalAchievements, LoginLoadsAwardIsStoredAndReadBack) {
    char pattern[] = "/tmp/tarmac-achi-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern must be a writable array and is copied to
    // folder only afterwards.
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    const std::string folder = pattern;
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // records read the file.
    std::ofstream(folder + "/achievements.txt") << "group default display_name=Career\n"
                                                   "group ladder\n"
                                                   "achievement first_race default -1\n"
                                                   "achievement win_ten default -1 display_name=Ten\n"
                                                   "achievement rank_0 ladder 0\n"
                                                   "achievement rank_1 ladder 1\n";
    localservice::Records records;
    std::string error;
    ASSERT_TRUE(records.LoadAchievements(folder + "/achievements.txt", &error)) << error;
    std::system(("rm -rf " + folder).c_str());

    // Only first_race is known offline, so finding win_ten later shows that the service's
    // definitions arrived. Zeroing the row and copying one byte less than each field keeps the
    // texts terminated.
    OfflineAward row = {};
    std::strncpy(row.awardId, "first_race", sizeof row.awardId - 1);
    std::strncpy(row.group, "default", sizeof row.group - 1);
    RecordsLink link(records);
    AchievementManager manager;
    Heard heard;
    ASSERT_EQ(0, manager.OnStart(&row, 1));
    manager.SetLink(&link);
    manager.AddListener(&heard);
    // An offline award before the login is synchronised by it.
    manager.AwardLocally(manager.Find("first_race"));

    manager.OnLoggedIn();
    link.Pump();
    ASSERT_EQ(AchievementManager::kServiceReady, manager.State()) << manager.LoadError();
    link.state = kPublicLoggedIn;
    ASSERT_NE(nullptr, manager.Find("win_ten"));
    EXPECT_EQ(1, manager.Find("first_race")->count) << "the synchronised award comes back";
    EXPECT_EQ(0, manager.Find("win_ten")->count);
    // The tier is the position from the definition line, here 1 for rank_1.
    EXPECT_EQ(1, manager.Find("rank_1")->tier);
    char text[16];
    ASSERT_NE(nullptr, manager.FindAchievement("win_ten"));
    EXPECT_TRUE(manager.FindAchievement("win_ten")->GetAttribute("display_name", text, sizeof text));
    EXPECT_STREQ("Ten", text);

    manager.FindAchievement("win_ten")->Award();
    link.Pump();
    // The list holds this award alone, so neither the local award of first_race nor its
    // synchronisation was announced to the listener.
    EXPECT_EQ((std::vector<std::string>{"awarded win_ten 0"}), heard.calls);

    // Out and in again: the count now comes from the service's records.
    link.state = kPublicServiceOpen;
    manager.OnLoggedOut();
    // Logging out removes the definitions the service gave, so the count read below cannot be a
    // leftover of the first login.
    EXPECT_EQ(nullptr, manager.Find("win_ten"));
    manager.OnLoggedIn();
    link.Pump();
    ASSERT_EQ(AchievementManager::kServiceReady, manager.State());
    EXPECT_EQ(1, manager.Find("win_ten")->count);

    // A second award of a held one through the object is refused by the
    // offline rule before anything is sent.
    link.state = kPublicLoggedIn;
    manager.FindAchievement("first_race")->Award();
    // Idle instead of Pump: with nothing sent there is no answer to wait for, and the refusal is
    // heard without the link.
    manager.Idle(0);
    EXPECT_EQ("awarded first_race -712", heard.calls.back());

    // The service's history of the award, and the user's ladder as the
    // owner-ladder request reads it once promoted.
    Achievement* win = manager.FindAchievement("win_ten");
    win->RequestHistories(nullptr);
    link.Pump();
    // One award of win_ten leaves one entry; typeId 1 means set, 2 would be unset.
    ASSERT_EQ(1, win->GetHistories().Count());
    EXPECT_EQ(1, win->GetHistories().At(0)->typeId);
    EXPECT_STREQ("gclient", win->GetHistories().At(0)->sourceType);
    // No tier is held yet, so one promotion reaches rank_0 at position 0, not rank_1. That is the
    // tier 0 expected at the end.
    manager.FindLadder("ladder")->Promote();
    link.Pump();
    const Owner user{1, RecordsLink::kUser};
    const char* groups[] = {"ladder"};
    manager.RequestOwnerLadders(&user, 1, groups, 1);
    link.Pump();
    ASSERT_EQ(1, manager.GetOwnerLadders().Count());
    EXPECT_STREQ("ladder", manager.GetOwnerLadders().At(0)->GetName());
    EXPECT_EQ(0, manager.GetOwnerLadders().At(0)->GetTier());
}

// A data folder without definitions gets the game's awards: the game's own
// offline rows log in against them, each award is a known one, and the
// tiered test group is a ladder of three. A folder's own file is kept.
TEST(LocalAchievements, AFolderWithoutDefinitionsGetsTheGamesAwards) {
    char pattern[] = "/tmp/tarmac-achi-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    const std::string folder = pattern;
    const std::string path = folder + "/achievements.txt";
    localservice::Options options;
    options.dataFolder = folder;
    for (const AchievementRow& row : kAchievementTable)
        options.gameAwards.push_back(row.name);
    std::string error;
    {
        // The scope ends the first service before its file is read and before a second one starts
        // on the same folder.
        localservice::LocalService service;
        ASSERT_TRUE(service.Start(options, &error)) << error;
    }
    localservice::Records records;
    ASSERT_TRUE(records.LoadAchievements(path, &error)) << error;
    // This line serves as a marker: if the second start wrote the defaults again, it would be
    // gone.
    std::ofstream(path, std::ios::app) << "achievement added_by_hand default -1\n";
    {
        localservice::LocalService again;
        ASSERT_TRUE(again.Start(options, &error)) << error;
    }
    std::ifstream kept(path);
    std::stringstream text;
    text << kept.rdbuf();
    EXPECT_NE(std::string::npos, text.str().find("added_by_hand")) << "the folder's own file stays";
    std::system(("rm -rf " + folder).c_str());

    OfflineAward rows[kAchievementCount] = {};
    for (int i = 0; i < kAchievementCount; ++i) {
        std::strncpy(rows[i].awardId, kAchievementTable[i].name, sizeof rows[i].awardId - 1);
        std::strncpy(rows[i].group, "default", sizeof rows[i].group - 1);
    }
    RecordsLink link(records);
    AchievementManager manager;
    Heard heard;
    ASSERT_EQ(0, manager.OnStart(rows, kAchievementCount));
    manager.SetLink(&link);
    manager.AddListener(&heard);
    manager.OnLoggedIn();
    link.Pump();
    ASSERT_EQ(AchievementManager::kServiceReady, manager.State()) << manager.LoadError();
    link.state = kPublicLoggedIn;
    for (const AchievementRow& row : kAchievementTable) {
        const AchievementTableEntry* d = manager.Find("default", row.name);
        ASSERT_NE(nullptr, d) << row.name;
        EXPECT_EQ(0, d->count) << row.name;
        // A negative tier marks an award outside any ladder, as the position -1 in the default
        // group's lines gives.
        EXPECT_LT(d->tier, 0) << row.name;
    }
    ASSERT_NE(nullptr, manager.FindLadder("test_ladder"));
    EXPECT_EQ(3, manager.FindLadder("test_ladder")->GetTierCount());

    manager.FindAchievement("Drag_King")->Award();
    link.Pump();
    EXPECT_EQ((std::vector<std::string>{"awarded Drag_King 0"}), heard.calls);
}

// Names that would break a definition line are left out.
TEST(LocalAchievements, DefaultDefinitionsSkipNamesThatBreakALine) {
    localservice::Records records;
    // Of the four names only "good" fits a line: a space or a line break would split the
    // definition, and an empty name would leave a field missing.
    std::istringstream in(
        localservice::Records::DefaultAchievements({"good", "two words", "", "line\nbreak"}));
    std::string error;
    ASSERT_TRUE(records.LoadAchievements(in, "defaults", &error)) << error;
    // str() returns the whole text even after loading has read the stream to its end.
    EXPECT_EQ(std::string::npos, in.str().find("two words"));
    EXPECT_EQ(std::string::npos, in.str().find("line\nbreak"));
    EXPECT_NE(std::string::npos, in.str().find("achievement good default -1\n"));
}

} // namespace
