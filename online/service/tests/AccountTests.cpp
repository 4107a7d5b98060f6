// The account service's requests and answers, the account lists, and the
// account states against the project's test service over SSL 3.0.
#include "net/crypto/tests/Vectors.h"
#include "net/socket/Socket.h"
#include "net/socket/tests/support/SslFixture.h"
#include "online/service/AccountService.h"
#include "online/service/CindraUserManager.h"
#include "online/service/ServiceHub.h"
#include "online/service/Telemetry.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/framework/Framework.h"
#include "online/service/framework/FrameworkStateMachine.h"
#include "online/service/tests/support/LogCapture.h"
#include "online/service/tests/support/PacketText.h"
#include "online/service/tests/support/ServiceTestServer.h"
#include "platform/net/Net.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using svctest::FramedServer;
using svctest::Message;
using svctest::PumpUntil;
using svctest::TidMode;
using Zorv::Packet;

// Gives the encoder test an AccountService built on a null argument, so requests can be written
// into a Packet and read back as text with no server running.
struct Account : Zorv::AccountService {
    Account() : Zorv::AccountService(nullptr) {}
};

// Runs each encoder through one table and compares the whole body text. That pins which keys are
// written, their order and their number format, and also which optional keys are left out.
TEST(AccountService, EncodersWriteTheirKeysInOrder) {
    Account account;
    // One packet over this one buffer serves all the cases in turn, so the buffer has to hold the
    // longest body in the table.
    char buffer[1024];
    Packet p(buffer, sizeof(buffer));
    // 5000000001 doesn't fit in 32 bits and -7 is negative, so the pair shows that ids are written
    // as signed 64-bit decimals.
    const int64_t ids[2] = {5000000001LL, -7};
    const char* names[2] = {"ann", "bo"};
    const char* keywords[2] = {"fast", "red"};
    const Zorv::NamespaceUserId nsIds[1] = {{"ps3", 42}};
    const Zorv::NamespaceUserName nsNames[1] = {{"xbl", "gamer"}};
    // The bytes are chosen for the hex form of binary values: 1 must keep its leading zero and
    // 0xFF must come out in lower case, which gives $0102ff.
    const uint8_t ticket[3] = {1, 2, 0xFF};
    Zorv::BillingRecord card;
    card.firstName = "A";
    card.lastName = "B";
    card.address = "1-Road";
    card.city = "C";
    card.stateProvince = "S";
    card.country = "GB";
    card.postalCode = "P1";
    card.phoneNumber = "0123";
    card.ccType = 2;
    card.ccNumber = "4111";
    card.expireMonth = 12;
    card.expireYear = 2031;
    card.startMonth = 1;
    card.startYear = 2020;
    card.issueNumber = "3";
    // The first record never sets address2, the copy does. The two cases then differ by one key,
    // which must appear between address and city or not at all.
    Zorv::BillingRecord card2 = card;
    card2.address2 = "Flat-2";
    // The error column holds what the encoder leaves in the packet's error field. LookupUserInfo
    // and LookupUserInfoByNamespace take several lists but accept entries from one at a time: with
    // two filled they write the TXN line alone and set 21, while with no list at all
    // LookupUserInfo also writes just that line but leaves the error at 0.
    struct Case {
        const char* name;
        std::function<void()> encode;
        const char* body;
        int32_t error;
    } cases[] = {
        {"AddAccount with a parental e-mail",
         [&] { account.AddAccount(p, "n", "pw", "e@x", 5, 6, 1990, "Z1", "US", "mum@x", true, false); },
         "TXN=AddAccount\nname=n\npassword=pw\nemail=e@x\nDOBDay=5\nDOBMonth=6\nDOBYear=1990\nzipCode=Z1\n"
         "countryCode=US\nparentalEmail=mum@x\nqzMailFlag=1\nthirdPartyMailFlag=0\n",
         0},
        {"AddAccount, empty parental e-mail",
         [&] { account.AddAccount(p, "n", "pw", "e@x", 5, 6, 1990, "Z1", "US", "", false, true); },
         "TXN=AddAccount\nname=n\npassword=pw\nemail=e@x\nDOBDay=5\nDOBMonth=6\nDOBYear=1990\nzipCode=Z1\n"
         "countryCode=US\nqzMailFlag=0\nthirdPartyMailFlag=1\n",
         0},
        {"AddAccount, no parental e-mail",
         [&] { account.AddAccount(p, "n", "pw", "e@x", 5, 6, 1990, "Z1", "US", nullptr, false, false); },
         "TXN=AddAccount\nname=n\npassword=pw\nemail=e@x\nDOBDay=5\nDOBMonth=6\nDOBYear=1990\nzipCode=Z1\n"
         "countryCode=US\nqzMailFlag=0\nthirdPartyMailFlag=0\n",
         0},
        {"GetTos without a country", [&] { account.GetTos(p, nullptr); }, "TXN=GetTos\n", 0},
        {"GetTos", [&] { account.GetTos(p, "DE"); }, "TXN=GetTos\ncountryCode=DE\n", 0},
        {"GetCreditCardTypes without a country", [&] { account.GetCreditCardTypes(p, nullptr); },
         "TXN=GetCreditCardTypes\n", 0},
        {"GetCreditCardTypes", [&] { account.GetCreditCardTypes(p, "FR"); },
         "TXN=GetCreditCardTypes\ncountry=FR\n", 0},
        {"SuggestScreenNames without keywords", [&] { account.SuggestScreenNames(p, "n", nullptr, 0, 4); },
         "TXN=SuggestScreenNames\nname=n\nmaxSuggestions=4\nkeywords.[]=0\n", 0},
        {"SuggestSubScreenNames", [&] { account.SuggestSubScreenNames(p, "n", keywords, 2, 4); },
         "TXN=SuggestSubScreenNames\nname=n\nmaxSuggestions=4\nkeywords.0=fast\nkeywords.1=red\nkeywords.[]="
         "2\n",
         0},
        {"SearchOwners without a chunk size", [&] { account.SearchOwners(p, "x", 1, true, 0); },
         "TXN=SearchOwners\nscreenName=x\nsearchType=1\nretrieveUserIds=1\n", 0},
        {"SearchOwners", [&] { account.SearchOwners(p, "x", 2, false, 50); },
         "TXN=SearchOwners\nscreenName=x\nsearchType=2\nretrieveUserIds=0\nchunkSize=50\n", 0},
        {"LookupUserInfo by id", [&] { account.LookupUserInfo(p, ids, 2, nullptr, 0, nullptr, 0); },
         "TXN=LookupUserInfo\nuserInfo.[]=2\nuserInfo.0.userId=5000000001\nuserInfo.1.userId=-7\n", 0},
        {"LookupUserInfo by name", [&] { account.LookupUserInfo(p, nullptr, 0, names, 2, nullptr, 0); },
         "TXN=LookupUserInfo\nuserInfo.[]=2\nuserInfo.0.userName=ann\nuserInfo.1.userName=bo\n", 0},
        {"LookupUserInfo by platform id", [&] { account.LookupUserInfo(p, nullptr, 0, nullptr, 0, ids, 1); },
         "TXN=LookupUserInfo\nuserInfo.[]=1\nuserInfo.0.xuid=5000000001\n", 0},
        {"LookupUserInfo with two lists", [&] { account.LookupUserInfo(p, ids, 2, names, 2, nullptr, 0); },
         "TXN=LookupUserInfo\n", 21},
        {"LookupUserInfo with none", [&] { account.LookupUserInfo(p, nullptr, 0, nullptr, 0, nullptr, 0); },
         "TXN=LookupUserInfo\n", 0},
        {"LookupUserInfoByNamespace by id",
         [&] { account.LookupUserInfoByNamespace(p, nsIds, 1, nullptr, 0); },
         "TXN=LookupUserInfo\nuserInfo.[]=1\nuserInfo.0.userId=42\nuserInfo.0.namespace=ps3\n", 0},
        {"LookupUserInfoByNamespace by name",
         [&] { account.LookupUserInfoByNamespace(p, nullptr, 0, nsNames, 1); },
         "TXN=LookupUserInfo\nuserInfo.[]=1\nuserInfo.0.userName=gamer\nuserInfo.0.namespace=xbl\n", 0},
        {"LookupUserInfoByNamespace with both",
         [&] { account.LookupUserInfoByNamespace(p, nsIds, 1, nsNames, 1); }, "TXN=LookupUserInfo\n", 21},
        {"UpdatePassword", [&] { account.UpdatePassword(p, "old", "new", true); },
         "TXN=UpdatePassword\npassword=old\nnewPassword=new\nreturnEncryptedInfo=1\n", 0},
        {"UpdateAccount", [&] { account.UpdateAccount(p, "e@x", "m@x", "US", true, true); },
         "TXN=UpdateAccount\nemail=e@x\nparentalEmail=m@x\ncountryCode=US\nqzMailFlag=1\nthirdPartyMailFlag="
         "1\n",
         0},
        {"UpdateCreditCardInfo without a second address line", [&] { account.UpdateCreditCardInfo(p, card); },
         "TXN=UpdateCreditCardInfo\nfirstName=A\nlastName=B\naddress=1-Road\ncity=C\nstateProvince="
         "S\ncountry=GB\n"
         "postalCode=P1\nphoneNumber=0123\nccType=2\nccNumber=4111\nexpireMonth=12\nexpireYear="
         "2031\nstartMonth=1\n"
         "startYear=2020\nissueNumber=3\n",
         0},
        {"UpdateCreditCardInfo", [&] { account.UpdateCreditCardInfo(p, card2); },
         "TXN=UpdateCreditCardInfo\nfirstName=A\nlastName=B\naddress=1-Road\naddress2=Flat-2\ncity=C\n"
         "stateProvince=S\ncountry=GB\npostalCode=P1\nphoneNumber=0123\nccType=2\nccNumber=4111\nexpireMonth="
         "12\n"
         "expireYear=2031\nstartMonth=1\nstartYear=2020\nissueNumber=3\n",
         0},
        {"SendAccountName", [&] { account.SendAccountName(p, "e@x"); }, "TXN=SendAccountName\nemail=e@x\n",
         0},
        {"SendPassword", [&] { account.SendPassword(p, "n"); }, "TXN=SendPassword\nname=n\n", 0},
        {"AddSubAccount", [&] { account.AddSubAccount(p, "alt"); }, "TXN=AddSubAccount\nname=alt\n", 0},
        {"DisableSubAccount", [&] { account.DisableSubAccount(p, "alt"); },
         "TXN=DisableSubAccount\nname=alt\n", 0},
        {"XBL360AddAccount", [&] { account.XBL360AddAccount(p, false, true); },
         "TXN=XBL360AddAccount\nqzMailFlag=0\nthirdPartyMailFlag=1\n", 0},
        {"PS3AddAccount", [&] { account.PS3AddAccount(p, ticket, 3, true, false); },
         "TXN=PS3AddAccount\nticket=$0102ff\nqzMailFlag=1\nthirdPartyMailFlag=0\n", 0},
        {"GetAccount", [&] { account.GetAccount(p); }, "TXN=GetAccount\n", 0},
        {"GetCountryList", [&] { account.GetCountryList(p); }, "TXN=GetCountryList\n", 0},
        {"GetSubAccounts", [&] { account.GetSubAccounts(p); }, "TXN=GetSubAccounts\n", 0},
        {"GetTelemetryToken", [&] { account.GetTelemetryToken(p); }, "TXN=GetTelemetryToken\n", 0},
    };
    for (const Case& c : cases) {
        // The stale key, like the body left by the previous case, must be gone after encoding. An
        // encoder that appended without clearing the packet would show stale=1 in the comparison.
        p.SetString("stale", "1");
        // Zeroed by hand so that the 21 from one of the two-list cases can't be taken for the
        // result of a later case.
        p.error = 0;
        c.encode();
        EXPECT_EQ(c.body, svctest::BodyText(p)) << c.name;
        // The kind is the same for every request of this service, so it needs no column in the
        // table.
        EXPECT_EQ(0x61636374u, p.kind) << c.name;
        EXPECT_EQ(c.error, p.error) << c.name;
    }
    EXPECT_NE(nullptr, account.Descriptor("TransactionException")) << "named, with no encoder";
}

