/*
 * Pins down how MemorySettingsStore opens, creates, reads and refuses keys and values. The first
 * test drives the two failure switches and watches OpenKeyForWriting move from opening to
 * creating. The second stores values through a full-access key, then checks types, lengths, names
 * and access through a read-only key and after closing.
 */
#include "platform/settings/MemorySettingsStore.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::settings {
namespace {

constexpr const char* kGameKey = "Software\\Company\\Game";

TEST(MemorySettingsStore, SwitchesForMissingAndUncreatableKeys) {
    MemorySettingsStore store;
    EXPECT_EQ(store.OpenKey(kGameKey, Access::Read), kNoKey);
    const Key created = OpenKeyForWriting(store, kGameKey);
    ASSERT_NE(created, kNoKey);
    ASSERT_TRUE(store.SetDword(created, "g_Width", 1280));

    // The switch makes OpenKey fail although the key exists. Its values survive: 1280 is read back
    // below through the reopened key.
    store.SetKeyMissing(true);
    EXPECT_EQ(store.OpenKey(kGameKey, Access::Read), kNoKey);
    EXPECT_EQ(store.OpenKey(kGameKey, Access::Full), kNoKey);
    const Key reopened = OpenKeyForWriting(store, kGameKey); // falls back to creating
    ASSERT_NE(reopened, kNoKey);
    uint32_t v = 0;
    EXPECT_TRUE(store.QueryDword(reopened, "g_Width", v));
    EXPECT_EQ(v, 1280u);

    // Now neither opening nor creating can succeed, so the fallback has nothing left.
    store.SetKeyCannotBeCreated(true);
    EXPECT_EQ(OpenKeyForWriting(store, kGameKey), kNoKey);
    EXPECT_FALSE(store.LastError().empty());
    store.SetKeyMissing(false);
    EXPECT_NE(OpenKeyForWriting(store, kGameKey), kNoKey); // opening needs no creation
    EXPECT_EQ(store.CreateKey("Software\\Other"), kNoKey);
}

TEST(MemorySettingsStore, AccessTypesAndLimits) {
    MemorySettingsStore store;
    const Key full = store.CreateKey(kGameKey);
    ASSERT_NE(full, kNoKey);
    // The longest text that can be read back is one byte short of kMaxStringBytes. One character
    // more is still accepted by SetString, but QueryString refuses it.
    const std::string longest(kMaxStringBytes - 1, 'a');
    ASSERT_TRUE(store.SetDword(full, "FirstTime", 1));
    ASSERT_TRUE(store.SetString(full, "Install Dir", longest));
    ASSERT_TRUE(store.SetString(full, "Too Long", longest + "b"));

    const Key read = store.OpenKey(kGameKey, Access::Read);
    ASSERT_NE(read, kNoKey);
    // Marker values: a failed query must leave its output untouched.
    uint32_t v = 7;
    std::string s = "kept";
    EXPECT_FALSE(store.QueryDword(read, "Install Dir", v)); // a string is not a dword
    EXPECT_FALSE(store.QueryString(read, "FirstTime", s));  // nor the other way round
    EXPECT_FALSE(store.QueryString(read, "Too Long", s));   // does not fit the answer
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(s, "kept");
    // Value names match without regard to case; this one was stored as "Install Dir".
    EXPECT_TRUE(store.QueryString(read, "install dir", s));
    EXPECT_EQ(s, longest);

    EXPECT_FALSE(store.SetDword(read, "FirstTime", 0)); // read access only
    // Read back through the full key to show that the refused write changed nothing.
    EXPECT_TRUE(store.QueryDword(full, "FirstTime", v));
    EXPECT_EQ(v, 1u);

    // Names and texts that could not be written to a settings file.
    const std::pair<std::string, std::string> refused[] = {
        {"a=b", "x"},         {"[key", "x"},        {";note", "x"},
        {"line\nbreak", "x"}, {"ok", "two\nlines"}, {"ok", std::string("nul\0", 4)},
    };
    for (const auto& [name, text] : refused)
        EXPECT_FALSE(store.SetString(full, name, text)) << name;
    // A path of separators alone names no key.
    EXPECT_EQ(store.CreateKey("\\\\"), kNoKey);

    store.CloseKey(full);
    EXPECT_FALSE(store.SetDword(full, "FirstTime", 0));
    EXPECT_FALSE(store.QueryDword(full, "FirstTime", v));
    EXPECT_FALSE(store.QueryDword(kNoKey, "FirstTime", v));
}

} // namespace
} // namespace platform::settings
