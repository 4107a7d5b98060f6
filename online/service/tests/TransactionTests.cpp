/*
 * Exercises a transaction manager from the sending of a request to its completion, against a fake
 * transport and with times handed to Idle by the tests. The fixture builds a packet in its own
 * buffer, the manager gives it an id and passes it to the transport, and an injected reply finds
 * its transaction through the id in the low bits of its code. Outcomes land in a global list by
 * way of the Record callback, and log lines are read from a capture object. The last test uses a
 * service hub instead and covers messages with id 0, which go to registered handlers.
 */
#include "online/service/AccountService.h"
#include "online/service/FsysService.h"
#include "online/service/InstrumentationHook.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/SystemServices.h"
#include "online/service/TransactionManager.h"
#include "online/service/TransactionProtocol.h"
#include "online/service/tests/support/LogCapture.h"
#include "online/service/tests/support/PacketText.h"
#include "online/service/tests/support/ServiceTestServer.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using svctest::Message;
using Zorv::Packet;
using Zorv::TransactionManager;

// A transport that keeps what is sent; a negative result refuses.
struct FakeTransport final : Zorv::Transport {
    FakeTransport() : Zorv::Transport(nullptr) {}
    ~FakeTransport() override = default;
    void Destroy() override {}
    int32_t Idle(uint32_t) override { return 0; }
    int32_t Send(const Zorv::SendRecord& record) override {
        // A refused record is not kept, so the list holds just what was accepted, in order of
        // acceptance.
        if (result < 0) return result;
        // The record's length counts the closing zero, so it must be at least 1. The text is one
        // byte shorter, and the total adds the 12-byte header: "a=1\n" has length 5 and total 17.
        sent.push_back(
            {record.kind, record.code, std::string(record.body, record.length - 1), record.length + 12});
        return 0;
    }
    std::vector<Message> sent;
    int32_t result = 0;
};

struct Completion {
    int32_t error;
    uint32_t tid;
    uint32_t code;
    std::string body;
};
// Global because Record is a plain function without an object to write to; SetUp empties it so
// that no test sees another's completions.
std::vector<Completion> gCompletions;

// Copies the fields and the text out of the packet, so that the tests can check them after the
// callback has returned.
void Record(Packet& packet, void*) {
    gCompletions.push_back({packet.error, packet.tid, packet.code, svctest::BodyText(packet)});
}

class Transactions : public ::testing::Test {
protected:
    void SetUp() override {
        gCompletions.clear();
        // The manual clock goes in before the manager exists, so the manager never runs on the
        // previous clock within a test.
        previousClock = platform::sys::SetClock(&clock);
        platform::sys::SetTickCountStart(1000);
        manager = TransactionManager::Create(nullptr, Zorv::CreateServiceProtocol());
        ASSERT_NE(nullptr, manager);
        manager->SetTransport(&transport);
        // The greeted status is enough for the default requests here, while a request with
        // kRequiresConnected is still refused in it.
        manager->Status()->Set(Zorv::kStatusGreeted, nullptr);
    }
    void TearDown() override {
        manager->Destroy();
        // The clock is a member of the fixture and dies with it, so the previous one must be back
        // in place before then.
        platform::sys::SetClock(previousClock);
    }
    uint32_t Now() { return Zorv::SystemServices::Get().Now(); }
    // A request of the account service over a caller buffer.
    Packet& Request(const char* txn = "GetAccount") {
        // Rebuilds the one shared packet over the one shared buffer, which drops the error,
        // required state and id of the request before. After a send, request.tid is therefore the
        // id of the latest request.
        request = Packet(buffer, sizeof(buffer));
        request.kind = svctest::Kind("acct");
        request.SetString("TXN", txn);
        return request;
    }
    int32_t SendWithCallback(uint32_t timeoutMs = 5000) {
        // Gives back the manager's own result: 0 when the request was taken, otherwise the code of
        // the refusal or override.
        return manager->SendWithFunction(Request(), Record, nullptr, timeoutMs);
    }
    void Receive(uint32_t code, const std::string& body) {
        svctest::Deliver(manager, svctest::Kind("acct"), code, body);
    }

