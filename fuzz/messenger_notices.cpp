// Server notices and answers of arbitrary content into a messenger client
// in each of its states: nothing may crash, leak or read out of bounds, and
// the lists stay consistent with the user registry.
#include "InputReader.h"
#include "online/service/CindraUserManager.h"
#include "online/service/MessageServices.h"
#include "online/service/Packet.h"
#include "online/service/messenger/Communicator.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace {

// Link owns one of these and hands out its address, so it lives exactly as long as the link.
struct Requests : Zorv::MessengerService {
    Requests() : Zorv::MessengerService(nullptr) {}
};

// One unanswered request. The kind is kept because an answer is delivered under the kind of the
// request it belongs to.
struct Pending {
    uint32_t kind;
    Zorv::TransactionCallback callback;
    void* userData;
};

// Queues requests instead of sending them. The test body pops the oldest and runs its callback
// with an answer it makes up, so answers arrive in request order, and only when the input asks for
// one or during the scripted login.
class Link final : public Zorv::MessengerLink {
public:
    int32_t Send(Zorv::Packet& packet, const Zorv::TransactionCallback& c, void* userData) override {
        pending.push_back({packet.kind, c, userData});
        return 0;
    }
    int32_t SendOneWay(Zorv::Packet&) override { return 0; }
    void RegisterNotice(uint32_t, const Zorv::TransactionCallback&) override {}
    // The owner is ignored and the whole queue is cancelled. Each entry is copied and popped
    // before its callback runs, so a callback that sends again only adds to the back, and the loop
    // goes on until those requests are cancelled too.
    void CancelForOwner(const void*) override {
        while (!pending.empty()) {
            Pending p = pending.front();
            pending.pop_front();
            Zorv::Packet answer;
            answer.kind = p.kind;
            answer.error = Zorv::kTxnCancelled;
            p.callback.Run(answer, p.userData);
        }
    }
    void CloseConnection(int32_t) override {}
    void ReportError(int32_t, const char*) override {}
    const char* LoginKey() override { return "k"; }
    const char* ProductText() override { return "p"; }
    const char* PresenceText() override { return "1"; }
    const char* ResourceName(int32_t i) override { return i == 0 ? "PC" : nullptr; }
    uint32_t Now() override { return now; }
    // Inside this class the method's name hides the struct's, which is why the field's type is
    // written with a leading "::".
    Zorv::MessengerService* Requests() override { return &requests; }
    void SetIdle(Zorv::IdleClient*, bool) override {}
    void LogTelemetry(const char (&)[5], const char (&)[5], int32_t, const char*) override {}

    ::Requests requests;
    std::deque<Pending> pending;
    // Time moves only when a step advances it, so a run depends on the input alone.
    uint32_t now = 1000;
};

const char* const kKinds[] = {"ADMN", "GNOT", "RNOT", "PING", "PGET", "RECV", "ROST", "USER"};
const char* const kSamples[] = {"USER=al\nCHNG=A\nATTR=R\n",
                                "USER=al@d/PC\nUID=11\nATTR=A\n",
                                "HOST=al\nTYPE=I\n",
                                "SIZE=3\n",
                                "TYPE=C\nUSER=al\nBODY=hi\n",
                                "TYPE=GAG\n",
                                "ERRS=al:user\n"};

// The first byte modulo the limit is the length, so a text has at most limit - 1 characters: with
// a limit of 40, byte 85 asks for 5. It is shorter when the input runs out, may hold NUL bytes,
// and needs a limit above zero.
std::string Text(InputReader& in, size_t limit) {
    const size_t n = in.Byte() % limit;
    std::string s;
    for (size_t i = 0; i < n && !in.Done(); ++i)
        s.push_back(char(in.Byte()));
    return s;
}

