// The messenger client over the hub's messenger connection, the framework
// and the title parameters.
#include "net/socket/Socket.h"
#include "online/service/MessageServices.h"
#include "online/service/ServiceHub.h"
#include "online/service/SystemServices.h"
#include "online/service/Telemetry.h"
#include "online/service/TitleParameters.h"
#include "online/service/messenger/Communicator.h"

#include <cstring>
#include <new>

namespace Zorv {

namespace {

// The request builders while the hub has no messenger service (before the
// connection is made and after it went): their packets go nowhere.
struct IdleRequests final : MessengerService {
    IdleRequests() : MessengerService(nullptr) {}
};

// Each method asks the hub or framework again for what it needs and keeps no pointer from an
// earlier call, so one link object serves before, during and after a messenger connection. The hub
// is borrowed, never deleted here, and must outlive the link.
class HubMessengerLink final : public MessengerLink {
public:
    explicit HubMessengerLink(ServiceHubImpl* hub) : hub_(hub) {}

    // Without a connection the callback runs before Send returns, so a caller must have its own
    // state ready before calling. The answer is a local there: a callback must copy what it wants
    // to keep.
    int32_t Send(Packet& packet, const TransactionCallback& callback, void* userData) override {
        TransactionManager* m = hub_->Manager(HubConnection::Messenger);
        if (m == nullptr) {
            Packet answer;
            // The request's kind is carried over, so a callback shared by several requests can
            // still tell which one failed.
            answer.kind = packet.kind;
            answer.error = kNotConnected;
            callback.Run(answer, userData);
            return kNotConnected;
        }
        return m->Send(packet, callback, userData, 10000);
    }
    // There is no callback here, so the return value is the only sign that nothing was sent.
    int32_t SendOneWay(Packet& packet) override {
        TransactionManager* m = hub_->Manager(HubConnection::Messenger);
        return m != nullptr ? m->SendOneWay(packet) : kNotConnected;
    }
    void RegisterNotice(uint32_t kind, const TransactionCallback& callback) override {
        TransactionManager* m = hub_->Manager(HubConnection::Messenger);
        // A registration made without a manager is dropped, not remembered. Notices therefore have
        // to be registered once the messenger connection exists.
        if (m == nullptr) return;
        const TransactionDescriptor descriptor{"msgr", "", kind};
        m->RegisterHandler(descriptor, callback, nullptr);
    }
    void CancelForOwner(const void* owner) override {
        if (TransactionManager* m = hub_->Manager(HubConnection::Messenger)) m->CancelForOwner(owner);
    }
    void CloseConnection(int32_t code) override { hub_->CloseMessenger(code); }
    void ReportError(int32_t code, const char* text) override {
        if (Framework* framework = GetFramework()) framework->DisconnectWithError(code, 4, 5, text);
    }
    const char* LoginKey() override {
        Framework* framework = GetFramework();
        const char* key = framework != nullptr ? framework->GetSessionKey() : nullptr;
        return key != nullptr ? key : "";
    }
    const char* ProductText() override {
        TitleParameters* p = hub_->GetTitleParameters();
        return p != nullptr ? p->Title().GetSku() : "";
    }
    const char* PresenceText() override {
        TitleParameters* p = hub_->GetTitleParameters();
        return p != nullptr ? p->Title().GetClientVersion() : "";
    }
    // Index 0 is the only resource; every other index gives null, which a caller counting upwards
    // can take as the end.
    const char* ResourceName(int32_t index) override {
        return index == 0 ? hub_->GetPlatformName() : nullptr;
    }
    uint32_t Now() override { return SystemServices::Get().Now(); }
    // The result is never null, but it changes as the hub's service comes and goes, so ask again
    // for each request.
    MessengerService* Requests() override {
        MessengerService* service = hub_->GetMessengerService();
        return service != nullptr ? service : &idle_;
    }
    void SetIdle(IdleClient* client, bool on) override {
        if (on)
            hub_->AddIdle(client);
        else
            hub_->RemoveIdle(client);
    }
    void LogTelemetry(const char (&category)[5], const char (&event)[5], int32_t value,
                      const char* text) override {
        // A non-null text wins and the value is then ignored, so an event carries one or the
        // other.
        if (text != nullptr)
            TelemetryLogText(uint32_t(NetCode(category)), uint32_t(NetCode(event)), text);
        else
            TelemetryLogInt(uint32_t(NetCode(category)), uint32_t(NetCode(event)), value);
    }

private:
    ServiceHubImpl* hub_;
    IdleRequests idle_;
};

} // namespace

Communicator* Communicator::Create(ServiceHubImpl* hub) {
    if (hub == nullptr) return nullptr;
    auto* link = new (std::nothrow) HubMessengerLink(hub);
    if (link == nullptr) return nullptr;
    // The link must exist first because the constructor takes it. Until ownsLink_ is set below,
    // this function is responsible for deleting it.
    Communicator* c = New<Communicator>(hub->GetCindraUserManager(), link, GetFramework());
    if (c == nullptr) {
        delete link;
        return nullptr;
    }
    // After this return only the communicator still holds the pointer to the link, so it has to
    // take over the ownership.
    c->ownsLink_ = true;
    return c;
}

} // namespace Zorv
