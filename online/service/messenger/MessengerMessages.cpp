/*
 * Turns what the messenger server sends into fixed-size records and small numeric codes. Each
 * notice reader copies the packet's fields as text, cut to the size of its array, and the letter
 * and word functions then turn such text into numbers. Addresses are normalised into one buffer
 * and split from there, and answer errors are folded into a few client results. Nothing here keeps
 * state between calls, so the functions can be used in any order.
 */
#include "online/service/messenger/MessengerMessages.h"

#include "online/service/Packet.h"
#include "online/service/TransactionManager.h"
#include "online/service/Utilities.h"

#include <cstring>

namespace Zorv {

namespace {

// Works on ASCII without the C locale; bytes outside A to Z, including those of UTF-8 sequences,
// come back unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The first character of text found in letters decides; 0 without a match.
int32_t FirstLetter(const char* text, const char* letters, const int32_t* codes) {
    if (text == nullptr) return 0;
    // The outer loop runs over the text, so its order decides and not that of letters: "RA" read
    // against "AMISRT" gives the code of R, 5. The letters and codes must stay parallel.
    for (const char* p = text; *p != 0; ++p)
        for (int32_t i = 0; letters[i] != 0; ++i)
            if (*p == letters[i]) return codes[i];
    return 0;
}

int32_t ExactWord(const char* text, const char* const* words, int32_t count) {
    if (text == nullptr) return 0;
    // The code is the position plus one, which keeps 0 free for no match. Reordering or inserting
    // words in a table therefore changes the codes.
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(text, words[i]) == 0) return i + 1;
    return 0;
}

void ReadDomain(const Packet& packet, char* domain, int32_t size, const char* defaultDomain) {
    // The default stands in only when the packet gives no DOMN value.
    if (!packet.GetString("DOMN", domain, size)) Utilities::StringCopy(domain, size, defaultDomain);
}

} // namespace

int32_t MapMessengerError(int32_t error) {
    if (error == 0) return 0;
    static const int32_t kRefused[] = {MessengerCode("auth"),
                                       MessengerCode("miss"),
                                       MessengerCode("pass"),
                                       MessengerCode("rsrc"),
                                       MessengerCode("sess"),
                                       MessengerCode("user"),
                                       kTxnBlockingInCallback,
                                       kTxnWrongState,
                                       kTxnCancelled,
                                       kTxnEncodeError,
                                       kTxnNoRoom};
    // For example "auth" is 0x61757468 as a number; it is found in the table and becomes -402.
    for (int32_t code : kRefused)
        if (error == code) return kMessengerRefused;
    if (error == MessengerCode("bsod") || error == MessengerCode("netw")) return kMessengerServerFailure;
    // Unlisted codes go through untouched, so a caller can still tell "exst" or "full" apart from
    // a plain refusal.
    return error;
}

bool SameMessengerName(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    for (; *a != 0 && *b != 0; ++a, ++b)
        if (Lower(*a) != Lower(*b)) return false;
    // The loop stops at the end of the shorter name, so this holds only when both ended together:
    // "al" and "ALX" stop at 0 against X and differ.
    return *a == *b;
}