    svctest::LogCapture log;
    platform::sys::ManualClock clock;
    platform::sys::Clock* previousClock = nullptr;
    FakeTransport transport;
    TransactionManager* manager = nullptr;
    char buffer[512];
    Packet request{nullptr, 0};
};

TEST_F(Transactions, IdsStartAtOneAndTheTableGrowsWithAWarning) {
    ASSERT_EQ(0, SendWithCallback());
    EXPECT_EQ(1u, request.tid);
    // A request's code is 0xC0000000 with the id in the low bits, here id 1.
    EXPECT_EQ(0xC0000001u, transport.sent[0].code);
    // Ids 2 to 32 stay unanswered, so the table is filled to exactly 32 entries and the warning
    // must not have come yet.
    for (int i = 2; i <= 32; ++i)
        ASSERT_EQ(0, SendWithCallback());
    EXPECT_EQ(32, manager->TableSize());
    EXPECT_FALSE(log.Contains("Warning: You currently have"));
    // The 33rd open request no longer fits; the table grows by one entry and the send still
    // succeeds.
    ASSERT_EQ(0, SendWithCallback());
    EXPECT_EQ(33u, request.tid);
    EXPECT_EQ(33, manager->TableSize());
    EXPECT_EQ(
        1, log.Count("Warning: You currently have 33 simultaneous outbound transactions, but "
                     "TitleParameters::GetDefaultMaxSimultaneousTransactionCount() is only 32.  You should "
                     "bump up the count in TitleParameters.\n\n"));

    // A reply completes its transaction; an unknown id is dropped.
    Receive(0x80000021u, "TXN=GetAccount\nx=1\n");
    // 0x21 is 33, so the reply belongs to the last request sent, and it completes inside Receive
    // without an Idle.
    ASSERT_EQ(1u, gCompletions.size());
    EXPECT_EQ(0, gCompletions[0].error);
    EXPECT_EQ("TXN=GetAccount\nx=1\n", gCompletions[0].body);
    EXPECT_EQ(nullptr, manager->Find(33));
    // The same id a second time finds no entry, since the first reply removed it. The message is
    // logged and causes no second completion.
    Receive(0x80000021u, "TXN=GetAccount\n");
    EXPECT_EQ(1u, gCompletions.size());
    EXPECT_TRUE(log.Contains("Received serviceless TXN: GetAccount\n"));
    EXPECT_TRUE(log.Contains("Error: Unknown inbound txn (tid 33 not found).  Dropping txn...\n"));
}

TEST_F(Transactions, RefusalsCompleteOnTheNextIdleAndTheEleventhIsReturnedAtOnce) {
    // Setting the error by hand stands for a packet whose encoding failed; the manager looks at it
    // when the packet is sent.
    Request().error = -100; // failed to encode
    EXPECT_EQ(Zorv::kTxnEncodeError, manager->SendWithFunction(request, Record, nullptr, 5000));
    // One encoding error and nine wrong states make ten refusals, which fills the queue.
    for (int i = 0; i < 9; ++i) {
        Request().requiredState = Zorv::kRequiresConnected; // wrong state
        EXPECT_EQ(Zorv::kTxnWrongState, manager->SendWithFunction(request, Record, nullptr, 5000));
    }
    Request().error = -100;
    EXPECT_EQ(Zorv::kTxnEncodeError, manager->SendWithFunction(request, Record, nullptr, 5000))
        << "the queue holds 10: the eleventh is not queued, and its caller hears the code";
    // The refusals were returned at once, but their callbacks wait for Idle.
    EXPECT_TRUE(gCompletions.empty());
    manager->Idle(Now());
    ASSERT_EQ(10u, gCompletions.size());
    // The encoding error was queued first and is drained last, so it ends up at the back of the
    // list.
    EXPECT_EQ(Zorv::kTxnWrongState, gCompletions.front().error) << "drained last to first";
    EXPECT_EQ(Zorv::kTxnEncodeError, gCompletions.back().error);
    EXPECT_TRUE(transport.sent.empty()) << "nothing on the wire";
    Request().requiredState = Zorv::kRequiresConnected;
    EXPECT_EQ(Zorv::kTxnWrongState, manager->SendOneWay(request)) << "one-way refusals are returned";
}

