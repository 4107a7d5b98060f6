#pragma once
// What the game hands the framework to create an account or a persona, and
// the lists the account states fill for the game: countries, name
// suggestions and personas.
#include "online/service/Date.h"

#include <cstdint>

namespace Zorv {

constexpr int32_t kMaxKeywords = 4;

// An owned list of at most four keywords.
class KeywordList {
public:
    KeywordList() = default;
    KeywordList(const KeywordList& other);
    KeywordList& operator=(const KeywordList& other);
    ~KeywordList();
    // Frees the old keywords and keeps copies of at most the first four.
    void Set(const char* const* keywords, int32_t count);
    int32_t Count() const { return count_; }
    const char* At(int32_t i) const { return (i >= 0 && i < count_) ? items_[i] : nullptr; }

private:
    char* items_[kMaxKeywords] = {};
    int32_t count_ = 0;
};

class AccountDetails {
public:
    AccountDetails() = default;
    // Null texts leave their fields empty.
    AccountDetails(const char* name, const char* password, const char* email, const ZorvDate& birthDate,
                   const char* zipCode, const char* countryCode, const char* parentalEmail, bool ownMail,
                   bool partnerMail, bool suggestNames, const char* const* keywords, int32_t keywordCount);
    AccountDetails(const AccountDetails& other) = default;
    AccountDetails& operator=(const AccountDetails& other) = default;
    ~AccountDetails();

    char name[32] = {};
    char password[32] = {};
    char email[64] = {};
    char parentalEmail[64] = {};
    char countryCode[4] = {};
    char zipCode[21] = {};
    ZorvDate birthDate;
    uint8_t suggestNames = 0;
    KeywordList keywords;
    uint8_t ownMail = 0;     // sent as "qzMailFlag"
    uint8_t partnerMail = 0; // sent as "thirdPartyMailFlag"
};

class PersonaDetails {
public:
    PersonaDetails() = default;
    PersonaDetails(const char* name, const char* const* keywords, int32_t keywordCount, bool suggest);

    char name[32] = {};
    KeywordList keywords;
    uint8_t suggest = 0;
};

struct CountryInfo {
    char description[128];
    char isoCode[4];
    int32_t parentalControlAgeLimit; // 18 when the answer has none
    int32_t registrationAgeLimit;    // 13 when the answer has none
};

// A growable list of records through the layer's allocator.
template <class T> class OwnedList {
public:
    OwnedList() = default;
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;
    ~OwnedList() { Clear(); }
    int32_t Count() const { return count_; }
    const T* At(int32_t i) const { return (i >= 0 && i < count_) ? &items_[i] : nullptr; }
    // False when memory is short.
    bool Add(const T& item);
    void Clear();

private:
    T* items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

using CountryList = OwnedList<CountryInfo>;

struct NameEntry {
    char name[32];
};

class NameList : public OwnedList<NameEntry> {
public:
    const char* Name(int32_t i) const;
    bool AddName(const char* name);
};

} // namespace Zorv

#include "online/service/Allocator.h"

#include <cstring>

namespace Zorv {

template <class T> bool OwnedList<T>::Add(const T& item) {
    if (count_ == capacity_) {
        const int32_t capacity = capacity_ == 0 ? 8 : capacity_ * 2;
        T* grown = static_cast<T*>(Allocator::Alloc(uint32_t(capacity) * sizeof(T)));
        if (grown == nullptr) return false;
        if (count_ > 0) std::memcpy(static_cast<void*>(grown), items_, uint32_t(count_) * sizeof(T));
        Allocator::Free(items_);
        items_ = grown;
        capacity_ = capacity;
    }
    items_[count_++] = item;
    return true;
}

template <class T> void OwnedList<T>::Clear() {
    Allocator::Free(items_);
    items_ = nullptr;
    count_ = 0;
    capacity_ = 0;
}

} // namespace Zorv
