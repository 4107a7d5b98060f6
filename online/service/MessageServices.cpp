/*
 * Turns messenger calls into tagged packets and tells the lobby and messenger services which
 * message kinds they handle. A request first empties the packet, then sets its kind and the
 * connection state it needs, and then adds its tags in order. The packet records a tag that does
 * not fit in its own error field, so the request methods return nothing and send nothing
 * themselves. Two constant descriptor tables, turned into null-ended pointer lists, go to the base
 * class when a service is constructed.
 */
#include "online/service/MessageServices.h"

#include "net/crypto/Base64.h"
#include "net/socket/Socket.h"
#include "online/service/Allocator.h"
#include "online/service/Debug.h"
#include "online/service/Packet.h"

#include <cstddef>

namespace Zorv {

namespace {

// Packs four letters into one number, first letter highest: "CONN" becomes 0x434F4E4E. The array
// of five takes four letters and the terminator, so a literal of another length does not compile.
// The uint8_t casts stop a negative char from spilling into the higher bytes.
constexpr uint32_t Kind(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

// One descriptor per message kind, in table order.
const TransactionDescriptor kLobby[] = {
    {"tlby", "", Kind("CONN")}, {"tlby", "", Kind("USER")}, {"tlby", "", Kind("RLST")},
    {"tlby", "", Kind("RDAT")}, {"tlby", "", Kind("LLST")}, {"tlby", "", Kind("LDAT")},
    {"tlby", "", Kind("GLST")}, {"tlby", "", Kind("GDAT")}, {"tlby", "", Kind("GDET")},
    {"tlby", "", Kind("PDAT")}, {"tlby", "", Kind("CGAM")}, {"tlby", "", Kind("UGAM")},
    {"tlby", "", Kind("UGDE")}, {"tlby", "", Kind("UPLA")}, {"tlby", "", Kind("UBRA")},
    {"tlby", "", Kind("EGAM")}, {"tlby", "", Kind("EGEG")}, {"tlby", "", Kind("ECNL")},
    {"tlby", "", Kind("EGRQ")}, {"tlby", "", Kind("EGRS")}, {"tlby", "", Kind("QLEN")},
    {"tlby", "", Kind("PENT")}, {"tlby", "", Kind("PLVT")}, {"tlby", "", Kind("RGAM")},
    {"tlby", "", Kind("PING")}, {"tlby", "", Kind("HOMG")}, {"tlby", "", Kind("HMRQ")},
    {"tlby", "", Kind("KICK")}, {"tlby", "", Kind("GREM")}, {"tlby", "", Kind("KGAM")},
    {"tlby", "", Kind("ABUS")}, {"tlby", "", Kind("DISC")}, {"tlby", "", Kind("RESV")},
    {"tlby", "", Kind("KEEP")}, {"tlby", "", Kind("HGAM")}, {"tlby", "", Kind("GRST")},
    {"tlby", "", Kind("RCLM")}, {"tlby", "", Kind("PCNT")}, {"tlby", "", Kind("HLST")},
    {"tlby", "", Kind("HACK")}, {"tlby", "", Kind("HXFR")}, {"tlby", "", Kind("HTSN")},
    {"tlby", "", Kind("HTRS")}, {"tlby", "", Kind("HTFN")}, {"tlby", "", Kind("RSRQ")},
    {"tlby", "", Kind("RSCL")}, {"tlby", "", Kind("QENT")}, {"tlby", "", Kind("QLVT")},
    {"tlby", "", Kind("DQEG")}, {"tlby", "", Kind("QKCK")}, {"tlby", "", Kind("UQUE")},
};

// DISC, USER and PING stand in the lobby table too and give the same number there, so a kind
// identifies a message only together with its service.
const TransactionDescriptor kMessenger[] = {
    {"msgr", "", Kind("AUTH")}, {"msgr", "", Kind("DISC")}, {"msgr", "", Kind("USCH")},
    {"msgr", "", Kind("USER")}, {"msgr", "", Kind("PADD")}, {"msgr", "", Kind("PDEL")},
    {"msgr", "", Kind("PSET")}, {"msgr", "", Kind("PGET")}, {"msgr", "", Kind("RADD")},
    {"msgr", "", Kind("RADM")}, {"msgr", "", Kind("RRSP")}, {"msgr", "", Kind("RDEL")},
    {"msgr", "", Kind("RDEM")}, {"msgr", "", Kind("RNOT")}, {"msgr", "", Kind("RGET")},
    {"msgr", "", Kind("ROST")}, {"msgr", "", Kind("MLST")}, {"msgr", "", Kind("TCKL")},
    {"msgr", "", Kind("GINV")}, {"msgr", "", Kind("GRSP")}, {"msgr", "", Kind("GRVK")},
    {"msgr", "", Kind("GNOT")}, {"msgr", "", Kind("SEND")}, {"msgr", "", Kind("RECV")},
    {"msgr", "", Kind("BRDC")}, {"msgr", "", Kind("EPST")}, {"msgr", "", Kind("EPGT")},
    {"msgr", "", Kind("ADMN")}, {"msgr", "", Kind("PING")},
};

// Builds an array of pointers to the rows of a table, taking N from the table itself, so a new row
// needs no count changed elsewhere. The pointers refer to the table, which therefore has to live
// as long as the list.
template <size_t N> struct List {
    const TransactionDescriptor* items[N + 1];
    explicit constexpr List(const TransactionDescriptor (&table)[N]) : items{} {
        for (size_t i = 0; i < N; ++i)
            items[i] = &table[i];
        // The extra slot holds the null that marks the end, as the constructors below pass on a
        // bare pointer without a count.
        items[N] = nullptr;
    }
};

// Static storage keeps the lists valid for as long as a service holds the pointer.
const List kLobbyList(kLobby);
const List kMessengerList(kMessenger);

// Null and empty count alike as not given.
bool Given(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// Used for tags that must be present even when empty. A null passed on to a chunked packet would
// delete the tag instead of writing an empty one.
const char* Text(const char* text) {
    return text != nullptr ? text : "";
}

// Reset has to come first: it sets requiredState back to kRequiresGreeted, which the last line
// here replaces. It also clears the error left by an earlier request.
void Begin(Packet& packet, const char (&kind)[5]) {
    packet.Reset();
    packet.kind = Kind(kind);
    packet.requiredState = kRequiresConnected;
}

// A text that is null or empty leaves the tag out, where Text would write it empty.
void SetOptional(Packet& packet, const char* key, const char* text) {
    if (Given(text)) packet.SetString(key, text);
}

// The tag is written for both states. The caller names the two words because some tags use "T" and
// "F" and others "Y" and "N".
void SetFlag(Packet& packet, const char* key, bool flag, const char* yes, const char* no) {
    packet.SetString(key, flag ? yes : no);
}

// Any list number other than 1 or 2 leaves "LIST" out.
void SetList(Packet& packet, int32_t list) {
    if (list == 1) packet.SetString("LIST", "B");
    if (list == 2) packet.SetString("LIST", "I");
}

// Shared body of SEND and BRDC, which differ in kind alone. A type other than 1 or 2 writes no
// "TYPE", while a seconds value of 0 is still written.
void Message(Packet& packet, const char (&kind)[5], int32_t type, const char* user, const char* subject,
             const char* body, int32_t seconds) {
    Begin(packet, kind);
    if (type == 1) packet.SetString("TYPE", "C");
    if (type == 2) packet.SetString("TYPE", "A");
    packet.SetString("USER", Text(user));
    packet.SetString("SUBJ", Text(subject));
    packet.SetString("BODY", Text(body));
    packet.SetNumber("SECS", seconds);
}

} // namespace

// ------------------------------------------------------------------ messenger requests

void MessengerService::WriteVoiceAttachment(Packet& packet, const VoiceAttachment& voice) {
    // The length is the clip's byte count before encoding. Both numbers are written before the
    // clip is examined, so they remain in the packet when "VDAT" is left out.
    packet.SetNumber("VLEN", voice.length);
    packet.SetNumber("VDUR", voice.duration);
    // The upper limit keeps the size computed below within a 32-bit signed number.
    if (voice.length <= 0 || voice.length > 0x3FFFFFFF - 3) return;
    // Each started group of three bytes takes four characters, plus one byte for the terminator
    // that SetRawValue needs to measure the text: 10 bytes give 12 / 3 * 4 + 1 = 17.
    const uint32_t size = uint32_t((voice.length + 2) / 3 * 4 + 1);
    auto* text = static_cast<char*>(Allocator::Alloc(size, kAllocScratch));
    if (text == nullptr) {
        if (Debug* debug = Debug::Get()) debug->Print("--- out of memory\n");
        return;
    }
    Base64Encode(voice.length, voice.data, text);
    // The raw form keeps the base64 padding '=' as it is; SetEncodedValue would turn it into
    // "%3d".
    packet.SetRawValue("VDAT", text);
    // The text may go now, since SetRawValue has composed its line in a buffer of its own.
    Allocator::Free(text, kAllocScratch);
}

// The five required texts are written even when null, as empty tags; the resource alone may be
// left out.
void MessengerService::AuthByPassword(Packet& packet, const char* user, const char* password,
                                      const char* product, const char* version, const char* presence,
                                      const char* resource) {
    Begin(packet, "AUTH");
    packet.SetString("USER", Text(user));
    packet.SetString("PASS", Text(password));
    packet.SetString("PROD", Text(product));
    packet.SetString("VERS", Text(version));
    packet.SetString("PRES", Text(presence));
    SetOptional(packet, "RSRC", resource);
}

// Sends the same "AUTH" kind as AuthByPassword, with "LKEY" standing in for "USER" and "PASS".
void MessengerService::AuthByKey(Packet& packet, const char* lkey, const char* product, const char* version,
                                 const char* presence, const char* resource) {
    Begin(packet, "AUTH");
    packet.SetString("LKEY", Text(lkey));
    packet.SetString("PROD", Text(product));
    packet.SetString("VERS", Text(version));
    packet.SetString("PRES", Text(presence));
    SetOptional(packet, "RSRC", resource);
}

// The kind says it all; the body stays empty.
void MessengerService::Disconnect(Packet& packet) {
    Begin(packet, "DISC");
}

// The domain and resource narrow the request only when given. The distinct flag is spelled "T" or
// "F" here, not "Y" or "N" as in the roster requests.
void MessengerService::UserSearch(Packet& packet, const char* user, const char* domain, const char* resource,
                                  bool distinct, int32_t maxResults) {
    Begin(packet, "USCH");
    packet.SetString("USER", Text(user));
    SetOptional(packet, "DOMN", domain);
    SetOptional(packet, "RSRC", resource);
    SetFlag(packet, "DIST", distinct, "T", "F");
    packet.SetNumber("MAXR", maxResults);
}

void MessengerService::PADD(Packet& packet, const char* user) {
    Begin(packet, "PADD");
    packet.SetString("USER", Text(user));
}

void MessengerService::PDEL(Packet& packet, const char* user) {
    Begin(packet, "PDEL");
    packet.SetString("USER", Text(user));
}

void MessengerService::PSET(Packet& packet, const MessengerPresence& p) {
    static const char* const kShows[] = {"DISC", "CHAT", "AWAY", "XA", "DND", "GAME"};
    Begin(packet, "PSET");
    SetOptional(packet, "RSRC", p.resource);
    // The numbers start at 1 and the array at 0, so 3 picks kShows[2], "AWAY". The range check
    // keeps the index inside the six entries.
    if (p.show >= 1 && p.show <= 6) packet.SetString("SHOW", kShows[p.show - 1]);
    packet.SetString("STAT", Text(p.status));
    SetOptional(packet, "PROD", p.product);
    // Four letters at most and a terminator, which the zero fill supplies.
    char letters[5] = {};
    int n = 0;
    // Set bits are collected from the lowest up without gaps: attributes 5 has bits 0 and 2 and
    // gives "VP". Higher bits are ignored.
    for (int bit = 0; bit < 4; ++bit)
        if ((p.attributes & (1 << bit)) != 0) letters[n++] = "VJPD"[bit];
    if (n > 0) packet.SetString("ATTR", letters);
    SetOptional(packet, "SESS", p.session);
    SetOptional(packet, "TITL", p.title);
    // A title id of 0 counts as none and is left out.
    if (p.titleId != 0) packet.SetNumber("TIID", p.titleId);
    SetOptional(packet, "EXTR", p.extra);
}

// "RPLC" is "Y" in each request, whatever the arguments. An attribute outside 1 to 3 leaves "ATTR"
// out.
void MessengerService::RADD(Packet& packet, int32_t list, const char* user, const char* group,
                            const char* listResource, bool presence, int32_t attribute) {
    Begin(packet, "RADD");
    SetList(packet, list);
    packet.SetString("USER", Text(user));
    SetOptional(packet, "GROUP", group);
    SetOptional(packet, "LRSC", listResource);
    SetFlag(packet, "PRES", presence, "Y", "N");
    if (attribute >= 1 && attribute <= 3)
        packet.SetString("ATTR", attribute == 1 ? "A" : (attribute == 2 ? "M" : "I"));
    packet.SetString("RPLC", "Y");
}

void MessengerService::RADM(Packet& packet, const char* user, const char* group, const char* listResource,
                            bool presence, const VoiceAttachment& voice) {
    Begin(packet, "RADM");
    packet.SetString("USER", Text(user));
    SetOptional(packet, "GROUP", group);
    SetOptional(packet, "LRSC", listResource);
    SetFlag(packet, "PRES", presence, "Y", "N");
    // Duration, length and data must all be there, otherwise not even "VLEN" and "VDUR" are
    // written.
    if (voice.duration > 0 && voice.length > 0 && voice.data != nullptr) WriteVoiceAttachment(packet, voice);
}

// "PRES" accompanies a yes alone, so the presence argument has no effect on the other answers. An
// answer outside 0 to 2 leaves out both tags.
void MessengerService::RRSP(Packet& packet, const char* user, const char* listResource, int32_t answer,
                            bool presence) {
    Begin(packet, "RRSP");
    packet.SetString("USER", Text(user));
    SetOptional(packet, "LRSC", listResource);
    if (answer == 0) {
        packet.SetString("ANSW", "Y");
        SetFlag(packet, "PRES", presence, "Y", "N");
    } else if (answer == 1) {
        packet.SetString("ANSW", "N");
    } else if (answer == 2) {
        packet.SetString("ANSW", "B");
    }
}

void MessengerService::MLST(Packet& packet, const char* user, const char* group, const char* listResource) {
    Begin(packet, "MLST");
    packet.SetString("USER", Text(user));
    SetOptional(packet, "GROUP", group);
    SetOptional(packet, "LRSC", listResource);
}

// Null leaves "USER" out, but an empty text writes an empty "USER", which neither Text nor
// SetOptional would do for both cases.
void MessengerService::TCKL(Packet& packet, const char* user) {
    Begin(packet, "TCKL");
    if (user != nullptr) packet.SetString("USER", user);
}

void MessengerService::RDEL(Packet& packet, int32_t list, const char* user, const char* group,
                            const char* listResource, bool presence) {
    Begin(packet, "RDEL");
    SetList(packet, list);
    packet.SetString("USER", Text(user));
    SetOptional(packet, "GROUP", group);
    SetOptional(packet, "LRSC", listResource);
    SetFlag(packet, "PRES", presence, "Y", "N");
}

void MessengerService::RDEM(Packet& packet, const char* user, const char* group, const char* listResource) {
    Begin(packet, "RDEM");
    packet.SetString("USER", Text(user));
    SetOptional(packet, "GROUP", group);
    SetOptional(packet, "LRSC", listResource);
}

// Names no user: the list, group and resource select what is asked for, and both flags are written
// whether set or not.
void MessengerService::RGET(Packet& packet, int32_t list, const char* group, const char* listResource,
                            bool presence, bool pending) {
    Begin(packet, "RGET");
    SetList(packet, list);
    SetOptional(packet, "GROUP", group);
    SetOptional(packet, "LRSC", listResource);
    SetFlag(packet, "PRES", presence, "Y", "N");
    SetFlag(packet, "PEND", pending, "Y", "N");
}

// Session and title are numbers here, while PSET writes "SESS" and "TITL" as texts. A session of 0
// is still written; a title of 0 is not.
void MessengerService::GINV(Packet& packet, const char* user, int32_t session, int32_t title,
                            const char* resource, const char* gameText, const VoiceAttachment& voice) {
    Begin(packet, "GINV");
    packet.SetString("USER", Text(user));
    packet.SetNumber("SESS", session);
    if (title != 0) packet.SetNumber("TITL", title);
    SetOptional(packet, "RSRC", resource);
    SetOptional(packet, "GSTR", gameText);
    if (voice.duration > 0 && voice.length > 0 && voice.data != nullptr) WriteVoiceAttachment(packet, voice);
}

void MessengerService::GRSP(Packet& packet, const char* user, const char* resource, int32_t answer) {
    Begin(packet, "GRSP");
    packet.SetString("USER", Text(user));
    // An answer out of range leaves the tag out instead of falling into the last letter.
    if (answer >= 0 && answer <= 2) packet.SetString("ANSW", answer == 0 ? "Y" : (answer == 1 ? "N" : "R"));
    SetOptional(packet, "RSRC", resource);
}

void MessengerService::GRVK(Packet& packet, const char* user, const char* resource, int32_t session) {
    Begin(packet, "GRVK");
    packet.SetString("USER", Text(user));
    packet.SetNumber("SESS", session);
    SetOptional(packet, "RSRC", resource);
}

void MessengerService::SEND(Packet& packet, int32_t type, const char* user, const char* subject,
                            const char* body, int32_t seconds) {
    Message(packet, "SEND", type, user, subject, body, seconds);
}

void MessengerService::BRDC(Packet& packet, int32_t type, const char* user, const char* subject,
                            const char* body, int32_t seconds) {
    Message(packet, "BRDC", type, user, subject, body, seconds);
}

void MessengerService::EPST(Packet& packet, const char* address, bool enabled, bool separate) {
    Begin(packet, "EPST");
    packet.SetString("ADDR", Text(address));
    SetFlag(packet, "ENAB", enabled, "T", "F");
    SetFlag(packet, "TSEP", separate, "T", "F");
}

void MessengerService::EPGT(Packet& packet) {
    Begin(packet, "EPGT");
}

void MessengerService::PING(Packet& packet, const void* data, uint32_t length) {
    Begin(packet, "PING");
    // Letting go of the storage leaves the packet without a fixed buffer, so AppendRaw takes a
    // chunk sized to the data. Kind and required state survive this, which is why it may follow
    // Begin.
    packet.FreeChunks();
    // Without data the body stays empty, and the send record then carries just the terminating
    // zero byte.
    if (data != nullptr && length > 0) packet.AppendRaw(static_cast<const char*>(data), length);
}

// The base class receives the list that ends in null, not the descriptor table itself.
MessengerService::MessengerService(ServiceHubImpl* hub)
    : KindService(hub, HubConnection::Messenger, kMessengerList.items) {}

// The constructor is protected, so callers obtain the service here.
MessengerService* MessengerService::Create(ServiceHubImpl* hub) {
    return Make<MessengerService>(hub);
}

// Takes the lobby connection and the lobby list, the counterpart of the messenger constructor
// above.
TollbrayService::TollbrayService(ServiceHubImpl* hub)
    : KindService(hub, HubConnection::Lobby, kLobbyList.items) {}

TollbrayService* TollbrayService::Create(ServiceHubImpl* hub) {
    return Make<TollbrayService>(hub);
}

} // namespace Zorv
