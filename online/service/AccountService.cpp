/*
 * Builds the requests of the account service and decodes the answers to them. Each request method
 * fills a packet owned by the caller: BeginRequest comes first with the service code and
 * transaction name, then the fields follow as key and value. Lists use one key scheme in both
 * directions, with "list.[]" for the count and "list.0", "list.1" and so on for the entries. The
 * list readers keep a pointer to the answer instead of a copy, so the packet must outlive them.
 * Those with a Begin need it called before they can find entries.
 */
#include "online/service/AccountService.h"

#include "core/Format.h"
#include "net/crypto/SecureMem.h"
#include "net/socket/Socket.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"

#include <cstring>

namespace Zorv {

namespace {

// The service code as the integer BeginRequest takes; the descriptors below carry the same four
// letters as text.
constexpr uint32_t kAcct = uint32_t(NetCode("acct"));

// The service's transactions in table order.
#define ACCT(name) const TransactionDescriptor k##name = {"acct", #name, 0};
// Each line defines one descriptor: ACCT(Login) becomes kLogin = {"acct", "Login", 0}. The macro
// does not register anything, so a new transaction also needs its entry in kAccountList, before
// the closing nullptr. The request methods repeat the name as a literal, and the two spellings
// have to agree.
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

// Hands the base class the transaction table, which ends in nullptr instead of carrying a length.
AccountService::AccountService(ServiceHubImpl* hub) : Service(hub, HubConnection::Service, kAccountList) {}

// The constructor is protected and Service is a friend of the class, so instances are made through
// Make and not directly.
AccountService* AccountService::Create(ServiceHubImpl* hub) {
    return Make<AccountService>(hub);
}

void AccountService::SendAccountName(Packet& packet, const char* email) {
    BeginRequest(packet, kAcct, "SendAccountName");
    packet.SetString("email", email);
}

void AccountService::SendPassword(Packet& packet, const char* name) {
    BeginRequest(packet, kAcct, "SendPassword");
    packet.SetString("name", name);
}

void AccountService::GetTos(Packet& packet, const char* countryCode) {
    BeginRequest(packet, kAcct, "GetTos");
    // Null leaves the field out altogether, while an empty string is still written as an empty
    // value.
    if (countryCode != nullptr) packet.SetString("countryCode", countryCode);
}

void AccountService::UpdatePassword(Packet& packet, const char* password, const char* newPassword,
                                    bool returnEncryptedInfo) {
    BeginRequest(packet, kAcct, "UpdatePassword");
    packet.SetString("password", password);
    packet.SetString("newPassword", newPassword);
    packet.SetBool("returnEncryptedInfo", returnEncryptedInfo);
}

void AccountService::GetAccount(Packet& packet) {
    BeginRequest(packet, kAcct, "GetAccount");
}

// Writes all five fields on each call, so the caller supplies the complete set and not just what
// changed. AddAccount differs in leaving out an empty parental address.
void AccountService::UpdateAccount(Packet& packet, const char* email, const char* parentalEmail,
                                   const char* countryCode, bool ownMail, bool partnerMail) {
    BeginRequest(packet, kAcct, "UpdateAccount");
    packet.SetString("email", email);
    packet.SetString("parentalEmail", parentalEmail);
    packet.SetString("countryCode", countryCode);
    packet.SetBool("qzMailFlag", ownMail);
    packet.SetBool("thirdPartyMailFlag", partnerMail);
}

void AccountService::GameSpyPreAuth(Packet& packet) {
    BeginRequest(packet, kAcct, "GameSpyPreAuth");
}

void AccountService::GetCreditCardTypes(Packet& packet, const char* country) {
    BeginRequest(packet, kAcct, "GetCreditCardTypes");
    if (country != nullptr) packet.SetString("country", country);
}

// Only address2 is optional here. The other fields are written whatever they hold, so a record
// with its defaults still sends startMonth and startYear as 0.
void AccountService::UpdateCreditCardInfo(Packet& packet, const BillingRecord& b) {
    BeginRequest(packet, kAcct, "UpdateCreditCardInfo");
    packet.SetString("firstName", b.firstName);
    packet.SetString("lastName", b.lastName);
    packet.SetString("address", b.address);
    if (b.address2 != nullptr) packet.SetString("address2", b.address2);
    packet.SetString("city", b.city);
    packet.SetString("stateProvince", b.stateProvince);
    packet.SetString("country", b.country);
    packet.SetString("postalCode", b.postalCode);
    packet.SetString("phoneNumber", b.phoneNumber);
    packet.SetInteger("ccType", b.ccType);
    packet.SetString("ccNumber", b.ccNumber);
    packet.SetInteger("expireMonth", b.expireMonth);
    packet.SetInteger("expireYear", b.expireYear);
    packet.SetInteger("startMonth", b.startMonth);
    packet.SetInteger("startYear", b.startYear);
    packet.SetString("issueNumber", b.issueNumber);
}

void AccountService::GetCreditCardInfo(Packet& packet) {
    BeginRequest(packet, kAcct, "GetCreditCardInfo");
}

// Looks users up by id or by name, each paired with a namespace. Two names with no ids give
// "userInfo.[]" = 2, then "userInfo.0.userName", "userInfo.0.namespace", "userInfo.1.userName" and
// "userInfo.1.namespace".
void AccountService::LookupUserInfoByNamespace(Packet& packet, const NamespaceUserId* ids, int32_t idCount,
                                               const NamespaceUserName* names, int32_t nameCount) {
    BeginRequest(packet, kAcct, "LookupUserInfo");
    // A null list counts as empty whatever its count says, so the loop cannot index through a null
    // pointer.
    if (ids == nullptr) idCount = 0;
    if (names == nullptr) nameCount = 0;
    if (idCount > 0 && nameCount > 0) {
        // The method returns nothing, so the refusal is reported through the packet's error field.
        // Returning before the count is written keeps a half-built list out of the packet.
        packet.error = kPacketNullKey;
        return;
    }
    const int32_t count = idCount > 0 ? idCount : nameCount;
    // With neither list given, no "userInfo.[]" is written and no error is set.
    if (count <= 0) return;
    packet.SetNumber("userInfo.[]", count);
    char key[48];
    for (int32_t i = 0; i < count; ++i) {
        // At most one count is above 0 by now, so idCount alone tells which list is being written.
        if (idCount > 0) {
            FormatStringN(key, sizeof(key), "userInfo.%i.userId", i);
            packet.SetInt64(key, ids[i].userId);
        } else {
            FormatStringN(key, sizeof(key), "userInfo.%i.userName", i);
            packet.SetString(key, names[i].userName);
        }
        FormatStringN(key, sizeof(key), "userInfo.%i.namespace", i);
        // Both entry types carry their own namespace, so it is taken from the same list as the id
        // or name above.
        packet.SetString(key, idCount > 0 ? ids[i].nameSpace : names[i].nameSpace);
    }
}

// Same list layout as LookupUserInfoByNamespace, but with three possible sources and no namespace
// per entry. The source decides the key: userId, userName or xuid.
void AccountService::LookupUserInfo(Packet& packet, const int64_t* userIds, int32_t idCount,
                                    const char* const* userNames, int32_t nameCount,
                                    const int64_t* platformIds, int32_t platformCount) {
    BeginRequest(packet, kAcct, "LookupUserInfo");
    if (userIds == nullptr) idCount = 0;
    if (userNames == nullptr) nameCount = 0;
    if (platformIds == nullptr) platformCount = 0;
    // Each comparison adds 0 or 1, giving the number of lists in use. Two user ids and one
    // platform id make 2, which is refused below; five names alone make 1. Nulls are zeroed first
    // so that a stray count without a list is not included.
    const int32_t lists = (idCount > 0) + (nameCount > 0) + (platformCount > 0);
    if (lists == 0) return;
    if (lists > 1) {
        packet.error = kPacketNullKey;
        return;
    }
    // Exactly one count is above 0 here, so the first positive one is the length of the list in
    // use.
    const int32_t count = idCount > 0 ? idCount : (nameCount > 0 ? nameCount : platformCount);
    packet.SetNumber("userInfo.[]", count);
    char key[48];
    for (int32_t i = 0; i < count; ++i) {
        if (idCount > 0) {
            FormatStringN(key, sizeof(key), "userInfo.%i.userId", i);
            packet.SetInt64(key, userIds[i]);
        } else if (nameCount > 0) {
            FormatStringN(key, sizeof(key), "userInfo.%i.userName", i);
            packet.SetString(key, userNames[i]);
        } else {
            FormatStringN(key, sizeof(key), "userInfo.%i.xuid", i);
            packet.SetInt64(key, platformIds[i]);
        }
    }
}

void AccountService::SearchOwners(Packet& packet, const char* screenName, int32_t searchType,
                                  bool retrieveUserIds, int32_t chunkSize) {
    BeginRequest(packet, kAcct, "SearchOwners");
    packet.SetString("screenName", screenName);
    packet.SetInteger("searchType", searchType);
    packet.SetBool("retrieveUserIds", retrieveUserIds);
    // Zero or a negative size leaves the field out, so the request then names no chunk size.
    if (chunkSize > 0) packet.SetInteger("chunkSize", chunkSize);
}

void AccountService::GetTelemetryToken(Packet& packet) {
    BeginRequest(packet, kAcct, "GetTelemetryToken");
}

// Logs in with either the encrypted info or the name and password, never both in one packet. The
// returnEncryptedInfo flag is written in both cases.
void AccountService::Login(Packet& packet, const char* name, const char* password, bool returnEncryptedInfo,
                           const char* encryptedInfo) {
    BeginRequest(packet, kAcct, "Login");
    packet.SetBool("returnEncryptedInfo", returnEncryptedInfo);
    // The null test must come first, as the second test reads the first character. An empty string
    // counts as no encrypted info and falls back to name and password.
    if (encryptedInfo != nullptr && encryptedInfo[0] != 0) {
        packet.SetString("encryptedInfo", encryptedInfo);
    } else {
        packet.SetString("name", name);
        packet.SetString("password", password);
    }
    ServiceHubImpl* hub = GetHub();
    // The field is present even without a hub, with an empty text as its value.
    packet.SetString("macAddr", hub != nullptr ? hub->MachineAddressText() : "");
}

void AccountService::LoginSubAccount(Packet& packet, const char* name) {
    BeginRequest(packet, kAcct, "LoginSubAccount");
    packet.SetString("name", name);
}

void AccountService::AddAccount(Packet& packet, const char* name, const char* password, const char* email,
                                int32_t day, int32_t month, int32_t year, const char* zipCode,
                                const char* countryCode, const char* parentalEmail, bool ownMail,
                                bool partnerMail) {
    BeginRequest(packet, kAcct, "AddAccount");
    packet.SetString("name", name);
    packet.SetString("password", password);
    packet.SetString("email", email);
    packet.SetInteger("DOBDay", day);
    packet.SetInteger("DOBMonth", month);
    packet.SetInteger("DOBYear", year);
    packet.SetString("zipCode", zipCode);
    packet.SetString("countryCode", countryCode);
    // Null and empty both leave the field out.
    if (parentalEmail != nullptr && parentalEmail[0] != 0) packet.SetString("parentalEmail", parentalEmail);
    packet.SetBool("qzMailFlag", ownMail);
    packet.SetBool("thirdPartyMailFlag", partnerMail);
}

void AccountService::AddSubAccount(Packet& packet, const char* name) {
    BeginRequest(packet, kAcct, "AddSubAccount");
    packet.SetString("name", name);
}

void AccountService::DisableSubAccount(Packet& packet, const char* name) {
    BeginRequest(packet, kAcct, "DisableSubAccount");
    packet.SetString("name", name);
}

void AccountService::GetCountryList(Packet& packet) {
    BeginRequest(packet, kAcct, "GetCountryList");
}

namespace {

// Shared body of the two suggestion requests, which differ only in transaction name. As a free
// function it has to reach BeginRequest through Service.
void Suggest(Packet& packet, const char* transaction, const char* name, const char* const* keywords,
             int32_t count, int32_t maximum) {
    Service::BeginRequest(packet, kAcct, transaction);
    packet.SetString("name", name);
    packet.SetInteger("maxSuggestions", maximum);
    // A null list or a negative count becomes 0, so the loop is skipped and the count written
    // below is never negative.
    if (keywords == nullptr || count < 0) count = 0;
    char key[32];
    for (int32_t i = 0; i < count; ++i) {
        FormatStringN(key, sizeof(key), "keywords.%d", i);
        packet.SetString(key, keywords[i]);
    }
    // The count is written even when it is 0. Two keywords give "keywords.0", "keywords.1" and
    // "keywords.[]" = 2; none give only "keywords.[]" = 0.
    packet.SetInteger("keywords.[]", count);
}

} // namespace

void AccountService::SuggestScreenNames(Packet& packet, const char* name, const char* const* keywords,
                                        int32_t count, int32_t maximum) {
    Suggest(packet, "SuggestScreenNames", name, keywords, count, maximum);
}

void AccountService::SuggestSubScreenNames(Packet& packet, const char* name, const char* const* keywords,
                                           int32_t count, int32_t maximum) {
    Suggest(packet, "SuggestSubScreenNames", name, keywords, count, maximum);
}

void AccountService::GetSubAccounts(Packet& packet) {
    BeginRequest(packet, kAcct, "GetSubAccounts");
}

void AccountService::XBL360Login(Packet& packet) {
    BeginRequest(packet, kAcct, "XBL360Login");
    ServiceHubImpl* hub = GetHub();
    // Takes the address from the hub as Login does, with an empty text when there is no hub.
    packet.SetString("macAddr", hub != nullptr ? hub->MachineAddressText() : "");
}

void AccountService::XBL360UpdateAccount(Packet& packet) {
    BeginRequest(packet, kAcct, "XBL360UpdateAccount");
}

void AccountService::XBL360AddAccount(Packet& packet, bool ownMail, bool partnerMail) {
    BeginRequest(packet, kAcct, "XBL360AddAccount");
    packet.SetBool("qzMailFlag", ownMail);
    packet.SetBool("thirdPartyMailFlag", partnerMail);
}

// The caller supplies the machine address here, where Login and XBL360Login ask the hub for it.
void AccountService::PS3Login(Packet& packet, const void* ticket, int32_t ticketLength, const char* macAddr) {
    BeginRequest(packet, kAcct, "PS3Login");
    // The ticket is raw bytes with an explicit length, so a zero byte inside it does not end it as
    // it would a text.
    packet.SetBinary("ticket", ticket, ticketLength);
    packet.SetString("macAddr", macAddr);
}

void AccountService::PS3AddAccount(Packet& packet, const void* ticket, int32_t ticketLength, bool ownMail,
                                   bool partnerMail) {
    BeginRequest(packet, kAcct, "PS3AddAccount");
    packet.SetBinary("ticket", ticket, ticketLength);
    packet.SetBool("qzMailFlag", ownMail);
    packet.SetBool("thirdPartyMailFlag", partnerMail);
}

// ------------------------------------------------------------------ answers

void LoginResponse::Decode(const Packet& answer) {
    // Keeps a pointer to the answer, not a copy, so the packet must stay alive for as long as this
    // member is used. The fields below are copied out.
    packet = &answer;
    listIndex = 0;
    answer.GetString("lkey", lkey, sizeof(lkey));
    answer.GetString("displayName", displayName, sizeof(displayName));
    // An answer without a user id reads as 0.
    userId = answer.GetInt64("userId", 0);
    answer.GetString("encryptedLoginInfo", encryptedLoginInfo, sizeof(encryptedLoginInfo));
}

// Only the two secrets are wiped. The display name, user id, packet pointer and list index keep
// their values, so this does not reset the whole response.
void LoginResponse::Clear() {
    SecureWipe(lkey, sizeof(lkey));
    SecureWipe(encryptedLoginInfo, sizeof(encryptedLoginInfo));
}

// Steps through the entries by trying the next index until a field name is missing; no count is
// read. With two entries, the calls return entry 0, entry 1, then false, and a fourth call starts
// again at entry 0. An unusable name buffer returns false without moving the index.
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
    // The error pointer may be null for callers that only want the names.
    if (fieldError != nullptr) *fieldError = packet->GetNumber(key, -1);
    ++index;
    return true;
}

// ------------------------------------------------------------------ list readers

void CountryListReader::Begin(const Packet& answer) {
    packet_ = &answer;
    // A missing count reads as 0. Get does not consult it, so it serves only callers that loop up
    // to Count().
    count_ = answer.GetNumber("countryList.[]", 0);
}

// The description decides whether an entry exists; the index is not compared with the count. The
// other fields are optional and get a fallback, so a true result does not promise an ISO code.
bool CountryListReader::Get(int32_t index, CountryInfo* record) const {
    if (record == nullptr) return false;
    // The longest key here, with parentalControlAgeLimit, has 36 fixed characters. With up to 11
    // for the index and the terminator it needs 48, so a longer field name must be checked against
    // this size.
    char key[64];
    FormatStringN(key, sizeof(key), "countryList.%d.description", index);
    if (packet_ == nullptr || !packet_->GetString(key, record->description, sizeof(record->description))) {
        record->description[0] = 0;
        return false;
    }
    FormatStringN(key, sizeof(key), "countryList.%d.ISOCode", index);
    if (!packet_->GetString(key, record->isoCode, sizeof(record->isoCode))) record->isoCode[0] = 0;
    FormatStringN(key, sizeof(key), "countryList.%d.parentalControlAgeLimit", index);
    record->parentalControlAgeLimit = packet_->GetNumber(key, 18);
    FormatStringN(key, sizeof(key), "countryList.%d.registrationAgeLimit", index);
    record->registrationAgeLimit = packet_->GetNumber(key, 13);
    return true;
}

// Starts reading a new answer from its first entry, so one reader can serve several answers in
// turn. For the list "names" the count comes from "names.[]".
void TextListReader::Begin(const Packet& answer) {
    packet_ = &answer;
    index_ = 0;
    char key[48];
    FormatStringN(key, sizeof(key), "%s.[]", list_);
    count_ = answer.GetNumber(key, 0);
}

// Ends at the first missing entry and not at the count. The index stays where it is at the end, so
// further calls keep returning false until Begin is called again.
bool TextListReader::Next(char* text, int32_t size) {
    if (text == nullptr || size <= 0) return false;
    char key[48];
    FormatStringN(key, sizeof(key), "%s.%d", list_, index_);
    if (packet_ == nullptr || !packet_->GetString(key, text, size)) {
        text[0] = 0;
        return false;
    }
    ++index_;
    return true;
}

// Empties the texts by their first character only; the remaining bytes of the arrays keep their
// old content.
void UserInfoEntry::Clear() {
    userName[0] = 0;
    nameSpace[0] = 0;
    userId = 0;
    xuid = 0;
}

void UserInfoListReader::Begin(const Packet& answer) {
    packet_ = &answer;
    count_ = answer.GetNumber("userInfo.[]", 0);
}

// Here the index is checked against the count, because no single field marks an entry as present.
// Any index in range returns true, with missing texts read as empty and missing ids as 0. When it
// returns false, the record is left untouched.
bool UserInfoListReader::Get(int32_t index, UserInfoEntry* record) const {
    if (record == nullptr || packet_ == nullptr || index < 0 || index >= count_) return false;
    char key[48];
    FormatStringN(key, sizeof(key), "userInfo.%i.userName", index);
    if (!packet_->GetString(key, record->userName, sizeof(record->userName))) record->userName[0] = 0;
    FormatStringN(key, sizeof(key), "userInfo.%i.userId", index);
    record->userId = packet_->GetInt64(key, 0);
    FormatStringN(key, sizeof(key), "userInfo.%i.xuid", index);
    record->xuid = packet_->GetInt64(key, 0);
    FormatStringN(key, sizeof(key), "userInfo.%i.namespace", index);
    if (!packet_->GetString(key, record->nameSpace, sizeof(record->nameSpace))) record->nameSpace[0] = 0;
    return true;
}

// Walks the entries as FieldErrorList::Next does, using "exceptions.0.name", "exceptions.1.name"
// and so on. Running off the end rewinds the index, so a loop must stop at the first false or it
// will read the list again.
bool ExceptionListReader::Next(char* name, int32_t size, int32_t* errorCode) {
    if (name == nullptr || size <= 0) return false;
    char key[48];
    FormatStringN(key, sizeof(key), "exceptions.%d.name", index_);
    if (packet_ == nullptr || !packet_->GetString(key, name, size)) {
        name[0] = 0;
        index_ = 0;
        return false;
    }
    FormatStringN(key, sizeof(key), "exceptions.%d.errorCode", index_);
    if (errorCode != nullptr) *errorCode = packet_->GetNumber(key, -1);
    ++index_;
    return true;
}

// Copies everything out of the answer, so the packet is not needed afterwards.
void TelemetryToken::Decode(const Packet& answer) {
    // Cleared first so that bytes the decoding does not write read as 0, since no token length is
    // kept.
    std::memset(token, 0, sizeof(token));
    answer.GetBase64("telemetryToken", token, sizeof(token));
    // A missing text becomes an empty string, so both can be read without a separate presence
    // check.
    if (!answer.GetString("enabled", enabled, sizeof(enabled))) enabled[0] = 0;
    if (!answer.GetString("disabled", disabled, sizeof(disabled))) disabled[0] = 0;
}

} // namespace Zorv
