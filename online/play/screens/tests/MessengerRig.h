/*
 * Builds a user manager, a communicator and a game messenger in that order, since each is handed
 * to the next, then registers the messenger as listener; destruction undoes these steps in
 * reverse.
 */
#pragma once
// The game's messenger side over an in-memory messenger connection with the
// local user "me" (100), the instance the screens use while it lives.
#include "online/play/screens/GameMessenger.h"
#include "online/service/messenger/tests/support/FakeMessengerLink.h"

struct MessengerRig {
    MessengerRig() {
        users = Zorv::CindraUserManager::Create(nullptr);
        users->AddUserRef(Zorv::CindraUserManager::kRoleCurrentUser, "me", 100);
        comm = new Zorv::Communicator(users, &link, nullptr);
        comm->SetMessagingDomain("d.net");
        glue = new GameMessenger(comm);
        comm->AddListener(glue);
        previous = GameMessenger::Replace(glue);
    }
    ~MessengerRig() {
        // The earlier instance goes back before the deletes, so no caller is handed glue once it
        // is gone.
        GameMessenger::Replace(previous);
        comm->RemoveListener(glue);
        delete glue;
        delete comm;
        users->Destroy();
    }
    MessengerRig(const MessengerRig&) = delete;
    MessengerRig& operator=(const MessengerRig&) = delete;
    // The name must already have a record, as the lookup result is used unchecked.
    int32_t Number(const char* name) const { return users->FindUserByName(name)->Number(); }

    // Being a member, the link outlives the destructor body, where comm, which was given its
    // address, is deleted.
    messengertest::FakeMessengerLink link;
    Zorv::CindraUserManager* users = nullptr;
    Zorv::Communicator* comm = nullptr;
    GameMessenger* glue = nullptr;
    GameMessenger* previous = nullptr;
};
