// The Starts the local service cannot read, and the status that ends them.
#include "tools/localservice/PlayNowRequests.h"

#include <gtest/gtest.h>

namespace {

using localservice::Body;

// Sets the default lines except the one named by key, then sets that key to value if there is one.
// Start("players.[]", "33") keeps three defaults and asks for 33 players, Start("players.[]",
// nullptr) has no count line at all, and two nulls give the whole request.
Body Start(const char* key, const char* value) {
    Body b;
    const std::pair<const char*, const char*> lines[] = {{"partition.partition", "/local/race/quick"},
                                                         {"players.[]", "2"},
                                                         {"players.0.props.{sessionType}", "resetServer"},
                                                         {"players.0.props.{poolTimeout}", "30"}};
    for (const auto& [k, v] : lines)
        if (key == nullptr || std::string(k) != key) b.Set(k, v);
    if (key != nullptr && value != nullptr) b.Set(key, value);
    return b;
}

// Each case spoils at most one line of a request that otherwise reads well, so the reason returned
// can only come from that line. An empty reason means the Start is readable.
TEST(PlayNowRequests, UnreadableStartsAreNamed) {
    struct Case {
        const char* key;
        const char* value; // null: the line is left out
        const char* reason;
    } cases[] = {
        {nullptr, nullptr, ""},
        {"partition.partition", nullptr, "missing partition"},
        {"players.[]", nullptr, "bad player count: "},
        {"players.[]", "0", "bad player count: 0"},
        {"players.[]", "33", "bad player count: 33"},
        {"players.[]", "2x", "bad player count: 2x"},
        {"players.0.props.{sessionType}", nullptr, "unknown session type: "},
        {"players.0.props.{sessionType}", "FindServer", "unknown session type: FindServer"},
        {"players.0.props.{poolTimeout}", nullptr, ""}, // the default serves
        {"players.0.props.{poolTimeout}", "-1", "bad pool timeout: -1"},
        {"players.0.props.{poolTimeout}", "soon", "bad pool timeout: soon"},
    };
    // The reason is compared whole, so a missing value must still leave the prefix with its colon
    // and trailing space.
    for (const Case& c : cases)
        EXPECT_EQ(localservice::UnreadableStart(Start(c.key, c.value)), c.reason)
            << (c.key ? c.key : "") << "=" << (c.value ? c.value : "(none)");
}

TEST(PlayNowRequests, TheErrorStatusCarriesTheReason) {
    // The whole text is compared, so the order of the lines and the quotes round the reason count
    // too.
    EXPECT_EQ(localservice::ErrorStatus(7, "/local/race", "bad player count: 0").Text(),
              "TXN=Status\nid.id=7\nid.partition=/local/race\nsessionState=ERROR\n"
              "props.{reasonString}=\"bad player count: 0\"\nprops.{}=1\n");
}

} // namespace
