#pragma once
// The accounts the local service knows, read from a text file of its data
// folder. Passwords are never kept: each line holds a salt and the SHA-256
// of salt and password, so the file gives no password away.
//
//   # name salt hash user-id display-name persona,persona [e-mail]
//   racer 5a1t 3f0c...e1 5000000001 Racer RacerOne,RacerTwo racer@example.org
//
// Blank lines and lines starting with '#' are skipped; personas may be "-";
// the e-mail is optional (accounts made through the service have one).
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace localservice {

struct Persona {
    std::string name;
    uint64_t id = 0;
};

struct Account {
    std::string name;
    std::string salt;
    std::string hash; // lowercase hex
    uint64_t id = 0;
    std::string displayName;
    std::vector<Persona> personas; // ids follow the account's: id + 1, id + 2 ...
    std::string email;             // "" when the line has none
};

// Lowercase hex of SHA-256(salt + password).
std::string PasswordHash(const std::string& salt, const std::string& password);
// One line of the file for these values.
std::string AccountLine(const std::string& name, const std::string& salt, const std::string& password,
                        uint64_t id, const std::string& displayName, const std::vector<std::string>& personas,
                        const std::string& email = "");

class Accounts {
public:
    // False with a reason when the file cannot be read or a line is bad;
    // a missing file is an empty list.
    bool Load(const std::string& path, std::string* error);
    const Account* Find(const std::string& name) const; // case-insensitive
    // The password check, in time independent of where the hashes differ.
    static bool PasswordMatches(const Account& account, const std::string& password);
    // The first account with this e-mail (case-insensitive), or null.
    const Account* FindByEmail(const std::string& email) const;
    // Whether the name is an account's or a persona's (case-insensitive).
    bool NameTaken(const std::string& name) const;
    // The account made from a line of AccountLine's form (already checked
    // by the caller); it stays where it is while others are added.
    const Account* Add(const std::string& line);
    // A user id above every account's and persona's.
    uint64_t NextId() const;
    const std::deque<Account>& All() const { return accounts_; }

private:
    // A line of the file as an account; false when it is not one.
    static bool Parse(const std::string& line, Account* account, std::string* why);
    std::deque<Account> accounts_;
};

} // namespace localservice
