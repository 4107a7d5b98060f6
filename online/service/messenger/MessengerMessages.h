#pragma once
// What the messenger server sends and how its values read: the user-address
// form, the letter codes of the notices, the answer-error mapping and one
// record reader per notice kind. Every reader takes the packet as outside
// input: values are cut to their fields, unknown letters read as code 0.
#include <cstdint>

namespace Zorv {

class Packet;

// Four characters, the first in the most significant byte.
constexpr uint32_t MessengerKind(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}
// A four-character answer code ("auth") as the answer's error value.
constexpr int32_t MessengerCode(const char (&code)[5]) {
    return int32_t(MessengerKind(code));
}

// Messenger results.
constexpr int32_t kMessengerServerFailure = -401;
constexpr int32_t kMessengerRefused = -402;
constexpr int32_t kMessengerWrongState = -403;
constexpr int32_t kMessengerNoRecipients = -407;
constexpr int32_t kMessengerGagged = -408;

// The host-name part of every user address, unless the client is given
// another.
inline constexpr const char* kDefaultMessagingDomain = "messenger.tarmac";

// 0 stays 0; "auth", "miss", "pass", "rsrc", "sess", "user" and -109, -105,
// -104, -103, -100 become -402; "bsod" and "netw" -401; others pass.
int32_t MapMessengerError(int32_t error);

// A user address: name, at sign, domain, then a resource beginning with "/".
struct MessengerAddress {
    char full[128];
    char name[32];
    char resource[128];
    char resourceHead[128];
    char resourceTail[128];

    // Normalises the text (a missing "@domain" is appended, then "/" and the
    // resource, or "CSO" when none is given) and splits it into the fields.
    void Parse(const char* text, const char* domain, const char* resource = nullptr);
};

// Case-insensitive comparison of two names (ASCII letters only).
bool SameMessengerName(const char* a, const char* b);

// Letter codes.
int32_t ReadShowCode(const char* text);         // exact words, 1..6
int32_t ReadPresenceFlags(const char* text);    // V 1, J 2, P 4, D 8; "A" all four
int32_t ReadRosterChange(const char* text);     // A 1, D 2, X 3
int32_t ReadRosterChangeAttr(const char* text); // S 4, R 5, T 6
int32_t ReadRosterEntryAttr(const char* text);  // A 1, M 2, I 3, S 4, R 5, T 6
int32_t ReadInvitationNotice(const char* text); // I 1, R 2, A 3, D 4
int32_t ReadAdminNotice(const char* text);      // exact BOOT 1, GAG 2, UNGAG 3, DUPL 4

struct PresenceNotice { // "PGET"
    char user[128], domain[128], resource[128], show[8], status[128], product[128], session[128], title[128];
    int32_t titleId;
    char extra[256], attributes[16], rich[256];
    void Read(const Packet& packet, const char* defaultDomain);
};

struct RosterEntryNotice { // "ROST"
    char user[128];
    int64_t userId;
    char domain[128], resource[128], group[256], attributes[8];
    void Read(const Packet& packet, const char* defaultDomain);
};

struct RosterChangeNotice { // "RNOT"
    char user[128];
    int64_t userId;
    char group[256], change[8], attributes[8];
    void Read(const Packet& packet);
};

struct InvitationNotice { // "GNOT"
    char host[128], user[128], type[8], session[64];
    int32_t titleId;
    char gameText[256];
    void Read(const Packet& packet);
};

struct ReceivedMessageNotice { // "RECV"
    char type[8], user[128], domain[128], resource[128];
    int32_t time;
    char subject[32], body[256];
    int32_t noReply;
    void Read(const Packet& packet, const char* defaultDomain);
};

struct SearchResultNotice { // "USER"
    char user[128], domain[128], resource[128];
    void Read(const Packet& packet, const char* defaultDomain);
};

struct AdminNotice { // "ADMN"
    char type[8];
    int32_t seconds;
    void Read(const Packet& packet);
};

// The failed recipients of a broadcast: "ERRS" split on ":" and " " and read
// in pairs (address, reason). "user", "rsrc" and "auth" give -402; any other
// reason its four-character code (a shorter one padded with spaces).
struct BroadcastFailure {
    char address[128];
    int32_t reason;
};
// Fills at most capacity pairs and returns how many the text holds (a final
// address without a reason is dropped).
int32_t ReadBroadcastFailures(const char* errs, BroadcastFailure* out, int32_t capacity);

} // namespace Zorv
