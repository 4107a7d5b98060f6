// Sharing with buddies over the blob store: listings merged newest first,
// uploads named for the receiver with a game notice to it, downloads read
// into the shareable (and refused before anything is kept when too large),
// removals (a blob already gone counts as removed), the failure codes; and
// the player's sharing inventory merged and stored.
#include "online/play/screens/ShareService.h"

#include "frontend/dal/blueprint/FEBlueprint.h"
#include "frontend/engine/text/LanguageTable.h"
#include "frontend/engine/text/Localizer.h"
#include "online/play/screens/FeOnlineMessenger.h"
#include "online/play/screens/GameSharing.h"
#include "online/play/screens/OnlineNewsText.h"
#include "online/service/HttpFileService.h"
#include "tools/localservice/LocalService.h"

#include "online/play/ConnectionSys.h"
#include "online/play/screens/OnlineAlert.h"
#include "online/service/BlobServices.h"
#include "online/service/CindraUserManager.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/TransactionManager.h"
#include "online/service/Transport.h"
#include "online/service/framework/Framework.h"
#include "online/service/framework/FrameworkStateMachine.h"
#include "online/service/tests/support/PacketText.h"
#include "online/service/tests/support/RecordingTransport.h"
#include "save/records/ShareableRecords.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Tests sharing, the sharing inventory and the news text on top of the real online layer, with a
// recording transport in place of the blob service's connection. A test starts a request, inspects
// the packet that was sent and then delivers a reply under the same transaction id; the outcome
// arrives as strings in a listener or a flow. A request stays open until the test answers it,
// which is how busy, cancelled and refused cases are set up. The news test differs: it fetches
// over HTTP from a local service that it has to poll itself. Shared objects are reset around the
// tests, since they outlive them.
constexpr uint32_t kBlob = uint32_t('b') << 24 | uint32_t('l') << 16 | uint32_t('o') << 8 | uint32_t('b');

using Sent = svctest::SentRequest;
using Wire = svctest::RecordingTransport;

// Each callback becomes one string, with the code for failures. Comparing the whole list therefore
// checks order and count too, and an extra callback fails a test as surely as a missing one.
struct Listener final : Shareable::ISharingListener {
    void OnUploadDone() override { events.push_back("upload done"); }
    void OnUploadFail(int32_t code) override { events.push_back("upload fail " + std::to_string(code)); }
    void OnDownloadDone() override { events.push_back("download done"); }
    void OnDownloadFail(int32_t code) override { events.push_back("download fail " + std::to_string(code)); }
    void OnListDone() override { events.push_back("list done"); }
    void OnListFail(int32_t code) override { events.push_back("list fail " + std::to_string(code)); }
    void OnRemoveDone() override { events.push_back("remove done"); }
    void OnRemoveFail(int32_t code) override { events.push_back("remove fail " + std::to_string(code)); }
    std::vector<std::string> events;
};

// A shareable whose text is given; it reads a text starting "OK".
struct Item final : Shareable::IShareable {
    bool WriteText(const char** text, uint32_t* length) override {
        // With no text set the item refuses to be written, which the client reports as upload
        // failure 8 without sending anything.
        if (out.empty()) return false;
        *text = out.c_str();
        *length = uint32_t(out.size() + 1);
        return true;
    }
    bool ReadText(const char* text, uint32_t length) override {
        // The text is kept before it is judged, so a refused download still leaves its content in
        // read. Returning false here is what becomes download failure 9.
        read.assign(text, length);
        return read.rfind("OK", 0) == 0;
    }
    std::string out, read;
};

// Global because the send hook is a plain function pointer and has no fixture to write to. SetUp
// empties it.
std::vector<std::string> gNotices;
bool RecordNotice(const char* player, int notice, const GHub*) {
    gNotices.push_back(std::string(player) + " " + std::to_string(notice));
    return true;
}

// Three bytes make one 24-bit number, which is cut into four 6-bit digits: "ABC" becomes "QUJD". A
// last group of one or two bytes is filled up with zero bits and marked with '=', so "A" alone
// becomes "QQ==".
std::string Base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The step through uint8_t keeps a byte above 0x7F from being sign-extended over the other
        // bits.
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// A content reply states both lengths: "OK text" has 7 bytes unencoded and 12 characters in
// base64. The blob id is fixed at 7 whichever blob was asked for, and the client still takes the
// answer.
std::string Content(const std::string& text) {
    const std::string b64 = Base64(text);
    return "TXN=GetBlobContent\nblobId=7\nsize=" + std::to_string(b64.size()) +
           "\nunencodedSize=" + std::to_string(text.size()) + "\ncontent=" + b64 + "\n";
}