TEST_F(Transactions, DeadlinesCompareByWrappingDifference) {
    // The third start makes the deadline overflow: 0xFFFFF000 + 5000 wraps to 904. A plain "now >=
    // deadline" would fire at start + 1, whereas the wrapped difference still shows 4999 ms to go.
    for (uint32_t start : {0u, 1000u, 0xFFFFF000u}) {
        gCompletions.clear();
        platform::sys::SetTickCountStart(start);
        ASSERT_EQ(0, SendWithCallback(5000));
        const uint32_t tid = request.tid;
        manager->Idle(start + 1);
        manager->Idle(start + 4999);
        EXPECT_TRUE(gCompletions.empty()) << start;
        // The deadline itself already counts as expired: 4999 ms is too early and 5000 ms is
        // enough.
        manager->Idle(start + 5000);
        ASSERT_EQ(1u, gCompletions.size()) << start;
        EXPECT_EQ(Zorv::kTxnTimeout, gCompletions[0].error);
        EXPECT_EQ(tid, gCompletions[0].tid);
        EXPECT_TRUE(log.Contains("TID " + std::to_string(tid) + " --- timeout of Nonblock request\n"));
        manager->Idle(start + 20000);
        EXPECT_EQ(1u, gCompletions.size()) << "reported once";
    }
    // One-way transactions time out silently after 10,000 ms.
    platform::sys::SetTickCountStart(0);
    // With the tick count at 0, idling at 10000 lands exactly on the one-way limit. There is no
    // callback to tell, so the log line is the evidence.
    ASSERT_EQ(0, manager->SendOneWay(Request()));
    manager->Idle(10000);
    EXPECT_TRUE(log.Contains(" --- ignored timeout\n"));
}

TEST_F(Transactions, CancelAndCancelForOwner) {
    ASSERT_EQ(0, SendWithCallback());
    // An id that is not in the table is ignored, and the open request is left alone.
    manager->Cancel(999);
    EXPECT_TRUE(gCompletions.empty());
    // The callback runs inside Cancel, with no Idle needed, and the entry is gone afterwards.
    manager->Cancel(request.tid);
    ASSERT_EQ(1u, gCompletions.size());
    EXPECT_EQ(Zorv::kTxnCancelled, gCompletions[0].error);
    EXPECT_EQ(nullptr, manager->Find(request.tid));

    // Binding a member function ties the transaction to this object's address, which is what
    // CancelForOwner searches by.
    struct Owner {
        std::vector<int32_t> errors;
        void Done(Packet& p, void*) { errors.push_back(p.error); }
    } owner;
    ASSERT_EQ(0,
              manager->Send(Request(), Zorv::TransactionCallback::Bind<&Owner::Done>(&owner), nullptr, 5000));
    // The owner is still called once with the cancel code during this call, so it must be alive
    // until the call returns.
    manager->CancelForOwner(&owner);
    EXPECT_EQ(std::vector<int32_t>{Zorv::kTxnCancelled}, owner.errors);
    EXPECT_TRUE(
        log.Contains("canceling transaction " + std::to_string(request.tid) + " due to object deletion.\n"));
}

TEST_F(Transactions, BlockingCallFromACallbackIsRefused) {
    struct Nested {
        TransactionManager* manager;
        // Starts at 1, a value that is neither success nor the expected refusal, so a callback
        // that never ran would show up.
        int32_t error = 1;
        void Done(Packet&, void*) {
            // The inner call gets packets and buffers of its own, which keeps it away from the
            // packet being delivered to the callback.
            char a[64], b[64];
            Packet inner(a, sizeof(a)), response(b, sizeof(b));
            inner.kind = svctest::Kind("acct");
            inner.SetString("TXN", "GetAccount");
            manager->SendBlocking(inner, response, 1000);
            error = response.error;
        }
    } nested{manager};
    ASSERT_EQ(
        0, manager->Send(Request(), Zorv::TransactionCallback::Bind<&Nested::Done>(&nested), nullptr, 5000));
    Receive(0x80000000u | request.tid, "TXN=GetAccount\n");
    EXPECT_EQ(Zorv::kTxnBlockingInCallback, nested.error);
    // The count of running callbacks is back at 0, so the refused inner call has not unbalanced
    // it.
    EXPECT_EQ(0, manager->CallbackDepth());
}

