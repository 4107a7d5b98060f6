#pragma once
// The accounts the local service knows, read from a text file of its data
// folder. Passwords are never kept: each line holds a salt and the SHA-256
// of salt and password, so the file gives no password away.
//
//   # name salt hash user-id display-name persona,persona
//   racer 5a1t 3f0c...e1 5000000001 Racer RacerOne,RacerTwo
//
// Blank lines and lines starting with '#' are skipped; personas may be "-".
#include <cstdint>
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
};

// Lowercase hex of SHA-256(salt + password).
std::string PasswordHash(const std::string& salt, const std::string& password);
// One line of the file for these values.
std::string AccountLine(const std::string& name, const std::string& salt, const std::string& password,
                        uint64_t id, const std::string& displayName,
                        const std::vector<std::string>& personas);

class Accounts {
public:
    // False with a reason when the file cannot be read or a line is bad;
    // a missing file is an empty list.
    bool Load(const std::string& path, std::string* error);
    const Account* Find(const std::string& name) const; // case-insensitive
    // The password check, in time independent of where the hashes differ.
    static bool PasswordMatches(const Account& account, const std::string& password);
    const std::vector<Account>& All() const { return accounts_; }

private:
    std::vector<Account> accounts_;
};

} // namespace localservice