// Blobs (short description, update date) listed in that order.
std::string Listing(const std::vector<std::pair<std::string, std::string>>& blobs, int firstId = 100) {
    // Ids run upwards from firstId in list order, so a test that takes a second listing passes
    // another start to keep the two sets apart. Each blob claims type 14, even where the test
    // asked for 13.
    std::string body = "TXN=ListBlobInfo\nblobs.[]=" + std::to_string(blobs.size()) + "\n";
    for (size_t i = 0; i < blobs.size(); ++i) {
        const std::string at = "blobs." + std::to_string(i) + ".";
        body += at + "blobId=" + std::to_string(firstId + int(i)) + "\n" + at +
                "shortDescription=" + blobs[i].first + "\n" + at + "updateDate=" + blobs[i].second + "\n" +
                at + "type=14\n" + at + "formatType=12\n" + at + "ownerId=5000000001\n" + at +
                "ownerType=1\n" + at + "creator=Bo\n";
    }
    return body;
}

// The online layer started and logged in as Al, the blob service's
// transactions going to the wire.
class Sharing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ConnectionSys::Start());
        hub = Zorv::GetServiceHub();
        ASSERT_NE(nullptr, hub);
        ASSERT_TRUE(hub->CreateServiceConnection());
        // The hub may already hold a blob service. One is made only when it doesn't, and madeBlobs
        // remembers that so TearDown destroys nothing it did not create.
        if (hub->ServiceForKind(kBlob) == nullptr) {
            hub->SetService(5, Zorv::BlobService::Create(hub));
            madeBlobs = true;
        }
        manager = static_cast<Zorv::BlobService*>(hub->ServiceForKind(kBlob))->GetTransactionManager();
        manager->SetTransport(&wire);
        // No server takes part to greet the manager, so the greeted status is set by hand before
        // any request.
        manager->Status()->Set(Zorv::kStatusGreeted, nullptr);
        users = Zorv::CindraUserManager::Create(nullptr);
        // Al's id is the owner id in list requests. Bo is the receiver of the uploads, and his
        // name is found from his id when a notice is sent.
        users->AddUserRef(Zorv::CindraUserManager::kRoleCurrentUser, "Al", 5000000001ull);
        users->AddUserRef(1, "Bo", 5000000101ull);
        previousUsers = hub->GetCindraUserManager();
        hub->SetCindraUserManager(users);
        LogIn(true);
        gNotices.clear();
        previousSend = OnlineAlert::SetSendHookForTests(&RecordNotice);
        SharingInventory::Get().Reset();
    }
    // Each replaced part is put back before its replacement goes away: the manager must let go of
    // wire, which dies with the fixture, and the hub must let go of users before they are
    // destroyed. The online layer shuts down last.
    void TearDown() override {
        OnlineAlert::SetSendHookForTests(previousSend);
        SharingInventory::Get().Reset();
        manager->SetTransport(hub->GetTransport(Zorv::HubConnection::Service));
        hub->SetCindraUserManager(previousUsers);
        users->Destroy();
        if (madeBlobs) {
            // The service is destroyed while its slot can still be read, and the slot is cleared
            // afterwards.
            hub->Accessor(5)->Destroy();
            hub->SetService(5, nullptr);
        }
        ConnectionSys::Shutdown();
    }
    // The login state lives in two places, the connection's state and the framework's public
    // state. They are set together so that code asking either one gets the same answer.
    void LogIn(bool in) {
        GetConnectionSys()->SetState(in ? ConnectionSys::kLoggedIn : ConnectionSys::kStarted);
        Zorv::GetFramework()->Machine()->publicState = in ? Zorv::kPublicLoggedIn : Zorv::kPublicNotConnected;
    }
    // Answers the latest request unless an index is given. The reply carries the request's
    // transaction id with the top bit set, so id 5 is answered as 0x80000005, and that pairs the
    // two.
    void Answer(const std::string& body, size_t request = SIZE_MAX) {
        ASSERT_FALSE(wire.sent.empty());
        const Sent& s = request == SIZE_MAX ? wire.sent.back() : wire.sent[request];
        svctest::Deliver(manager, kBlob, 0x80000000u | s.tid, body);
    }
    // Gives an empty string when nothing was sent, so a missing request shows as a failed
    // comparison rather than an access to an empty list.
    std::string Last(const char* key) { return wire.sent.empty() ? "" : wire.sent.back().keys[key]; }

    Wire wire;
    Zorv::ServiceHubImpl* hub = nullptr;
    Zorv::TransactionManager* manager = nullptr;
    Zorv::CindraUserManager* users = nullptr;
    Zorv::CindraUserManager* previousUsers = nullptr;
    bool madeBlobs = false;
    OnlineAlert::SendHook previousSend = nullptr;
    Listener listener;
};