TEST_F(Transactions, LargeBodiesLeaveInChunksOnePerIdle) {
    // No buffer is given here, unlike in Request, because the text far exceeds the fixture's 512
    // bytes.
    Packet big;
    big.kind = svctest::Kind("blob");
    big.SetString("TXN", "UploadBlob");
    // The 6 subtracted bytes are "data=" and the newline after the value, so the whole text comes
    // to exactly 20000 bytes.
    big.SetString("data", std::string(20000 - big.Length() - 6, 'z').c_str());
    ASSERT_EQ(20000u, big.Length());
    ASSERT_EQ(0, manager->SendWithFunction(big, Record, nullptr, 60000));
    EXPECT_TRUE(transport.sent.empty());
    // Base64 turns 20000 bytes into 6667 groups of 4 characters, 26668 in all. Three chunks of
    // 8064 carry only 24192, so a fourth is needed, and all four wait in the congestion queue.
    EXPECT_EQ(4, manager->CongestionCount());
    std::string whole;
    for (int i = 0; i < 4; ++i) {
        manager->Idle(Now());
        ASSERT_EQ(size_t(i + 1), transport.sent.size()) << "one per idle";
        const Message& chunk = transport.sent.back();
        // A chunk sets bits 28 and 29 on top of the usual 0xC0000000, and all chunks share the id
        // of the one transaction.
        EXPECT_EQ(0xF0000000u | big.tid, chunk.code);
        // The size field gives the length of the whole encoded text, not that of the single chunk.
        EXPECT_EQ("26668", chunk.Get("size"));
        EXPECT_LE(chunk.Get("data").size(), 8064u);
        whole += chunk.Get("data");
    }
    EXPECT_EQ(26668u, whole.size());
    // One more idle proves that the queue is empty and no chunk is sent twice.
    manager->Idle(Now());
    EXPECT_EQ(4u, transport.sent.size());
}

TEST_F(Transactions, ChunkedRepliesAreDeliveredWhole) {
    ASSERT_EQ(0, SendWithCallback());
    const uint32_t chunk = 0xB0000000u | request.tid;
    // "TXN=Ok\nn=7\n" minus its last byte: 10 bytes, base64 "VFhOPU9rCm49Nw==".
    Receive(chunk, "decodedSize=10\ndata=VFhOPU9r\n");
    // The first 8 characters hold 6 of the 10 announced bytes, "TXN=Ok", so the transaction keeps
    // waiting.
    EXPECT_TRUE(gCompletions.empty());
    // The other 4 bytes complete the announced size. The padding is written as %3d because a plain
    // "=" separates key and value.
    Receive(chunk, "decodedSize=10\ndata=Cm49Nw%3d%3d\n");
    ASSERT_EQ(1u, gCompletions.size());
    // For id 1 the chunk code 0xB0000001 becomes 0x90000001 in the delivered packet.
    EXPECT_EQ(chunk & ~0x20000000u, gCompletions[0].code) << "bit 29 cleared";
    EXPECT_EQ("TXN=Ok\nn=7", gCompletions[0].body);
    EXPECT_EQ(nullptr, manager->Find(request.tid));

    // A negative size fails the chunk and leaves the transaction waiting.
    ASSERT_EQ(0, SendWithCallback());
    Receive(0xB0000000u | request.tid, "decodedSize=-1\ndata=AAAA\n");
    EXPECT_TRUE(log.Contains("<-[bad]"));
    EXPECT_NE(nullptr, manager->Find(request.tid));
}

// Gives the same answer for any request, so a test changes the field between sends to choose the
// outcome.
struct OverrideHook final : Zorv::InstrumentationHook {
    int32_t answer = 0;
    int32_t GetTransactionOverride(const Packet&, Zorv::Service*) override { return answer; }
};

