/*
 * Checks the connection layer below the transactions: a transport against a local framed server,
 * the connection status with its monitors, and the shared datagram channel. Listeners turn what
 * they hear into strings, so a test can compare content, order and count in one step. Connecting
 * and receiving run on the real clock through IdleUntil, whereas long time-outs are reached by
 * handing Idle a later time. The channel tests need no network, since a fake socket collects the
 * datagrams or address 0 loops them back.
 */
#include "net/socket/PacketConn.h"
#include "net/socket/Socket.h"
#include "online/service/Packet.h"
#include "online/service/SystemServices.h"
#include "online/service/Transport.h"
#include "online/service/tests/support/ServiceTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using svctest::FramedServer;
using svctest::TidMode;

constexpr uint32_t kLoopback = 0x7F000001;

struct Recorder final : Zorv::TransportListener {
    std::vector<std::string> events;
    void OnConnected() override { events.push_back("connected"); }
    void OnDisconnected() override { events.push_back("disconnected"); }
    void OnError(int32_t code) override { events.push_back("error " + std::to_string(code)); }
    void OnPacket(const Zorv::ReceiveRecord& record) override {
        // The length of a received record covers the text alone, unlike that of a SendRecord,
        // which includes the closing zero.
        events.push_back("packet " + std::string(record.body, record.length));
    }
};

// A port nothing listens on.
uint16_t ClosedPort() {
    // The server is started just to be given a port number; after Stop nothing answers there. A
    // result of 0 means that it could not start.
    FramedServer server(TidMode::CodeWord);
    if (!server.Start()) return 0;
    const uint16_t port = server.Port();
    server.Stop();
    return port;
}

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The socket module must be running before a transport is created, and TearDown undoes the
        // two in reverse order.
        SocketModuleStart(0);
        transport = Zorv::Transport::Create(1024);
        ASSERT_NE(nullptr, transport);
        transport->SetListener(&recorder);
    }
    void TearDown() override {
        transport->Destroy();
        SocketModuleStop(0);
    }
    uint32_t Now() { return Zorv::SystemServices::Get().Now(); }
    // Runs the transport on the real clock until the listener heard what
    // is asked for; returns the time given to the last idle.
    uint32_t IdleUntil(const std::string& event) {
        uint32_t now = Now();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            now = Now();
            transport->Idle(now);
            // Looks through the whole list, so an event heard earlier ends the wait after a single
            // idle. Clear the list before waiting for the same event again.
            for (const std::string& e : recorder.events)
                if (e == event) return now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The failure is recorded without stopping the test, which goes on with the last time
        // used.
        ADD_FAILURE() << "no " << event;
        return now;
    }
    void Connect(uint16_t port) {
        Zorv::InetAddress a;
        a.address = kLoopback;
        a.port = port;
        // A fatal assertion in a helper leaves just the helper, so the callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(0, transport->Connect(a, false));
    }

    Recorder recorder;
    Zorv::Transport* transport = nullptr;
};

TEST_F(TransportTest, ConnectThatNeverCompletesTimesOutOnce) {
    const uint16_t port = ClosedPort();
    const uint32_t start = Now();
    ASSERT_NO_FATAL_FAILURE(Connect(port));
    // The connect began somewhere between start and this time. Counting from start keeps the first
    // check within 16000 ms, and counting from here puts the second surely beyond it.
    const uint32_t connected = Now();
    transport->Idle(start + 16000);
    EXPECT_TRUE(recorder.events.empty()) << "16,000 ms is not yet more than the limit";
    transport->Idle(connected + 16001);
    ASSERT_EQ(1u, recorder.events.size());
    EXPECT_EQ("error -201", recorder.events[0]) << "never connected: no disconnected event";
    // The error has ended the attempt, so a much later idle does not report it again.
    transport->Idle(start + 40000);
    EXPECT_EQ(1u, recorder.events.size());
}