TEST_F(Sharing, TwoListingsMergeNewestFirstAndIndexesAreChecked) {
    ShareServiceClient client(&listener);
    client.RequestList(14);
    ASSERT_EQ(1u, wire.sent.size());
    EXPECT_EQ("ListBlobInfo", Last("TXN"));
    EXPECT_EQ("14", Last("type"));
    EXPECT_EQ("5000000001", Last("ownerId"));
    // The second call is dropped silently: it sends nothing and adds no event, which is why just
    // two "list done" entries appear at the end.
    client.RequestList(14); // one request at a time
    EXPECT_EQ(1u, wire.sent.size());
    Answer(Listing({{"Mid", "Feb-01-2026 10:00:00"}, {"Old", "Jan-01-2026 10:00:00"}}));
    client.RequestList(14);
    Answer(Listing({{"New", "Mar-01-2026 10:00:00"}, {"MidToo", "Feb-01-2026 10:00:00"}}, 200));
    // A second listing adds to the first instead of replacing it.
    ASSERT_EQ(4, client.Count());
    std::vector<std::string> names;
    for (int i = 0; i < client.Count(); ++i)
        names.push_back(client.GetEntry(i)->name);
    // An equal date goes after the entries already there.
    EXPECT_EQ((std::vector<std::string>{"New", "Mid", "MidToo", "Old"}), names);
    EXPECT_EQ(nullptr, client.GetEntry(4));
    EXPECT_EQ(nullptr, client.GetEntry(-1));

    Item item;
    // Index 4 is one past the last entry, so both calls fail with 6. The same removal after
    // logging out fails with 0, which shows that the login is checked before the index.
    client.Download(&item, 4);
    client.Remove(4);
    LogIn(false);
    client.Remove(4);
    client.RequestList(14);
    EXPECT_EQ((std::vector<std::string>{"list done", "list done", "download fail 6", "remove fail 6",
                                        "remove fail 0", "list fail 0"}),
              listener.events);
}

TEST_F(Sharing, AnUploadIsNamedForTheReceiverAndTellsIt) {
    ShareServiceClient client(&listener);
    Item item;
    item.SetTitle("Sunday");
    item.SetDescription("Three races");
    // The receiver's 64-bit id is passed as two halves, low first: 5000000101 is 0x12A05F265, so
    // 0x2A05F265 and then 1.
    item.SetId(uint32_t(5000000101ull), uint32_t(5000000101ull >> 32));
    item.SetShareKind(14);
    client.Upload(&item); // no text
    EXPECT_TRUE(wire.sent.empty());
    item.out = "Track:\t0x1\n";
    client.Upload(&item);
    ASSERT_EQ(1u, wire.sent.size());
    EXPECT_EQ("AddBlob", Last("TXN"));
    EXPECT_EQ("5000000101", Last("ownerId"));
    EXPECT_EQ("14", Last("type"));
    char name[40];
    // The blob's name is the title followed by the low half of the receiver's id in eight hex
    // digits, here "Sunday2A05F265".
    std::snprintf(name, sizeof name, "Sunday%08X", unsigned(uint32_t(5000000101ull)));
    EXPECT_EQ(name, Last("name"));
    EXPECT_EQ("Sunday", Last("shortDescription"));
    EXPECT_EQ("Three races", Last("longDescription"));
    EXPECT_EQ("12", Last("formatType"));
    EXPECT_EQ("1.0", Last("version"));
    EXPECT_EQ(std::to_string(item.out.size() + 1), Last("size"));
    // The client names the item until the answer comes, so the item has to live at least that
    // long.
    EXPECT_EQ(&item, client.Current());
    Answer("TXN=AddBlob\nblobId=9\n");
    EXPECT_EQ(nullptr, client.Current());
    EXPECT_EQ((std::vector<std::string>{"Bo 1"}), gNotices) << "a race day is notice 1";

    // A failed upload must not tell the receiver anything: 7019 becomes failure 1 and the notices
    // stay at the one from before.
    item.SetShareKind(13);
    client.Upload(&item);
    Answer("TXN=AddBlob\nerrorCode=7019\n");
    EXPECT_EQ((std::vector<std::string>{"Bo 1"}), gNotices);
    EXPECT_EQ((std::vector<std::string>{"upload fail 8", "upload done", "upload fail 1"}), listener.events);
}

