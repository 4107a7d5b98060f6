// Files over HTTP through the transfer manager, against the project's HTTP
// test server: a body fetched byte for byte, the header modes, a body
// larger than its buffer, streamed pieces, the ten slots, time-outs and the
// blocking form.
#include "net/socket/Socket.h"
#include "net/socket/tests/support/HttpTestServer.h"
#include "online/service/HttpFileService.h"
#include "online/service/Packet.h"
#include "online/service/ServiceEntries.h"
#include "online/service/ServiceHub.h"
#include "online/service/SystemServices.h"
#include "online/service/tests/support/PacketText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using httptest::Ok;
using Zorv::HttpFileService;
using Zorv::HttpTransferManager;
using Zorv::Packet;

struct Outcome {
    bool done = false;
    // Starts at a non-zero value, so an error of 0 shows that the callback really ran.
    int32_t error = 1;
    Zorv::HttpFileAnswer answer;
};

// Completion callback given to each send. It decodes the answer even when the packet carries an
// error, and userData must point to an Outcome that still exists when the transfer ends.
void Record(Packet& packet, void* userData) {
    auto* outcome = static_cast<Outcome*>(userData);
    outcome->done = true;
    outcome->error = packet.error;
    outcome->answer.Decode(packet);
}

struct Pieces {
    std::vector<int32_t> sizes;
};
void OnPiece(Packet& packet, void* userData) {
    // A piece without a size is stored as -1, which would spoil the total the stream test adds up.
    static_cast<Pieces*>(userData)->sizes.push_back(packet.GetNumber("size", -1));
}

class HttpFiles : public ::testing::Test {
protected:
    void SetUp() override {
        SocketModuleStart(0);
        ASSERT_TRUE(server.Listening());
    }
    void TearDown() override { SocketModuleStop(0); }
    std::string Url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
    }
    // Runs the manager and the server until done() holds (at most 20 s).
    template <class Done> bool Pump(Done done) {
        // The steady clock keeps the limit right even if the system time is changed during a run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // Server and manager share this thread and advance only when called, so each round
            // gives both a turn before done() is asked.
            server.Service();
            manager.Idle(Zorv::SystemServices::Get().Now());
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Starts a transfer and returns the manager's send result. The request packet and URL text end
    // with this call, but buffer and outcome are written later, so the caller keeps both alive
    // until the answer.
    int32_t Get(const char* path, int32_t mode, void* buffer, int32_t size, Outcome& outcome,
                uint32_t timeout = 5000) {
        Packet request;
        HttpFileService::GetFile(request, Url(path).c_str(), mode, buffer, size);
        return manager.SendWithFunction(request, Record, &outcome, timeout);
    }

    httptest::HttpTestServer server;
    HttpTransferManager manager{nullptr};
};

TEST_F(HttpFiles, RequestsCarryTheirTagsInOrder) {
    char buffer[8];
    Packet p;
    HttpFileService::GetFile(p, "http://h/x", 1, buffer, 8);
    char pointer[32];
    // The text of a pointer depends on the platform, so the expected tag is made with printf's own
    // format and not written out.
    std::snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(buffer));
    EXPECT_EQ("TXN=GetFile\nfile=http://h/x\nsize=8\nheader=1\nbufferPtr=" + std::string(pointer) + "\n",
              svctest::BodyText(p));
    HttpFileService::GetFileStream(p, "http://h/y", buffer, 8);
    char txn[32];
    ASSERT_TRUE(p.GetString("TXN", txn, sizeof txn));
    EXPECT_STREQ("GetFileStream", txn);
    // The stream form takes no mode argument and sets header mode 2 itself.
    EXPECT_EQ(2, p.GetNumber("header", 0));
}

