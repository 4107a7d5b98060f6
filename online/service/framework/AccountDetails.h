#pragma once
// What the game hands the framework to create an account or a persona, and
// the lists the account states fill for the game: countries, name
// suggestions and personas.
#include "online/service/AccountService.h"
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

// The countries of the GetCountryList answer, with the age checks the
// account form makes.
class CountryList {
public:
    CountryList() = default;
    CountryList(const CountryList&) = delete;
    CountryList& operator=(const CountryList&) = delete;
    virtual ~CountryList() = default;

    // Empties the list (the session keeps the object).
    virtual void Destroy() { Clear(); }
    virtual int32_t Count() const { return items_.Count(); }
    virtual const CountryInfo* Entry(int32_t index) const { return items_.At(index); }
    // Whether a person born on the date has the country's age: false for an
    // unknown code; exactly the limit counts from the birthday on.
    virtual bool MeetsParentalControlAge(const char* isoCode, int32_t day, int32_t month, int32_t year) const;
    virtual bool MeetsRegistrationAge(const char* isoCode, int32_t day, int32_t month, int32_t year) const;
    // Moves the first entry of the code to the position, counted after it
    // was taken out; an unknown code changes nothing.
    virtual void MoveEntry(const char* isoCode, int32_t position);

    bool Add(const CountryInfo& info) { return items_.Add(info); }
    void Clear() { items_.Clear(); }

private:
    const CountryInfo* Find(const char* isoCode, int32_t* index = nullptr) const;
    OwnedList<CountryInfo> items_;
};

// A suggested name or a sub-account name: up to 255 characters.
struct NameEntry {
    char name[256];
};

class NameList {
public:
    NameList() = default;
    NameList(const NameList&) = delete;
    NameList& operator=(const NameList&) = delete;
    virtual ~NameList() = default;

    // Empties the list (the session keeps the object).
    virtual void Destroy() { Clear(); }
    virtual int32_t Count() const { return items_.Count(); }
    virtual const char* Name(int32_t index) const;

    bool AddName(const char* name);
    void Clear() { items_.Clear(); }

private:
    OwnedList<NameEntry> items_;
};

// Whether someone born on the date is at least limit years old by the
// server's local date; the birthday itself counts.
bool MeetsAge(int32_t limit, int32_t day, int32_t month, int32_t year, const ZorvDate& today);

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