TEST_F(Sharing, ARequestWhileAnotherIsOutIsRefusedAndTheFirstStillGetsItsAnswer) {
    ShareServiceClient client(&listener);
    Item first, second;
    // Both items are complete, so a refusal of the second can only come from the request already
    // out.
    for (Item* item : {&first, &second}) {
        item->SetTitle("Sunday");
        item->SetId(uint32_t(5000000101ull), uint32_t(5000000101ull >> 32));
        item->SetShareKind(13);
        item->out = "Track:\t0x1\n";
    }
    client.Upload(&first);
    ASSERT_EQ(1u, wire.sent.size());
    // An upload, a download and a removal while it is out: each refused,
    // nothing sent, and the client still names the first item.
    client.Upload(&second);
    // The client has listed nothing, so index 0 is out of range as well. Failure 0 instead of 6
    // shows that the open request is checked before the index.
    client.Download(&second, 0);
    client.Remove(0);
    EXPECT_EQ(1u, wire.sent.size());
    EXPECT_EQ(&first, client.Current());
    // Goes to the first upload, since the refused calls put nothing on the wire after it.
    Answer("TXN=AddBlob\nblobId=9\n");
    EXPECT_EQ(nullptr, client.Current());
    EXPECT_EQ((std::vector<std::string>{"upload fail 0", "download fail 0", "remove fail 0", "upload done"}),
              listener.events);
}

TEST_F(Sharing, DownloadsReadIntoTheShareableAndOversizedContentIsRefused) {
    ShareServiceClient client(&listener);
    client.RequestList(14);
    Answer(Listing({{"Race", "Feb-01-2026 10:00:00"}}));
    Item item;
    client.Download(&item, 0);
    EXPECT_EQ("GetBlobContent", Last("TXN"));
    EXPECT_EQ("100", Last("blobId"));
    // Title, sender, kind and content id are copied from the list entry when the download starts;
    // the content itself has not been answered yet.
    EXPECT_STREQ("Race", item.GetTitle());
    EXPECT_STREQ("Bo", item.GetNameText());
    EXPECT_EQ(14, item.GetShareKind());
    EXPECT_EQ(100u, item.GetContentId());
    Answer(Content("OK text"));
    EXPECT_EQ("OK text", item.read);

    // The first answer reaches ReadText and is turned down there. The second is refused on its
    // stated sizes alone, as the content it carries is just four characters. 7003 has a code of
    // its own, and 4242, which has none, falls to 0.
    struct Row {
        std::string answer;
        const char* event;
    } rows[] = {
        {Content("garbage"), "download fail 9"},
        {"TXN=GetBlobContent\nblobId=7\nsize=200000\nunencodedSize=150000\ncontent=QUJD\n",
         "download fail 0"},
        {"TXN=GetBlobContent\nerrorCode=7003\n", "download fail 2"},
        {"TXN=GetBlobContent\nerrorCode=4242\n", "download fail 0"},
    };
    // A download leaves the list as it is, so index 0 can be asked for again in each round.
    for (const Row& row : rows) {
        listener.events.clear();
        item.read.clear();
        client.Download(&item, 0);
        Answer(row.answer);
        EXPECT_EQ((std::vector<std::string>{row.event}), listener.events) << row.answer;
        // Failure 0 means the item was never offered any text. The garbage row is left out because
        // its text was read before being refused.
        if (std::string(row.event) == "download fail 0") {
            EXPECT_TRUE(item.read.empty());
        }
    }
}

TEST_F(Sharing, RemovalsCountAGoneBlobAsRemovedAndCancelsReportNothing) {
    ShareServiceClient client(&listener);
    client.RequestList(13);
    Answer(Listing({{"A", "Feb-01-2026 10:00:00"}, {"B", "Jan-01-2026 10:00:00"}}));
    client.Remove(1);
    EXPECT_EQ("RemoveBlob", Last("TXN"));
    EXPECT_EQ("101", Last("blobId"));
    // Code 99 is taken as the blob being gone already: the listener hears "remove done" and the
    // entry leaves the list.
    Answer("TXN=RemoveBlob\nerrorCode=99\n");
    ASSERT_EQ(1, client.Count());
    EXPECT_STREQ("A", client.GetEntry(0)->name);
    client.Remove(0);
    // A real failure keeps the entry, so the count stays at 1 and the removal can be tried again.
    Answer("TXN=RemoveBlob\nerrorCode=7002\n");
    EXPECT_EQ(1, client.Count());
    client.Remove(0);
    // Cancel ends the open removal without a callback and frees the client for the next request.
    client.Cancel();
    EXPECT_FALSE(client.Pending());
    {
        // A client deleted with a request out hears nothing later.
        ShareServiceClient gone(&listener);
        gone.RequestList(13);
    }
    EXPECT_EQ((std::vector<std::string>{"list done", "remove done", "remove fail 6"}), listener.events);
}

