/*
 * Checks the service layer's login messages, server directory and dates against fixed texts and
 * numbers. Encoder cases write into one shared packet and compare its body, kind, required state
 * and error; decoder cases go from wrapped text to response fields and their defaults. The
 * directory test queues lookups, lets the hub's Idle deliver results to a callback, and swaps in
 * its own resolver until the end. The date tests pin down the order in which fields are checked
 * and stored, and the conversions between text, seconds and ranges.
 */
#include "net/socket/Socket.h"
#include "online/service/AccountService.h"
#include "online/service/Date.h"
#include "online/service/FsysService.h"
#include "online/service/Helpers.h"
#include "online/service/Packet.h"
#include "online/service/ServerDirectory.h"
#include "online/service/ServiceHub.h"
#include "online/service/tests/support/LogCapture.h"
#include "online/service/tests/support/PacketText.h"
#include "platform/net/Net.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Zorv::Packet;

Packet Wrap(const char* text) {
    return svctest::WrapText(text);
}

// The encoders of the service layer's own services, without a hub.
struct Fsys : Zorv::FsysService {
    Fsys() : Zorv::FsysService(nullptr) {}
};
struct Account : Zorv::AccountService {
    Account() : Zorv::AccountService(nullptr) {}
};

TEST(ServiceMessages, EncodersWriteTheirKeysInOrder) {
    Fsys fsys;
    Account account;
    char buffer[512];
    Packet p(buffer, sizeof(buffer));
    struct Case {
        const char* name;
        std::function<void()> encode;
        uint32_t kind;
        int32_t requiredState;
        // The expected body also fixes the optional lines. A null client type leaves its line out,
        // and encrypted info takes the place of name and password, while an empty macAddr or the
        // goodbye reason 3 still writes its key. A value with a space is quoted: bye now gains
        // quotes, x does not.
        const char* body;
    };
    const uint8_t ticket[3] = {0xDE, 0xAD, 0x01};
    const Case cases[] = {
        {"Hello without a client type",
         [&] { fsys.Hello(p, "tarmac", "SKU", "en_US", "1.0", "3.5.5.0.12", "PC", nullptr); }, 0x66737973u, 3,
         "TXN=Hello\nclientString=tarmac\nsku=SKU\nlocale=en_US\nclientPlatform=PC\nclientVersion=1.0\n"
         "SDKVersion=3.5.5.0.12\nprotocolVersion=2.0\nfragmentSize=8096\n"},
        {"Hello with a client type", [&] { fsys.Hello(p, "c", "s", "l", "v", "d", "PS3", "retail"); },
         0x66737973u, 3,
         "TXN=Hello\nclientString=c\nsku=s\nlocale=l\nclientPlatform=PS3\nclientVersion=v\nSDKVersion=d\n"
         "protocolVersion=2.0\nfragmentSize=8096\nclientType=retail\n"},
        {"Goodbye, normal", [&] { fsys.Goodbye(p, 5, "bye now"); }, 0x66737973u, 4,
         "TXN=Goodbye\nreason=GOODBYE_CLIENT_NORMAL\nmessage=\"bye now\"\n"},
        {"Goodbye, other reason", [&] { fsys.Goodbye(p, 3, "x"); }, 0x66737973u, 4,
         "TXN=Goodbye\nreason=\nmessage=x\n"},
        {"Suicide", [&] { fsys.Suicide(p); }, 0x66737973u, 4, "TXN=Suicide\n"},
        {"Login with name", [&] { account.Login(p, "bob", "pw", false, ""); }, 0x61636374u, 4,
         "TXN=Login\nreturnEncryptedInfo=0\nname=bob\npassword=pw\nmacAddr=\n"},
        {"Login with encrypted info", [&] { account.Login(p, "bob", "pw", true, "E1"); }, 0x61636374u, 4,
         "TXN=Login\nreturnEncryptedInfo=1\nencryptedInfo=E1\nmacAddr=\n"},
        {"LoginSubAccount", [&] { account.LoginSubAccount(p, "alt"); }, 0x61636374u, 4,
         "TXN=LoginSubAccount\nname=alt\n"},
        {"XBL360Login", [&] { account.XBL360Login(p); }, 0x61636374u, 4, "TXN=XBL360Login\nmacAddr=\n"},
        {"PS3Login", [&] { account.PS3Login(p, ticket, 3, "$001122334455"); }, 0x61636374u, 4,
         "TXN=PS3Login\nticket=$dead01\nmacAddr=$001122334455\n"},
    };
    for (const Case& c : cases) {
        p.requiredState = 0;
        // A planted line that no expected body contains. The packet is shared by the whole table,
        // so an encoder that failed to empty it first would show this key.
        p.SetString("stale", "1");
        c.encode();
        EXPECT_EQ(c.body, svctest::BodyText(p)) << c.name;
        EXPECT_EQ(c.kind, p.kind) << c.name;
        EXPECT_EQ(c.requiredState, p.requiredState) << c.name;
        EXPECT_EQ(0, p.error) << c.name;
    }
    EXPECT_EQ(nullptr, account.FindTransaction(Wrap("TXN=Nope\n")));
    EXPECT_STREQ("GetTelemetryToken", account.FindTransaction(Wrap("TXN=GetTelemetryToken\n"))->name);
    EXPECT_EQ(nullptr, fsys.FindTransaction(Wrap("x=1\n")));
}

