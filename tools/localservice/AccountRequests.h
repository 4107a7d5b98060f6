#pragma once
// The account requests a client makes before it logs in: the country list,
// the terms, a new account, screen-name suggestions and the forgotten name
// and password mails. A new account is added to the accounts file (salted
// hash only) so it logs in again after a restart; the mails are recorded in
// "mails.txt" of the data folder and never hold a password.
#include "tools/localservice/Accounts.h"
#include "tools/localservice/Body.h"

#include <string>

namespace localservice {

// Error codes of the account answers.
constexpr int kErrorFieldErrors = 21; // "errorContainer" names the fields
constexpr int kErrorNameTaken = 160;
constexpr int kErrorNoMailAddress = 113;
// The fields a refused account names in "errorContainer" (as the client's
// login reads them), and their error numbers.
constexpr const char* kFieldName = "Account.ScreenName";
constexpr const char* kFieldPassword = "Account.Password";
constexpr const char* kFieldEmail = "Account.EmailAddress";
constexpr const char* kFieldCountry = "Account.Address.Country";
constexpr const char* kFieldBirthDate = "Account.BirthDate";
constexpr int kFieldMissing = 1;
constexpr int kFieldMalformed = 2;
constexpr int kFieldTooYoung = 3;

// One country of the list the service sends.
struct Country {
    const char* description;
    const char* isoCode;
    int parentalControlAge;
    int registrationAge;
};

class AccountRequests {
public:
    AccountRequests(Accounts& accounts, std::string dataFolder)
        : accounts_(accounts), dataFolder_(std::move(dataFolder)) {}

    // The "acct" requests made without a login; false when txn is none of
    // them. reply gets the answer's values, error its code (0 = done).
    bool Serve(const std::string& txn, const Body& request, Body& reply, int& error);
    // Why the last request was refused, for the service's log (empty when
    // it was not); taking it clears it. It never holds a password.
    std::string TakeRefusal();

    // Whether a screen name may be made: 3 to 31 letters, digits, '_' or '-'.
    static bool NameAllowed(const std::string& name);
    // Whether someone born on the date is at least age years old on the
    // given date (the birthday itself counts); false for a date that is none.
    static bool OldEnough(int age, int day, int month, int year, int todayDay, int todayMonth, int todayYear);

private:
    void AddAccount(const Body& request, Body& reply, int& error);
    void SuggestNames(const Body& request, Body& reply);
    // Appends a mail to "mails.txt"; false when it cannot be recorded.
    bool RecordMail(const std::string& to, const std::string& text);

    Accounts& accounts_;
    std::string dataFolder_;
    std::string refusal_;
};

} // namespace localservice