TEST_F(HttpFiles, AFileIsFetchedByteForByteInEachMode) {
    const std::string body = "track=docks\nlaps=3\n";
    for (int32_t mode : {0, 1}) {
        server.Queue(Ok(body));
        char buffer[64];
        // The fill makes stray writes visible. The body is 19 bytes long, so buffer[19] must still
        // be '#': no terminating zero is added.
        std::memset(buffer, '#', sizeof buffer);
        Outcome outcome;
        EXPECT_GT(Get("/tracks.txt", mode, buffer, sizeof buffer, outcome), 0);
        ASSERT_TRUE(Pump([&] { return outcome.done; })) << mode;
        EXPECT_EQ(0, outcome.error) << mode;
        EXPECT_EQ(int32_t(body.size()), outcome.answer.size);
        EXPECT_EQ(200, outcome.answer.resultCode);
        // The header's length is reported apart from the body's size, in both modes.
        EXPECT_GT(outcome.answer.hSize, 0);
        EXPECT_EQ(body, std::string(buffer, body.size()));
        EXPECT_EQ('#', buffer[body.size()]);
        // The answer can arrive before the slot is released, so the next mode waits for an idle
        // manager.
        ASSERT_TRUE(Pump([&] { return manager.ActiveCount() == 0; })) << "the slot is freed";
    }
}

TEST_F(HttpFiles, ABodyLargerThanItsBufferIsRefusedWithoutWritingPastIt) {
    for (int32_t mode : {0, 1}) {
        server.Queue(Ok(std::string(100, 'x')));
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        Outcome outcome;
        // The manager is told 16 bytes although the array has 32. The upper half is a guard that
        // must keep its fill while a body of 100 bytes is refused.
        Get("/big", mode, buffer, 16, outcome);
        ASSERT_TRUE(Pump([&] { return outcome.done; })) << mode;
        EXPECT_EQ(Zorv::kHttpBodyTooLarge, outcome.error) << mode;
        EXPECT_EQ(std::string(16, '#'), std::string(buffer + 16, 16)) << mode;
        Pump([&] { return manager.ActiveCount() == 0; });
    }
}

TEST_F(HttpFiles, AnUnknownHeaderModeFailsAtOnce) {
    char buffer[8];
    Outcome outcome;
    Get("/x", 3, buffer, sizeof buffer, outcome);
    // No pumping here: the callback has already run inside the send, before a server is involved.
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(Zorv::kHttpStartFailed, outcome.error);
}

TEST_F(HttpFiles, AStreamDeliversItsPiecesThenTheAnswer) {
    server.Queue(Ok(std::string(40, 's')));
    Pieces pieces;
    // Pieces go to this registered handler, while the closing answer goes to Record. The answer's
    // size is the whole stream, not the last piece.
    manager.RegisterHandlerFunction(OnPiece, &pieces);
    char buffer[16];
    Packet request;
    HttpFileService::GetFileStream(request, Url("/stream").c_str(), buffer, sizeof buffer);
    Outcome outcome;
    manager.SendWithFunction(request, Record, &outcome, 5000);
    ASSERT_TRUE(Pump([&] { return outcome.done; }));
    EXPECT_EQ(0, outcome.error);
    EXPECT_EQ(40, outcome.answer.size);
    ASSERT_FALSE(pieces.sizes.empty());
    int32_t total = 0;
    for (int32_t size : pieces.sizes) {
        // The buffer is reused for each piece, so none may exceed its 16 bytes; 40 bytes therefore
        // need at least three pieces.
        EXPECT_LE(size, 16);
        total += size;
    }
    EXPECT_EQ(40, total);
}

