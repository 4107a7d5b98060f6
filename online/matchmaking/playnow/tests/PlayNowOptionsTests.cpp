/*
 * Checks the text form of the play-now options and the rules their model keeps. Texts go through
 * CreateFromString, which gives no object for a refused text, and objects go through Write, whose
 * output must match to the byte and read back the same. Diagnostics are part of the contract, so
 * tests that look for a message create a LogCapture before the calls that print it. The model
 * tests build objects directly and check what the Add calls refuse, how fits are stored and what
 * Validate reports. One limit, the largest possible player count, lives outside any options object
 * and has to be put back by the test that sets it.
 */
#include "online/matchmaking/playnow/PlayNowOptions.h"

#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Zorv {
namespace {

using Options = std::unique_ptr<PlayNowOptions>;

// Takes ownership of the raw pointer from CreateFromString. A refused text gives an empty pointer,
// which the tests compare with nullptr. The length is passed along, so the parser is told where
// the text ends.
Options Read(const std::string& text) {
    return Options(PlayNowOptions::CreateFromString(text.data(), text.size()));
}

// The check on Write does not stop the test, so after a failure the caller still gets whatever was
// written and its own comparison fails too.
std::string Written(const PlayNowOptions& options) {
    std::string text;
    EXPECT_TRUE(options.Write(text));
    return text;
}

// Holds the header statements of a version 1 text in the order the parser expects them, so that a
// block such as Filter can be appended directly. It has no PoolPlayer_PlayerFitThresholds
// statement, because version 1 refuses one at this place.
const char kFindHeader[] = "PlayNowOptionsVersion = 1\n"
                           "SessionType = FindServer\n"
                           "GameProtocolVersion = 7\n"
                           "DebugThreshold = off\n"
                           "PoolPlayer_TimeoutSeconds = 30\n"
                           "PoolPlayer_MaxPlayers = 4\n"
                           "PoolPlayer_PlayerCountThresholds = 0:1\n";

// Runs a table of texts through Read and checks two independent things: whether an object comes
// back, and whether a given message was printed. They are separate because some texts read and
// still print, such as one without a version or one without a DebugThreshold statement.
TEST(PlayNowOptionsText, ReadsOrRefusesWithItsMessage) {
    // This text is complete for version zero and ends with a fit threshold list. Putting a version
    // 1 line in front makes the same text fail: the parser then wants a Filter or Preference block
    // where that last statement stands.
    const std::string v0 = "SessionType = FindServer\nGameProtocolVersion = 1\nDebugThreshold = off\n"
                           "PoolPlayer_TimeoutSeconds = 30\nPoolPlayer_MaxPlayers = 4\n"
                           "PoolPlayer_PlayerCountThresholds = 0:1\nPoolPlayer_PlayerFitThresholds = 0:0\n";
    // Block cases add their text to this header, so a refusal comes from the block. Two of them
    // differ on line breaks: a PossibleValues list may not go on after a trailing comma, while the
    // fit row "0,\n 1" does go on and counts as 2 values, one short of the 3 that labels a, b and
    // c need.
    const std::string header = kFindHeader;
    struct Case {
        const char* what;
        std::string text;
        bool reads;
        const char* message; // a piece of what is printed, or none
    } cases[] = {
        {"without a version", v0, true, "PlayNowOptionsVersion not found; setting version to zero."},
        {"version 1 takes no fit thresholds", "PlayNowOptionsVersion = 1\n" + v0, false,
         "Expected a Filter or Preference definition..."},
        {"keywords ignore case",
         "sessiontype = listservers\ngameprotocolversion = x\ndebugthreshold = HIGH\n"
         "ListServers_CountServersAvailableForReset = TRUE\nListServers_MaxCount = 5\n"
         "PoolPlayer_TimeoutSeconds = 1\nPoolPlayer_MaxPlayers = 1\nPoolPlayer_PlayerCountThresholds = 0:1\n"
         "PoolPlayer_PlayerFitThresholds = 0:0\n",
         true, nullptr},
        {"an unknown session type", "PlayNowOptionsVersion = 1\nSessionType = Anything\n", false,
         "SessionType must be one of: FindServer, AssignHost, ResetServer, or ListServers..."},
        {"an open block comment", header + "/* never closed\n Filter {", false,
         "Multi-line comment not terminated."},
        {"comments anywhere a token starts",
         "// a line\nPlayNowOptionsVersion = 1 /* spans\nlines */\nSessionType = FindServer\n"
         "GameProtocolVersion = a//b\nDebugThreshold = off\nPoolPlayer_TimeoutSeconds = no_pool_timeout\n"
         "PoolPlayer_MaxPlayers = 4\nPoolPlayer_PlayerCountThresholds = 0:1\n",
         true, nullptr},
        {"a negative pool time-out",
         "PlayNowOptionsVersion = 1\nSessionType = FindServer\nGameProtocolVersion = 1\nDebugThreshold = "
         "off\n"
         "PoolPlayer_TimeoutSeconds = -5\n",
         false,
         " RightHandSide of PoolPlayer_TimeoutSeconds should be either NO_POOL_TIMEOUT, or an unsigned"},
        {"a missing debug threshold goes on",
         "PlayNowOptionsVersion = 1\nSessionType = FindServer\nGameProtocolVersion = 1\n"
         "PoolPlayer_TimeoutSeconds = 30\nPoolPlayer_MaxPlayers = 4\nPoolPlayer_PlayerCountThresholds = "
         "0:1\n",
         true, "Expected assignment statement ('DebugThreshold =')..."},
        {"a weight that is not a number",
         header + "IntegerPreference {\nName = p\nMatchingGameAttrib = \nWeight = 3x\n", false,
         "Expected unsigned integer assignment statement for Weight..."},
        {"possible values after a trailing comma",
         header +
             "Filter {\nName = f\nMatchingGameAttrib = a\nPossibleValues = x,\n y\nDefaultValue = x\n}\n",
         false, "Expected a string value for PossibleValues..."},
        {"a short fit-table row",
         header + "StringPreference {\nName = s\nMatchingGameAttrib = \nMatchingOption = Normal\n"
                  "VotingMethod = Plurality\nWeight = 1\nLabels = a, b, c\nFitTable_My_a = 1, 0, 0\n"
                  "FitTable_My_b = 0,\n 1\nFitTable_My_c = 0, 0, 1\nDefaultValue = a\n}\n",
         false, "FitTable_My_b has invalid fitTable values (expected 3 fit values, but found 2)..."},
        {"no fit table and no default",
         header + "StringPreference {\nName = s\nMatchingGameAttrib = \n"
                  "VotingMethod = Lottery\nWeight = 1\nLabels = a, b\n",
         false, "Error: Expected either FitTable defn or DefaultValue..."},
        {"an unknown voting method",
         header + "StringPreference {\nName = s\nMatchingGameAttrib = \nVotingMethod = Most\n", false,
         "VotingMethod must be either Lottery or Plurality"},
        {"a bad threshold separator",
         "PlayNowOptionsVersion = 1\nSessionType = FindServer\n"
         "GameProtocolVersion = 1\nDebugThreshold = off\nPoolPlayer_TimeoutSeconds = 3\n"
         "PoolPlayer_MaxPlayers = 4\nPoolPlayer_PlayerCountThresholds = 0=1\n",
         false, "Expected PlayNowThresholdPair List assignment statement."},
        {"a filter default that is not possible",
         header + "Filter {\nName = f\nMatchingGameAttrib = \nPossibleValues = x, y\nDefaultValue = z\n}\n",
         false, "AddValue: \"z\" doesn't exist in this filter's possibleValue array..."},
        {"an unclosed block",
         header + "Filter {\nName = f\nMatchingGameAttrib = \nPossibleValues = x, y\nDefaultValue = x\n",
         false, "Expected closing bracket to end the Filter definition..."},
        {"an empty protocol version",
         "PlayNowOptionsVersion = 1\nSessionType = FindServer\nGameProtocolVersion = \n", false,
         "Expected string assignment statement for GameProtocolVersion (cannot leave rhs empty)..."},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps a message printed by an earlier text from satisfying a
        // later check. It must exist before Read, which does the printing.
        svctest::LogCapture log;
        Options options = Read(c.text);
        EXPECT_EQ(options != nullptr, c.reads) << c.what << "\n" << log.Text();
        // A null message means that the log is not checked, not that it has to be empty.
        if (c.message != nullptr) {
            EXPECT_TRUE(log.Contains(c.message)) << c.what << "\n" << log.Text();
        }
    }
}

// Follows values from the text into the object: threshold lists, numbers, enumerations and the fit
// table. One log capture spans all three reads, so its text builds up over the test.
TEST(PlayNowOptionsText, StoresWhatItReads) {
    svctest::LogCapture log;
    Options v0 =
        Read("SessionType = FindServer\nGameProtocolVersion = 1\nDebugThreshold = off\n"
             "PoolPlayer_TimeoutSeconds = 30\nPoolPlayer_MaxPlayers = 4\n"
             "PoolPlayer_PlayerCountThresholds = 0:1, 10:3, 10:4\nPoolPlayer_PlayerFitThresholds = 0:0\n");
    ASSERT_NE(v0, nullptr);
    EXPECT_EQ(v0->GetVersion(), 0u);
    const PlayNowThresholdList& counts = v0->GetPlayerCountThresholds();
    // The text gives three pairs, 0:1, 10:3 and 10:4, but two are stored. The second pair for 10
    // seconds replaces the value of the first, so entry 1 is 10:4. The test stops here on a wrong
    // count, because At(1) below needs that entry.
    ASSERT_EQ(counts.Count(), 2);
    EXPECT_EQ(counts.At(1).seconds, 10u);
    EXPECT_EQ(counts.At(1).value, 4u);
    EXPECT_TRUE(log.Contains("PlayNowOptions::InitFromString Warning (line 1, char 1): \n\t"
                             "PlayNowOptionsVersion not found; setting version to zero.\n\n"));

    Options blocks = Read(std::string(kFindHeader) +
                          "PoolPlayer_TimeoutSeconds_is_not_here_again = 1\n"); // stray word after the header
    EXPECT_EQ(blocks, nullptr);

    // The integer block leaves out MatchingOption and gives a scale of 0, to show what is filled
    // in. The string block writes its enumeration words in lower case and breaks one fit row after
    // a comma, and both must still read.
    Options rules =
        Read(std::string(kFindHeader) +
             "IntegerPreference {\n\tName = skill\n\tMatchingGameAttrib = B-skill\n\tWeight = 2\n"
             "\tScale = 0\n\tDefaultValue = -2\n\tFitThresholds = 0:1, 5:2\n}\n"
             "StringPreference {\nName = Mode\nMatchingGameAttrib = \nMatchingOption = matchunusedserver\n"
             "VotingMethod = plurality\nWeight = 5\nLabels = fast, slow\nFitTable_My_fast = 1, 0.5\n"
             "FitTable_My_slow = 0.5,\n1\nDefaultValue = slow, fast\n}\n");
    ASSERT_NE(rules, nullptr) << log.Text();
    PlayNowIntegerPreference* skill = rules->GetIntegerPreference("skill");
    ASSERT_NE(skill, nullptr);
    EXPECT_EQ(skill->GetValue(), -2);
    // The text says Scale = 0, and the stored scale is 1.
    EXPECT_EQ(skill->GetScale(), 1u);
    EXPECT_EQ(skill->GetFitThresholds().Count(), 2);
    // This message belongs to the integer block, since the string block names its own
    // MatchingOption.
    EXPECT_TRUE(log.Contains("MatchingOption omitted; using 'Normal' as the value."));
    PlayNowStringPreference* mode = rules->GetStringPreference("Mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(rules->GetStringPreference("mode"), nullptr); // names keep their case
    EXPECT_EQ(mode->GetMatchingOption(), PlayNowMatchingOption::MatchUnusedServer);
    EXPECT_EQ(mode->GetVotingMethod(), PlayNowVotingMethod::Plurality);
    // The row for slow is 0.5, 1, with its second number on the next line. Columns follow the
    // order of Labels, so the first number is the fit of slow with fast.
    EXPECT_FLOAT_EQ(mode->GetFitValue("slow", "fast"), 0.5f);
    // DefaultValue = slow, fast sets both values at once. That is allowed here because no fit in
    // the table is negative.
    EXPECT_TRUE(mode->IsValueSet("fast") && mode->IsValueSet("slow"));
}

// Builds one object with each kind of rule, compares its text to the byte, and reads that text
// back. The second half shows what does not survive the trip: settings that belong to another
// session type, and states that cannot be written or read.
TEST(PlayNowOptionsText, WritesTheLanguageAndReadsItBack) {
    PlayNowOptions options(PlayNowSessionType::ResetServer, "2.1", 1);
    options.SetPoolTimeoutSeconds(kPlayNowNoPoolTimeout);
    options.SetPoolMaxPlayers(2);
    // A new object already holds 0:1, and adding the same pair does not double it: the written
    // list is 0:1, 20:2.
    options.AddPlayerCountThreshold(0, 1);
    options.AddPlayerCountThreshold(20, 2);
    const char* const tracks[] = {"city", "coast"};
    options.AddFilter("track", tracks, 2, "B-track")->AddValue("coast");
    const char* const labels[] = {"go", "slower"};
    // Without a fit table each label starts with a fit of 1 with itself and 0 with the other. The
    // row for slower is never touched below and is therefore written as 0.000, 1.000.
    PlayNowStringPreference* pace = options.AddStringPreference("pace", 3, labels, 2, nullptr, 0, "", 1, 0);
    ASSERT_NE(pace, nullptr);
    // The last argument, false, changes one cell only. Row go becomes 1.000, 0.250, while the fit
    // of slower with go stays 0. With true the mirrored cell would change as well, as
    // StringPreferenceLabelsAndFits shows.
    pace->SetFitValue("go", "slower", 0.25f, false);
    pace->AddValue("go");
    pace->AddFitThreshold(0, 1);
    // No fit threshold is added to this preference, yet the text must carry the statement, so it
    // is written as 0:0.
    PlayNowIntegerPreference* rank = options.AddIntegerPreference("rank", 4, 10, "B-rank", 0);
    rank->SetValue(-3);

    const std::string text = Written(options);
    // Blocks are written by kind, filters first, then integer and string preferences, so rank
    // comes before pace although it was added later. The ListServers statements sit inside a block
    // comment, because this object is a ResetServer session; they show the values held without
    // being read back.
    EXPECT_EQ(
        text,
        "PlayNowOptionsVersion = 1\n"
        "SessionType = ResetServer\n"
        "GameProtocolVersion = 2.1\n"
        "DebugThreshold = off\n"
        "\n/* //ListServer_* is only valid for ListServers sessionType...\n"
        "ListServers_CountServersAvailableForReset = false\n"
        "ListServers_MaxCount = 20\n"
        "*/\n\n"
        "HostSetupTimeoutSeconds = 60\n"
        "PoolPlayer_TimeoutSeconds = NO_POOL_TIMEOUT\n"
        "PoolPlayer_MaxPlayers = 2\n"
        "PoolPlayer_PlayerCountThresholds = 0:1, 20:2\n"
        "\nFilter {\n\tName = track\n\tMatchingGameAttrib = B-track\n"
        "\tPossibleValues = city, coast\n\tDefaultValue = coast\n}\n"
        "\nIntegerPreference {\n\tName = rank\n\tMatchingGameAttrib = B-rank\n\tMatchingOption = Normal\n"
        "\tWeight = 4\n\tScale = 10\n\tDefaultValue = -3\n\tFitThresholds = 0:0\n}\n"
        "\nStringPreference {\n\tName = pace\n\tMatchingGameAttrib = \n"
        "\tMatchingOption = MatchUnusedServer\n\tVotingMethod = Plurality\n\tWeight = 3\n"
        "\tLabels = go, slower\n"
        "\n\tFitTable_My_go = "
        "      1.000,  0.250"
        "\n\tFitTable_My_slower = "
        "  0.000,  1.000"
        "\n\n\tDefaultValue = go\n\tFitThresholds = 0:1\n}\n");
    // The length counts the terminating zero, so a buffer of exactly this size is enough for
    // ToString.
    EXPECT_EQ(options.GetStringLength(), text.size() + 1);
    std::string buffer(text.size(), 'x');
    EXPECT_FALSE(options.ToString(buffer.data(), text.size())); // no room for the zero
    buffer.resize(text.size() + 1);
    EXPECT_TRUE(options.ToString(buffer.data(), buffer.size()));

    svctest::LogCapture log;
    Options again = Read(text);
    ASSERT_NE(again, nullptr) << log.Text();
    // Writing the object that was read must give the same text again, which checks all written
    // settings at once without comparing them one by one.
    EXPECT_EQ(Written(*again), text);
    EXPECT_EQ(again->GetPoolTimeoutSeconds(), kPlayNowNoPoolTimeout);
    // The original had no pair added to it, so the reread object differs in its list although both
    // write the same text.
    EXPECT_EQ(again->GetIntegerPreference("rank")->GetFitThresholds().Count(), 1); // "0:0" reads as one pair

    // The commented statements are not read back; out-of-range enumerations do not write.
    PlayNowOptions find(PlayNowSessionType::FindServer, "1", 1);
    // Both settings belong to other session types, so a FindServer object writes them inside
    // comments. The values 3 and 9 are therefore lost, and the reread object has 20 and 60, the
    // values of a new object.
    find.SetListServersMaxCount(3);
    find.SetHostSetupTimeoutSeconds(9);
    find.AddPlayerCountThreshold(0, 1);
    Options back = Read(Written(find));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetListServersMaxCount(), 20u);
    EXPECT_EQ(back->GetHostSetupTimeoutSeconds(), 60u);
    // The value 4 has no word in the text language, so the object cannot be written, and a length
    // of 0 reports that.
    find.SetDebugThreshold(4);
    EXPECT_EQ(find.GetStringLength(), 0u);
    // Written also checks that Write succeeds, so this object can be written although its text is
    // refused on reading. A successful Write is no proof that the text will read.
    PlayNowOptions unnamed(PlayNowSessionType::FindServer, "", 1);
    EXPECT_EQ(Read(Written(unnamed)), nullptr); // an empty protocol version does not read
}

// Feeds names of 600 characters into two error paths and checks that the messages still come out,
// shortened.
TEST(PlayNowOptionsText, CutsLongDiagnostics) {
    svctest::LogCapture log;
    const std::string key(600, 'k');
    // The long word stands where the pool time-out statement is expected, so the parser has to
    // report it there.
    EXPECT_EQ(Read("PlayNowOptionsVersion = 1\nSessionType = FindServer\nGameProtocolVersion = 1\n"
                   "DebugThreshold = off\n" +
                   key + " = 3\n"),
              nullptr);
    EXPECT_TRUE(log.Contains("RightHandSide"));
    const std::string label(600, 'L');
    // Drops the output of the first text, so that the size check at the end measures the second
    // one alone.
    log.Clear();
    // There are two labels, so each fit row needs two values. The row of the long label has one,
    // which makes the parser print that row's name.
    EXPECT_EQ(Read(std::string(kFindHeader) +
                   "StringPreference {\nName = s\nMatchingGameAttrib = \n"
                   "VotingMethod = Lottery\nWeight = 1\nLabels = a, " +
                   label +
                   "\nFitTable_My_a = 1, 0\n"
                   "FitTable_My_" +
                   label + " = 1\nDefaultValue = a\n}\n"),
              nullptr);
    EXPECT_TRUE(log.Contains("FitTable_My_LLLL"));
    // The label alone is 600 characters long, so a log below that size proves that the name was
    // cut, while the check before shows that its beginning is kept.
    EXPECT_LT(log.Text().size(), 600u);
}

// Covers what AddFilter drops from the list it is given, when it refuses the filter altogether,
// and which values can then be set.
TEST(PlayNowOptionsModel, FiltersKeepUsableDistinctValues) {
    svctest::LogCapture log;
    PlayNowOptions options(PlayNowSessionType::FindServer, "1", 1);
    // Of these five entries "b|c" and the empty one are illegal, which gives the two messages
    // counted below. The second "a" is dropped as a duplicate without being counted as illegal, so
    // a and d remain.
    const char* const mixed[] = {"a", "b|c", "", "d", "a"};
    PlayNowFilter* filter = options.AddFilter("f", mixed, 5, "");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->PossibleValues(), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(log.Count("Illegal PlayNowFilter possibleValue."), 2);
    EXPECT_TRUE(log.Contains("Error in PlayNowFilter named 'f' :\n\tIllegal PlayNowFilter possibleValue."));
    // The minimum of two applies after illegal entries are dropped: two are passed in, but only
    // "a" is left.
    const char* const few[] = {"a", "b|c"};
    EXPECT_EQ(options.AddFilter("g", few, 2, ""), nullptr);
    EXPECT_TRUE(log.Contains("PossibleValues must contain at least two entries!"));
    // The name is taken by the first filter, and the list passed is the one that was accepted
    // before, so the name alone causes the refusal.
    EXPECT_EQ(options.AddFilter("f", mixed, 5, ""), nullptr);
    EXPECT_TRUE(log.Contains("Error: PlayNowFilter named 'f' already exists.\n"));
    EXPECT_EQ(options.AddFilter("h", mixed, 5, nullptr), nullptr);
    EXPECT_TRUE(
        log.Contains("Cannot create a PlayNowFilter with a NULL matchingGameAttrib (use \"\" instead).\n"));

    // Only "b|c" was offered, and it was dropped, so "b" is not among the possible values.
    EXPECT_FALSE(filter->AddValue("b"));
    EXPECT_TRUE(filter->AddValue("d"));
    EXPECT_TRUE(filter->AddValue("a"));
    filter->GetNextValue();
    filter->RemoveValue("zz");
    EXPECT_TRUE(log.Contains("Attempting to remove a PlayNowFilterValue that wasn't set."));
    EXPECT_STREQ(filter->GetNextValue(), "a"); // a change resets the value cursor
}

// Covers the two special labels, the size of the fit table, names shared between kinds of
// preference, and the rules for setting more than one value.
TEST(PlayNowOptionsModel, StringPreferenceLabelsAndFits) {
    svctest::LogCapture log;
    PlayNowOptions options(PlayNowSessionType::FindServer, "1", 1);
    // ABSTAIN and RANDOM do not count towards the two labels required. Three are passed in, but x
    // is the only ordinary one.
    const char* const oneOrdinary[] = {"ABSTAIN", "x", "RANDOM"};
    EXPECT_EQ(options.AddStringPreference("a", 1, oneOrdinary, 3, nullptr, 0, "", 0, 0), nullptr);
    EXPECT_TRUE(log.Contains("Label array must have at least 2 labels in it"));
    // Special labels are matched with their case. "Random" therefore counts as an ordinary label,
    // which makes two with x, and the preference is created with a warning.
    const char* const caseOnly[] = {"Random", "x"};
    EXPECT_NE(options.AddStringPreference("b", 1, caseOnly, 2, nullptr, 0, "", 0, 0), nullptr);
    EXPECT_TRUE(
        log.Contains("Found label \"Random\", which is NOT the same as the special-case \"RANDOM\" label."));
    // A table needs one entry for each pair of labels, so two labels need 2 * 2 = 4, and three are
    // refused.
    const float shortTable[] = {1, 0, 0};
    EXPECT_EQ(options.AddStringPreference("c", 1, caseOnly, 2, shortTable, 3, "", 0, 0), nullptr);
    EXPECT_TRUE(log.Contains("a valid array with 4 entries. (Note: found 2 labels)."));
    // Integer and string preferences share one set of names, and "b" was taken by the string
    // preference above.
    EXPECT_EQ(options.AddIntegerPreference("b", 1, 1, "", 0), nullptr);
    EXPECT_TRUE(log.Contains("a StringPreference already exists with that name."));

    const char* const withAbstain[] = {"x", "y", "ABSTAIN"};
    PlayNowStringPreference* d = options.AddStringPreference("d", 1, withAbstain, 3, nullptr, 0, "", 0, 0);
    ASSERT_NE(d, nullptr);
    // The default table has 1 on the diagonal and 0 elsewhere, except that ABSTAIN fits fully with
    // every label. As the third label it fills the last row and the last column with 1.
    const float expected[3][3] = {{1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    for (size_t row = 0; row < 3; ++row)
        for (size_t column = 0; column < 3; ++column)
            EXPECT_EQ(d->Fit(row, column), expected[row][column]);
    // The fit is limited to 1, so 7 is stored as 1. The last argument, true, also writes the
    // mirrored cell, which is the one read back next.
    d->SetFitValue("x", "y", 7.0f, true);
    EXPECT_EQ(d->GetFitValue("y", "x"), 1.0f);
    // An unknown label gives a fit of 0 and not an error.
    EXPECT_EQ(d->GetFitValue("x", "nope"), 0.0f);

    const char* const withRandom[] = {"x", "y", "RANDOM"};
    PlayNowStringPreference* e = options.AddStringPreference("e", 1, withRandom, 3, nullptr, 0, "", 0, 0);
    ASSERT_TRUE(e->AddValue("x"));
    // A special label can only be set alone, and x is already set.
    EXPECT_FALSE(e->AddValue("RANDOM"));
    EXPECT_TRUE(
        log.Contains("You cannot use ABSTAIN_VALUE or RANDOM_VALUE when other values are present/set!"));
    // Negative fits are stored as they are, and while one is in the table a second value is
    // refused. Once the cell is set to 0.5 the same AddValue succeeds, so the rule looks at the
    // present table.
    e->SetFitValue("x", "y", -0.5f, false);
    EXPECT_FALSE(e->AddValue("y"));
    EXPECT_TRUE(log.Contains("Cannot use multiple values when negative fitValues are in the fitTable!"));
    e->SetFitValue("x", "y", 0.5f, false);
    EXPECT_TRUE(e->AddValue("y"));
    EXPECT_FALSE(e->AddValue("y"));
    EXPECT_TRUE(log.Contains("Invalid Value: \"y\" already in the value array!"));
}

// Covers the player count list of a new object, the scaling of fit scores by the weights, and the
// values an integer preference keeps for single players.
TEST(PlayNowOptionsModel, IntegerPreferencePlayersAndCounts) {
    PlayNowOptions options(PlayNowSessionType::ListServers, "1", 1);
    EXPECT_EQ(options.GetPlayerCountThresholds().Count(), 1); // 0:1 from construction
    // The object starts with 0:1, and two pairs for 5 seconds are added, yet one pair is left.
    // Additions do not simply pile up on the constructed list.
    options.AddPlayerCountThreshold(5, 0);
    options.AddPlayerCountThreshold(5, 2);
    EXPECT_EQ(options.GetPlayerCountThresholds().Count(), 1);

    PlayNowIntegerPreference* level = options.AddIntegerPreference("level", 2, 1, "", 0);
    PlayNowIntegerPreference* other = options.AddIntegerPreference("other", 5, 1, "", 0);
    // The score is divided by the sum of the weights, 2 + 5 = 7, so 7 gives 1 and 3.5 gives 0.5.
    EXPECT_EQ(options.GetNormalizedFitScore(7.0f), 1.0f);
    EXPECT_FLOAT_EQ(options.GetNormalizedFitScore(3.5f), 0.5f);
    options.RemoveAllIntegerPreferences();
    // With no preferences left the weights add up to 0, and the result is 1 instead of a division
    // by zero.
    EXPECT_EQ(options.GetNormalizedFitScore(7.0f), 1.0f);
    (void)other;

    // The removal freed the name, so it can be added again, and level is set to the new object
    // before it is used.
    level = options.AddIntegerPreference("level", 2, 1, "", 0);
    const PlayNowPlayer self{1, true}, peer{2, false}, stranger{3, false};
    level->SetValue(4);
    level->SetValueForPlayer(&peer, 9);
    level->SetValueForPlayer(nullptr, 1);
    // Players without a value of their own get the one from SetValue, here 4 for both self and
    // stranger. Only peer was given one.
    EXPECT_EQ(level->GetValueForPlayer(&self), 4);
    EXPECT_EQ(level->GetValueForPlayer(&peer), 9);
    EXPECT_EQ(level->GetValueForPlayer(&stranger), 4);
    // A null player gives 0, not the common value 4, and the earlier attempt to set 1 for a null
    // player has no effect.
    EXPECT_EQ(level->GetValueForPlayer(nullptr), 0);
    EXPECT_TRUE(level->HasPlayerValues());
}

// Stands outside the test because the set-up lambdas capture nothing and could not use a local
// array. Callers pass a count to take only the first entries.
const char* const five[] = {"a", "b", "c", "d", "e"};

// Each case changes a valid base object and checks the verdict and one message. The case named
// "the base set-up" changes nothing, which shows that the other failures come from their own
// change.
TEST(PlayNowOptionsModel, ValidateReportsEachProblem) {
    struct Case {
        const char* what;
        // A plain function pointer, so only lambdas without captures fit here.
        void (*setUp)(PlayNowOptions&);
        bool valid;
        const char* message;
    } cases[] = {
        {"7 actual permutations",
         [](PlayNowOptions& o) {
             // Values set in different filters are added up, not multiplied: 3 + 4 = 7 is still
             // accepted. The message on potential permutations is printed even so, because the
             // filters offer more values than are set.
             PlayNowFilter* f = o.AddFilter("f", five, 5, "");
             PlayNowFilter* g = o.AddFilter("g", five, 4, "");
             for (const char* v : {"a", "b", "c"})
                 f->AddValue(v);
             for (const char* v : {"a", "b", "c", "d"})
                 g->AddValue(v);
         },
         true, "potential filterValue permutations"},
        {"9 actual permutations",
         [](PlayNowOptions& o) {
             // Here 5 + 4 = 9 values are set, which is refused. The product would be 20, and the
             // message names 9.
             PlayNowFilter* f = o.AddFilter("f", five, 5, "");
             PlayNowFilter* g = o.AddFilter("g", five, 4, "");
             for (const char* v : five)
                 f->AddValue(v);
             for (const char* v : {"a", "b", "c", "d"})
                 g->AddValue(v);
         },
         false, "Error: This PlayNowOptions object has 9 actual filterValue permutations."},
        {"thresholds without time 0",
         [](PlayNowOptions& o) {
             // The base object has a pair for time 0, so the list must be emptied first; adding
             // 10:1 alone would leave that pair in place.
             o.GetPlayerCountThresholds().Clear();
             o.GetPlayerCountThresholds().Add(10, 1);
         },
         false,
         "Warning: PlayNowOptions PoolPlayerCountThresholds couldn't find a threshold defined for time 0.\n"},
        {"a pair over the time limit",
         [](PlayNowOptions& o) {
             // The pair 40:3 breaks two limits at once, the time-out of 30 and the 2 players. This
             // case looks for the first message and the next case for the second, so Validate has
             // to go on after its first finding.
             o.SetPoolMaxPlayers(2);
             o.AddPlayerCountThreshold(40, 3);
         },
         false, "found threshold pair (40:3) with value > maxValue (PoolPlayerTimeout: 30)\n"},
        {"a pair over the value limit",
         [](PlayNowOptions& o) {
             o.SetPoolMaxPlayers(2);
             o.AddPlayerCountThreshold(40, 3);
         },
         false, "found threshold pair (40:3) with value > maxValue (PoolMaxPlayers: 2)\n"},
        {"an empty filter", [](PlayNowOptions& o) { o.AddFilter("f", five, 2, ""); }, false,
         "Error in PlayNowFilter named 'f' :\n\tFilter is Empty. (Filters must have at least 1 value.)\n"},
        {"no preference thresholds", [](PlayNowOptions& o) { o.RemoveAllIntegerPreferences(); }, false,
         "Warning: no preferences define a fitThreshold"},
        {"a fit threshold over the weight",
         [](PlayNowOptions& o) { o.GetIntegerPreference("base")->AddFitThreshold(5, 4); }, false,
         "IntegerPref base FitThresholds found threshold pair (5:4) with value > maxValue ('preference "
         "weight': 3)"},
        {"the base set-up", [](PlayNowOptions&) {}, true, nullptr},
        {"no pool players", [](PlayNowOptions& o) { o.SetPoolMaxPlayers(0); }, false,
         "Error: PlayNowOptions PoolMaxPlayers must be > 0...\n"},
    };
    for (const Case& c : cases) {
        svctest::LogCapture log;
        PlayNowOptions options(PlayNowSessionType::AssignHost, "1", 1);
        options.AddPlayerCountThreshold(0, 1);
        // The weight of 3 is also the upper limit for fit thresholds: 0:2 is within it, and the
        // case that adds 5:4 is not. The preference has to exist before setUp runs, since that
        // case looks it up by name.
        options.AddIntegerPreference("base", 3, 1, "", 0)->AddFitThreshold(0, 2);
        c.setUp(options);
        EXPECT_EQ(options.Validate(), c.valid) << c.what << "\n" << log.Text();
        if (c.message != nullptr) {
            EXPECT_TRUE(log.Contains(c.message)) << c.what << "\n" << log.Text();
        }
    }

    svctest::LogCapture log;
    // This limit belongs to no options object and outlasts this test. It goes back to 0 at the
    // end, as otherwise later tests in the same process would be held to 4 players.
    SetPlayNowMaxPossibleGamePlayers(4);
    PlayNowOptions big(PlayNowSessionType::AssignHost, "1", 1);
    big.SetPoolMaxPlayers(5);
    EXPECT_FALSE(big.Validate());
    // The message ties the refusal to the player limit, since an object without any preference
    // threshold is refused as well.
    EXPECT_TRUE(log.Contains("must be < the MaxPossibleGamePlayerCount"));
    SetPlayNowMaxPossibleGamePlayers(0);
}

} // namespace
} // namespace Zorv