TEST(ServiceMessages, GoodbyeReasonsMapToErrors) {
    EXPECT_EQ(-207, Zorv::FsysService::GoodbyeError(4));
    EXPECT_EQ(-204, Zorv::FsysService::GoodbyeError(2));
    EXPECT_EQ(0, Zorv::FsysService::GoodbyeError(7));
    EXPECT_EQ(0, Zorv::FsysService::GoodbyeError(0));
}

TEST(ServiceMessages, AnswersDecodeWithDefaults) {
    svctest::LogCapture log;
    Zorv::HelloResponse hello;
    hello.Decode(Wrap("tollbrayIp=10.0.0.2\ntollbrayPort=14300\ncurTime=\"MAR-04-2031 05:06:07\"\n"));
    EXPECT_STREQ("10.0.0.2", hello.tollbrayIp);
    EXPECT_EQ(14300, hello.tollbrayPort);
    EXPECT_STREQ("", hello.messengerIp);
    EXPECT_EQ(200, hello.activityTimeoutSecs);
    EXPECT_EQ(2031, hello.serverTime.year);
    EXPECT_EQ(7, hello.serverTime.second);
    EXPECT_TRUE(log.Contains("Current Time: MAR-04-2031 05:06:07\n"));
    // Decoding again into the same object shows that a missing time is set back, not left at 2031
    // from the first answer.
    hello.Decode(Wrap("x=1\n"));
    EXPECT_EQ(1970, hello.serverTime.year) << "1 January 1970 when missing";
    // Zero and negative timeouts fall back to 200 seconds, or 200,000 ms. At the top, 5,000,000
    // seconds would be 5,000,000,000 ms, above the unsigned 32-bit limit of 4,294,967,295, so the
    // result is held at that limit instead of wrapping.
    for (const auto& [seconds, ms] : std::vector<std::pair<int32_t, uint32_t>>{
             {200, 200000u}, {0, 200000u}, {-5, 200000u}, {300, 300000u}, {5000000, 0xFFFFFFFFu}}) {
        hello.activityTimeoutSecs = seconds;
        EXPECT_EQ(ms, hello.ActivityTimeoutMs()) << seconds;
    }

    Zorv::LoginResponse login;
    login.Decode(Wrap("lkey=K\ndisplayName=D\n"));
    EXPECT_STREQ("K", login.lkey);
    EXPECT_EQ(0, login.userId);
    EXPECT_STREQ("", login.encryptedLoginInfo);

    const Packet refusal =
        Wrap("errorCode=21\nerrorContainer.0.fieldName=name\nerrorContainer.0.fieldError=4\n"
             "errorContainer.1.fieldName=email\n");
    Zorv::FieldErrorList errors(refusal);
    char field[16];
    int32_t code = 0;
    ASSERT_TRUE(errors.Next(field, sizeof(field), &code));
    EXPECT_STREQ("name", field);
    EXPECT_EQ(4, code);
    ASSERT_TRUE(errors.Next(field, sizeof(field), &code));
    EXPECT_EQ(-1, code) << "a missing error number";
    // At the end of the list Next returns false, empties the field buffer and moves the index back
    // to 0, so another call would yield the name entry again.
    EXPECT_FALSE(errors.Next(field, sizeof(field), &code));
    EXPECT_STREQ("", field);
    EXPECT_EQ(0, errors.index) << "the list starts again";

    const Packet sites =
        Wrap("minPingSitesToPing=2\npingSite.[]=3\npingSite.0.name=a\npingSite.0.addr=1.2.3.4\n"
             "pingSite.0.type=1\npingSite.1.name=b\npingSite.1.addr=5.6.7.8\n"
             "pingSite.2.name=c\n");
    Zorv::PingSiteList list;
    list.Begin(sites);
    EXPECT_EQ(2, list.minPingSitesToPing);
    EXPECT_EQ(3, list.count);
    char name[8], addr[16];
    int32_t type = 0;
    // One size covers both buffers, so it must not exceed the smaller: 8 for name, although addr
    // has 16. The first address has 7 characters and just fits with its terminator.
    ASSERT_TRUE(list.Next(name, addr, 8, &type));
    EXPECT_EQ(1, type);
    ASSERT_TRUE(list.Next(name, addr, 6, &type));
    EXPECT_EQ(-1, type);
    EXPECT_STREQ("5.6.7", addr) << "the address is cut to the same bound";
    // The third site is counted and named but has no address; Next returns false for it and
    // empties the address buffer.
    EXPECT_FALSE(list.Next(name, addr, 8, &type));
    EXPECT_STREQ("", addr);
}