TEST_F(HttpFiles, AnEleventhTransferIsAnsweredAtTheNextIdle) {
    // A server that accepts but never replies keeps the transfers open, so the slots stay taken.
    server.SetResponder([](const httptest::Request&) {
        httptest::Reply silent;
        silent.silent = true;
        return silent;
    });
    char buffer[8];
    Outcome outcomes[11];
    for (Outcome& outcome : outcomes)
        EXPECT_GT(Get("/slow", 0, buffer, sizeof buffer, outcome, 0), 0) << "never an error result";
    EXPECT_EQ(HttpTransferManager::kSlots, manager.ActiveCount());
    // Lack of a slot is not reported from within the send. The callback comes with the next Idle,
    // and one is enough.
    EXPECT_FALSE(outcomes[10].done);
    manager.Idle(Zorv::SystemServices::Get().Now());
    EXPECT_TRUE(outcomes[10].done);
    EXPECT_EQ(Zorv::kHttpNoSlot, outcomes[10].error);
    // The ten that started are the server's to answer (it keeps only its
    // newest connection, so the older ones fail); none is refused for room.
    for (int i = 0; i < 20; ++i) {
        server.Service();
        manager.Idle(Zorv::SystemServices::Get().Now());
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(!outcomes[i].done || outcomes[i].error != Zorv::kHttpNoSlot) << i;
}

TEST_F(HttpFiles, NoProgressForLongerThanTheTimeoutFails) {
    server.SetResponder([](const httptest::Request&) {
        httptest::Reply silent;
        silent.silent = true;
        return silent;
    });
    char buffer[8];
    Outcome outcome;
    // The 30 ms limit runs out against the silent server, and the answer then carries -102.
    Get("/slow", 0, buffer, sizeof buffer, outcome, 30);
    ASSERT_TRUE(Pump([&] { return outcome.done; }));
    EXPECT_EQ(-102, outcome.error);
}

// The same silent server, idled an hour past the start: a time-out of 0
// never fails for lack of progress, one of 30 ms does at such an idle. (The
// test server keeps one connection: the second transfer starts after the
// first is judged.)
TEST_F(HttpFiles, ATimeoutOfZeroNeverFailsForLackOfProgress) {
    server.SetResponder([](const httptest::Request&) {
        httptest::Reply silent;
        silent.silent = true;
        return silent;
    });
    char buffer[8];
    auto idleLate = [&] {
        // Now() counts milliseconds, so this is 3,600,000 ms ahead, far past a 30 ms limit. Adding
        // i keeps the time moving forward from one idle to the next.
        const uint32_t late = Zorv::SystemServices::Get().Now() + 3600u * 1000u;
        for (int32_t i = 0; i < 50; ++i) {
            server.Service();
            manager.Idle(late + uint32_t(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    Outcome never;
    Get("/slow", 0, buffer, sizeof buffer, never, 0);
    idleLate();
    EXPECT_FALSE(never.done) << never.error;

    Outcome timed;
    Get("/slow", 0, buffer, sizeof buffer, timed, 30);
    idleLate();
    EXPECT_TRUE(timed.done);
    EXPECT_EQ(-102, timed.error);
}

TEST_F(HttpFiles, BlockingFetchesAFileAndRefusesAStream) {
    const std::string body = "blocking body";
    server.Queue(Ok(body));
    std::atomic<bool> stop{false};
    // SendBlocking holds the test's thread until the answer, so the server needs a thread of its
    // own. The flag is atomic because both threads use it, and the join ends the sharing.
    std::thread serving([&] {
        while (!stop) {
            server.Service();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Zeroed because the body is later read as a C string and the transfer writes no terminator.
    char buffer[32] = {};
    Packet request, answer;
    HttpFileService::GetFile(request, Url("/b").c_str(), 0, buffer, sizeof buffer);
    manager.SendBlocking(request, answer, 5000);
    stop = true;
    serving.join();
    EXPECT_EQ(0, answer.error);
    EXPECT_EQ(int32_t(body.size()), answer.GetNumber("size", 0));
    EXPECT_EQ(body, std::string(buffer));

    HttpFileService::GetFileStream(request, Url("/s").c_str(), buffer, sizeof buffer);
    // A stream is refused with -110 without needing the server, whose thread has already ended.
    // One-way sends of another kind get the same code.
    manager.SendBlocking(request, answer, 5000);
    EXPECT_EQ(-110, answer.error);
    Packet other;
    other.kind = 0x61636374; // "acct"
    EXPECT_EQ(-110, manager.SendOneWay(other));
}

} // namespace

namespace {

TEST(HttpFileServiceEntry, MakesTheServiceAtItsPosition) {
    Zorv::ServiceHubImpl* hub = Zorv::ServiceHubImpl::Create();
    ASSERT_NE(hub, nullptr);
    Zorv::ServiceRegistrationEntry* entry = Zorv::CreateServiceEntry("HttpFileService");
    ASSERT_NE(entry, nullptr);
    entry->Create(hub);
    // Position 7 belongs to this service, which is what makes the cast valid.
    auto* service = static_cast<Zorv::HttpFileService*>(hub->Accessor(7));
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(0, service->GetTransferManager()->ActiveCount());
    // Two separate steps: this removes the service from the hub, and Destroy then releases the
    // entry itself. Both come before the hub goes.
    entry->DestroyObjects(hub);
    EXPECT_EQ(hub->Accessor(7), nullptr);
    entry->Destroy();
    hub->Destroy();
}

} // namespace