// The two numberings don't follow each other, so the pairs are checked one by one. A code without
// a match, such as -102, becomes 0.
TEST(ShareErrors, ServiceCodesMapToTheListenersCodes) {
    const std::pair<int32_t, int32_t> rows[] = {{7002, 6}, {7003, 2}, {7005, 7}, {7007, 4},
                                                {7010, 3}, {7018, 5}, {7019, 1}, {-102, 0}};
    for (auto [service, code] : rows)
        EXPECT_EQ(code, ShareError::FromService(service)) << service;
}

// ------------------------------------------------------------------ inventory

std::string Line(int item, const char* text) {
    // An id is twenty hex digits, read as five groups of four. The item number fills the first and
    // last groups, so item 3 starts with 0003 and ends with 0003.
    char id[32];
    std::snprintf(id, sizeof id, "%04X000000000000%04X", unsigned(item), unsigned(item));
    return std::string(id) + "," + text + ",1\n";
}

TEST(SharingInventoryMerge, TheNewLineLeadsNineteenOldStayAndTheSameItemIsReplaced) {
    std::string old;
    // Each of these lines has 27 characters, so 25 of them stay far below the size limit. What
    // cuts the list in the first merge is the number of lines, not their length.
    for (int i = 0; i < 25; ++i)
        old += Line(i, "old");
    const std::string line = Line(99, "new");
    uint16_t id[5];
    ASSERT_TRUE(SharingInventory::ParseId(line.c_str(), line.size(), id));
    std::vector<char> out;
    // The flag tells Merge whether there is an old text to use. When it is false the old text is
    // ignored, even if one is passed.
    SharingInventory::Merge(line.c_str(), id, old.c_str(), true, out);
    std::string expected = line;
    for (int i = 0; i < 19; ++i)
        expected += Line(i, "old");
    EXPECT_EQ(expected, std::string(out.data()));

    // Item 3 again: its old line goes, the others stay in order.
    const std::string again = Line(3, "again");
    ASSERT_TRUE(SharingInventory::ParseId(again.c_str(), again.size(), id));
    SharingInventory::Merge(again.c_str(), id, old.c_str(), true, out);
    const std::string merged(out.data());
    EXPECT_EQ(0u, merged.find(again));
    EXPECT_EQ(std::string::npos, merged.find(Line(3, "old")));
    EXPECT_NE(std::string::npos, merged.find(Line(24, "old"))) << "everything after the cut line stays";

    // No old blob: the line alone; never more than 2,079 characters.
    SharingInventory::Merge(line.c_str(), id, old.c_str(), false, out);
    EXPECT_EQ(line, std::string(out.data()));
    std::string huge(5000, 'x');
    // The old text has neither ids nor line breaks, so nothing but the size limit can shorten it.
    // One byte of the buffer is left for the closing zero.
    SharingInventory::Merge(line.c_str(), id, huge.c_str(), true, out);
    EXPECT_EQ(size_t(SharingInventory::kTextBytes - 1), std::string(out.data()).size());
    // Four characters are too short for the five groups, so no id is given.
    EXPECT_FALSE(SharingInventory::ParseId("0x12", 4, id));
}

