/*
 * Holds the data entered for accounts and personas, and answers questions about countries and
 * their age limits. The constructors copy every text into the object, so callers keep ownership of
 * what they pass. Keyword lists own their strings and release them through Set, which the
 * destructor and assignment also use. The age checks look up a country with Find, then compare the
 * birth date with the date from Today.
 */
#include "online/service/framework/AccountDetails.h"

#include "net/crypto/SecureMem.h"
#include "online/service/Utilities.h"
#include "online/service/framework/Framework.h"

#include <cstring>

namespace Zorv {

KeywordList::KeywordList(const KeywordList& other) {
    // Set starts by freeing count_ items, so count_ must already be 0 here.
    Set(other.items_, other.count_);
}

KeywordList& KeywordList::operator=(const KeywordList& other) {
    if (this != &other) {
        // Copies first: the other list may share nothing with this one.
        char* copies[kMaxKeywords] = {};
        for (int32_t i = 0; i < other.count_; ++i)
            copies[i] = StringDup(other.items_[i]);
        Set(nullptr, 0);
        // The duplicates change owner here instead of being copied again; this list frees them
        // later.
        for (int32_t i = 0; i < other.count_; ++i)
            items_[i] = copies[i];
        count_ = other.count_;
    }
    return *this;
}

KeywordList::~KeywordList() {
    Set(nullptr, 0);
}

// The old strings are freed before the new ones are read, so keywords must not point into this
// same list. Entries past kMaxKeywords are dropped without notice, and a null entry becomes an
// empty string, which keeps the positions of the others.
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
    // The secret variant keeps the password out of the log when it is too long.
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
    // A plain memset on a dying object may be optimised away, so the password is cleared with
    // SecureWipe.
    SecureWipe(password, sizeof(password));
}

PersonaDetails::PersonaDetails(const char* name_, const char* const* keywords_, int32_t keywordCount,
                               bool suggest_) {
    Utilities::StringCopy(name, sizeof(name), name_);
    keywords.Set(keywords_, keywordCount);
    suggest = suggest_ ? 1 : 0;
}

const char* NameList::Name(int32_t i) const {
    const NameEntry* entry = items_.At(i);
    return entry != nullptr ? entry->name : nullptr;
}

bool NameList::AddName(const char* name) {
    NameEntry entry = {};
    Utilities::StringCopy(entry.name, sizeof(entry.name), name);
    return items_.Add(entry);
}

// The year difference decides unless it equals the limit; then the birthday must have been
// reached. With limit 13 and today the 10th of March, a difference of 14 passes and 12 fails,
// while 13 passes for a birthday on the 10th but not on the 11th. Someone born on 29 February
// passes on 1 March in a common year.
bool MeetsAge(int32_t limit, int32_t day, int32_t month, int32_t year, const ZorvDate& today) {
    const int32_t years = today.year - year;
    if (years != limit) return years > limit;
    return !(today.month < month || (today.month == month && today.day < day));
}

namespace {

// Today by the server's clock in the local zone.
ZorvDate Today() {
    // Without a framework there is no server time, so the date comes from SetNow.
    if (Framework* framework = GetFramework()) {
        ZorvDate date;
        date.Copy(framework->GetServerTimeLocal());
        return date;
    }
    ZorvDate date;
    date.SetNow();
    return date;
}

} // namespace

const CountryInfo* CountryList::Find(const char* isoCode, int32_t* index) const {
    if (isoCode == nullptr) return nullptr;
    for (int32_t i = 0; i < items_.Count(); ++i) {
        const CountryInfo* c = items_.At(i);
        // The comparison is case-sensitive. The length test rejects a code too long for the field,
        // which could otherwise match on its first bytes alone. On failure index is left
        // untouched.
        if (c != nullptr && std::strncmp(c->isoCode, isoCode, sizeof(c->isoCode)) == 0 &&
            std::strlen(isoCode) < sizeof(c->isoCode)) {
            if (index != nullptr) *index = i;
            return c;
        }
    }
    return nullptr;
}

bool CountryList::MeetsParentalControlAge(const char* isoCode, int32_t day, int32_t month,
                                          int32_t year) const {
    const CountryInfo* c = Find(isoCode);
    // An unknown country gives false, just like a person who is too young; callers who need the
    // difference must call Find.
    return c != nullptr && MeetsAge(c->parentalControlAgeLimit, day, month, year, Today());
}

bool CountryList::MeetsRegistrationAge(const char* isoCode, int32_t day, int32_t month, int32_t year) const {
    const CountryInfo* c = Find(isoCode);
    return c != nullptr && MeetsAge(c->registrationAgeLimit, day, month, year, Today());
}

// The position is the entry's final index, clamped to the list. Moving A to 2 in A B C D skips A,
// places B and C, then inserts A before D: B C A D. An unknown code changes nothing.
void CountryList::MoveEntry(const char* isoCode, int32_t position) {
    int32_t from = -1;
    if (Find(isoCode, &from) == nullptr) return;
    const int32_t count = items_.Count();
    if (position < 0) position = 0;
    if (position > count - 1) position = count - 1;
    // Rebuilt in the new order through a copy: the list owns plain records.
    CountryInfo moved = *items_.At(from);
    OwnedList<CountryInfo> reordered;
    int32_t placed = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (i == from) continue;
        if (placed == position) reordered.Add(moved);
        reordered.Add(*items_.At(i));
        ++placed;
    }
    // The last position is never met inside the loop, so the entry is appended here.
    if (placed == position) reordered.Add(moved);
    // The entries are replaced, so pointers obtained earlier from Find must not be used after a
    // move.
    items_.Clear();
    for (int32_t i = 0; i < reordered.Count(); ++i)
        items_.Add(*reordered.At(i));
}

} // namespace Zorv
