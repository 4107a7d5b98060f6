#include "tools/localservice/Accounts.h"

#include <openssl/sha.h>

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
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::string AccountLine(const std::string& name, const std::string& salt, const std::string& password,
                        uint64_t id, const std::string& displayName,
                        const std::vector<std::string>& personas) {
    std::string list;
    for (const std::string& p : personas)
        list += (list.empty() ? "" : ",") + p;
    return name + " " + salt + " " + PasswordHash(salt, password) + " " + std::to_string(id) + " " +
           displayName + " " + (list.empty() ? "-" : list) + "\n";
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
        std::istringstream fields(line);
        Account a;
        std::string id, personas, extra;
        if (!(fields >> a.name >> a.salt >> a.hash >> id >> a.displayName >> personas) || (fields >> extra) ||
            a.hash.size() != 64) {
            *error = path + ":" + std::to_string(number) + ": not an account line";
            accounts_.clear();
            return false;
        }
        char* end = nullptr;
        a.id = std::strtoull(id.c_str(), &end, 10);
        if (end == id.c_str() || *end != 0 || a.id == 0) {
            *error = path + ":" + std::to_string(number) + ": bad user id";
            accounts_.clear();
            return false;
        }
        if (personas != "-") {
            std::istringstream names(personas);
            std::string p;
            while (std::getline(names, p, ','))
                if (!p.empty()) a.personas.push_back({p, a.id + a.personas.size() + 1});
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

bool Accounts::PasswordMatches(const Account& account, const std::string& password) {
    const std::string given = PasswordHash(account.salt, password);
    if (given.size() != account.hash.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < given.size(); ++i)
        diff |= uint8_t(given[i] ^ account.hash[i]);
    return diff == 0;
}

} // namespace localservice