TEST_F(Sharing, TheInventoryFetchesMergesAndStoresWithoutWaiting) {
    SharingInventory& inventory = SharingInventory::Get();
    inventory.Begin("00010002000300040005-rest", "Sunday", 3);
    // Numbers are appended in hex after a comma, so 255 becomes ",FF".
    inventory.AddNumber(255);
    inventory.Begin("ffff", "other", 1); // busy: ignored
    EXPECT_STREQ("00010002000300040005-rest,Sunday,3,FF", inventory.Line());
    // Commit starts a chain in which each answer sends the next request: list the player's
    // inventory blobs, fetch the content of the one found, then store the merged text.
    inventory.Commit();
    EXPECT_EQ("ListBlobInfo", Last("TXN"));
    EXPECT_EQ("15", Last("type"));
    Answer("TXN=ListBlobInfo\nblobs.[]=1\nblobs.0.blobId=55\n");
    EXPECT_EQ("GetBlobContent", Last("TXN"));
    EXPECT_EQ("55", Last("blobId"));
    // The second old line has the same twenty digits as the new one, while the first belongs to
    // another item.
    const std::string old = Line(1, "kept") + "00010002000300040005,Sunday,2\n";
    Answer(Content(old));
    EXPECT_EQ("UpdateBlobContent", Last("TXN"));
    EXPECT_EQ("55", Last("blobId"));
    EXPECT_FALSE(inventory.Busy()) << "the store is not waited for";
    // The blob id is forgotten once the store is sent, so the next round looks it up again.
    EXPECT_EQ(-1, inventory.BlobId());

    // The first inventory of a player is added.
    inventory.Begin("00010002000300040005", "Sunday", 4);
    inventory.Commit();
    // An empty list means there is nothing to fetch or merge, so the chain goes straight from the
    // listing to adding a blob.
    Answer("TXN=ListBlobInfo\nblobs.[]=0\n");
    EXPECT_EQ("AddBlob", Last("TXN"));
    EXPECT_EQ("SharingInventory", Last("name"));
    EXPECT_EQ("15", Last("type"));
    EXPECT_EQ("12", Last("formatType"));

    // Logged out: nothing starts.
    LogIn(false);
    // The count is taken first, so that the last check proves nothing was sent. The inventory must
    // not stay busy either, or a later Begin would be ignored.
    const size_t before = wire.sent.size();
    inventory.Begin("00010002000300040005", "Sunday", 4);
    inventory.Commit();
    EXPECT_FALSE(inventory.Busy());
    EXPECT_EQ(before, wire.sent.size());
}

// ------------------------------------------------------------------ the flows' sharing

// A sharing flow that records what it hears.
class HearingFlow final : public FESharingFlow {
public:
    HearingFlow() : FESharingFlow(nullptr, 0) {}
    void OnShareUploadDone() override { heard.push_back("upload done"); }
    void OnShareUploadFail(int code) override { heard.push_back("upload fail " + std::to_string(code)); }
    void OnShareDownloadDone() override { heard.push_back("download done"); }
    void OnShareDownloadFail(int code) override { heard.push_back("download fail " + std::to_string(code)); }
    void OnShareRemoveDone() override { heard.push_back("remove done"); }
    void OnStatisticFailed() override { heard.push_back("statistic failed"); }
    std::vector<std::string> heard;
};

// Built through Packet because the long description contains line breaks, which in the bodies
// joined by hand above would end the value early. The second blob has no description, for the case
// where the name has to serve as the title.
std::string BlueprintShares() {
    char buffer[2048];
    Zorv::Packet answer(buffer, sizeof buffer);
    answer.SetString("TXN", "ListBlobInfo");
    answer.SetNumber("blobs.[]", 2);
    answer.SetNumber("blobs.0.blobId", 300);
    answer.SetNumber("blobs.0.type", 13);
    answer.SetString("blobs.0.shortDescription", "Drifter");
    answer.SetString("blobs.0.longDescription", "CREATORNAME:\t\"Bo\"\nSHARENUM:\t3\nBLUEPRINTTYPE:\t1\n");
    answer.SetString("blobs.0.updateDate", "Feb-01-2026 10:00:00");
    answer.SetNumber("blobs.1.blobId", 301);
    answer.SetNumber("blobs.1.type", 13);
    answer.SetString("blobs.1.shortDescription", "Plain");
    answer.SetString("blobs.1.updateDate", "Jan-01-2026 10:00:00");
    return svctest::BodyText(answer);
}