void MessengerAddress::Parse(const char* text, const char* domain, const char* resourceGiven) {
    if (domain == nullptr) domain = "";
    Utilities::StringCopy(full, sizeof full, text != nullptr ? text : "");
    // "@domain" present?
    char atDomain[130];
    atDomain[0] = '@';
    Utilities::StringCopy(atDomain + 1, sizeof atDomain - 1, domain);
    const char* found = std::strstr(full, atDomain);
    size_t length = std::strlen(full);
    // Adds as much of the piece as fits and always ends the text again. The tracked length must
    // stay that of full, since the room left is worked out from it.
    auto append = [&](const char* piece) {
        const size_t n = std::strlen(piece);
        const size_t room = sizeof full - 1 - length;
        const size_t take = n < room ? n : room;
        std::memcpy(full + length, piece, take);
        length += take;
        full[length] = 0;
    };
    if (found == nullptr) append(atDomain);
    // The slash is looked for only after the at sign, so one inside the name does not start the
    // resource.
    const char* at = std::strchr(full, '@');
    const char* slash = at != nullptr ? std::strchr(at, '/') : nullptr;
    if (slash == nullptr) {
        const char* r = resourceGiven != nullptr && resourceGiven[0] != 0 ? resourceGiven : "CSO";
        // "PC" and "/PC" both end up as "/PC".
        if (r[0] != '/') append("/");
        append(r);
        // The text has just grown, so both positions are searched again. In a full buffer the
        // slash may not have fitted and stays null.
        at = std::strchr(full, '@');
        slash = at != nullptr ? std::strchr(at, '/') : nullptr;
    }
    // name: before the at sign, at most 31 characters
    const size_t nameLength = at != nullptr ? size_t(at - full) : std::strlen(full);
    const size_t nameTake = nameLength < sizeof name - 1 ? nameLength : sizeof name - 1;
    std::memcpy(name, full, nameTake);
    name[nameTake] = 0;
    // Cleared before the early returns below, so an address without a resource, or with a single
    // part, leaves empty strings and not old contents.
    resource[0] = resourceHead[0] = resourceTail[0] = 0;
    if (slash == nullptr) return;
    Utilities::StringCopy(resource, sizeof resource, slash);
    const char* second = std::strchr(slash + 1, '/');
    if (second == nullptr) return;
    const size_t headLength = size_t(second - slash - 1);
    std::memcpy(resourceHead, slash + 1,
                headLength < sizeof resourceHead ? headLength : sizeof resourceHead - 1);
    resourceHead[headLength < sizeof resourceHead ? headLength : sizeof resourceHead - 1] = 0;
    Utilities::StringCopy(resourceTail, sizeof resourceTail, second + 1);
}

int32_t ReadShowCode(const char* text) {
    static const char* const kWords[] = {"DISC", "CHAT", "AWAY", "XA", "DND", "GAME"};
    return ExactWord(text, kWords, 6);
}

int32_t ReadPresenceFlags(const char* text) {
    if (text == nullptr) return 0;
    // An A anywhere outranks the other letters and gives 15, that is 1 + 2 + 4 + 8. Otherwise the
    // letters add up in any order: "VD" gives 1 + 8 = 9.
    if (std::strchr(text, 'A') != nullptr) return 15;
    int32_t flags = 0;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == 'V') flags |= 1;
        if (*p == 'J') flags |= 2;
        if (*p == 'P') flags |= 4;
        if (*p == 'D') flags |= 8;
    }
    return flags;
}

int32_t ReadRosterChange(const char* text) {
    static const int32_t kCodes[] = {1, 2, 3};
    return FirstLetter(text, "ADX", kCodes);
}

int32_t ReadRosterChangeAttr(const char* text) {
    // These numbers match those ReadRosterEntryAttr gives for S, R and T, so a roster entry and a
    // later change to it can be judged by the same codes.
    static const int32_t kCodes[] = {4, 5, 6};
    return FirstLetter(text, "SRT", kCodes);
}

int32_t ReadRosterEntryAttr(const char* text) {
    static const int32_t kCodes[] = {1, 2, 3, 4, 5, 6};
    return FirstLetter(text, "AMISRT", kCodes);
}

int32_t ReadInvitationNotice(const char* text) {
    static const int32_t kCodes[] = {1, 2, 3, 4};
    return FirstLetter(text, "IRAD", kCodes);
}

int32_t ReadAdminNotice(const char* text) {
    static const char* const kWords[] = {"BOOT", "GAG", "UNGAG", "DUPL"};
    return ExactWord(text, kWords, 4);
}

// SHOW and ATTR are kept as text here; ReadShowCode and ReadPresenceFlags give their numbers.
void PresenceNotice::Read(const Packet& p, const char* defaultDomain) {
    p.GetString("USER", user, sizeof user);
    ReadDomain(p, domain, sizeof domain, defaultDomain);
    p.GetString("RSRC", resource, sizeof resource);
    p.GetString("SHOW", show, sizeof show);
    p.GetString("STAT", status, sizeof status);
    p.GetString("PROD", product, sizeof product);
    p.GetString("SESS", session, sizeof session);
    p.GetString("TITL", title, sizeof title);
    titleId = p.GetNumber("TIID", 0);
    p.GetString("EXTR", extra, sizeof extra);
    p.GetString("ATTR", attributes, sizeof attributes);
    p.GetString("RICH", rich, sizeof rich);
}