struct Listener : Zorv::CommListener {
    Zorv::Communicator* comm = nullptr;
    void OnBuddyAdded(Zorv::BuddyEntry* e, int32_t) override {
        // A null entry is let through; an entry that is given must already have both its user and
        // its name.
        if (e != nullptr && (e->User() == nullptr || e->Name() == nullptr)) __builtin_trap();
    }
    void OnMessageReceived(Zorv::MessengerMessage* m) override {
        if (m->Body() == nullptr || m->Subject() == nullptr) __builtin_trap();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    InputReader in(data, size);
    Zorv::CindraUserManager* users = Zorv::CindraUserManager::Create(nullptr);
    users->AddUserRef(0, "me", 100);
    Link link;
    // The communicator gets pointers to the user manager and the link, so both are made first and
    // outlast it.
    auto* comm = new Zorv::Communicator(users, &link, nullptr);
    Listener listener;
    listener.comm = comm;
    comm->AddListener(&listener);
    // 0 disconnected, 1 connecting, 2 online.
    const int state = in.Byte() % 3;
    if (state > 0) {
        comm->OnConnected();
        // Answers the oldest request, or does nothing if none is waiting. The request is popped
        // before its callback runs, because the callback may queue the next one, which the
        // following call then answers.
        auto answer = [&](const char* body, int32_t error) {
            if (link.pending.empty()) return;
            Pending p = link.pending.front();
            link.pending.pop_front();
            const std::string text(body);
            Zorv::ReceiveRecord r{p.kind, 0, text.c_str(), uint32_t(text.size()), 0, 0, 0};
            Zorv::Packet packet = Zorv::Packet::Wrap(r);
            packet.error = error;
            p.callback.Run(packet, p.userData);
        };
        answer("USER=me@d/PC/x\nTITL=T\n", 0);
        // State 1 stops after the first answer, so requests still queued are left for the steps
        // below to answer or for a cancel.
        if (state == 2) {
            answer("SIZE=0\n", 0);
            answer("SIZE=0\n", 0);
            answer("ADDR=a\nENAB=T\n", 0);
        }
    }
    const int steps = in.Byte() % 48;
    for (int i = 0; i < steps && !in.Done(); ++i) {
        const uint8_t op = in.Byte();
        // Bit 7 of op picks a free body of up to 199 bytes over a sample with up to 39 bytes
        // added. Bit 6 asks for an answer, bit 5 gives that answer an error, and the low three
        // bits pick a notice's kind. So 0x03 sends a sample body as "PING", and so does 0x43 when
        // no request is waiting.
        std::string body = (op & 0x80) != 0 ? Text(in, 200) : kSamples[in.Byte() % 7] + Text(in, 40);
        if ((op & 0x40) != 0 && !link.pending.empty()) {
            // The answer to the oldest request, with an error now and then.
            Pending p = link.pending.front();
            link.pending.pop_front();
            Zorv::ReceiveRecord r{p.kind, 0, body.c_str(), uint32_t(body.size()), 0, 0, 0};
            Zorv::Packet packet = Zorv::Packet::Wrap(r);
            packet.error = (op & 0x20) != 0 ? int32_t(in.Word()) : 0;
            p.callback.Run(packet, p.userData);
        } else {
            const char* kind = kKinds[op % 8];
            // The first letter goes in the top byte, so "PING" becomes 0x50494E47.
            const uint32_t k = uint32_t(uint8_t(kind[0])) << 24 | uint32_t(uint8_t(kind[1])) << 16 |
                               uint32_t(uint8_t(kind[2])) << 8 | uint32_t(uint8_t(kind[3]));
            Zorv::ReceiveRecord r{k, 0, body.c_str(), uint32_t(body.size()), 0, 0, 0};
            Zorv::Packet packet = Zorv::Packet::Wrap(r);
            comm->OnNotice(packet);
        }
        // The game's calls in between.
        switch (in.Byte() % 8) {
        case 0:
            // At(0) is tested because the list may be empty.
            if (Zorv::BuddyEntry* b = comm->GetBuddyList().At(0)) b->AnswerBuddyRequest(in.Byte() % 4);
            break;
        case 1:
            if (Zorv::BuddyEntry* b = comm->GetBuddyList().At(0)) b->Invitation()->Invite();
            break;
        case 2:
            if (Zorv::BuddyEntry* b = comm->GetBuddyList().At(0)) b->Chat()->SendChat("s", "b", 0);
            break;
        case 3:
            comm->SearchUsers("a", true, 5);
            break;
        case 4:
            // The clock moves before both calls, so they see the same new time: the first such
            // step goes from 1000 to 1700.
            link.now += 700;
            comm->OnTick(link.now);
            comm->OnIdle(link.now);
            break;
        case 5:
            comm->AddRecentPlayer(Text(in, 40).c_str(), in.Byte());
            break;
        default:
            break;
        }
    }
    // Every buddy's user is in the registry under the buddy kind.
    comm->GetBuddyList().ForEach([&](Zorv::BuddyEntry* e) {
        // The number must lead back to the very same user object, not just to an equal one. This
        // runs before the disconnect, while the lists are as the steps left them.
        if (users->FindUserByNumber(e->Number()) != e->User() || !e->User()->ReferencedUnder(1))
            __builtin_trap();
    });
    // Called in every state, even when OnConnected never ran. The communicator is then deleted
    // before the user manager it was built on, while the link and listener, being locals, are
    // still alive.
    comm->OnDisconnected();
    delete comm;
    users->Destroy();
    return 0;
}
