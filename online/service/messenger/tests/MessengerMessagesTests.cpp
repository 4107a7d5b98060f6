// The address form, the letter codes, the error mapping and the failed
// recipients of a broadcast.
#include "online/service/Packet.h"
#include "online/service/messenger/MessengerMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Zorv;

TEST(MessengerAddress, NormalisesAndSplits) {
    struct Case {
        const char* text;
        const char* resource;
        const char* full;
        const char* name;
        const char* res;
        const char* head;
        const char* tail;
    } cases[] = {
        {"bob", nullptr, "bob@d.net/CSO", "bob", "/CSO", "", ""},
        {"bob", "PC", "bob@d.net/PC", "bob", "/PC", "", ""},
        {"bob", "/PC", "bob@d.net/PC", "bob", "/PC", "", ""},
        {"bob@d.net/PC/lobby", nullptr, "bob@d.net/PC/lobby", "bob", "/PC/lobby", "PC", "lobby"},
        {"bob@d.net", nullptr, "bob@d.net/CSO", "bob", "/CSO", "", ""},
        {"bob@other.org/x", nullptr, "bob@other.org/x@d.net", "bob", "/x@d.net", "", ""},
        {"", nullptr, "@d.net/CSO", "", "/CSO", "", ""},
        {"a-name-that-is-far-longer-than-thirty-one", nullptr,
         "a-name-that-is-far-longer-than-thirty-one@d.net/CSO", "a-name-that-is-far-longer-than-", "/CSO", "",
         ""},
    };
    for (const Case& c : cases) {
        MessengerAddress a;
        a.Parse(c.text, "d.net", c.resource);
        EXPECT_STREQ(c.full, a.full) << c.text;
        EXPECT_STREQ(c.name, a.name) << c.text;
        EXPECT_STREQ(c.res, a.resource) << c.text;
        EXPECT_STREQ(c.head, a.resourceHead) << c.text;
        EXPECT_STREQ(c.tail, a.resourceTail) << c.text;
    }
    // A text longer than the full field is cut, never overrun.
    const std::string huge(600, 'x');
    // With 600 characters there is no room left for the domain or the default resource, so full
    // holds 127 characters of the text. The name finds no @ to end at and stops at its own limit
    // of 31.
    MessengerAddress a;
    a.Parse(huge.c_str(), "d.net");
    EXPECT_EQ(127u, std::string(a.full).size());
    EXPECT_EQ(31u, std::string(a.name).size());
}

TEST(MessengerLetters, CodesAndUnknownLetters) {
    EXPECT_EQ(6, ReadShowCode("GAME"));
    EXPECT_EQ(0, ReadShowCode("GAMES")); // exact words only
    EXPECT_EQ(1, ReadShowCode("DISC"));
    // A sets all four bits, 1, 2, 4 and 8, which makes 15. In xAV the unknown x is skipped and V
    // adds nothing new, while VD combines 1 and 8 into 9.
    EXPECT_EQ(15, ReadPresenceFlags("A"));
    EXPECT_EQ(15, ReadPresenceFlags("xAV"));
    EXPECT_EQ(1 | 8, ReadPresenceFlags("VD"));
    EXPECT_EQ(4, ReadPresenceFlags("P"));
    EXPECT_EQ(0, ReadPresenceFlags("zz"));
    EXPECT_EQ(2, ReadRosterChange("D"));
    EXPECT_EQ(0, ReadRosterChange("Q"));
    EXPECT_EQ(5, ReadRosterChangeAttr("R"));
    EXPECT_EQ(4, ReadRosterEntryAttr("S"));
    EXPECT_EQ(1, ReadRosterEntryAttr("AS")); // the first matching letter decides
    EXPECT_EQ(3, ReadInvitationNotice("A"));
    EXPECT_EQ(3, ReadAdminNotice("UNGAG"));
    // Words are matched by case, so the lower-case form counts as unknown and gives 0, as a null
    // text does.
    EXPECT_EQ(0, ReadAdminNotice("gag"));
    EXPECT_EQ(0, ReadShowCode(nullptr));
}

TEST(MessengerErrors, Mapping) {
    // The refused codes do not form a range: -102 lies between -103 and -100 yet comes back
    // unchanged, as does exst. A mapping that tested for -105 to -100 would fail here.
    struct Case {
        int32_t raw, mapped;
    } cases[] = {
        {0, 0},
        {MessengerCode("auth"), kMessengerRefused},
        {MessengerCode("miss"), kMessengerRefused},
        {MessengerCode("pass"), kMessengerRefused},
        {MessengerCode("rsrc"), kMessengerRefused},
        {MessengerCode("sess"), kMessengerRefused},
        {MessengerCode("user"), kMessengerRefused},
        {-109, kMessengerRefused},
        {-105, kMessengerRefused},
        {-104, kMessengerRefused},
        {-103, kMessengerRefused},
        {-100, kMessengerRefused},
        {MessengerCode("bsod"), kMessengerServerFailure},
        {MessengerCode("netw"), kMessengerServerFailure},
        {-102, -102},
        {MessengerCode("exst"), MessengerCode("exst")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mapped, MapMessengerError(c.raw)) << c.raw;
}

TEST(MessengerBroadcast, FailedRecipientsInPairs) {
    BroadcastFailure f[4];
    // Pairs are separated by spaces, and the double space before cy yields no empty entry. Reasons
    // pass through the same mapping as other errors, so user becomes kMessengerRefused while rate
    // keeps its code.
    EXPECT_EQ(3, ReadBroadcastFailures("al@d/CSO:user bo@d/CSO:rate  cy:rs", f, 4));
    EXPECT_STREQ("al@d/CSO", f[0].address);
    EXPECT_EQ(kMessengerRefused, f[0].reason);
    EXPECT_EQ(MessengerCode("rate"), f[1].reason);
    // A reason shorter than four letters is padded with spaces on the right before it becomes a
    // code.
    EXPECT_EQ(MessengerCode("rs  "), f[2].reason);
    // A final address without its reason is dropped; more pairs than room
    // are counted but not written.
    EXPECT_EQ(1, ReadBroadcastFailures("al:auth dangling", f, 4));
    // The result can exceed the capacity, here 2 against 1, so a caller must not use it unchecked
    // as the number of entries filled.
    EXPECT_EQ(2, ReadBroadcastFailures("a:x b:y", f, 1));
    EXPECT_EQ(0, ReadBroadcastFailures("", f, 4));
    EXPECT_EQ(0, ReadBroadcastFailures(nullptr, f, 4));
}

TEST(MessengerReaders, DefaultsAndCutFields) {
    char buffer[1024];
    Packet p(buffer, sizeof buffer);
    p.SetString("USER", "al");
    p.SetString("SUBJ", std::string(80, 's').c_str());
    // Only USER and SUBJ are set, so the other expectations show what absent keys leave behind: 1
    // for time and noReply, and an empty resource. The subject of 80 characters is cut to 31.
    ReceivedMessageNotice m;
    m.Read(p, "d.net");
    EXPECT_STREQ("d.net", m.domain);
    EXPECT_EQ(1, m.time);
    EXPECT_EQ(1, m.noReply);
    EXPECT_EQ(31u, std::string(m.subject).size());
    EXPECT_STREQ("", m.resource);
    RosterEntryNotice r;
    // This id is above 4294967295, the largest 32-bit value, so it survives only if it is read as
    // 64 bits.
    p.SetString("UID", "123456789012");
    r.Read(p, "d.net");
    EXPECT_EQ(123456789012LL, r.userId);
}

} // namespace