TEST_F(TransportTest, IdleTimeOutsAndSilentMessenger) {
    FramedServer server(TidMode::CodeWord);
    ASSERT_TRUE(server.Start());

    // Not enabled: a messenger transport never times out.
    ASSERT_NO_FATAL_FAILURE(Connect(server.Port()));
    uint32_t last = IdleUntil("connected");
    // The time is merely claimed, not waited for. The later checks go back to smaller values,
    // since the silence is measured from the last activity and not from the last idle.
    transport->Idle(last + 100000000u);
    EXPECT_EQ(std::vector<std::string>{"connected"}, recorder.events);

    // Enabled with 0: 240,000 ms.
    transport->SetIdleTimeout(0);
    EXPECT_EQ(240000u, transport->IdleTimeout());
    // Exactly 240000 ms of silence is still allowed; one more millisecond ends the connection.
    transport->Idle(last + 240000);
    EXPECT_EQ(1u, recorder.events.size());
    transport->Idle(last + 240001);
    EXPECT_EQ((std::vector<std::string>{"connected", "error -206", "disconnected"}), recorder.events);

    // The server's activity time-out replaces it.
    recorder.events.clear();
    ASSERT_NO_FATAL_FAILURE(Connect(server.Port()));
    last = IdleUntil("connected");
    transport->SetIdleTimeout(200000);
    transport->Idle(last + 200000);
    EXPECT_EQ(1u, recorder.events.size());
    transport->Idle(last + 200001);
    EXPECT_EQ((std::vector<std::string>{"connected", "error -206", "disconnected"}), recorder.events);
}

TEST_F(TransportTest, SendsOnlyWhileConnectedAndAnEmptyBodyIsOneZeroByte) {
    FramedServer server(TidMode::CodeWord);
    ASSERT_TRUE(server.Start());
    // A packet without a buffer still gives a valid record, whose body is the closing zero alone.
    Zorv::Packet empty(nullptr, 0);
    empty.kind = svctest::Kind("fsys");
    empty.code = 0xC0000001u;
    Zorv::SendRecord record;
    ASSERT_TRUE(empty.MakeSendRecord(&record));
    EXPECT_EQ(Zorv::kClosedHere, transport->Send(record)) << "before the connected marker";

    ASSERT_NO_FATAL_FAILURE(Connect(server.Port()));
    IdleUntil("connected");
    EXPECT_EQ(0, transport->Send(record));
    // The data takes real time to arrive at the server, so this polls for up to 20000 ms.
    ASSERT_TRUE(FramedServer::WaitFor([&] { return !server.Received().empty(); }, 20000));
    const auto received = server.Received();
    ASSERT_EQ(1u, received.size()) << "nothing was queued before the connection";
    // 12 header bytes and the closing zero.
    EXPECT_EQ(13u, received[0].total);
    EXPECT_EQ("", received[0].body);

    // Packets reach the listener with their text; a broken connection
    // reports once.
    server.Push({svctest::Kind("fsys"), 0x80000001u, "a=1\n"});
    IdleUntil("packet a=1\n");
    server.DropConnection();
    IdleUntil("disconnected");
}

TEST_F(TransportTest, PacketBeforeTheConnectedMarkerIsDroppedButEndsTheConnectWait) {
    const uint16_t port = ClosedPort();
    const uint32_t start = Now();
    ASSERT_NO_FATAL_FAILURE(Connect(port));
    // A whole packet in the receive slot while no connected marker came.
    PacketConn* pc = transport->Connection();
    // Four bytes of kind, four of code, then the total of 16 with the highest byte first, and a
    // 4-byte body with its zero.
    const uint8_t frame[] = {'f', 's', 'y', 's', 0x80, 0, 0, 1, 0, 0, 0, 16, 'a', '=', '1', 0};
    std::memcpy(pc->recvBuffer, frame, sizeof(frame));
    std::memcpy(&pc->header, frame, 12);
    // Equal expected and received counts mark the packet as complete, so the next idle picks it
    // up.
    pc->expected = sizeof(frame);
    pc->received = sizeof(frame);
    transport->Idle(start + 10);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_LT(PacketConnPeek(pc, nullptr, nullptr, nullptr), 0) << "the slot was emptied";
    // This is far beyond the 16000 ms connect limit, so the dropped packet must have ended that
    // wait.
    transport->Idle(start + 40000);
    EXPECT_TRUE(recorder.events.empty()) << "no connect time-out any more";
}

