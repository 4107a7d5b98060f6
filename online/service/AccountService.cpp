#include "online/service/AccountService.h"

#include "core/Format.h"
#include "net/crypto/SecureMem.h"
#include "net/socket/Socket.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"

#include <cstring>

namespace Zorv {

namespace {

constexpr uint32_t kAcct = uint32_t(NetCode("acct"));

// The service's transactions in table order.
#define ACCT(name) const TransactionDescriptor k##name = {"acct", #name, 0};
ACCT(Login)
ACCT(AddAccount)
ACCT(AddSubAccount)
ACCT(DisableSubAccount)
ACCT(SendAccountName)
ACCT(SendPassword)
ACCT(GetCountryList)
ACCT(GetTos)
ACCT(SuggestScreenNames)
ACCT(SuggestSubScreenNames)
ACCT(LoginSubAccount)
ACCT(UpdatePassword)
ACCT(GetAccount)
ACCT(GetSubAccounts)
ACCT(UpdateAccount)
ACCT(GameSpyPreAuth)
ACCT(XBL360Login)
ACCT(XBL360AddAccount)
ACCT(XBL360UpdateAccount)
ACCT(PS3Login)
ACCT(PS3AddAccount)
ACCT(TransactionException)
ACCT(GetCreditCardTypes)
ACCT(UpdateCreditCardInfo)
ACCT(GetCreditCardInfo)
ACCT(LookupUserInfo)
ACCT(SearchOwners)
ACCT(GetTelemetryToken)
#undef ACCT

const TransactionDescriptor* const kAccountList[] = {&kLogin,
                                                     &kAddAccount,
                                                     &kAddSubAccount,
                                                     &kDisableSubAccount,
                                                     &kSendAccountName,
                                                     &kSendPassword,
                                                     &kGetCountryList,
                                                     &kGetTos,
                                                     &kSuggestScreenNames,
                                                     &kSuggestSubScreenNames,
                                                     &kLoginSubAccount,
                                                     &kUpdatePassword,
                                                     &kGetAccount,
                                                     &kGetSubAccounts,
                                                     &kUpdateAccount,
                                                     &kGameSpyPreAuth,
                                                     &kXBL360Login,
                                                     &kXBL360AddAccount,
                                                     &kXBL360UpdateAccount,
                                                     &kPS3Login,
                                                     &kPS3AddAccount,
                                                     &kTransactionException,
                                                     &kGetCreditCardTypes,
                                                     &kUpdateCreditCardInfo,
                                                     &kGetCreditCardInfo,
                                                     &kLookupUserInfo,
                                                     &kSearchOwners,
                                                     &kGetTelemetryToken,
                                                     nullptr};

} // namespace

AccountService::AccountService(ServiceHubImpl* hub) : Service(hub, HubConnection::Service, kAccountList) {}

AccountService* AccountService::Create(ServiceHubImpl* hub) {
    return Make<AccountService>(hub);
}

void AccountService::Login(Packet& packet, const char* name, const char* password, bool returnEncryptedInfo,
                           const char* encryptedInfo) {
    BeginRequest(packet, kAcct, "Login");
    packet.SetBool("returnEncryptedInfo", returnEncryptedInfo);
    if (encryptedInfo != nullptr && encryptedInfo[0] != 0) {
        packet.SetString("encryptedInfo", encryptedInfo);
    } else {
        packet.SetString("name", name);
        packet.SetString("password", password);
    }
    ServiceHubImpl* hub = GetHub();
    packet.SetString("macAddr", hub != nullptr ? hub->MachineAddressText() : "");
}

void AccountService::LoginSubAccount(Packet& packet, const char* name) {
    BeginRequest(packet, kAcct, "LoginSubAccount");
    packet.SetString("name", name);
}

void AccountService::XBL360Login(Packet& packet) {
    BeginRequest(packet, kAcct, "XBL360Login");
    ServiceHubImpl* hub = GetHub();
    packet.SetString("macAddr", hub != nullptr ? hub->MachineAddressText() : "");
}

void AccountService::PS3Login(Packet& packet, const void* ticket, int32_t ticketLength, const char* macAddr) {
    BeginRequest(packet, kAcct, "PS3Login");
    packet.SetBinary("ticket", ticket, ticketLength);
    packet.SetString("macAddr", macAddr);
}

// ------------------------------------------------------------------ answers

void LoginResponse::Decode(const Packet& answer) {
    packet = &answer;
    listIndex = 0;
    answer.GetString("lkey", lkey, sizeof(lkey));
    answer.GetString("displayName", displayName, sizeof(displayName));
    userId = answer.GetInt64("userId", 0);
    answer.GetString("encryptedLoginInfo", encryptedLoginInfo, sizeof(encryptedLoginInfo));
}

void LoginResponse::Clear() {
    SecureWipe(lkey, sizeof(lkey));
    SecureWipe(encryptedLoginInfo, sizeof(encryptedLoginInfo));
}

bool FieldErrorList::Next(char* fieldName, int32_t fieldNameSize, int32_t* fieldError) {
    if (fieldName == nullptr || fieldNameSize <= 0) return false;
    char key[48];
    FormatStringN(key, sizeof(key), "errorContainer.%d.fieldName", index);
    if (packet == nullptr || !packet->GetString(key, fieldName, fieldNameSize)) {
        fieldName[0] = 0;
        index = 0;
        return false;
    }
    FormatStringN(key, sizeof(key), "errorContainer.%d.fieldError", index);
    if (fieldError != nullptr) *fieldError = packet->GetNumber(key, -1);
    ++index;
    return true;
}

} // namespace Zorv