TEST(ServiceMessages, DomainPartitions) {
    struct Case {
        const char* text;
        const char* domain;
        const char* sub;
        const char* key;
    };
    // Parsing needs a leading slash: without one, or with null, the old partition stays untouched,
    // whereas an empty text clears all three parts. Repeated slashes count as one, so //a///b/c/d
    // gives a, b and c, and the fourth part is dropped.
    const Case cases[] = {
        {"/eur/pc", "eur", "pc", ""},   {"eur/pc", "old", "o", "k"}, {"", "", "", ""},
        {"//a///b/c/d", "a", "b", "c"}, {nullptr, "old", "o", "k"},
    };
    for (const Case& c : cases) {
        Zorv::DomainPartition p = {"old", "o", "k"};
        Zorv::DomainPartition::Parse(p, c.text);
        EXPECT_STREQ(c.domain, p.domain) << (c.text ? c.text : "null");
        EXPECT_STREQ(c.sub, p.subDomain);
        EXPECT_STREQ(c.key, p.key);
    }
    Zorv::DomainPartition p = {"old", "o", "k"};
    // Decoding replaces the whole partition: the sub-domain missing from the answer becomes empty
    // instead of keeping its old value.
    Zorv::DomainPartition::Decode(p, Wrap("domainPartition.domain=eur\ndomainPartition.Key=k1\n"));
    EXPECT_STREQ("eur", p.domain);
    EXPECT_STREQ("", p.subDomain);
    EXPECT_STREQ("k1", p.key);
}

// ------------------------------------------------------------------ server directory

struct Lookups {
    std::vector<std::pair<int32_t, uint32_t>> done;
    static void Plain(int32_t port, uint32_t address, void* self) {
        static_cast<Lookups*>(self)->done.emplace_back(port, address);
    }
    // Hands out this object's own address, so the object must stay in place while a lookup holding
    // the callback can still finish.
    Zorv::LookupCallback Callback() {
        Zorv::LookupCallback c;
        c.plain = Plain;
        c.userData = this;
        return c;
    }
};

