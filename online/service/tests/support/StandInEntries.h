#pragma once
// Registrar entries standing in for the Communicator and the GameManager,
// which no package of this layer makes: they make the messenger and
// lobby-server connection objects and fill the manager slots with objects
// the framework only tests for presence.
#include "online/service/Allocator.h"
#include "online/service/ServiceHub.h"
#include "online/service/ServiceRegistrar.h"

namespace svctest {

inline int gCommunicatorStandIn;
inline int gGameManagerStandIn;

class StandInEntry final : public Zorv::ServiceRegistrationEntry {
public:
    explicit StandInEntry(bool messenger) : messenger_(messenger) {}
    void Destroy() override { Zorv::Delete(this); }
    void Create(Zorv::ServiceHubImpl* hub) override {
        if (messenger_) {
            hub->CreateMessengerConnection();
            hub->SetCommunicator(reinterpret_cast<Zorv::Communicator*>(&gCommunicatorStandIn));
        } else {
            hub->CreateLobbyConnection();
            hub->SetGameManager(reinterpret_cast<Zorv::GameManager*>(&gGameManagerStandIn));
        }
    }
    void DestroyObjects(Zorv::ServiceHubImpl* hub) override {
        if (messenger_) {
            hub->SetCommunicator(nullptr);
            hub->DestroyMessengerConnection();
        } else {
            hub->SetGameManager(nullptr);
            hub->DestroyLobbyConnection();
        }
    }
    const char* Name() override { return messenger_ ? "Communicator" : "GameManager"; }

private:
    bool messenger_;
};

} // namespace svctest
