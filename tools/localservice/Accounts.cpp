/*
 * Turns the lines of the accounts file into records in memory and back, and answers lookups over
 * them. Load and Add both go through Parse, so lines from the file and lines built at run time
 * meet the same checks. PasswordHash serves both the writing of a line and the login check, which
 * keeps salt order and hex case the same on both sides. Lookups scan in insertion order, so the
 * first match wins.
 */
#include "tools/localservice/Accounts.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace localservice {

std::string PasswordHash(const std::string& salt, const std::string& password) {
    const std::string input = salt + password;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        // High half first: the byte 0xAF gives "af", and the 32 digest bytes give the 64
        // characters Parse insists on.
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::string AccountLine(const std::string& name, const std::string& salt, const std::string& password,
                        uint64_t id, const std::string& displayName, const std::vector<std::string>& personas,
                        const std::string& email) {
    std::string list;
    for (const std::string& p : personas)
        list += (list.empty() ? "" : ",") + p;
    // The "-" keeps the sixth field present when there are no personas; without it an e-mail would
    // be read as the persona list.
    return name + " " + salt + " " + PasswordHash(salt, password) + " " + std::to_string(id) + " " +
           displayName + " " + (list.empty() ? "-" : list) + (email.empty() ? "" : " " + email) + "\n";
}

bool Accounts::Parse(const std::string& line, Account* account, std::string* why) {
    std::istringstream fields(line);
    Account a;
    std::string id, personas, extra;
    if (!(fields >> a.name >> a.salt >> a.hash >> id >> a.displayName >> personas) || a.hash.size() != 64) {
        *why = "not an account line";
        return false;
    }
    if (fields >> a.email && (fields >> extra)) {
        *why = "not an account line";
        return false;
    }
    char* end = nullptr;
    a.id = std::strtoull(id.c_str(), &end, 10);
    // The whole field must be digits: "12x" stops at 'x' and is refused, as is 0.
    if (end == id.c_str() || *end != 0 || a.id == 0) {
        *why = "bad user id";
        return false;
    }
    if (personas != "-") {
        std::istringstream names(personas);
        std::string p;
        // Ids count the personas kept so far: account 5000000001 gives its first two 5000000002
        // and 5000000003, and an empty item uses up no id.
        while (std::getline(names, p, ','))
            if (!p.empty()) a.personas.push_back({p, a.id + a.personas.size() + 1});
    }
    *account = std::move(a);
    return true;
}

bool Accounts::Load(const std::string& path, std::string* error) {
    accounts_.clear();
    std::ifstream in(path);
    if (!in) return true;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        Account a;
        std::string why;
        // One bad line fails the whole load and empties the list, so no partly read file is ever
        // served.
        if (!Parse(line, &a, &why)) {
            *error = path + ":" + std::to_string(number) + ": " + why;
            accounts_.clear();
            return false;
        }
        accounts_.push_back(std::move(a));
    }
    return true;
}

const Account* Accounts::Find(const std::string& name) const {
    for (const Account& a : accounts_)
        if (strcasecmp(a.name.c_str(), name.c_str()) == 0) return &a;
    return nullptr;
}

const Account* Accounts::FindByEmail(const std::string& email) const {
    // Accounts without an e-mail hold "", which an empty search would otherwise match.
    if (email.empty()) return nullptr;
    for (const Account& a : accounts_)
        if (strcasecmp(a.email.c_str(), email.c_str()) == 0) return &a;
    return nullptr;
}

bool Accounts::NameTaken(const std::string& name) const {
    for (const Account& a : accounts_) {
        if (strcasecmp(a.name.c_str(), name.c_str()) == 0) return true;
        for (const Persona& p : a.personas)
            if (strcasecmp(p.name.c_str(), name.c_str()) == 0) return true;
    }
    return false;
}

const Account* Accounts::Add(const std::string& line) {
    Account a;
    std::string why;
    if (!Parse(line, &a, &why)) return nullptr;
    accounts_.push_back(std::move(a));
    // A deque's push_back leaves references to its elements valid, so the pointer lasts until Load
    // clears the list.
    return &accounts_.back();
}

uint64_t Accounts::NextId() const {
    uint64_t next = 5000000001ull;
    // The gap of 100 leaves room for personas: id 5000000001 with two of them makes the next id at
    // least 5000000103.
    for (const Account& a : accounts_)
        next = std::max<uint64_t>(next, a.id + a.personas.size() + 100);
    return next;
}

bool Accounts::PasswordMatches(const Account& account, const std::string& password) {
    const std::string given = PasswordHash(account.salt, password);
    if (given.size() != account.hash.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < given.size(); ++i)
        diff |= uint8_t(given[i] ^ account.hash[i]);
    return diff == 0;
}

} // namespace localservice
