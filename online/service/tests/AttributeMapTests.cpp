// Attribute maps: the limits and codes of a refused change, key order,
// changed-entry tracking, the class the factory picks, clones, the packet
// writers, the stream form, and the read-only view over a packet.
#include "online/service/AttributeMap.h"
#include "online/service/Packet.h"
#include "online/service/tests/support/ByteStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Zorv;

// Copies the packet's text out for comparison. The buffer holds 1024 bytes, so expected bodies
// must stay shorter than that.
std::string Body(const Packet& packet) {
    char body[1024] = {};
    packet.CopyBody(body, sizeof body);
    return body;
}

// Collects the keys in the map's own order. It takes the base class, so it serves bounded maps and
// packet views alike, and 300 bytes leave room for the longest key used here.
std::vector<std::string> Keys(const AttributeMap& map) {
    std::vector<std::string> keys;
    char key[300];
    AttributeIterator at = map.Begin();
    while (map.Next(at, key, sizeof key))
        keys.push_back(key);
    return keys;
}

// The cases share one map and build on each other: the 63-character key and "two" fill both
// places, "three" is then refused, and "two" can still be replaced. Changing their order changes
// the expected codes.
TEST(AttributeMap, RefusalsComeInTheirOrderAndLeaveTheMapUnchanged) {
    AttributeMap64 map(2);
    // A 64-byte text includes its terminator, so 63 characters are the longest that fit and 64 are
    // one too many.
    const std::string key63(63, 'k'), key64(64, 'k'), value63(63, 'v'), value64(64, 'v');
    struct Case {
        std::string key;
        const char* value;
        int32_t code;
    } cases[] = {
        {"", value64.c_str(), kAttribEmptyName}, // the key is checked before the value
        {"a b", "x", kAttribBadName},
        {"a\tb", "x", kAttribBadName},
        {"a=b", "x", kAttribBadName},
        {"a}", "x", kAttribBadName},
        {"a\"", "x", kAttribBadName},
        {key64, "x", kAttribNameTooLong},
        {"long", value64.c_str(), kAttribValueTooLong},
        {key63, value63.c_str(), 0},
        {"two", "2", 0},
        {"three", "3", kAttribFull},
        {"two", "22", 0}, // a key already present still fits a full map
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.SetText(c.key.c_str(), c.value), c.code) << c.key;
    // A null key gets the same code as an empty one.
    EXPECT_EQ(map.SetText(nullptr, "x"), kAttribEmptyName);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_STREQ(map.Find("two"), "22");
    EXPECT_EQ(map.Find("three"), nullptr);
    char value[8];
    // A miss returns false and also empties the buffer, so no old text is left in it.
    EXPECT_FALSE(map.GetText("three", value, sizeof value));
    EXPECT_STREQ(value, "");
    // Eight bytes hold seven characters and the terminator. A cut value still counts as found.
    EXPECT_TRUE(map.GetText(key63.c_str(), value, sizeof value));
    EXPECT_STREQ(value, "vvvvvvv") << "cut to the buffer";
}

// Follows one map through its changes, then writes it in both packet forms, which treat empty
// values differently.
TEST(AttributeMap, KeysSortAsBytesAndChangesAreTracked) {
    AttributeMap64 map(5);
    for (const char* key : {"ab", "b", "a", "Ac"})
        ASSERT_EQ(map.SetText(key, "1"), 0);
    // Capitals sort before small letters, as "A" is 0x41 and "a" is 0x61, and a key sorts before a
    // longer one that starts with it.
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"Ac", "a", "ab", "b"}));
    map.ClearChanged();
    EXPECT_FALSE(map.Changed());
    // The same value again marks nothing; an empty value keeps the key.
    EXPECT_EQ(map.SetText("a", "1"), 0);
    EXPECT_FALSE(map.Changed());
    // A null value stores the empty text. It replaces "1", so "b" counts as changed, unlike the
    // new key on the next line.
    EXPECT_EQ(map.SetText("b", nullptr), 0);
    EXPECT_EQ(map.SetText("fresh", ""), 0) << "a new key with an empty value is kept, unmarked";
    EXPECT_EQ(map.Count(), 5);
    std::vector<std::string> changed;
    char key[64];
    bool isChanged = false;
    AttributeIterator at = map.Begin();
    // Walks all five entries and reports the mark beside each key, so the filter is left to the
    // caller.
    while (map.NextWithChanged(at, key, sizeof key, isChanged))
        if (isChanged) changed.push_back(key);
    EXPECT_EQ(changed, (std::vector<std::string>{"b"}));

    Packet list, braced;
    // The list form leaves out "b" and "fresh", whose values are empty, and numbers the rest
    // without gaps. The count comes last and gives the 3 entries written, not the 5 held.
    map.WriteList(list, "attribs", "name", "value");
    EXPECT_EQ(Body(list), "attribs.0.name=Ac\nattribs.0.value=1\nattribs.1.name=a\nattribs.1.value=1\n"
                          "attribs.2.name=ab\nattribs.2.value=1\nattribs.[]=3\n");
    // The braced form keeps empty values, so here all five keys appear.
    map.WriteBraced(braced, "status.attributes.{", "}");
    EXPECT_EQ(Body(braced), "status.attributes.{Ac}=1\nstatus.attributes.{a}=1\nstatus.attributes.{ab}=1\n"
                            "status.attributes.{b}=\nstatus.attributes.{fresh}=\n");
}

