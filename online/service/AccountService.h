#pragma once
// The account service (kind "acct"): its transactions and the login
// requests, with the login answer and the field errors of a refused
// account request.
#include "online/service/Service.h"

#include <cstdint>

namespace Zorv {

class Packet;

// The billing details of UpdateCreditCardInfo (texts are read, not kept).
struct BillingRecord {
    const char* firstName = nullptr;
    const char* lastName = nullptr;
    const char* address = nullptr;
    const char* address2 = nullptr; // written only when given
    const char* city = nullptr;
    const char* stateProvince = nullptr;
    const char* country = nullptr;
    const char* postalCode = nullptr;
    const char* phoneNumber = nullptr;
    int32_t ccType = 0;
    const char* ccNumber = nullptr;
    int32_t expireMonth = 0, expireYear = 0, startMonth = 0, startYear = 0;
    const char* issueNumber = nullptr;
};

// Entries of the two LookupUserInfoByNamespace lists.
struct NamespaceUserId {
    const char* nameSpace;
    int64_t userId;
};
struct NamespaceUserName {
    const char* nameSpace;
    const char* userName;
};

class AccountService : public Service {
public:
    static AccountService* Create(ServiceHubImpl* hub);

    // The requests, in the service's slot order.
    virtual void SendAccountName(Packet& packet, const char* email);
    virtual void SendPassword(Packet& packet, const char* name);
    // "countryCode" only when one is given.
    virtual void GetTos(Packet& packet, const char* countryCode);
    virtual void UpdatePassword(Packet& packet, const char* password, const char* newPassword,
                                bool returnEncryptedInfo);
    virtual void GetAccount(Packet& packet);
    virtual void UpdateAccount(Packet& packet, const char* email, const char* parentalEmail,
                               const char* countryCode, bool ownMail, bool partnerMail);
    virtual void GameSpyPreAuth(Packet& packet);
    virtual void GetCreditCardTypes(Packet& packet, const char* country);
    virtual void UpdateCreditCardInfo(Packet& packet, const BillingRecord& billing);
    virtual void GetCreditCardInfo(Packet& packet);
    // One list or the other; both given leaves error 21 and only "TXN".
    virtual void LookupUserInfoByNamespace(Packet& packet, const NamespaceUserId* ids, int32_t idCount,
                                           const NamespaceUserName* names, int32_t nameCount);
    // At most one list; more leaves error 21 and only "TXN".
    virtual void LookupUserInfo(Packet& packet, const int64_t* userIds, int32_t idCount,
                                const char* const* userNames, int32_t nameCount, const int64_t* platformIds,
                                int32_t platformCount);
    // "chunkSize" only when above 0.
    virtual void SearchOwners(Packet& packet, const char* screenName, int32_t searchType,
                              bool retrieveUserIds, int32_t chunkSize);
    virtual void GetTelemetryToken(Packet& packet);
    // Encrypted login info, when not empty, stands in for the name and the
    // password.
    virtual void Login(Packet& packet, const char* name, const char* password, bool returnEncryptedInfo,
                       const char* encryptedInfo);
    virtual void LoginSubAccount(Packet& packet, const char* name);
    // "parentalEmail" only when not empty.
    virtual void AddAccount(Packet& packet, const char* name, const char* password, const char* email,
                            int32_t day, int32_t month, int32_t year, const char* zipCode,
                            const char* countryCode, const char* parentalEmail, bool ownMail,
                            bool partnerMail);
    virtual void AddSubAccount(Packet& packet, const char* name);
    virtual void DisableSubAccount(Packet& packet, const char* name);
    virtual void GetCountryList(Packet& packet);
    virtual void SuggestScreenNames(Packet& packet, const char* name, const char* const* keywords,
                                    int32_t count, int32_t maximum);
    virtual void SuggestSubScreenNames(Packet& packet, const char* name, const char* const* keywords,
                                       int32_t count, int32_t maximum);
    virtual void GetSubAccounts(Packet& packet);
    virtual void XBL360Login(Packet& packet);
    virtual void XBL360UpdateAccount(Packet& packet);
    virtual void XBL360AddAccount(Packet& packet, bool ownMail, bool partnerMail);
    virtual void PS3Login(Packet& packet, const void* ticket, int32_t ticketLength, const char* macAddr);
    virtual void PS3AddAccount(Packet& packet, const void* ticket, int32_t ticketLength, bool ownMail,
                               bool partnerMail);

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

// ------------------------------------------------------------------ list readers

// One entry of the GetCountryList answer.
struct CountryInfo {
    char description[128];
    char isoCode[4];
    int32_t parentalControlAgeLimit; // 18 when the answer has none
    int32_t registrationAgeLimit;    // 13 when the answer has none
};

// "countryList.[]" and its entries by index.
class CountryListReader {
public:
    void Begin(const Packet& answer);
    int32_t Count() const { return count_; }
    // False, with an empty description, when the entry is absent.
    bool Get(int32_t index, CountryInfo* record) const;

private:
    const Packet* packet_ = nullptr;
    int32_t count_ = 0;
};

// "names.[]" or "subAccounts.[]" and their texts, next by next.
class TextListReader {
public:
    explicit TextListReader(const char* list) : list_(list) {}
    void Begin(const Packet& answer);
    int32_t Count() const { return count_; }
    // False, with an empty text, at the first missing entry.
    bool Next(char* text, int32_t size);

private:
    const char* list_;
    const Packet* packet_ = nullptr;
    int32_t count_ = 0;
    int32_t index_ = 0;
};

class NameListReader : public TextListReader {
public:
    NameListReader() : TextListReader("names") {}
};

class SubAccountListReader : public TextListReader {
public:
    SubAccountListReader() : TextListReader("subAccounts") {}
};

struct UserInfoEntry {
    char userName[32];
    char nameSpace[16];
    int64_t userId;
    int64_t xuid;
    void Clear();
};

class UserInfoListReader {
public:
    void Begin(const Packet& answer);
    int32_t Count() const { return count_; }
    // False when the index is not below the count or there is no record.
    bool Get(int32_t index, UserInfoEntry* record) const;

private:
    const Packet* packet_ = nullptr;
    int32_t count_ = 0;
};

// The entries of a TransactionException notice.
class ExceptionListReader {
public:
    explicit ExceptionListReader(const Packet& notice) : packet_(&notice) {}
    // False at the first missing name, which also empties the name and
    // starts the list over. A missing error code is -1.
    bool Next(char* name, int32_t size, int32_t* errorCode);

private:
    const Packet* packet_;
    int32_t index_ = 0;
};

struct TelemetryToken {
    uint8_t token[256];
    char enabled[1024];
    char disabled[1024];
    void Decode(const Packet& answer);
};

} // namespace Zorv