TEST_F(Transactions, OverridesCompleteOnTheNextIdleOrAtTheDeadline) {
    OverrideHook hook;
    Zorv::SetInstrumentationHook(&hook);
    hook.answer = -777;
    // The override is returned by the send itself and also reported to the callback later; the
    // transport never sees the request.
    EXPECT_EQ(-777, SendWithCallback());
    EXPECT_TRUE(transport.sent.empty());
    manager->Idle(Now());
    ASSERT_EQ(1u, gCompletions.size());
    EXPECT_EQ(-777, gCompletions[0].error);
    EXPECT_TRUE(log.Contains("returning debug error override, err=-777\n"));

    hook.answer = Zorv::kTxnTimeout;
    const uint32_t start = Now();
    EXPECT_EQ(Zorv::kTxnTimeout, SendWithCallback(5000));
    // An overridden timeout behaves like a real one: the caller is told at once, yet the callback
    // comes at start + 5000, not at the next idle as for -777.
    manager->Idle(start + 1);
    EXPECT_EQ(1u, gCompletions.size()) << "-102 waits for the deadline";
    manager->Idle(start + 5000);
    ASSERT_EQ(2u, gCompletions.size());
    EXPECT_EQ(Zorv::kTxnTimeout, gCompletions[1].error);
    // The hook is a local object, so it has to be taken out before the test returns.
    Zorv::SetInstrumentationHook(nullptr);
}

TEST_F(Transactions, CongestionQueueHoldsWhatTheTransportRefuses) {
    transport.result = -1;
    // A refusal by the transport is no failure for the caller: the send returns 0 and the packet
    // waits in the congestion queue.
    ASSERT_EQ(0, SendWithCallback());
    ASSERT_EQ(0, SendWithCallback());
    EXPECT_EQ(2, manager->CongestionCount());
    // The retry is refused as well; the packet stays queued and keeps its place.
    manager->Idle(Now());
    EXPECT_TRUE(log.Contains("Queued packet missed from congestion, will try next idle.\n"));
    transport.result = 0;
    // Two idles are needed, because each idle sends one queued packet.
    manager->Idle(Now());
    manager->Idle(Now());
    ASSERT_EQ(2u, transport.sent.size());
    EXPECT_EQ(0xC0000001u, transport.sent[0].code) << "first in, first out";
}

TEST_F(Transactions, PacketLogMasksSecrets) {
    Zorv::AccountService* account = nullptr;
    Packet& login = Request();
    // The encoder belongs to the account service; no hub is needed for it.
    struct Bare : Zorv::AccountService {
        Bare() : Zorv::AccountService(nullptr) {}
    };
    Bare bare;
    account = &bare;
    // The password contains a space, so the mask has to cover the whole value and not stop at the
    // first word.
    account->Login(login, "bob", "hunter2 pw", true, nullptr);
    ASSERT_EQ(0, manager->SendWithFunction(login, Record, nullptr, 5000));
    EXPECT_TRUE(
        log.Contains("->N req acct 0xc0000001 {TXN=Login, returnEncryptedInfo=1, name=bob, password=***, "
                     "macAddr=}\n"))
        << log.Text();
    Receive(0x80000001u, "TXN=Login\nlkey=SECRETKEY\nencryptedLoginInfo=\"enc info\"\ndisplayName=bob\n");
    EXPECT_TRUE(log.Contains("<-N res acct 0x80000001 {TXN=Login, lkey=***, encryptedLoginInfo=***, "
                             "displayName=bob}\n"))
        << log.Text();
    // These look through everything logged so far, requests and replies alike.
    EXPECT_FALSE(log.Contains("hunter2"));
    EXPECT_FALSE(log.Contains("SECRETKEY"));
    EXPECT_FALSE(log.Contains("enc info"));
    // The lobby's and messenger's keys are masked alike.
    Receive(0x80000001u, "PASS=pw1\nLKEY=k2\nSECRET=s3\nEKEY=e4\nTICKET=t5\nNAME=al\n");
    // The secrets are short and searched for in the whole log, so new log text or test values must
    // not happen to contain them.
    for (const char* text : {"pw1", "k2", "s3", "e4", "t5"})
        EXPECT_FALSE(log.Contains(text)) << text;
    EXPECT_TRUE(log.Contains("NAME=al")) << log.Text();
    // The telemetry token names the telemetry server and carries its key.
    Receive(0x80000001u, "TXN=GetTelemetryToken\ntelemetryToken=MTI3LjAuMC4xLDk5NDYsZW5VUyxrZXk=\nenabled=\n");
    EXPECT_TRUE(log.Contains("{TXN=GetTelemetryToken, telemetryToken=***, enabled=}\n")) << log.Text();
    EXPECT_FALSE(log.Contains("MTI3LjAuMC4x"));
}