// Numbers and flags are stored as text and parsed again when read, so a value can be fetched
// through Find as well as through its typed getter.
TEST(AttributeMap, TypedValuesGoThroughTheirTexts) {
    AttributeMap128 map(8);
    EXPECT_EQ(map.SetInt("laps", -3), 0);
    EXPECT_EQ(map.SetBool("open", true), 0);
    EXPECT_EQ(map.SetInt64("user", 9000000000123LL), 0);
    // Rounding to two decimals happens when the value is stored. 12.34567 becomes the text
    // "12.35", and the further digits are gone when it is read back.
    EXPECT_EQ(map.SetFloat("ping", 12.34567f, 2), 0);
    EXPECT_EQ(map.SetText("word", "fast"), 0);
    EXPECT_STREQ(map.Find("ping"), "12.35");
    EXPECT_STREQ(map.Find("open"), "1");
    EXPECT_EQ(map.GetInt("laps", 0), -3);
    EXPECT_EQ(map.GetInt64("user", 0), 9000000000123LL);
    EXPECT_TRUE(map.GetBool("open", false));
    EXPECT_FLOAT_EQ(map.GetFloat("ping", 0.0f), 12.35f);
    EXPECT_EQ(map.GetInt("missing", 7), 7);
    EXPECT_EQ(map.GetInt("word", 7), 7) << "a value that is no number gives the default";
}

// One class must suit both lengths, so the larger of the two decides: a request for (10, 100) gets
// 128 for keys and values. The bounds are inclusive, as 64 still gets 64 and 128 still gets 128,
// while 65 and 129 move up a step.
TEST(AttributeMap, TheFactoryPicksTheClassByTheRequestedLengths) {
    struct Case {
        int32_t key, value, limitKey, limitValue;
    } cases[] = {{20, 32, 64, 64},    {64, 64, 64, 64},    {10, 100, 128, 128},
                 {128, 65, 128, 128}, {200, 10, 256, 256}, {10, 129, 256, 256}};
    for (const Case& c : cases) {
        // The caller owns the map that the factory returns and gives it back through
        // DestroyAttributeMap.
        BoundedAttributeMap* map = CreateAttributeMap(4, c.key, c.value);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->MaxKeyLength(), c.limitKey) << c.key << "," << c.value;
        EXPECT_EQ(map->MaxValueLength(), c.limitValue) << c.key << "," << c.value;
        EXPECT_EQ(map->MaxCount(), 4);
        DestroyAttributeMap(map);
    }
    // A (20, 32) request still takes keys and values of up to 63 characters.
    BoundedAttributeMap* map = CreateAttributeMap(1, 20, 32);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->SetText(std::string(63, 'k').c_str(), std::string(63, 'v').c_str()), 0);
    DestroyAttributeMap(map);
    // This class has separate limits for keys and values. A 32-character key is refused, since the
    // terminator takes one of its 32 bytes, while a 255-character value fits.
    AttributeMap32x256 presence(6);
    EXPECT_EQ(presence.SetText(std::string(32, 'k').c_str(), "x"), kAttribNameTooLong);
    EXPECT_EQ(presence.SetText("k", std::string(255, 'v').c_str()), 0);
}

TEST(AttributeMap, ClonesAndCopies) {
    AttributeMap64 map(5);
    for (const char* key : {"a", "b", "c", "d", "e"})
        map.SetText(key, key);
    // Drops the marks left by filling the map, so "b" and "d" are the changed entries when it is
    // cloned.
    map.ClearChanged();
    map.SetText("b", "B");
    map.SetText("d", "D");
    // With true the clone takes just the marked entries, and starts with no marks of its own.
    BoundedAttributeMap* changed = CloneAttributeMap(map, true);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(Keys(*changed), (std::vector<std::string>{"b", "d"}));
    EXPECT_STREQ(changed->Find("d"), "D");
    EXPECT_FALSE(changed->Changed());
    // With false the marks are ignored and all five entries are copied.
    BoundedAttributeMap* whole = CloneAttributeMap(map, false);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->Count(), 5);
    DestroyAttributeMap(changed);
    DestroyAttributeMap(whole);

    // Copies stop at the first refusal and keep what came before it.
    AttributeMap64 small(2);
    // The source is walked in key order, so the two places go to "a" and "b", and "c" brings the
    // refusal.
    EXPECT_EQ(small.CopyAll(map), kAttribFull);
    EXPECT_EQ(Keys(small), (std::vector<std::string>{"a", "b"}));
    AttributeMap64 other(2);
    EXPECT_EQ(other.CopyFrom(map, false), kAttribFull);
    EXPECT_EQ(other.Count(), 2);
    // The entries arrive unmarked, although "b" is marked in the source.
    EXPECT_FALSE(other.Changed());
}

using Stream = svctest::ByteStream;

