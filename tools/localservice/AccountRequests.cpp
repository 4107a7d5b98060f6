/*
 * Answers the account transactions of the local service: country list, terms, new accounts, name
 * suggestions and account mails. Serve picks the work by transaction name and returns false only
 * for a name it does not know; a known request that fails still returns true, with the reason in
 * error. New accounts and suggestions both consult the shared accounts_ store, and an empty
 * dataFolder_ means that nothing is written to disk. refusal_ keeps the wording of a refused
 * account until TakeRefusal or the next Serve empties it.
 */
#include "tools/localservice/AccountRequests.h"

#include "tools/localservice/Body.h"
#include "tools/localservice/LocalService.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <set>
#include <vector>

namespace localservice {

namespace {

// Ordered by description; the client puts its own leading codes first.
constexpr Country kCountries[] = {
    {"Australia", "AU", 18, 13},     {"Canada", "CA", 18, 13},
    {"Chile", "CL", 18, 13},         {"Finland", "FI", 18, 13},
    {"France", "FR", 18, 13},        {"Germany", "DE", 18, 14},
    {"Greece", "GR", 18, 13},        {"Italy", "IT", 18, 14},
    {"Japan", "JP", 20, 13},         {"Korea, Republic of", "KR", 19, 14},
    {"Netherlands", "NL", 18, 13},   {"Spain", "ES", 18, 14},
    {"Sweden", "SE", 18, 13},        {"United Kingdom", "GB", 18, 13},
    {"United States", "US", 18, 13},
};

// The comparison is exact, so a lower-case code is not found, and an empty code gives null like
// any unknown one.
const Country* FindCountry(const std::string& code) {
    for (const Country& c : kCountries)
        if (code == c.isoCode) return &c;
    return nullptr;
}

constexpr const char* kTerms = "Terms of service of the local service.\n"
                               "This service runs on your own machine for trying the game's online screens. "
                               "Accounts made here stay in its data folder; no mail leaves the machine.";

constexpr size_t kMaxName = 31;
constexpr size_t kMaxPassword = 31;
constexpr size_t kMaxEmail = 63;
constexpr int kMaxSuggestions = 10;
constexpr int kMaxKeywords = 4;

// Asks for exactly one @ with something on both sides: a@b passes, while @b, a@ and a@b@c fail.
bool EmailAllowed(const std::string& email) {
    if (email.empty() || email.size() > kMaxEmail) return false;
    const size_t at = email.find('@');
    if (at == 0 || at == std::string::npos || at + 1 >= email.size() ||
        email.find('@', at + 1) != std::string::npos)
        return false;
    // Refuses spaces, control characters and bytes beyond ASCII. This also keeps line breaks out
    // of the account and mail files, which hold one entry per line.
    for (const char c : email)
        if (uint8_t(c) <= 32 || uint8_t(c) >= 127) return false;
    return true;
}

// The characters of text a screen name may hold, cut to size.
std::string NamePart(const std::string& text, size_t size) {
    std::string out;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (const char c : text)
        if ((std::isalnum(uint8_t(c)) || c == '_' || c == '-') && out.size() < size) out += c;
    return out;
}

} // namespace

// A name passes when filtering leaves it unchanged: "a b" has three characters but filters to
// "ab", so it is refused.
bool AccountRequests::NameAllowed(const std::string& name) {
    return name.size() >= 3 && name.size() <= kMaxName && NamePart(name, kMaxName) == name;
}

// An impossible date gives false just as too low an age does. With age 0 the call therefore tests
// only that the date exists and is not in the future.
bool AccountRequests::OldEnough(int age, int day, int month, int year, int todayDay, int todayMonth,
                                int todayYear) {
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it is used as an index into kDays.
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || year < 1850) return false;
    int years = todayYear - year;
    // The year has not been completed before the birthday: with a year difference of 13 and the
    // birthday tomorrow, years becomes 12 and a limit of 13 still refuses.
    if (todayMonth < month || (todayMonth == month && todayDay < day)) --years;
    return years >= age;
}

std::string AccountRequests::TakeRefusal() {
    // The swap hands over the text and leaves refusal_ empty, so a reason is reported once.
    std::string out;
    out.swap(refusal_);
    return out;
}