// ------------------------------------------------------------------ unsolicited messages

TEST(ServiceUnsolicited, HandlersByDescriptorAndChunkRouting) {
    svctest::LogCapture log;
    Zorv::ServiceHubImpl* hub = Zorv::ServiceHubImpl::Create();
    // Slots 8 and 29 receive the chunk and file system services; the same two positions are
    // cleaned up at the end.
    hub->SetService(8, Zorv::ChunkService::Create(hub));
    hub->SetService(29, Zorv::FsysService::Create(hub));
    TransactionManager* manager = TransactionManager::Create(hub, Zorv::CreateServiceProtocol());
    std::vector<std::string> calls;
    struct Sink {
        std::vector<std::string>* calls;
        void Ping(Packet& p, void*) { calls->push_back("ping " + std::to_string(p.GetTid())); }
        void Listing(Packet& p, void*) { calls->push_back("listing " + std::to_string(p.GetNumber("n", 0))); }
    } sink{&calls};
    // A descriptor matches on the message kind and its TXN value.
    const Zorv::TransactionDescriptor ping = {"fsys", "Ping", 0};
    const Zorv::TransactionDescriptor listing = {"blob", "ListBlobInfo", 0};
    ASSERT_NE(nullptr,
              manager->RegisterHandler(ping, Zorv::TransactionCallback::Bind<&Sink::Ping>(&sink), nullptr));
    ASSERT_NE(nullptr, manager->RegisterHandler(
                           listing, Zorv::TransactionCallback::Bind<&Sink::Listing>(&sink), nullptr));
    // Registering the same descriptor again reuses its entry; 32 in all.
    for (int i = 0; i < 30; ++i) {
        // Static storage keeps the thirty names in place for as long as entries may refer to them.
        static char names[30][16];
        std::snprintf(names[i], sizeof(names[i]), "T%d", i);
        ASSERT_NE(nullptr, manager->RegisterHandlerFunction({"fsys", names[i], 0}, Record, nullptr));
    }
    // The table is now full with 2 + 30 entries. A known descriptor still succeeds, while a new
    // one gets null.
    EXPECT_NE(nullptr,
              manager->RegisterHandler(ping, Zorv::TransactionCallback::Bind<&Sink::Ping>(&sink), nullptr));
    EXPECT_EQ(nullptr, manager->RegisterHandlerFunction({"fsys", "Suicide", 0}, Record, nullptr));

    auto receive = [&](uint32_t kind, uint32_t code, const std::string& body) {
        svctest::Deliver(manager, kind, code, body);
    };
    // The id bits are 0, so these messages answer no request and are looked up among the handlers.
    receive(svctest::Kind("fsys"), 0x80000000u, "TXN=Ping\n");
    // This arrives as "chnk", yet reaches the handler registered for "blob", because chunkTxn
    // names the transaction that counts.
    receive(svctest::Kind("chnk"), 0x80000000u, "TXN=GetNextChunk\nchunkTxn=ListBlobInfo\nn=3\n");
    receive(svctest::Kind("chnk"), 0x80000000u, "TXN=GetNextChunk\nchunkTxn=Other\nn=4\n");
    receive(svctest::Kind("fsys"), 0x80000000u, "TXN=Unknown\n");
    // The messages named Other and Unknown have no handler and call nobody, but all four are
    // logged as received.
    EXPECT_EQ((std::vector<std::string>{"ping 0", "listing 3"}), calls);
    EXPECT_EQ(4, log.Count("<-A "));

    // The manager goes before the hub it was given. Each slot is cleared after its service is
    // destroyed, so the hub is not left with a dangling pointer.
    manager->Destroy();
    for (int position : {8, 29}) {
        hub->Accessor(position)->Destroy();
        hub->SetService(position, nullptr);
    }
    hub->Destroy();
}

} // namespace