TEST(ServiceServerDirectory, FourLookupsAtATimeAndTheNameRule) {
    svctest::LogCapture log;
    platform::net::TableResolver resolver;
    platform::net::Resolver* previous = platform::net::SetResolver(&resolver);
    Zorv::ServiceHubImpl* hub = Zorv::ServiceHubImpl::Create();
    Zorv::ServerDirectory* directory = Zorv::ServerDirectory::Create(hub);
    Lookups lookups;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0, directory->StartLookup("10.0.0.1", 100 + i, lookups.Callback()));
    // Nothing has run Idle yet, so all four slots are taken and the fifth request is refused; four
    // results follow, not five.
    EXPECT_EQ(-1, directory->StartLookup("10.0.0.1", 104, lookups.Callback()));
    hub->Idle();
    ASSERT_EQ(4u, lookups.done.size());
    EXPECT_EQ(100, lookups.done[0].first);
    EXPECT_EQ(0x0A000001u, lookups.done[0].second);
    EXPECT_TRUE(log.Contains("name: 10.0.0.1,port: 100,address: 167772161\n"));
    // A bad address is still accepted with 0. The failure arrives later through the callback as
    // address 0, so the return value alone proves nothing.
    EXPECT_EQ(0, directory->StartLookup("300.1.1.1", 7, lookups.Callback()));
    hub->Idle();
    EXPECT_EQ(0u, lookups.done.back().second) << "no address";
    EXPECT_EQ(0, directory->PendingCount());

    // Base name and environment adding up to 117 characters are refused.
    const std::string base(100, 'b');
    // 100 + 17 characters reach the limit. The return value is 0 here as well, so it is the
    // pending count that tells no lookup was started.
    EXPECT_EQ(0, directory->LookupServiceHost(base.c_str(), "en_US", std::string(17, 'e').c_str(), 1,
                                              lookups.Callback()));
    EXPECT_EQ(0, directory->PendingCount());
    EXPECT_EQ(0, directory->LookupServiceHost(base.c_str(), "en_US", std::string(16, 'e').c_str(), 1,
                                              lookups.Callback()));
    EXPECT_EQ(1, directory->PendingCount());
    // The lookup may need many Idle calls. The loop gives up after 20,000 rounds of at least a
    // millisecond, so one that never ends fails the next check instead of hanging the test.
    for (int i = 0; i < 20000 && directory->PendingCount() > 0; ++i) {
        hub->Idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(0, directory->PendingCount());
    char name[130];
    ASSERT_TRUE(Zorv::ServerDirectory::ComposeServiceHost("svc", "", name, sizeof(name)));
    EXPECT_EQ(std::string("svc.") + Zorv::ServerDirectory::kHostLabel + Zorv::ServerDirectory::kDomainSuffix,
              name);
    EXPECT_EQ(11u, std::strlen(Zorv::ServerDirectory::kHostLabel) +
                       std::strlen(Zorv::ServerDirectory::kDomainSuffix));

    // Host names keep at most 63 characters.
    directory->SetLobbyServer(std::string(100, 'h').c_str(), 14300);
    EXPECT_EQ(63u, std::strlen(directory->GetLobbyHost()));
    // The directory was created from the hub, so it goes first. The resolver is a local object and
    // must be replaced before it leaves scope, or the installed pointer would dangle.
    directory->Destroy();
    hub->Destroy();
    platform::net::SetResolver(previous);
}

// ------------------------------------------------------------------ dates