void RosterEntryNotice::Read(const Packet& p, const char* defaultDomain) {
    p.GetString("USER", user, sizeof user);
    userId = p.GetInt64("UID", 0);
    ReadDomain(p, domain, sizeof domain, defaultDomain);
    p.GetString("RSRC", resource, sizeof resource);
    p.GetString("GROUP", group, sizeof group);
    p.GetString("ATTR", attributes, sizeof attributes);
}

void RosterChangeNotice::Read(const Packet& p) {
    p.GetString("USER", user, sizeof user);
    userId = p.GetInt64("UID", 0);
    p.GetString("GROUP", group, sizeof group);
    p.GetString("CHNG", change, sizeof change);
    p.GetString("ATTR", attributes, sizeof attributes);
}

void InvitationNotice::Read(const Packet& p) {
    p.GetString("HOST", host, sizeof host);
    p.GetString("USER", user, sizeof user);
    p.GetString("TYPE", type, sizeof type);
    p.GetString("SESS", session, sizeof session);
    titleId = p.GetNumber("TIID", 0);
    p.GetString("GSTR", gameText, sizeof gameText);
}

void ReceivedMessageNotice::Read(const Packet& p, const char* defaultDomain) {
    p.GetString("TYPE", type, sizeof type);
    p.GetString("USER", user, sizeof user);
    ReadDomain(p, domain, sizeof domain, defaultDomain);
    p.GetString("RSRC", resource, sizeof resource);
    time = p.GetNumber("TIME", 1);
    p.GetString("SUBJ", subject, sizeof subject);
    p.GetString("BODY", body, sizeof body);
    // A message without this field counts as noReply 1, unlike the ids, which fall back to 0.
    noReply = p.GetNumber("NOREPLY", 1);
}

void SearchResultNotice::Read(const Packet& p, const char* defaultDomain) {
    p.GetString("USER", user, sizeof user);
    ReadDomain(p, domain, sizeof domain, defaultDomain);
    p.GetString("RSRC", resource, sizeof resource);
}

void AdminNotice::Read(const Packet& p) {
    p.GetString("TYPE", type, sizeof type);
    seconds = p.GetNumber("SECS", 0);
}

// The result counts the pairs in the text, not those stored, so it can exceed capacity and a
// caller must limit its loop. "bo/PC/lobby:user" gives one pair with the reason -402.
int32_t ReadBroadcastFailures(const char* errs, BroadcastFailure* out, int32_t capacity) {
    if (errs == nullptr) return 0;
    int32_t pairs = 0;
    char token[128];
    char address[128] = {};
    bool haveAddress = false;
    const char* p = errs;
    while (*p != 0) {
        // A run of separators counts as one, so no empty token can shift the pairing of addresses
        // and reasons.
        while (*p == ':' || *p == ' ')
            ++p;
        if (*p == 0) break;
        size_t n = 0;
        while (p[n] != 0 && p[n] != ':' && p[n] != ' ')
            ++n;
        const size_t take = n < sizeof token - 1 ? n : sizeof token - 1;
        std::memcpy(token, p, take);
        token[take] = 0;
        // Moves past the whole token even when its copy was cut, or the rest would be read as the
        // next token.
        p += n;
        if (!haveAddress) {
            std::memcpy(address, token, take + 1);
            haveAddress = true;
            continue;
        }
        haveAddress = false;
        if (pairs < capacity && out != nullptr) {
            BroadcastFailure& f = out[pairs];
            // The whole array is copied; address was zeroed at its declaration, so no byte is
            // uninitialised.
            std::memcpy(f.address, address, sizeof f.address);
            if (std::strcmp(token, "user") == 0 || std::strcmp(token, "rsrc") == 0 ||
                std::strcmp(token, "auth") == 0) {
                f.reason = kMessengerRefused;
            } else {
                // "ab" becomes "ab  ", or 0x61622020, and longer reasons keep their first four
                // characters. The byte order is that of MessengerCode, so the results compare
                // directly.
                char code[5] = {' ', ' ', ' ', ' ', 0};
                for (size_t i = 0; i < 4 && token[i] != 0; ++i)
                    code[i] = token[i];
                f.reason = int32_t(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                                   uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3])));
            }
        }
        ++pairs;
    }
    return pairs;
}

} // namespace Zorv