// Writes from a wide map and reads into narrower ones, to show what a refused attribute and a
// short stream do to the rest.
TEST(AttributeMap, TheStreamFormCarriesTheEntriesAndSkipsWhatTheReaderRefuses) {
    AttributeMap256 map(4);
    map.SetText("car", "coupe");
    map.SetText("long", std::string(100, 'x').c_str());
    map.SetText("track", "docks");
    Stream stream;
    EXPECT_EQ(map.WriteBinary(static_cast<IPeerStreamWriter&>(stream)), 0);
    // 16-bit count, then 16-bit lengths and bytes.
    ASSERT_GE(stream.bytes.size(), 9u);
    // The count is written high byte first, so the 3 stands in the second byte. The first key's
    // length takes bytes 2 and 3, and its text starts at byte 4.
    EXPECT_EQ(stream.bytes[1], 3);
    EXPECT_EQ(std::string(stream.bytes.begin() + 4, stream.bytes.begin() + 7), "car");

    AttributeMap64 narrow(4); // the long value does not fit: that attribute is skipped
    // A refused attribute is no error for the read as a whole, which still returns 0.
    EXPECT_EQ(narrow.ReadBinary(static_cast<IPeerStreamReader&>(stream)), 0);
    EXPECT_EQ(Keys(narrow), (std::vector<std::string>{"car", "track"}));
    EXPECT_EQ(stream.read, stream.bytes.size()) << "the skipped value is read past";

    // A stream cut short reports its error and keeps what was read.
    Stream cut;
    // The count takes 2 bytes and the first entry 2 + 3 + 2 + 5 = 12. Sixteen bytes therefore end
    // after the second key's length and before its text.
    cut.bytes.assign(stream.bytes.begin(), stream.bytes.begin() + 16); // into the second key
    AttributeMap64 partial(4);
    EXPECT_EQ(partial.ReadBinary(static_cast<IPeerStreamReader&>(cut)), kStreamReadPastEnd);
    EXPECT_EQ(Keys(partial), (std::vector<std::string>{"car"}));
}

// The view finds its entries among the packet's own keys by a prefix and a suffix. What lies
// between the two is the attribute's name.
TEST(PacketAttributeView, ReadsPrefixedKeysAndRefusesEveryChange) {
    Packet packet;
    packet.SetString("achiDefs.0.attribs.{colour}", "red");
    packet.SetString("achiDefs.0.attribs.{}", "empty key");
    packet.SetString("achiDefs.0.attribs.{laps}", "3");
    packet.SetString("achiDefs.0.attribs.{nosuffix", "skipped");
    packet.SetString("achiDefs.1.attribs.{colour}", "blue");
    packet.SetString("props.0.name", "raw");
    // Three near misses stay out: the key with nothing between the braces, the one without a
    // closing brace, and the one under index 1.
    PacketAttributeView view(packet, "achiDefs.0.attribs.{", "}");
    EXPECT_EQ(Keys(view), (std::vector<std::string>{"colour", "laps"}));
    EXPECT_EQ(view.Count(), 2);
    // A view cannot grow, so its capacity equals the number of entries it shows.
    EXPECT_EQ(view.MaxCount(), 2);
    EXPECT_EQ(view.MaxKeyLength(), 128);
    EXPECT_EQ(view.MaxValueLength(), 128);
    EXPECT_TRUE(view.IsReadOnly());
    char value[16];
    EXPECT_TRUE(view.GetText("colour", value, sizeof value));
    EXPECT_STREQ(value, "red");
    EXPECT_EQ(view.GetInt("laps", 0), 3);
    EXPECT_EQ(view.GetInt("missing", -1), -1);
    // The last argument turns off the prefix and suffix, so this reaches a key that is not among
    // the view's entries.
    EXPECT_TRUE(view.GetText("props.0.name", value, sizeof value, true)) << "a raw key is the whole tag";
    EXPECT_STREQ(value, "raw");

    AttributeMap64 source(2);
    source.SetText("x", "1");
    // The setters are refused with one code whether the key exists, as "colour" does, or is new,
    // as "b" is.
    EXPECT_EQ(view.SetText("colour", "green"), kAttribLocked);
    EXPECT_EQ(view.SetInt("laps", 4), kAttribLocked);
    EXPECT_EQ(view.SetBool("b", true), kAttribLocked);
    EXPECT_EQ(view.SetInt64("i", 1), kAttribLocked);
    EXPECT_EQ(view.SetFloat("f", 1.0f, 1), kAttribLocked);
    EXPECT_EQ(view.CopyAll(source), kAttribLocked);
    Packet out;
    // Writing a view adds nothing to the packet, although the view has two entries.
    view.WriteBraced(out, "", "");
    view.WriteList(out, "l", "k", "v");
    EXPECT_EQ(Body(out), "");

    // A bounded map takes the view's entries whole.
    AttributeMap64 copy(4);
    // A view may still be the source of a copy, which gives a map that can be changed.
    EXPECT_EQ(copy.CopyAll(view), 0);
    EXPECT_STREQ(copy.Find("colour"), "red");
    EXPECT_STREQ(copy.Find("laps"), "3");
}

} // namespace