// Feeds hand-written answers to the readers, with entries missing, text too long and counts that
// don't match the entries, and checks what the caller finds in its output each time.
TEST(AccountService, ReadersTakeDefaultsForWhatIsMissing) {
    // The count says 3 but just entries 0 and 1 exist, and entry 1 has no age limits and an ISO
    // code too long for its field.
    const Packet countries =
        svctest::WrapText("countryList.[]=3\ncountryList.0.description=Germany\n"
                          "countryList.0.ISOCode=DE\ncountryList.0.parentalControlAgeLimit=16\n"
                          "countryList.0.registrationAgeLimit=14\n"
                          "countryList.1.description=\"Nowhere Land\"\n"
                          "countryList.1.ISOCode=TOOLONG\n");
    Zorv::CountryListReader reader;
    reader.Begin(countries);
    // The count is the number the answer states, not the number of entries found, so a caller
    // looping up to it must still check what Get returns.
    EXPECT_EQ(3, reader.Count());
    Zorv::CountryInfo info;
    ASSERT_TRUE(reader.Get(0, &info));
    EXPECT_STREQ("DE", info.isoCode);
    EXPECT_EQ(16, info.parentalControlAgeLimit);
    EXPECT_EQ(14, info.registrationAgeLimit);
    ASSERT_TRUE(reader.Get(1, &info));
    EXPECT_STREQ("Nowhere Land", info.description);
    EXPECT_STREQ("TOO", info.isoCode) << "cut to its 4 bytes";
    // The same info object held 16 and 14 from entry 0. Reading 18 and 13 here shows that missing
    // limits take defaults and that nothing carries over from the previous entry.
    EXPECT_EQ(18, info.parentalControlAgeLimit);
    EXPECT_EQ(13, info.registrationAgeLimit);
    EXPECT_FALSE(reader.Get(2, &info)) << "counted but absent";
    // A failed Get still clears the output: the description was "Nowhere Land" before the call.
    EXPECT_STREQ("", info.description);

    // Entry 2 is missing, so reading ends there. The later entry dee is never returned, although
    // the stated count of 5 would cover it.
    const Packet names = svctest::WrapText("names.[]=5\nnames.0=ace\nnames.1=bee\nnames.3=dee\n");
    Zorv::NameListReader nameReader;
    nameReader.Begin(names);
    char name[32] = "x";
    std::vector<std::string> got;
    while (nameReader.Next(name, sizeof(name)))
        got.push_back(name);
    EXPECT_EQ((std::vector<std::string>{"ace", "bee"}), got) << "up to the first missing one";
    // The call that ends the loop also empties the buffer, so the last name read doesn't stay
    // behind in it.
    EXPECT_STREQ("", name);

    // Entry 0 has no xuid and a namespace of 21 characters, entry 1 has nothing but a xuid.
    // Between them they show both the defaults and the cutting of long text.
    const Packet users =
        svctest::WrapText("userInfo.[]=2\nuserInfo.0.userName=ann\nuserInfo.0.userId=77\n"
                          "userInfo.0.namespace=verylongnamespacetext\nuserInfo.1.xuid=16\n");
    Zorv::UserInfoListReader userReader;
    userReader.Begin(users);
    Zorv::UserInfoEntry entry;
    entry.Clear();
    ASSERT_TRUE(userReader.Get(0, &entry));
    EXPECT_STREQ("ann", entry.userName);
    EXPECT_EQ(77, entry.userId);
    EXPECT_EQ(0, entry.xuid);
    // Of the 21 characters 15 remain, which leaves the text terminated within its field.
    EXPECT_EQ(15u, std::string(entry.nameSpace).size());
    ASSERT_TRUE(userReader.Get(1, &entry));
    // The entry is reused, so an empty name here proves that ann from entry 0 was cleared and not
    // left in place.
    EXPECT_STREQ("", entry.userName);
    EXPECT_EQ(16, entry.xuid);
    // An index at the count and a null output pointer are both answered with false, so neither
    // needs a check by the caller beforehand.
    EXPECT_FALSE(userReader.Get(2, &entry));
    EXPECT_FALSE(userReader.Get(0, nullptr));

    // This list carries no count key. The reader goes by the names, so it ends after entry 1, and
    // the error code missing from that entry is reported as -1.
    const Packet notice =
        svctest::WrapText("exceptions.0.name=Boot\nexceptions.0.errorCode=9\nexceptions.1.name=X\n");
    Zorv::ExceptionListReader exceptions(notice);
    int32_t code = 0;
    ASSERT_TRUE(exceptions.Next(name, sizeof(name), &code));
    EXPECT_EQ(9, code);
    ASSERT_TRUE(exceptions.Next(name, sizeof(name), &code));
    EXPECT_EQ(-1, code);
    // The call that finds no further entry does three things: it returns false, empties the name
    // and rewinds the reader. A loop that ignored the false would therefore go round the list
    // again.
    EXPECT_FALSE(exceptions.Next(name, sizeof(name), &code));
    EXPECT_STREQ("", name);
    ASSERT_TRUE(exceptions.Next(name, sizeof(name), &code)) << "the list starts over";
    EXPECT_STREQ("Boot", name);

    const Packet token = svctest::WrapText("telemetryToken=AQID\ndisabled=ALL\n");
    Zorv::TelemetryToken t;
    // Filled with a non-zero pattern so that the zeros checked below must have been written by
    // Decode. Filling the object this way requires TelemetryToken to stay plain data without a
    // constructor or virtual methods to preserve.
    std::memset(&t, 0x5A, sizeof(t));
    t.Decode(token);
    EXPECT_EQ(1, t.token[0]);
    EXPECT_EQ(3, t.token[2]);
    EXPECT_EQ(0, t.token[3]) << "zero-filled first";
    EXPECT_EQ(0, t.token[255]);
    // The answer has no enabled key, and the field is an empty string afterwards instead of the
    // fill pattern.
    EXPECT_STREQ("", t.enabled);
    EXPECT_STREQ("ALL", t.disabled);
}