TEST(ServiceDates, FieldsAreCheckedInOrder) {
    struct Case {
        const char* what;
        int32_t month, day, year;
        int32_t code;
        int32_t storedMonth, storedDay, storedYear;
    };
    // The stored fields reveal the order: month, then year, then day, stopping at the first bad
    // one. With 6, 31, 1899 the month is stored, the year fails with -4, and the day is never
    // judged though June has 30 days; day and year keep their starting 1 and 1970.
    const Case cases[] = {
        {"1900 is no leap year", 2, 29, 1900, -3, 2, 1, 1900},
        {"2000 is", 2, 29, 2000, 0, 2, 29, 2000},
        {"month 13", 13, 1, 2000, -2, 1, 1, 1970},
        {"year 1899 after month 6", 6, 31, 1899, -4, 6, 1, 1970},
        {"April has 30 days", 4, 31, 2001, -3, 4, 1, 2001},
        {"day 0", 1, 0, 2001, -3, 1, 1, 2001},
    };
    for (const Case& c : cases) {
        Zorv::ZorvDate d;
        EXPECT_EQ(c.code, d.Set(c.month, c.day, c.year)) << c.what;
        EXPECT_EQ(c.storedMonth, d.month) << c.what;
        EXPECT_EQ(c.storedDay, d.day) << c.what;
        EXPECT_EQ(c.storedYear, d.year) << c.what;
    }
    Zorv::ZorvDate d;
    EXPECT_EQ(-3, d.FromText("feb-30-2004"));
    EXPECT_EQ(2, d.month);
    EXPECT_EQ(2004, d.year);
    EXPECT_EQ(-2, d.FromText("foo-01-2004"));

    Zorv::ZorvDateTime t;
    // Hour 24 is accepted and 25 is not, while minute 60 and second 60 are refused. Each of the
    // three fields has its own error code.
    EXPECT_EQ(0, t.SetDateTime(1, 1, 2008, 24, 0, 0));
    EXPECT_EQ(-6, t.SetDateTime(1, 1, 2008, 23, 60, 0));
    EXPECT_EQ(-7, t.SetDateTime(1, 1, 2008, 23, 0, 60));
    EXPECT_EQ(-5, t.SetDateTime(1, 1, 2008, 25, 0, 0));
}

TEST(ServiceDates, TextsSecondsAndRanges) {
    Zorv::ZorvDate d;
    ASSERT_EQ(0, d.Set(1, 5, 1990));
    char text[32];
    d.ToText(text, sizeof(text));
    EXPECT_STREQ("JAN-5-1990", text);
    Zorv::ZorvDateTime t;
    ASSERT_EQ(0, t.SetDateTime(1, 5, 1990, 0, 0, 0));
    t.ToText(text, sizeof(text));
    EXPECT_STREQ("JAN-05-1990 00:00:00 UTC", text);
    // 5 January 1990 is 7,309 days after 1 January 1970, and 7,309 * 86,400 = 631,497,600.
    EXPECT_EQ(631497600, t.ToSeconds());

    Zorv::ZorvDateTime back;
    EXPECT_EQ(0, back.FromText("jan-05-1990 00:00:00"));
    EXPECT_TRUE(back.Equals(t));
    // The value exceeds 2,147,483,647, the largest signed 32-bit number, so a signed 32-bit step
    // on the way would give a wrong year.
    EXPECT_EQ(0, back.SetFromSeconds(4102444800LL)); // 2100-01-01, past 32 bits
    EXPECT_EQ(2100, back.year);
    EXPECT_TRUE(t.IsEarlier(back));
    EXPECT_TRUE(t.IsEarlierOrSame(t));

    // After the first number come the start and end dates as month, day and year. Both end days
    // belong to the range, so 4 January is the last day before it.
    const Zorv::DateRange range = {3, 1, 5, 1990, 12, 31, 1990};
    EXPECT_TRUE(d.IsInRange(range)) << "the start day is inside";
    Zorv::ZorvDate end;
    end.Set(12, 31, 1990);
    EXPECT_TRUE(end.IsInRange(range));
    Zorv::ZorvDate before;
    before.Set(1, 4, 1990);
    EXPECT_TRUE(before.IsBeforeRange(range));
    const Zorv::DateRange none = {0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(d.IsInRange(none));
    EXPECT_TRUE(d.IsAfterRange(none));
}

} // namespace