bool AccountRequests::Serve(const std::string& txn, const Body& request, Body& reply, int& error) {
    error = 0;
    refusal_.clear();
    if (txn == "GetCountryList") {
        // A list is sent as its length under a key ending in [] and its elements under indexes
        // from 0. The error fields and the suggested names use the same layout.
        reply.Set("countryList.[]", int64_t(std::size(kCountries)));
        for (size_t i = 0; i < std::size(kCountries); ++i) {
            const std::string key = "countryList." + std::to_string(i) + ".";
            reply.Set(key + "description", kCountries[i].description)
                .Set(key + "ISOCode", kCountries[i].isoCode)
                .Set(key + "parentalControlAgeLimit", int64_t(kCountries[i].parentalControlAge))
                .Set(key + "registrationAgeLimit", int64_t(kCountries[i].registrationAge));
        }
        return true;
    }
    if (txn == "GetTos") {
        reply.Set("tos", kTerms);
        return true;
    }
    if (txn == "AddAccount") {
        AddAccount(request, reply, error);
        return true;
    }
    if (txn == "SuggestScreenNames") {
        SuggestNames(request, reply);
        return true;
    }
    if (txn == "SendAccountName") {
        const Account* account = accounts_.FindByEmail(request.Get("email"));
        if (account == nullptr)
            error = kErrorUnknownAccount;
        else if (!RecordMail(account->email, "Your account name is " + account->name + "."))
            error = kErrorNotRecorded;
        return true;
    }
    if (txn == "SendPassword") {
        // Only hashes are kept, so the mail can only say how to set a new one.
        const Account* account = accounts_.Find(request.Get("name"));
        if (account == nullptr)
            error = kErrorUnknownAccount;
        else if (account->email.empty())
            error = kErrorNoMailAddress;
        else if (!RecordMail(account->email,
                             "A new password for " + account->name + " can be set with the service's owner."))
            error = kErrorNotRecorded;
        return true;
    }
    return false;
}

// Checks the fields, then whether the name is free, and writes the file before adding the account
// to accounts_, so an account whose line could not be written does not appear in memory.
void AccountRequests::AddAccount(const Body& request, Body& reply, int& error) {
    const std::string name = request.Get("name");
    const std::string password = request.Get("password");
    const std::string email = request.Get("email");
    const std::string country = request.Get("countryCode");
    // Absent numbers read as 0, which OldEnough refuses, so a missing birth date is reported as
    // malformed.
    const int day = int(request.GetNumber("DOBDay", 0));
    const int month = int(request.GetNumber("DOBMonth", 0));
    const int year = int(request.GetNumber("DOBYear", 0));

    // Collects the problems of all fields before answering, at most one for each field, so the
    // client learns of them in one reply.
    std::vector<std::pair<std::string, int>> fields;
    if (name.empty())
        fields.emplace_back(kFieldName, kFieldMissing);
    else if (!NameAllowed(name))
        fields.emplace_back(kFieldName, kFieldMalformed);
    if (password.empty())
        fields.emplace_back(kFieldPassword, kFieldMissing);
    else if (password.size() > kMaxPassword)
        fields.emplace_back(kFieldPassword, kFieldMalformed);
    if (email.empty())
        fields.emplace_back(kFieldEmail, kFieldMissing);
    else if (!EmailAllowed(email))
        fields.emplace_back(kFieldEmail, kFieldMalformed);
    const Country* where = FindCountry(country);
    if (where == nullptr)
        fields.emplace_back(kFieldCountry, country.empty() ? kFieldMissing : kFieldMalformed);
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    // Age 0 checks the date alone; the country's own limit applies only when the country is known.
    // tm_mon counts from 0 and tm_year from 1900, hence the additions.
    if (!OldEnough(0, day, month, year, today.tm_mday, today.tm_mon + 1, today.tm_year + 1900))
        fields.emplace_back(kFieldBirthDate, kFieldMalformed);
    else if (where != nullptr && !OldEnough(where->registrationAge, day, month, year, today.tm_mday,
                                            today.tm_mon + 1, today.tm_year + 1900))
        fields.emplace_back(kFieldBirthDate, kFieldTooYoung);
    if (!fields.empty()) {
        // Indexed by the field error code, so the order of these texts must follow the values of
        // the codes, and a new code needs a text here.
        static const char* const kWhy[] = {"", "missing", "not allowed", "too young"};
        for (const auto& [field, why] : fields)
            refusal_ += (refusal_.empty() ? "" : ", ") + field + " " + kWhy[why];
        for (size_t i = 0; i < fields.size(); ++i) {
            const std::string key = "errorContainer." + std::to_string(i) + ".";
            reply.Set(key + "fieldName", fields[i].first).Set(key + "fieldError", int64_t(fields[i].second));
        }
        reply.Set("errorContainer.[]", int64_t(fields.size()));
        error = kErrorFieldErrors;
        return;
    }
    if (accounts_.NameTaken(name)) {
        refusal_ = "the name " + name + " is taken";
        error = kErrorNameTaken;
        return;
    }
    const std::string salt = RandomHex(8, true);
    // An empty salt counts as failure, and the request ends before anything is written.
    if (salt.empty()) {
        error = kErrorNotRecorded;
        return;
    }
    // The new account is its own persona.
    const std::string line = AccountLine(name, salt, password, accounts_.NextId(), name, {name}, email);
    if (!dataFolder_.empty()) {
        const std::string path = dataFolder_ + "/accounts.txt";
        // A file whose last line lacks its end (edited by hand, or a write
        // cut short) would glue the new account onto it and be refused whole
        // at the next start.
        bool endsOpen = false;
        {
            // Opening at the end makes tellg give the file's size, so a missing or empty file
            // needs no line break. The enclosing block closes the reader before the file is opened
            // for appending.
            std::ifstream in(path, std::ios::binary | std::ios::ate);
            if (in && in.tellg() > 0) {
                in.seekg(-1, std::ios::end);
                endsOpen = in.get() != '\n';
            }
        }
        std::ofstream out(path, std::ios::app);
        if (endsOpen) out << '\n';
        out << line;
        // Output is buffered, so a failed write may show only when it is flushed.
        if (!out.flush()) {
            error = kErrorNotRecorded;
            return;
        }
    }
    // The line's last character is its line end, which the file needs and Add is not given.
    const Account* added = accounts_.Add(line.substr(0, line.size() - 1));
    if (added == nullptr) {
        error = kErrorNotRecorded;
        return;
    }
    reply.Set("userId", std::to_string(added->id));
}