TEST_F(TransportTest, InactiveMarkAndMissingConnection) {
    FramedServer server(TidMode::CodeWord);
    ASSERT_TRUE(server.Start());
    ASSERT_NO_FATAL_FAILURE(Connect(server.Port()));
    const uint32_t last = IdleUntil("connected");
    // The mark acts at the next idle, with the same events as an idle time-out, although no
    // time-out was enabled and just 1 ms has passed.
    transport->MarkInactive();
    transport->Idle(last + 1);
    EXPECT_EQ((std::vector<std::string>{"connected", "error -206", "disconnected"}), recorder.events);

    // A transport built without a connection, to show that both calls return an error instead of
    // using the null pointer.
    struct Bare : Zorv::Transport {
        Bare() : Zorv::Transport(nullptr) {}
        ~Bare() override = default;
    } bare;
    Zorv::InetAddress a;
    EXPECT_EQ(Zorv::kNotConnected, bare.Idle(0));
    EXPECT_EQ(Zorv::kNotConnected, bare.Connect(a, false));
}

// ------------------------------------------------------------------ status

struct Monitor final : Zorv::ConnectionMonitor {
    std::vector<std::string> events;
    void OnConnectionEvent(int32_t status, Zorv::TransactionManager*, const int32_t* error) override {
        events.push_back(std::to_string(status) + (error ? " " + std::to_string(*error) : ""));
    }
};

TEST(ServiceConnectionStatus, MonitorsInSlotOrderAndOnlyOnChange) {
    Zorv::ConnectionStatus* status = Zorv::ConnectionStatus::Create();
    // One more than the eight monitors that the status accepts.
    Monitor monitors[9];
    for (Monitor& m : monitors)
        status->AddMonitor(&m, nullptr);
    const int32_t code = -203;
    status->Set(1, nullptr);
    // The status is already 1, so this repeat must reach nobody; each list below holds a single
    // "1".
    status->Set(1, nullptr);
    status->Set(0, &code);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ((std::vector<std::string>{"1", "0 -203"}), monitors[i].events) << i;
    EXPECT_TRUE(monitors[8].events.empty()) << "a ninth monitor is not added";
    // Removing one monitor leaves the others registered: the third stays at two events and the
    // fourth gets its third.
    status->RemoveMonitor(&monitors[2]);
    status->Set(3, nullptr);
    EXPECT_EQ(2u, monitors[2].events.size());
    EXPECT_EQ(3u, monitors[3].events.size());
    status->Destroy();
}

// ------------------------------------------------------------------ shared socket

struct FakeSocket final : Zorv::SharedSocket {
    std::vector<std::vector<uint8_t>> sent;
    std::vector<uint32_t> addresses;
    int32_t SendTo(const void* datagram, int32_t length, uint32_t address, uint16_t) override {
        const auto* b = static_cast<const uint8_t*>(datagram);
        // Copies the bytes so that they can be examined after the call, and reports the full
        // length as sent.
        sent.emplace_back(b, b + length);
        addresses.push_back(address);
        return length;
    }
};

Zorv::SendRecord Record(const std::string& body, uint32_t address, uint8_t sticky = 0) {
    Zorv::SendRecord r;
    r.kind = svctest::Kind("pnow");
    r.code = 0xC0000002u;
    // Borrows the string's memory, so the string must outlive the record. A temporary passed
    // within the Send expression lasts just long enough.
    r.body = body.c_str();
    r.length = uint32_t(body.size() + 1);
    r.address = address;
    r.port = 3658;
    r.sticky = sticky;
    return r;
}

