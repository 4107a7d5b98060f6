#include "online/service/framework/AccountDetails.h"

#include "net/crypto/SecureMem.h"
#include "online/service/Utilities.h"

namespace Zorv {

KeywordList::KeywordList(const KeywordList& other) {
    Set(other.items_, other.count_);
}

KeywordList& KeywordList::operator=(const KeywordList& other) {
    if (this != &other) {
        // Copies first: the other list may share nothing with this one.
        char* copies[kMaxKeywords] = {};
        for (int32_t i = 0; i < other.count_; ++i)
            copies[i] = StringDup(other.items_[i]);
        Set(nullptr, 0);
        for (int32_t i = 0; i < other.count_; ++i)
            items_[i] = copies[i];
        count_ = other.count_;
    }
    return *this;
}

KeywordList::~KeywordList() {
    Set(nullptr, 0);
}

void KeywordList::Set(const char* const* keywords, int32_t count) {
    for (int32_t i = 0; i < count_; ++i)
        Allocator::Free(items_[i]);
    count_ = 0;
    if (keywords == nullptr || count <= 0) return;
    if (count > kMaxKeywords) count = kMaxKeywords;
    for (int32_t i = 0; i < count; ++i)
        items_[count_++] = StringDup(keywords[i] != nullptr ? keywords[i] : "");
}

AccountDetails::AccountDetails(const char* name_, const char* password_, const char* email_,
                               const ZorvDate& birthDate_, const char* zipCode_, const char* countryCode_,
                               const char* parentalEmail_, bool ownMail_, bool partnerMail_,
                               bool suggestNames_, const char* const* keywords_, int32_t keywordCount) {
    Utilities::StringCopy(name, sizeof(name), name_);
    Utilities::StringCopySecret(password, sizeof(password), password_);
    Utilities::StringCopy(email, sizeof(email), email_);
    Utilities::StringCopy(parentalEmail, sizeof(parentalEmail), parentalEmail_);
    Utilities::StringCopy(countryCode, sizeof(countryCode), countryCode_);
    Utilities::StringCopy(zipCode, sizeof(zipCode), zipCode_);
    birthDate.Copy(birthDate_);
    suggestNames = suggestNames_ ? 1 : 0;
    keywords.Set(keywords_, keywordCount);
    ownMail = ownMail_ ? 1 : 0;
    partnerMail = partnerMail_ ? 1 : 0;
}

AccountDetails::~AccountDetails() {
    SecureWipe(password, sizeof(password));
}

PersonaDetails::PersonaDetails(const char* name_, const char* const* keywords_, int32_t keywordCount,
                               bool suggest_) {
    Utilities::StringCopy(name, sizeof(name), name_);
    keywords.Set(keywords_, keywordCount);
    suggest = suggest_ ? 1 : 0;
}

const char* NameList::Name(int32_t i) const {
    const NameEntry* entry = At(i);
    return entry != nullptr ? entry->name : nullptr;
}

bool NameList::AddName(const char* name) {
    NameEntry entry = {};
    Utilities::StringCopy(entry.name, sizeof(entry.name), name);
    return Add(entry);
}

} // namespace Zorv