void AccountRequests::SuggestNames(const Body& request, Body& reply) {
    const int64_t asked = request.GetNumber("maxSuggestions", kMaxSuggestions);
    // Clamped while still 64 bits wide, so a huge number cannot wrap when narrowed to int: 50
    // becomes 10 and -1 becomes 0.
    const int maximum = int(std::clamp<int64_t>(asked, 0, kMaxSuggestions));
    // Leaves 4 of the 31 characters free. The base has at most 27, so with a number of up to three
    // digits it reaches 30 and is never cut.
    const std::string base = NamePart(request.Get("name"), kMaxName - 4);
    const int keywordCount = int(std::clamp<int64_t>(request.GetNumber("keywords.[]", 0), 0, kMaxKeywords));
    std::vector<std::string> candidates;
    for (int i = 0; i < keywordCount; ++i) {
        const std::string keyword = NamePart(request.Get("keywords." + std::to_string(i)), kMaxName);
        if (keyword.empty()) continue;
        // The base "Speedy" and the keyword "Fox" give Speedy_Fox here and Fox_Speedy next, each
        // cut to the longest allowed name.
        candidates.push_back((base + "_" + keyword).substr(0, kMaxName));
        candidates.push_back((keyword + "_" + base).substr(0, kMaxName));
    }
    const std::string stem = base.empty() ? "Racer" : base;
    // Gathers more candidates than asked for, since some will be taken or refused. With a maximum
    // of 10 and one usable keyword the list grows to 10 + 8 * 2 = 26: two from the keyword and 24
    // numbered.
    for (int n = 1; n <= 999 && candidates.size() < size_t(maximum) + 8 * size_t(keywordCount + 1); ++n)
        candidates.push_back(stem + std::to_string(n));
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const std::string& c : candidates) {
        if (int(names.size()) >= maximum) break;
        // The set drops repeats, such as the two equal names that arise when the keyword is the
        // same as the base.
        if (NameAllowed(c) && !accounts_.NameTaken(c) && seen.insert(c).second) names.push_back(c);
    }
    reply.Set("names.[]", int64_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        reply.Set("names." + std::to_string(i), names[i]);
}

// The mail is only appended to a file. Without a data folder it counts as recorded, so the request
// succeeds.
bool AccountRequests::RecordMail(const std::string& to, const std::string& text) {
    if (dataFolder_.empty()) return true;
    std::ofstream out(dataFolder_ + "/mails.txt", std::ios::app);
    out << "to " << to << ": " << text << "\n";
    return bool(out.flush());
}

} // namespace localservice