TEST(ServiceSharedSocket, MessagesUpTo511BytesGoOut) {
    Zorv::SharedSocketChannel* channel = Zorv::SharedSocketChannel::Create();
    FakeSocket socket;
    // With the closing zero and the 12-byte header, 499 characters make 512 bytes and are refused,
    // while 498 make the permitted 511.
    const std::string body499(499, 'x');
    const std::string body498(498, 'x');
    EXPECT_EQ(-1, channel->Send(Record(body498, 0x0A000001u))) << "no socket registered";
    channel->RegisterSocket(&socket);
    EXPECT_EQ(-1, channel->Send(Record(body499, 0x0A000001u)));
    EXPECT_EQ(0, channel->Send(Record(body498, 0x0A000001u, 1)));
    ASSERT_EQ(1u, socket.sent.size());
    EXPECT_EQ(511u, socket.sent[0].size());
    // The total sits in the last bytes of the header, highest first: 0x01 and 0xFF give 511.
    EXPECT_EQ(0x01FFu, uint32_t(socket.sent[0][10]) << 8 | socket.sent[0][11]);
    EXPECT_EQ(0x0A000001u, channel->RememberedAddress()) << "sticky destination";
    Zorv::InetAddress peer;
    peer.address = 0x0A000001u;
    peer.port = 3658;
    // The sticky flag made the channel remember the destination, and a peer with that address and
    // port is recognised.
    EXPECT_TRUE(channel->ReceiverInterface()->IsRememberedPeer(peer));
    channel->Destroy();
}

TEST(ServiceSharedSocket, ReceivedDatagramsGoToTheHandlerOfTheirType) {
    Zorv::SharedSocketChannel* channel = Zorv::SharedSocketChannel::Create();
    Recorder handler0, handler1;
    channel->SetDefaultHandler(&handler0);
    channel->SetHandler(&handler1, 1);
    // Type 2 is out of range, so the call changes nothing and handler1 stays bound to type 1.
    channel->SetHandler(&handler1, 2); // ignored

    // Address 0 goes back to the channel's own receiver.
    EXPECT_EQ(0, channel->Send(Record("a=1\n", 0)));
    EXPECT_EQ(0, channel->Send(Record("TYPE=1\n", 0)));
    // Types 2 and -1 have no handler; the message is dropped, though the sender still gets 0.
    EXPECT_EQ(0, channel->Send(Record("TYPE=2\n", 0)));
    EXPECT_EQ(0, channel->Send(Record("TYPE=-1\n", 0)));
    EXPECT_EQ(std::vector<std::string>{"packet a=1\n"}, handler0.events);
    EXPECT_EQ(std::vector<std::string>{"packet TYPE=1\n"}, handler1.events);

    // Damaged datagrams are dropped: totals below 13 or beyond the datagram,
    // and bodies without their zero.
    Zorv::InetAddress from;
    // The totals are 12, which leaves no room for a zero; 40 in a 16-byte datagram; 16 with an "x"
    // at the end; and 0xFFFFFFFF, which would turn into -1 if read as signed.
    const std::vector<std::vector<uint8_t>> bad = {
        {'p', 'n', 'o', 'w', 0, 0, 0, 0, 0, 0, 0, 12},
        {'p', 'n', 'o', 'w', 0, 0, 0, 0, 0, 0, 0, 40, 'a', '=', '1', 0},
        {'p', 'n', 'o', 'w', 0, 0, 0, 0, 0, 0, 0, 16, 'a', '=', '1', 'x'},
        {'p', 'n', 'o', 'w', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0},
    };
    for (const auto& d : bad)
        channel->ReceiverInterface()->OnReceive(from, d.data(), int32_t(d.size()));
    // None of the damaged bodies has a TYPE, so any that got through would have been added to the
    // default handler's list.
    EXPECT_EQ(1u, handler0.events.size());
    channel->Destroy();
}

} // namespace