TEST_F(Sharing, TheFlowsSharingListsBothKindsAndReportsToTheListeningFlow) {
    GameSharing& sharing = GameSharing::Get();
    sharing.Reset();
    HearingFlow flow;
    sharing.Listen(&flow);
    // One call leads to two requests: the race days are asked for when the blueprints' answer is
    // in, and the list stays pending until both have come.
    sharing.RequestList();
    EXPECT_EQ("13", Last("type"));
    Answer(BlueprintShares());
    EXPECT_EQ("14", Last("type")) << "race days after blueprints";
    Answer(Listing({{"Sunday", "Mar-01-2026 10:00:00"}}));
    EXPECT_FALSE(sharing.ListPending());
    ASSERT_EQ(3, sharing.Count());
    // The two kinds share one list in date order: the March race day comes before the February and
    // January blueprints. An index past the end has type 0.
    EXPECT_EQ(14, sharing.ItemType(0));
    EXPECT_EQ(13, sharing.ItemType(1));
    EXPECT_EQ(0, sharing.ItemType(3));

    // The messenger's rows: a blueprint titled from its description, or its
    // name without one; a race day by its name.
    const MessengerRowDatum race(*sharing.Entry(0), 0), titled(*sharing.Entry(1), 1),
        plain(*sharing.Entry(2), 2);
    EXPECT_STREQ("Sunday", race.name);
    EXPECT_EQ(MessengerRowDatum::kRaceDayShare, race.state);
    // Made from the creator's name and share number in the description; the short description
    // "Drifter" is not used.
    EXPECT_STREQ("Bo #3", titled.name);
    EXPECT_EQ(MessengerRowDatum::kBlueprintShare, titled.state);
    EXPECT_STREQ("Plain", plain.name);

    // A blueprint downloaded into its record; a race day is no blueprint.
    FEBlueprint stored;
    BlueprintShareable writer;
    uint32_t length = 0;
    // The content is written by the same class that reads it back, so the car key has to survive
    // the round trip.
    const std::string text = writer.WriteBlueprintText(stored, 0x00C0FFEE, &length);
    // Index 1 of the merged list is blob 300, the first one of the blueprint listing.
    sharing.Download(1);
    EXPECT_EQ("300", Last("blobId"));
    Answer(Content(text));
    FEBlueprint got;
    uint32_t carKey = 0;
    char creator[32];
    EXPECT_TRUE(sharing.DownloadedBlueprint(got, carKey, creator, sizeof creator));
    EXPECT_EQ(0x00C0FFEEu, carKey);
    // After this failed download neither getter gives a result, so the blueprint fetched before is
    // not handed out a second time.
    sharing.Download(0);
    Answer("TXN=GetBlobContent\nerrorCode=7010\n");
    EXPECT_FALSE(sharing.DownloadedBlueprint(got, carKey, creator, sizeof creator));
    Gameplay::GHubRecord day;
    EXPECT_FALSE(sharing.DownloadedRaceDay(day));
    // A race day's description that holds no usable race day, and a
    // blueprint's, give none.
    char id[32];
    EXPECT_FALSE(sharing.SharedRaceDay(0, day, id, sizeof id));
    EXPECT_FALSE(sharing.SharedRaceDay(1, day, id, sizeof id));

    sharing.Remove(2);
    EXPECT_EQ("RemoveBlob", Last("TXN"));
    Answer("TXN=RemoveBlob\n");
    EXPECT_EQ(2, sharing.Count());

    // The messenger's list asks for a removal and hears its answer.
    FEMessengerStateManager list(nullptr, 0);
    // Sub-state 2 is set so that the return to 0 can be seen when the removal is answered.
    list.SetSubState(2);
    EXPECT_FALSE(sharing.RemoveForList(5, &list)) << "no such row";
    // The answer goes to the flow passed in, not to the listening one, which is why "remove done"
    // is heard just once below.
    ASSERT_TRUE(sharing.RemoveForList(1, &list));
    Answer("TXN=RemoveBlob\n");
    EXPECT_EQ(0, list.GetSubState());
    EXPECT_EQ(1, sharing.Count());

    // Without a ranking service the statistic fails at once.
    sharing.RequestStatistic(82, &flow);
    EXPECT_EQ(
        (std::vector<std::string>{"download done", "download fail 3", "remove done", "statistic failed"}),
        flow.heard);

    // Logged out there is no client and nothing is listed.
    LogIn(false);
    EXPECT_FALSE(sharing.HasShareClient());
    EXPECT_EQ(0, sharing.Count());
    // The flow is a local object and the sharing outlives it, so it has to be forgotten before the
    // test ends.
    sharing.Forget(&flow);
}

TEST_F(Sharing, ABlueprintSentToABuddyCarriesItsFieldsAndItsSummary) {
    GameSharing& sharing = GameSharing::Get();
    sharing.Reset();
    HearingFlow flow;
    sharing.Listen(&flow);
    BlueprintShareFields fields;
    std::snprintf(fields.title, sizeof fields.title, "%s", "Drifter");
    fields.recipient[0] = uint32_t(5000000101ull);
    fields.recipient[1] = uint32_t(5000000101ull >> 32);
    fields.shareKind = 13;
    fields.shareCategory = 12;
    fields.car = 0; // no car: the blueprint has no text
    // Fails before anything is sent, with the same code 8 as an item without text.
    sharing.ShareBlueprint(fields);
    EXPECT_TRUE(wire.sent.empty());
    EXPECT_EQ((std::vector<std::string>{"upload fail 8"}), flow.heard);

    // A race day goes as its text, its description the text's start.
    Gameplay::GHubRecord day;
    day.SetRaceName("Sunday");
    day.SetGUID("00010002000300040005");
    // The recipient is again the two halves of the id, low first. The checks below look at how the
    // name and the description begin, not at their full text.
    sharing.ShareRaceDay(day, fields.recipient);
    ASSERT_EQ(1u, wire.sent.size());
    EXPECT_EQ("AddBlob", Last("TXN"));
    EXPECT_EQ("14", Last("type"));
    EXPECT_EQ("5000000101", Last("ownerId"));
    EXPECT_EQ(0u, Last("name").rfind("Sunday", 0));
    EXPECT_EQ(0u, Last("longDescription").rfind("Track:", 0));
    // The persona is the current user set up by the fixture.
    EXPECT_STREQ("Al", sharing.PersonaName());
    sharing.Forget(&flow);
    sharing.Reset();
}

