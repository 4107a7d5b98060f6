/*
 * Makes, keeps and looks up login tokens, storing a hash in place of each token, so the token
 * itself leaves only as Issue's return value. Load sets the path later saves go to and fills the
 * list, so it has to come first if tokens are to outlast the process. Issue appends to that list,
 * trims it and has Save rewrite the whole file. AccountOf hashes the token it is given and looks
 * for the same text in the list.
 */
#include "tools/localservice/LoginTokens.h"

#include "tools/localservice/Body.h"

#include <openssl/sha.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace localservice {

namespace {

std::string HashOf(const std::string& token) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

bool IsHash(const std::string& text) {
    // Has to agree with what HashOf writes: 64 characters, lower-case hex. Upper case is refused
    // because AccountOf compares exactly and would not match it.
    if (text.size() != 2 * SHA256_DIGEST_LENGTH) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

} // namespace

bool LoginTokens::Load(const std::string& path, std::string* error) {
    path_ = path;
    entries_.clear();
    if (path.empty()) return true;
    std::ifstream in(path);
    if (!in) return true;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string account, hash, more;
        // A third word makes the second test succeed and the line fail. One bad line rejects the
        // whole file and leaves no entries.
        if (!(words >> account >> hash) || (words >> more) || !IsHash(hash)) {
            *error = path + ":" + std::to_string(number) + ": not a name and a token's hash";
            entries_.clear();
            return false;
        }
        entries_.emplace_back(account, hash);
    }
    return true;
}

std::string LoginTokens::Issue(const std::string& account) {
    const std::string token = RandomHex(32, true);
    if (token.empty() || account.empty()) return std::string();
    // Kept so that a failed save can restore the list, with the entries trimmed below.
    const auto before = entries_;
    entries_.emplace_back(account, HashOf(token));
    size_t count = 0;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (strcasecmp(it->first.c_str(), account.c_str()) == 0) ++count;
    // Going from the front drops the oldest first: a ninth token makes count 9, one entry goes and
    // the loop stops at 8.
    for (auto it = entries_.begin(); count > kPerAccount && it != entries_.end();) {
        if (strcasecmp(it->first.c_str(), account.c_str()) == 0) {
            it = entries_.erase(it);
            --count;
        } else {
            ++it;
        }
    }
    if (!Save()) {
        entries_ = before;
        return std::string();
    }
    return token;
}

std::string LoginTokens::AccountOf(const std::string& token) const {
    if (token.empty()) return std::string();
    const std::string hash = HashOf(token);
    for (const auto& [account, known] : entries_)
        if (known == hash) return account;
    return std::string();
}

bool LoginTokens::Save() const {
    if (path_.empty()) return true;
    std::string text = "# remembered logins: account and the SHA-256 of its token\n";
    for (const auto& [account, hash] : entries_)
        text += account + " " + hash + "\n";
    // Written beside and renamed over the file, readable by the user alone.
    const std::string next = path_ + ".new";
    const int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    size_t at = 0;
    while (at < text.size()) {
        // A write may take only part of the text, so the next one goes on from there.
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n <= 0) break;
        at += size_t(n);
    }
    // The data is synced before the rename, so the old file is replaced only by a complete one.
    const bool written = at == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || std::rename(next.c_str(), path_.c_str()) != 0) {
        ::unlink(next.c_str());
        return false;
    }
    return true;
}

} // namespace localservice
