#pragma once
// The remembered logins the service hands out: a login that asks for
// "encrypted login info" gets a token of its own, which later logs the
// account in without its password. Only each token's SHA-256 is kept, in a
// file of lines "name hash" (mode 0600), so that the file gives no token
// away; an account keeps its newest few.
#include <string>
#include <utility>
#include <vector>

namespace localservice {

class LoginTokens {
public:
    static constexpr size_t kPerAccount = 8;

    // Reads the file ("" keeps the tokens in memory only; a missing file
    // holds none). False with a reason for a line that cannot be read.
    bool Load(const std::string& path, std::string* error);
    // A fresh token for the account, its oldest dropped past kPerAccount;
    // "" when no random token can be made or the file cannot be written.
    std::string Issue(const std::string& account);
    // The account the token logs in, "" for none.
    std::string AccountOf(const std::string& token) const;

private:
    bool Save() const;

    std::string path_;
    std::vector<std::pair<std::string, std::string>> entries_; // account, hash; oldest first
};

} // namespace localservice