// ------------------------------------------------------------------ news text

// The news text from the local service's HTTP port: its own file for the
// region and language, the service's default without one, nothing without
// an editorial address or while logged out; an error page or a text longer
// than the buffer is no news.
TEST_F(Sharing, TheNewsTextComesFromTheEditorialAddress) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tarmac-news-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    const std::string folder = pattern;
    ::mkdir((folder + "/http").c_str(), 0700);
    ::mkdir((folder + "/http/news").c_str(), 0700);
    localservice::LocalService local;
    localservice::Options options;
    options.dataFolder = folder;
    std::string error;
    ASSERT_TRUE(local.Start(options, &error)) << error;
    // Handled like the blob service: a file service is made only if the hub has none, and only
    // that one is destroyed at the end.
    const bool madeFiles = hub->Accessor(7) == nullptr;
    if (madeFiles) hub->SetService(7, Zorv::HttpFileService::Create(hub));
    OnlineNewsText& news = OnlineNewsText::Get();
    // Service and client run on this one thread, so each turn polls the one and idles the other;
    // without both the request would never finish. The five-second limit turns a stuck request
    // into a failed check instead of a hang.
    auto fetch = [&] {
        news.Request();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (news.Pending() && std::chrono::steady_clock::now() < end) {
            local.Poll(2);
            Zorv::Idle();
        }
    };

    OnlineNewsText::SetEditorialBase(nullptr);
    fetch();
    EXPECT_FALSE(news.Received()) << "no address: nothing asked";

    // The port is known only once the service has started, so the address is put together here.
    const std::string base = "http://127.0.0.1:" + std::to_string(local.HttpPort()) + "/news/";
    OnlineNewsText::SetEditorialBase(base.c_str());
    fetch();
    ASSERT_TRUE(news.Received());
    const std::string file = std::string("TARMAC-PC_") + GetLanguageName(GetCurrentLanguageId()) + "_PC.txt";
    EXPECT_EQ(base + file, news.Address());
    // The folder has no such file yet, so this is the service's default text.
    EXPECT_NE(std::string(news.Text()).find("Welcome"), std::string::npos);
    ASSERT_NE(nullptr, news.WideText());
    EXPECT_EQ(uint16_t('W'), news.WideText()[0]);

    // The data folder's own text, as long as the buffer holds; a longer one
    // is refused whole.
    std::ofstream(folder + "/http/news/" + file) << std::string(OnlineNewsText::kTextBytes - 1, 'n');
    fetch();
    ASSERT_TRUE(news.Received());
    EXPECT_EQ(std::string(OnlineNewsText::kTextBytes - 1, 'n'), news.Text());
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the fetch. The news received just before is given up as well: a refused text does not
    // leave the old one standing.
    std::ofstream(folder + "/http/news/" + file) << std::string(3000, 'n');
    fetch();
    EXPECT_FALSE(news.Received());

    // A missing file elsewhere is an error page: no news.
    OnlineNewsText::SetEditorialBase(
        ("http://127.0.0.1:" + std::to_string(local.HttpPort()) + "/other/").c_str());
    fetch();
    EXPECT_FALSE(news.Received());

    // Logged out nothing is asked, and the logout took the text.
    std::remove((folder + "/http/news/" + file).c_str());
    OnlineNewsText::SetEditorialBase(base.c_str());
    fetch();
    ASSERT_TRUE(news.Received());
    // Frees the text by hand, as a logout would, before the state is switched.
    news.Destroy();
    EXPECT_EQ(nullptr, news.WideText());
    LogIn(false);
    fetch();
    EXPECT_FALSE(news.Received());
    // The address is shared by all tests and names a port that closes with this one, so it is
    // cleared.
    OnlineNewsText::SetEditorialBase(nullptr);
    if (madeFiles) {
        hub->Accessor(7)->Destroy();
        hub->SetService(7, nullptr);
    }
    std::system(("rm -rf " + folder).c_str());
}

} // namespace
