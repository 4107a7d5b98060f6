#pragma once
// The account service (kind "acct"): its transactions and the login
// requests, with the login answer and the field errors of a refused
// account request.
#include "online/service/Service.h"

#include <cstdint>

namespace Zorv {

class Packet;

class AccountService : public Service {
public:
    static AccountService* Create(ServiceHubImpl* hub);

    // Encrypted login info, when not empty, stands in for the name and the
    // password.
    void Login(Packet& packet, const char* name, const char* password, bool returnEncryptedInfo,
               const char* encryptedInfo);
    void LoginSubAccount(Packet& packet, const char* name);
    void XBL360Login(Packet& packet);
    void PS3Login(Packet& packet, const void* ticket, int32_t ticketLength, const char* macAddr);

protected:
    explicit AccountService(ServiceHubImpl* hub);
    friend class Service;
};

// The answer to any login transaction.
struct LoginResponse {
    const Packet* packet = nullptr;
    char lkey[128] = {};
    char displayName[32] = {};
    int64_t userId = 0;
    char encryptedLoginInfo[1024] = {};
    // A cursor for lists the caller reads from the same answer.
    int32_t listIndex = 0;

    void Decode(const Packet& answer);
    // Wipes the key and the encrypted login info.
    void Clear();
};

// The "errorContainer" list of a refused account request.
struct FieldErrorList {
    static constexpr int32_t kMaxErrors = 32;

    const Packet* packet = nullptr;
    int32_t index = 0;

    explicit FieldErrorList(const Packet& answer) : packet(&answer) {}
    // False, with the name emptied and the index reset, at the first entry
    // without a field name; a missing error number reads as -1.
    bool Next(char* fieldName, int32_t fieldNameSize, int32_t* fieldError);
};

} // namespace Zorv