TEST(AccountLists, AgeChecksAndMovingEntries) {
    // The birthday itself counts: exactly at the limit passes from that day.
    Zorv::ZorvDate today;
    // Set takes month, day, year, while the rows below and MeetsAge take day, month, year. This is
    // 15 June 2030.
    today.Set(6, 15, 2030);
    // The rows around the birthday show the order of comparison. Born on 1.7.2012, the day 1 is
    // below 15 but July comes after June, so the person is still 17 and fails: the month must
    // decide before the day. Born on 1.1.2013, the years differ by just 17, so an early birthday
    // doesn't help.
    struct Case {
        int32_t day, month, year;
        bool meets;
    } cases[] = {
        {15, 6, 2012, true},                                             // 18 today
        {16, 6, 2012, false},                                            // 18 tomorrow
        {1, 7, 2012, false},  {14, 6, 2012, true}, {31, 12, 2011, true}, // 19 this year
        {1, 1, 2013, false},                                             // 17 this year
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.meets, Zorv::MeetsAge(18, c.day, c.month, c.year, today))
            << c.day << "." << c.month << "." << c.year;

    Zorv::CountryList list;
    // All four entries get the same limits, 18 for parental control and 13 for registration. The
    // age checks further down rely on these numbers.
    for (const char* code : {"AA", "BB", "CC", "DD"}) {
        Zorv::CountryInfo info{};
        std::strcpy(info.isoCode, code);
        std::strcpy(info.description, code);
        info.parentalControlAgeLimit = 18;
        info.registrationAgeLimit = 13;
        list.Add(info);
    }
    // Joins the codes in list order into one string, so a whole ordering can be compared at once.
    // Reading it back is easy since each code has two letters.
    auto order = [&] {
        std::string s;
        for (int32_t i = 0; i < list.Count(); ++i)
            s += list.Entry(i)->isoCode;
        return s;
    };
    list.MoveEntry("CC", 0);
    EXPECT_EQ("CCAABBDD", order());
    // The index applies to the list without the moved entry. Taking CC out of CC AA BB DD leaves
    // AA BB DD, where position 3 is the end, so CC lands last. Counted in the full list, position
    // 3 would be that of DD and CC would end up before it.
    list.MoveEntry("CC", 3);
    EXPECT_EQ("AABBDDCC", order()) << "counted after it was taken out";
    // A code that isn't in the list leaves the order as it was.
    list.MoveEntry("ZZ", 0);
    EXPECT_EQ("AABBDDCC", order());
    // The list's own age checks take no reference date, so the birth dates are built from the
    // current day. Someone born on this day 13 years ago just meets the registration limit of 13,
    // and someone born 17 years ago misses the parental control limit of 18.
    Zorv::ZorvDate now;
    now.SetNow();
    // The birth year 1900 would meet any limit used here, so the false comes from the code being
    // unknown and not from the age.
    EXPECT_FALSE(list.MeetsRegistrationAge("ZZ", 1, 1, 1900)) << "an unknown code";
    EXPECT_TRUE(list.MeetsRegistrationAge("AA", now.day, now.month, now.year - 13));
    EXPECT_FALSE(list.MeetsParentalControlAge("AA", now.day, now.month, now.year - 17));

    // Ten keywords are offered and four are kept, the first ones in their order, so the last one
    // kept is k3.
    const char* ten[10] = {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9"};
    Zorv::AccountDetails details("n", "pw", "e", today, "z", "US", nullptr, false, false, true, ten, 10);
    ASSERT_EQ(4, details.keywords.Count()) << "a longer list is cut";
    EXPECT_STREQ("k3", details.keywords.At(3));
    Zorv::AccountDetails copy(details);
    EXPECT_STREQ("k0", copy.keywords.At(0));
    // This compares the two pointers, not the text. Different addresses mean the copy doesn't
    // share storage with the original, so it can outlive it.
    EXPECT_NE(details.keywords.At(0), copy.keywords.At(0)) << "copies own their keywords";
}

// ---------------------------------------------------------------- the states

struct Listener final : Zorv::ConnectionListener {
    // Each callback adds one line of text in the order of arrival, with codes and counts as part
    // of the text. The tests wait for such a line and then look at the other fields, which hold
    // the details of the last call that filled them.
    std::vector<std::string> events;
    std::vector<Zorv::FieldError> fieldErrors;
    std::vector<std::string> names;
    // Stays at -1 until a form arrives, so an empty country list can be told from no form at all.
    int countries = -1;
    std::string terms;
    void OnLoginComplete(const Zorv::LoginResult* r) override {
        // The two spellings keep a login with a result apart from one without. Saw compares whole
        // strings, so waiting for "complete" isn't satisfied by "complete+".
        events.push_back(r ? "complete+" : "complete");
    }
    void OnCredentialsRequired() override { events.push_back("credentials"); }
    void OnNetworkError(int32_t c) override { events.push_back("network " + std::to_string(c)); }
    void OnReloginRequired() override { events.push_back("relogin"); }
    void OnTermsError(int32_t c) override { events.push_back("terms error " + std::to_string(c)); }
    void OnAccountError(int32_t c, int32_t n, const Zorv::FieldError*) override {
        events.push_back("account error " + std::to_string(c) + " " + std::to_string(n));
    }
    void OnLoginError(int32_t c, int32_t n, const Zorv::FieldError* errors) override {
        events.push_back("login error " + std::to_string(c) + " " + std::to_string(n));
        // Copies the entries into the listener, since the tests look at them after the callback
        // has returned.
        fieldErrors.assign(errors, errors + n);
    }
    void OnAddPersonaError(int32_t c) override { events.push_back("add persona error " + std::to_string(c)); }
    void OnPersonaLoginError(int32_t c) override { events.push_back("persona error " + std::to_string(c)); }
    void OnRemovePersonaError(int32_t c) override { events.push_back("remove error " + std::to_string(c)); }
    void OnAccountFormReady(const char* t, const Zorv::CountryList* list) override {
        events.push_back("form");
        terms = t;
        countries = list->Count();
    }
    void OnPersonaList(const Zorv::NameList* list) override {
        events.push_back("personas " + std::to_string(list->Count()));
        Keep(list);
    }
    void OnAccountNameSuggestions(const Zorv::NameList* list, const Zorv::AccountDetails* d) override {
        // The name the player asked for becomes part of the event, so a test can tell which
        // submission the suggestions belong to.
        events.push_back(std::string("names for ") + d->name);
        Keep(list);
    }
    void OnPersonaNameSuggestions(const Zorv::NameList* list, const Zorv::PersonaDetails* d) override {
        events.push_back(std::string("persona names for ") + d->name);
        Keep(list);
    }
    // Replaces the names of the previous list with copies of the new ones. Account names, persona
    // names and suggestions share this one field, so it has to be read before the next list
    // arrives.
    void Keep(const Zorv::NameList* list) {
        names.clear();
        for (int32_t i = 0; i < list->Count(); ++i)
            names.push_back(list->Name(i));
    }
    // Looks through everything recorded since the events were last cleared. A test that waits for
    // an event it has already seen must clear the list first, or the wait ends at once on the old
    // entry.
    bool Saw(const std::string& e) const {
        for (const std::string& x : events)
            if (x == e) return true;
        return false;
    }
};

// Telemetry as the hub hands it on.
struct Telemetry final : Zorv::TelemetryManager {
    std::vector<std::string> events;
    // Nothing to free: the object is a member of the fixture and goes away with it.
    void Destroy() override {}
    int32_t LogText(uint32_t category, uint32_t event, const char* text) override {
        // Builds text such as "ACCT/ERRR 160" from the category, the event and the logged text, so
        // one comparison covers all three.
        events.push_back(svctest::KindText(category) + "/" + svctest::KindText(event) + " " + text);
        return 0;
    }
    void SetUserOptIn(bool) override {}
    int32_t GetCountryClass() override { return 0; }
    void LogSystemInfo() override {}
};

// Sets up the framework afresh for each test against a local SSL server with scripted answers. A
// test scripts the answers, logs in, calls the framework as a game would, and pumps until the
// listener or the server has seen what it waits for. Nothing moves on without that pumping, so
// results are checked after a wait.
class AccountStates : public ::testing::Test {
protected:
    // The order matters: the service must be running before its port goes into the title
    // parameters, those must be complete before Init, and the framework can be fetched only after
    // Init. The listener and the telemetry are attached last, before any login.
    void SetUp() override {
        REQUIRE_REFERENCE(ssltest::TestKeys().ok, "the openssl command could not make the test keys");
        svctest::UseSslTestService(service, resolver, previousResolver);
        ASSERT_TRUE(service.Start());
        // Hello is the first request of a login, so its answer is scripted here for all the tests.
        service.Answer("Hello", "TXN=Hello\nactivityTimeoutSecs=300\ncurTime=\"JAN-05-2030 12:00:00\"\n");
        Zorv::TitleParameters* t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
        t->Server().SetServiceHostOverride(ssltest::kServerName, service.Port());
        ASSERT_EQ(0, Zorv::Init(t));
        framework = Zorv::GetFramework();
        machine = framework->Machine();
        framework->AddConnectionListener(&listener);
        Zorv::GetServiceHub()->SetTelemetryManager(&telemetry);
    }
    // GoogleTest runs this even when SetUp stopped at a failed assertion, hence the null checks:
    // the framework may not exist yet, and the resolver may not have been replaced.
    void TearDown() override {
        if (framework != nullptr) {
            // The listener and the telemetry are fixture members. They are detached before
            // Shutdown so that no pointer to them remains in the framework or the hub once the
            // fixture is destroyed.
            framework->RemoveConnectionListener(&listener);
            Zorv::GetServiceHub()->SetTelemetryManager(nullptr);
        }
        Zorv::Shutdown();
        // Put back after Shutdown, and before the fixture's own resolver is destroyed, so the
        // process isn't left using a resolver that no longer exists.
        if (previousResolver != nullptr) platform::net::SetResolver(previousResolver);
    }
    // Logs in with the given parameters up to the credentials request.
    void ToCredentials(Zorv::LoginParameters parameters = Zorv::LoginParameters("en_US", 2, 0)) {
        // The default kind 2 is the one that ends in a request for credentials; LoginKinds shows
        // that 0 and 1 don't. A failed assertion in here leaves just this helper, which is why
        // callers wrap it in ASSERT_NO_FATAL_FAILURE.
        framework->Login(parameters);
        ASSERT_TRUE(PumpUntil([&] { return listener.Saw("credentials"); })) << log.Text();
        EXPECT_EQ(Zorv::kStateAccountLogin, machine->CurrentNumber());
    }
    bool Until(const std::function<bool()>& done) { return PumpUntil(done, 20000); }
    // Answers to wait for: pumps until the named request has arrived n times.
    bool Received(const std::string& name, size_t n = 1) {
        // Counts every such request since the service started, not since this call. To wait for a
        // second one, pass 2.
        return Until([&] { return service.ReceivedNamed(name).size() >= n; });
    }
    // Runs the layer a while so that anything sent would have arrived.
    void Settle() {
        // The condition never holds, so the pump runs for its full time. Use it before checking
        // that something was not sent.
        PumpUntil([] { return false; }, 150);
    }

    svctest::LogCapture log;
    platform::net::TableResolver resolver;
    platform::net::Resolver* previousResolver = nullptr;
    FramedServer service{TidMode::CodeWord};
    Zorv::Framework* framework = nullptr;
    Zorv::FrameworkStateMachine* machine = nullptr;
    Listener listener;
    Telemetry telemetry;
};

// A new account, its login and the choice of a persona, end to end.
TEST_F(AccountStates, CreateLogInAndPickAPersona) {
    // Neither country states a parental control limit and Japan states no limit at all, so the
    // defaults can be checked in the session's list after a real exchange.
    service.Answer("GetCountryList",
                   "TXN=GetCountryList\ncountryList.[]=2\ncountryList.0.description=Germany\n"
                   "countryList.0.ISOCode=DE\ncountryList.0.registrationAgeLimit=16\n"
                   "countryList.1.description=Japan\ncountryList.1.ISOCode=JP\n");
    service.Answer("GetTos", "TXN=GetTos\ntos=\"Drive nicely.\"\n");
    int adds = 0;
    // The first attempt is refused with 160, the code on which the client asks for other names,
    // and later ones succeed. The counter makes one handler play both parts.
    service.Respond("AddAccount", [&](const Message&, Message* reply) {
        reply->body = ++adds == 1 ? "TXN=AddAccount\nerrorCode=160\n" : "TXN=AddAccount\n";
        return true;
    });
    // The last name is longer than 31 characters to show that suggestions aren't cut at that
    // length.
    service.Answer("SuggestScreenNames",
                   "TXN=SuggestScreenNames\nnames.[]=4\nnames.0=racer7\nnames.1=racer8\n"
                   "names.2=racer9\nnames.3=racer_whose_name_is_longer_than_31_chars\n");
    service.Answer("Login", "TXN=Login\nlkey=ACCOUNTKEY\ndisplayName=racer7\nuserId=900\n");
    service.Answer("GetSubAccounts",
                   "TXN=GetSubAccounts\nsubAccounts.[]=2\nsubAccounts.0=alpha\nsubAccounts.1=beta\n");
    service.Answer("LoginSubAccount", "TXN=LoginSubAccount\nlkey=PERSONAKEY\nuserId=901\n");

    ASSERT_NO_FATAL_FAILURE(ToCredentials());
    // One call fetches the country list and then the terms. The form is reported when both are
    // there, so a single event carries the count and the text.
    framework->BeginAccountCreation();
    ASSERT_TRUE(Until([&] { return listener.Saw("form"); })) << log.Text();
    EXPECT_EQ(2, listener.countries);
    EXPECT_EQ("Drive nicely.", listener.terms);
    const Zorv::CountryList& countries = machine->Session().countries;
    EXPECT_EQ(16, countries.Entry(0)->registrationAgeLimit);
    EXPECT_EQ(18, countries.Entry(1)->parentalControlAgeLimit);

    const char* keywords[2] = {"fast", "red"};
    Zorv::ZorvDate birth;
    // Month first, then day: 4 March 1990, which the request below carries as DOBDay=4 and
    // DOBMonth=3.
    birth.Set(3, 4, 1990);
    // The empty parental e-mail must leave its key out of the request. The last of the three flags
    // asks for name suggestions if the name is taken; the two before it are the mail flags.
    Zorv::AccountDetails details("racer", "pa55word", "r@x", birth, "Z1", "DE", "", true, false, true,
                                 keywords, 2);
    framework->SubmitAccount(details);
    ASSERT_TRUE(Until([&] { return listener.Saw("names for racer"); })) << log.Text();
    EXPECT_EQ(Zorv::kStateSuggestAccountNames, machine->CurrentNumber());
    // Names are kept whole up to 255 characters.
    EXPECT_EQ(
        (std::vector<std::string>{"racer7", "racer8", "racer9", "racer_whose_name_is_longer_than_31_chars"}),
        listener.names);

    // Takes over everything but the name, so the second attempt is the same form with one of the
    // suggested names.
    Zorv::AccountDetails chosen(details);
    std::strcpy(chosen.name, "racer7");
    framework->SubmitAccount(chosen);
    // No further call is needed to get here: once the account is accepted, the client logs in with
    // the name and password from the form and fetches the personas by itself.
    ASSERT_TRUE(Until([&] { return listener.Saw("personas 2"); })) << log.Text();
    EXPECT_EQ((std::vector<std::string>{"alpha", "beta"}), listener.names);
    framework->SelectPersona("beta");
    ASSERT_TRUE(Until([&] { return listener.Saw("complete"); })) << log.Text();
    EXPECT_EQ(Zorv::kPublicLoggedIn, framework->GetState());

    // What the service was asked, and how.
    std::vector<std::string> asked;
    // The full sequence is compared, so a repeated, missing or reordered request fails the test
    // even if the events came out right.
    for (const Message& m : service.Received())
        asked.push_back(m.Name());
    EXPECT_EQ(
        (std::vector<std::string>{"Hello", "GetCountryList", "GetTos", "AddAccount", "SuggestScreenNames",
                                  "AddAccount", "Login", "GetSubAccounts", "LoginSubAccount"}),
        asked);
    const std::vector<Message> add = service.ReceivedNamed("AddAccount");
    EXPECT_EQ("TXN=AddAccount\nname=racer\npassword=pa55word\nemail=r@x\nDOBDay=4\nDOBMonth=3\nDOBYear=1990\n"
              "zipCode=Z1\ncountryCode=DE\nqzMailFlag=1\nthirdPartyMailFlag=0\n",
              add[0].body);
    EXPECT_EQ("racer7", add[1].Get("name"));
    const Message suggest = service.ReceivedNamed("SuggestScreenNames")[0];
    EXPECT_EQ("4", suggest.Get("maxSuggestions"));
    EXPECT_EQ("red", suggest.Get("keywords.1"));
    // The terms are requested before the form is filled in, when no country has been chosen, so
    // the key must be missing.
    EXPECT_FALSE(service.ReceivedNamed("GetTos")[0].Has("countryCode"));
    const Message login = service.ReceivedNamed("Login")[0];
    EXPECT_EQ("racer7", login.Get("name"));
    EXPECT_EQ("pa55word", login.Get("password"));
    EXPECT_EQ("0", login.Get("returnEncryptedInfo"));
    EXPECT_EQ("beta", service.ReceivedNamed("LoginSubAccount")[0].Get("name"));

    // Login and LoginSubAccount each return an lkey. The first stays available as the account key,
    // the second becomes the session key.
    EXPECT_STREQ("ACCOUNTKEY", framework->GetAccountKey());
    EXPECT_STREQ("PERSONAKEY", framework->GetSessionKey());
    EXPECT_STREQ("beta", machine->Session().personaName);
    // After the choice of a persona the user is the persona, 901, while the account, 900, remains
    // known as its owner.
    const Zorv::User* user = Zorv::GetServiceHub()->GetCindraUserManager()->GetUser();
    ASSERT_NE(nullptr, user);
    EXPECT_STREQ("beta", user->name);
    EXPECT_EQ(901u, user->id);
    EXPECT_EQ(900u, Zorv::GetServiceHub()->GetCindraUserManager()->AccountOwner().id);
    EXPECT_TRUE(telemetry.events.empty()) << "160 led to suggestions, not to a failure";
}

// The states' own rules, one flow each.
TEST_F(AccountStates, PendingLoginAndFieldErrors) {
    // Builds 40 field errors, more than the 32 that are passed on, and leaves the value out of
    // entry 1 to reach the default of -1.
    std::string errors = "TXN=Login\n";
    for (int i = 0; i < 40; ++i) {
        errors += "errorContainer." + std::to_string(i) + ".fieldName=field" + std::to_string(i) + "\n";
        if (i != 1)
            errors += "errorContainer." + std::to_string(i) + ".fieldError=" + std::to_string(100 + i) + "\n";
    }
    errors += "errorCode=21\n";
    // The server takes its time over the answer; the client asks again
    // meanwhile.
    service.Respond("Login", [errors](const Message&, Message* reply) {
        // Holds the answer back long enough for the two further login calls below to be made while
        // the first is still open.
        platform::sys::RealClock::Instance().Sleep(300);
        reply->body = errors;
        return true;
    });
    ASSERT_NO_FATAL_FAILURE(ToCredentials());
    framework->LoginWithCredentials("racer", "pw", true);
    // Waits until the request has reached the server, so the next calls surely meet a pending
    // login and not one that is yet to be sent.
    ASSERT_TRUE(Received("Login"));
    framework->LoginWithCredentials("racer", "pw", true);
    // A different name makes no difference: the call is dropped, not queued. The count of one
    // Login is checked after the answer has arrived, when a queued request could have gone out.
    framework->LoginWithCredentials("other", "pw", true);
    ASSERT_TRUE(Until([&] { return listener.Saw("login error 21 32"); })) << log.Text();
    EXPECT_EQ(1u, service.ReceivedNamed("Login").size()) << "no second Login while one is pending";
    ASSERT_EQ(32u, listener.fieldErrors.size()) << "at most 32";
    EXPECT_STREQ("field0", listener.fieldErrors[0].fieldName);
    EXPECT_EQ(100, listener.fieldErrors[0].fieldError);
    EXPECT_EQ(-1, listener.fieldErrors[1].fieldError) << "missing from the answer";
    EXPECT_EQ(Zorv::kStateAccountLogin, machine->CurrentNumber()) << "failures do not disconnect";
    // Once answered, a new login may go.
    framework->LoginWithCredentials("racer", "pw", true);
    // The count of 2 includes the first login, so this waits for exactly one more.
    ASSERT_TRUE(Received("Login", 2));
}

TEST_F(AccountStates, NameTakenWithoutSuggestionsAndGoingBack) {
    service.Answer("GetCountryList", "TXN=GetCountryList\ncountryList.[]=1\ncountryList.0.description=X\n");
    service.Answer("GetTos", "TXN=GetTos\ntos=T\n");
    // The code is given as a separate argument here, while other answers in these tests carry
    // errorCode in their body text.
    service.Answer("AddAccount", "TXN=AddAccount\n", 160);
    ASSERT_NO_FATAL_FAILURE(ToCredentials());
    framework->BeginAccountCreation();
    ASSERT_TRUE(Until([&] { return listener.Saw("form"); }));
    Zorv::ZorvDate birth;
    // The last flag is false, so 160 isn't followed by a request for suggestions but reported as
    // an account error with no field errors, and the player stays on the form.
    Zorv::AccountDetails details("taken", "pw", "e", birth, "z", "US", nullptr, false, false, false, nullptr,
                                 0);
    framework->SubmitAccount(details);
    ASSERT_TRUE(Until([&] { return listener.Saw("account error 160 0"); }));
    EXPECT_EQ(std::vector<std::string>{"ACCT/ERRR 160"}, telemetry.events) << "logged first";
    EXPECT_EQ(Zorv::kStateCreateAccount, machine->CurrentNumber());

    // With suggestions asked for: state 10, and back to 9 sends nothing.
    service.Answer("SuggestScreenNames", "TXN=SuggestScreenNames\nnames.[]=1\nnames.0=free1\n");
    // The same name again with the flag set. The service still refuses it with 160, but this time
    // the machine goes on to the suggestions.
    Zorv::AccountDetails suggest("taken", "pw", "e", birth, "z", "US", nullptr, false, false, true, nullptr,
                                 0);
    framework->SubmitAccount(suggest);
    ASSERT_TRUE(Until([&] { return listener.Saw("names for taken"); }));
    // Taken before going back, as the baseline for the check that neither step sends anything. The
    // events are cleared because "form" is already among them from the first time.
    const size_t sent = service.Received().size();
    listener.events.clear();
    // The form is reported a second time from the country list still held in the session, without
    // asking the service again.
    framework->Back();
    EXPECT_EQ(Zorv::kStateCreateAccount, machine->CurrentNumber());
    EXPECT_EQ(std::vector<std::string>{"form"}, listener.events);
    EXPECT_EQ(1, machine->Session().countries.Count());
    framework->Back();
    EXPECT_EQ(Zorv::kStateAccountLogin, machine->CurrentNumber());
    EXPECT_EQ(0, machine->Session().countries.Count()) << "back from 9 empties the country list";
    EXPECT_EQ(nullptr, machine->Session().terms);
    // Requests need time to arrive. Without this pause the count below could match merely because
    // something wrongly sent was still on its way.
    Settle();
    EXPECT_EQ(sent, service.Received().size()) << "going back sends nothing";

    // The terms refused: OnTermsError, and the machine stays.
    service.Answer("GetTos", "TXN=GetTos\n", 163);
    // The country list was emptied on the way back, so creation starts over from the login state.
    // Its answer is still scripted, and the refusal comes with the terms.
    framework->BeginAccountCreation();
    ASSERT_TRUE(Until([&] { return listener.Saw("terms error 163"); }));
    EXPECT_EQ(Zorv::kStateTermsOfService, machine->CurrentNumber());
    // The 160 from earlier is still in the list, so the newest entry is the one to look at.
    EXPECT_EQ("ACCT/ERRR 163", telemetry.events.back());
}

TEST_F(AccountStates, PersonasAddRemoveAndFail) {
    service.Answer("Login", "TXN=Login\nlkey=K\ndisplayName=acc\nuserId=1\n");
    int lists = 0;
    // The first list fails with 99 and later ones hold one persona. This tells the list fetched at
    // login from the one fetched after a persona was added.
    service.Respond("GetSubAccounts", [&](const Message&, Message* reply) {
        reply->body = ++lists == 1 ? "TXN=GetSubAccounts\nerrorCode=99\n"
                                   : "TXN=GetSubAccounts\nsubAccounts.[]=1\nsubAccounts.0=one\n";
        return true;
    });
    service.Answer("AddSubAccount", "TXN=AddSubAccount\n", 160);
    service.Answer("SuggestSubScreenNames",
                   "TXN=SuggestSubScreenNames\nnames.[]=2\nnames.0=p1\nnames.1=p2\n");
    service.Answer("DisableSubAccount", "TXN=DisableSubAccount\n", 5);
    service.Answer("LoginSubAccount", "TXN=LoginSubAccount\n", 7);
    ASSERT_NO_FATAL_FAILURE(ToCredentials());
    framework->LoginWithCredentials("acc", "pw", false);
    // A failed persona list doesn't stop the login: the player gets an empty list, and the error
    // goes to the log but not to the telemetry.
    ASSERT_TRUE(Until([&] { return listener.Saw("personas 0"); }));
    EXPECT_TRUE(log.Contains("ConnMgr: Error enumerating subaccounts (99)\n"));
    EXPECT_TRUE(telemetry.events.empty());

    const char* keywords[1] = {"kw"};
    // The true asks for suggestions, as with accounts. The name is refused with 160, and the
    // client then sends SuggestSubScreenNames with the keyword given here.
    Zorv::PersonaDetails persona("wanted", keywords, 1, true);
    framework->AddPersona(persona);
    ASSERT_TRUE(Until([&] { return listener.Saw("persona names for wanted"); }));
    EXPECT_EQ(Zorv::kStateSuggestPersonaNames, machine->CurrentNumber());
    EXPECT_EQ("4", service.ReceivedNamed("SuggestSubScreenNames")[0].Get("maxSuggestions"));
    EXPECT_EQ("kw", service.ReceivedNamed("SuggestSubScreenNames")[0].Get("keywords.0"));

    // Adding again from 12 goes through 11; this time it works.
    service.Answer("AddSubAccount", "TXN=AddSubAccount\n");
    Zorv::PersonaDetails second("p1", nullptr, 0, false);
    framework->AddPersona(second);
    // A successful add is followed by a new GetSubAccounts, the second in this test, which returns
    // the one persona.
    ASSERT_TRUE(Until([&] { return listener.Saw("personas 1"); })) << "the list is fetched again";
    EXPECT_EQ("p1", service.ReceivedNamed("AddSubAccount").back().Get("name"));

    // Removing and selecting are both refused, with 5 and 7, each reported through its own
    // callback. The machine stays in the persona state after both, so the player can try again.
    framework->RemovePersona("one");
    ASSERT_TRUE(Until([&] { return listener.Saw("remove error 5"); }));
    framework->SelectPersona("one");
    ASSERT_TRUE(Until([&] { return listener.Saw("persona error 7"); }));
    EXPECT_EQ(Zorv::kStatePersonas, machine->CurrentNumber());
}

// Passwords, new passwords, card numbers and tickets never reach the log.
TEST_F(AccountStates, SecretsAreMaskedInThePacketLog) {
    ASSERT_NO_FATAL_FAILURE(ToCredentials());
    // The packets are encoded and sent directly, without going through the states. That allows
    // requests the account flows in these tests never make.
    Zorv::AccountService* account = Zorv::GetServiceHub()->GetAccountService();
    Zorv::TransactionManager* manager = account->GetTransactionManager();
    Zorv::BillingRecord card;
    card.ccNumber = "4111222233334444";
    // The bytes appear in the packet text as c0ffee11, which is the form searched for in the log
    // below.
    const uint8_t ticket[4] = {0xC0, 0xFF, 0xEE, 0x11};
    Packet a, b, c;
    account->UpdatePassword(a, "oldSecret1", "newSecret2", false);
    account->UpdateCreditCardInfo(b, card);
    account->PS3AddAccount(c, ticket, 4, false, false);
    for (Packet* p : {&a, &b, &c})
        manager->SendOneWay(*p);
    // This request is sent last, so once it has arrived the two before it can be looked up as
    // well.
    ASSERT_TRUE(Received("PS3AddAccount"));
    // The masking affects the log text alone. The service must receive the real number, or the
    // request would be useless.
    EXPECT_EQ("4111222233334444", service.ReceivedNamed("UpdateCreditCardInfo")[0].Get("ccNumber"));
    // Both halves are needed: finding the masked keys proves that the packets were logged at all,
    // since an empty log would pass the search for secrets too.
    for (const char* masked : {"password=***", "newPassword=***", "ccNumber=***", "ticket=***"})
        EXPECT_TRUE(log.Contains(masked)) << masked;
    for (const char* secret : {"oldSecret1", "newSecret2", "4111222233334444", "c0ffee11"})
        EXPECT_FALSE(log.Contains(secret)) << secret;
}

// Logins that must go on unattended, and the game's own (flag 0).
TEST_F(AccountStates, LoginKinds) {
    // Neither kind may stop to ask for credentials. Kind 0 ends in the network error -220, kind 1
    // in a request to log in again.
    struct Case {
        int32_t kind;
        uint8_t flag0;
        std::string expected;
    } cases[] = {
        {0, 0, "network -220"},
        {1, 0, "relogin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The events of the previous row would otherwise satisfy or spoil the checks of this one.
        listener.events.clear();
        Zorv::LoginParameters parameters("en_US", c.kind, 0);
        parameters.flags[Zorv::LoginParameters::kAccountIsPersona] = c.flag0;
        framework->Login(parameters);
        ASSERT_TRUE(Until([&] { return listener.Saw(c.expected); })) << log.Text();
        EXPECT_FALSE(listener.Saw("credentials"));
        // The row with kind 1 is disconnected by hand, while the row with kind 0 is expected to
        // get there by itself.
        if (c.kind == 1) framework->Disconnect(5, "");
        // Waits for the public state and the internal machine together, so that the next Login
        // starts from a fully closed connection.
        Until([&] {
            return framework->GetState() == 0 && machine->CurrentNumber() == Zorv::kStateDisconnected;
        });
        framework->Update();
    }
    // Flag 0: the account is the persona, straight to state 13.
    service.Answer("Login", "TXN=Login\nlkey=K\ndisplayName=acc\nuserId=1\n");
    Zorv::LoginParameters parameters("en_US", 2, 0);
    parameters.flags[Zorv::LoginParameters::kAccountIsPersona] = 1;
    listener.events.clear();
    framework->Login(parameters);
    ASSERT_TRUE(Until([&] { return listener.Saw("credentials"); }));
    // With the flag set, the answer to Login completes the sequence: no persona list is requested
    // and none has to be chosen.
    framework->LoginWithCredentials("acc", "pw", false);
    ASSERT_TRUE(Until([&] { return listener.Saw("complete"); }));
    EXPECT_TRUE(service.ReceivedNamed("GetSubAccounts").empty()) << "no persona request";
    // With no persona login there is no second key, so the account's own lkey serves as the
    // session key.
    EXPECT_STREQ("K", framework->GetSessionKey());
}

} // namespace
