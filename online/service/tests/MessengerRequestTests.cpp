// The messenger's requests: every kind's tags in order, the optional tags,
// the flag letters, the voice attachment and the raw PING body.
#include "online/service/MessageServices.h"
#include "online/service/Packet.h"
#include "online/service/tests/support/PacketText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using Zorv::Packet;

struct Messenger : Zorv::MessengerService {
    Messenger() : Zorv::MessengerService(nullptr) {}
};

// Packs four letters with the first in the top byte: AUTH becomes 0x41555448. The parameter type
// fits a four-letter literal with its terminator, so a code of another length does not compile,
// and the uint8_t casts keep a negative char from sign-extending over its neighbours.
constexpr uint32_t Kind(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

TEST(MessengerRequests, EveryKindWritesItsTagsInOrder) {
    Messenger m;
    char buffer[2048];
    Packet p(buffer, sizeof buffer);
    Zorv::MessengerPresence presence;
    presence.show = 6;
    presence.status = "racing";
    presence.attributes = 0xA; // bits 1 and 3
    presence.titleId = 77;
    // Left at its defaults, this one writes an empty STAT line while SHOW, ATTR and TIID are left
    // out.
    Zorv::MessengerPresence quiet;
    const uint8_t clip[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const Zorv::VoiceAttachment voice{3, 10, clip};
    // Differs from voice in its first field alone. That zero is enough to leave out the three
    // voice lines, even though length and data are set.
    const Zorv::VoiceAttachment silent{0, 10, clip};
    struct Case {
        const char* name;
        std::function<void()> encode;
        uint32_t kind;
        // Codes turn into letters by request: list 1 is B, 2 is I, and 3 writes no LIST line. For
        // RRSP, 0 is Y, 2 is B and 5 leaves ANSW out, and PRES goes with Y alone here; for GRSP, 2
        // is R. Null or empty resources are omitted, but an empty subject is written. VDAT ends
        // without a line break and its = fill is not escaped.
        std::string body;
    } cases[] = {
        {"auth, no resource", [&] { m.AuthByPassword(p, "bob", "pw", "tarmac", "1.0", "ONLN", ""); },
         Kind("AUTH"), "USER=bob\nPASS=pw\nPROD=tarmac\nVERS=1.0\nPRES=ONLN\n"},
        {"auth by key", [&] { m.AuthByKey(p, "k1", "tarmac", "1.0", "ONLN", "pc"); }, Kind("AUTH"),
         "LKEY=k1\nPROD=tarmac\nVERS=1.0\nPRES=ONLN\nRSRC=pc\n"},
        {"disconnect", [&] { m.Disconnect(p); }, Kind("DISC"), ""},
        {"user search", [&] { m.UserSearch(p, "al", "", "pc", true, 20); }, Kind("USCH"),
         "USER=al\nRSRC=pc\nDIST=T\nMAXR=20\n"},
        {"presence add", [&] { m.PADD(p, "al"); }, Kind("PADD"), "USER=al\n"},
        {"presence set", [&] { m.PSET(p, presence); }, Kind("PSET"),
         "SHOW=GAME\nSTAT=racing\nATTR=JD\nTIID=77\n"},
        {"presence set, state 0", [&] { m.PSET(p, quiet); }, Kind("PSET"), "STAT=\n"},
        {"roster add", [&] { m.RADD(p, 1, "al", "mates", "", true, 2); }, Kind("RADD"),
         "LIST=B\nUSER=al\nGROUP=mates\nPRES=Y\nATTR=M\nRPLC=Y\n"},
        {"roster add, other list", [&] { m.RADD(p, 3, "al", nullptr, nullptr, false, 0); }, Kind("RADD"),
         "USER=al\nPRES=N\nRPLC=Y\n"},
        {"roster message, no voice", [&] { m.RADM(p, "al", nullptr, nullptr, false, silent); }, Kind("RADM"),
         "USER=al\nPRES=N\n"},
        {"roster message with voice", [&] { m.RADM(p, "al", nullptr, "r", true, voice); }, Kind("RADM"),
         "USER=al\nLRSC=r\nPRES=Y\nVLEN=10\nVDUR=3\nVDAT=AQIDBAUGBwgJCg=="},
        {"roster answer yes", [&] { m.RRSP(p, "al", nullptr, 0, false); }, Kind("RRSP"),
         "USER=al\nANSW=Y\nPRES=N\n"},
        {"roster answer block", [&] { m.RRSP(p, "al", nullptr, 2, true); }, Kind("RRSP"),
         "USER=al\nANSW=B\n"},
        {"roster answer other", [&] { m.RRSP(p, "al", nullptr, 5, true); }, Kind("RRSP"), "USER=al\n"},
        {"tickle nobody", [&] { m.TCKL(p, nullptr); }, Kind("TCKL"), ""},
        {"roster delete", [&] { m.RDEL(p, 2, "al", "", "", true); }, Kind("RDEL"),
         "LIST=I\nUSER=al\nPRES=Y\n"},
        {"roster get", [&] { m.RGET(p, 1, "g", nullptr, false, true); }, Kind("RGET"),
         "LIST=B\nGROUP=g\nPRES=N\nPEND=Y\n"},
        {"game invite", [&] { m.GINV(p, "al", 12, 0, nullptr, "join me", silent); }, Kind("GINV"),
         "USER=al\nSESS=12\nGSTR=\"join me\"\n"},
        {"game answer", [&] { m.GRSP(p, "al", "pc", 2); }, Kind("GRSP"), "USER=al\nANSW=R\nRSRC=pc\n"},
        {"game revoke", [&] { m.GRVK(p, "al", nullptr, 12); }, Kind("GRVK"), "USER=al\nSESS=12\n"},
        {"send", [&] { m.SEND(p, 1, "al", "hi", "go", 30); }, Kind("SEND"),
         "TYPE=C\nUSER=al\nSUBJ=hi\nBODY=go\nSECS=30\n"},
        {"broadcast", [&] { m.BRDC(p, 3, "al", "", "", 0); }, Kind("BRDC"),
         "USER=al\nSUBJ=\nBODY=\nSECS=0\n"},
        {"email settings", [&] { m.EPST(p, "a@b", true, false); }, Kind("EPST"),
         "ADDR=a@b\nENAB=T\nTSEP=F\n"},
        {"email get", [&] { m.EPGT(p); }, Kind("EPGT"), ""},
    };
    for (const Case& c : cases) {
        p.requiredState = 0;
        // Requests without tags, such as DISC and EPGT, must still remove this line.
        p.SetString("stale", "1");
        c.encode();
        EXPECT_EQ(c.body, svctest::BodyText(p)) << c.name;
        EXPECT_EQ(c.kind, p.kind) << c.name;
        EXPECT_EQ(Zorv::kRequiresConnected, p.requiredState) << c.name;
        EXPECT_EQ(0, p.error) << c.name;
    }
    const char ping[] = "raw=1\nbytes";
    // The size leaves out the literal's terminator, so 11 of the 12 bytes are sent. The second
    // line has no = sign and still goes out unchanged.
    m.PING(p, ping, sizeof ping - 1);
    EXPECT_EQ(Kind("PING"), p.kind);
    EXPECT_EQ(std::string(ping), svctest::BodyText(p));
    EXPECT_EQ(Zorv::kRequiresConnected, p.requiredState);
}

TEST(MessengerRequests, RawValuesAreWrittenAsTheyAreButNeverEndTheirLine) {
    Packet p;
    // The = sign, / and + must pass through, since base64 data is made of them. The newline must
    // not, or X=1 would be read as a key of its own.
    p.SetRawValue("VDAT", "ab=c/+\nX=1");
    const std::string body = svctest::BodyText(p);
    EXPECT_EQ(body.rfind("VDAT=ab=c/+", 0), 0u) << body;
    EXPECT_EQ(body.find("\nX="), std::string::npos) << "a control byte is escaped: " << body;
}

} // namespace
