/*
 * Writes the ping results, filters and preferences of a Start request into a packet as text props,
 * numbers included. The constructor renders the two pool threshold lists once, while other
 * settings are read through the options reference at each call, so the options must outlive the
 * object. WriteProps passes the packet and key prefix to four writers and adds up the counts they
 * return. That sum is not simply the number of entries written: the prefToGameOps and per-player
 * entries leave it unchanged.
 */
#include "online/matchmaking/playnow/PlayNowStart.h"

#include "online/service/Packet.h"

#include <cstdio>
#include <utility>

namespace Zorv {

namespace {

// "s:v" pairs joined by '|'.
std::string Pairs(const PlayNowThresholdList& list, const char* empty) {
    // The caller chooses the text for an empty list: the pool lists pass an empty string, the
    // preferences' fit thresholds pass 0:0. Otherwise entries (5, 80) and (10, 50) give
    // 5:80|10:50.
    if (list.Count() == 0) return empty;
    std::string text;
    // Two ints of at most 11 characters, the colon and the terminator need 24 bytes, so no pair is
    // cut.
    char pair[32];
    for (int32_t i = 0; i < list.Count(); ++i) {
        std::snprintf(pair, sizeof(pair), "%d:%d", int(list.At(i).seconds), int(list.At(i).value));
        if (i != 0) text += '|';
        text += pair;
    }
    return text;
}

std::string Joined(const std::vector<std::string>& words, char separator) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i != 0) text += separator;
        text += words[i];
    }
    return text;
}

// The prefix brings its own trailing dot if it needs one: "players.1.props.", "pref-" and "skill"
// give players.1.props.{pref-skill}.
std::string Key(const char* prefix, const char* kind, const char* name) {
    return std::string(prefix) + "{" + kind + name + "}";
}

void Set(Packet& packet, const std::string& key, const std::string& value) {
    packet.SetString(key.c_str(), value.c_str());
}

void SetNumber(Packet& packet, const std::string& key, long long value) {
    // The longest 64-bit value takes 20 characters with its sign, plus the terminator.
    char text[24];
    std::snprintf(text, sizeof(text), "%lld", value);
    packet.SetString(key.c_str(), text);
}

// prefToGame and, for another matching option, prefToGameOps; 1 counted
// when written.
int32_t WriteToGame(Packet& packet, const char* prefix, const PlayNowRule& rule, int32_t option) {
    // An empty attribute name means the rule is not tied to a game attribute: neither entry is
    // written and the caller's count stays as it was.
    if (rule.GetMatchingGameAttrib()[0] == 0) return 0;
    Set(packet, Key(prefix, "prefToGame-", rule.GetName()), std::string("U-") + rule.GetMatchingGameAttrib());
    // The normal option is expressed by leaving this entry out. When it is written, the return
    // value is still 1.
    if (option != PlayNowMatchingOption::Normal)
        Set(packet, Key(prefix, "prefToGameOps-", rule.GetName()),
            option == PlayNowMatchingOption::MatchUnusedServer ? "matchunusedserver" : "undefined");
    return 1;
}

} // namespace

// The two rendered lists are members because TargetPlayers and FitThreshold return pointers into
// them, which must stay valid after those calls. Changing the options' threshold lists later does
// not alter these texts.
PlayNowStartRecords::PlayNowStartRecords(const PlayNowOptions& options, int32_t firewallType,
                                         std::vector<PlayNowPlayer> others,
                                         std::vector<PlayNowPingResult> pings)
    : options_(options), firewallType_(firewallType), others_(std::move(others)), pings_(std::move(pings)),
      targetPlayers_(Pairs(options.GetPlayerCountThresholds(), "")),
      fitThreshold_(Pairs(options.GetPlayerFitThresholds(), "")) {}

std::string PlayNowStartRecords::FitText(float value) {
    char text[64];
    if (value == -1.0f || value == 0.0f || value == 1.0f) {
        // Negative zero also compares equal to 0; adding 0.0f makes it positive, so it prints as 0
        // and not -0.
        std::snprintf(text, sizeof(text), "%.f", double(value + 0.0f));
        return text;
    }
    std::snprintf(text, sizeof(text), "%.3f", double(value));
    std::string out = text;
    // The decimal point stops the stripping, so zeros before it survive: 0.250 becomes 0.25, while
    // 10.000 becomes "10." here and 10 on the next step.
    while (!out.empty() && out.back() == '0')
        out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

int32_t PlayNowStartRecords::WriteProps(Packet& packet, const char* prefix) const {
    return WritePing(packet, prefix) + WriteFilters(packet, prefix) + WriteStringPreferences(packet, prefix) +
           WriteIntegerPreferences(packet, prefix);
}

int32_t PlayNowStartRecords::WritePing(Packet& packet, const char* prefix) const {
    if (pings_.empty()) return 0;
    // Built in a 1,024-byte buffer: sites that would not fit are left out.
    constexpr size_t kLimit = 1023;
    std::string text;
    for (const PlayNowPingResult& ping : pings_) {
        char result[16];
        std::snprintf(result, sizeof(result), ":%d", int(ping.result));
        const size_t more = (text.empty() ? 0 : 1) + ping.site.size() + std::string(result).size();
        // Skips just this site instead of ending the loop, so a later, shorter one can still fit.
        // The size includes the separator, which the first entry lacks: after east:12 (7
        // characters), west:30 needs 8 and brings the text to 15.
        if (text.size() + more > kLimit) continue;
        if (!text.empty()) text += '|';
        text += ping.site;
        text += result;
    }
    Set(packet, std::string(prefix) + "{ping}", text);
    return 1;
}

int32_t PlayNowStartRecords::WriteFilters(Packet& packet, const char* prefix) const {
    Set(packet, std::string(prefix) + "{filter-version}", options_.GetGameProtocolVersion());
    Set(packet, std::string(prefix) + "{filterToGame-version}", "version");
    // Starts at 2 for the version props above, which are written even when there are no filters.
    // Each filter then adds one, or two when it names a game attribute.
    int32_t count = 2;
    for (const auto& entry : options_.Filters()) {
        const PlayNowFilter& filter = *entry.second;
        Set(packet, Key(prefix, "filter-", filter.GetName()), Joined(filter.Values(), '|'));
        ++count;
        if (filter.GetMatchingGameAttrib()[0] != 0) {
            Set(packet, Key(prefix, "filterToGame-", filter.GetName()),
                std::string("U-") + filter.GetMatchingGameAttrib());
            ++count;
        }
    }
    return count;
}

int32_t PlayNowStartRecords::WriteStringPreferences(Packet& packet, const char* prefix) const {
    int32_t count = 0;
    for (const auto& entry : options_.StringPreferences()) {
        const PlayNowStringPreference& preference = *entry.second;
        const char* name = preference.GetName();
        // Nothing here skips a preference without values: its entries are still written, with an
        // empty value text, and counted.
        if (preference.Values().empty())
            preference.PrintError("A String Preference must have at least 1 value!");
        Set(packet, Key(prefix, "pref-", name), Joined(preference.Values(), '|'));
        const int32_t method = preference.GetVotingMethod();
        Set(packet, Key(prefix, "prefVotingMethod-", name),
            method == PlayNowVotingMethod::Plurality ? "plurality"
            : method == PlayNowVotingMethod::Lottery ? "lottery"
                                                     : "undefined");
        Set(packet, Key(prefix, "fitValues-", name), Joined(preference.Labels(), ','));
        // Rows and columns both follow the order of the labels in fitValues, so the two entries
        // must be built from the same list. Two labels that each fit only themselves give 1;0|0;1.
        std::string table;
        const size_t n = preference.Labels().size();
        for (size_t row = 0; row < n; ++row) {
            if (row != 0) table += '|';
            for (size_t column = 0; column < n; ++column) {
                if (column != 0) table += ';';
                table += FitText(preference.Fit(row, column));
            }
        }
        Set(packet, Key(prefix, "fitTable-", name), table);
        SetNumber(packet, Key(prefix, "fitWeight-", name), preference.GetWeight());
        // Value, voting method, labels, table and weight; thresholds and a game attribute can
        // raise this to 7.
        count += 5;
        // Version 0 omits the thresholds entirely; other versions send them even for an empty
        // list.
        if (options_.GetVersion() != 0) {
            Set(packet, Key(prefix, "fitThresholds-", name), Pairs(preference.GetFitThresholds(), "0:0"));
            ++count;
        }
        count += WriteToGame(packet, prefix, preference, preference.GetMatchingOption());
    }
    return count;
}

int32_t PlayNowStartRecords::WriteIntegerPreferences(Packet& packet, const char* prefix) const {
    int32_t count = 0;
    for (const auto& entry : options_.IntegerPreferences()) {
        const PlayNowIntegerPreference& preference = *entry.second;
        const char* name = preference.GetName();
        SetNumber(packet, Key(prefix, "pref-", name), preference.GetValue());
        SetNumber(packet, Key(prefix, "aggrPref-", name), preference.HasPlayerValues() ? 1 : 0);
        // Player numbers start at 1, so others_[0] is written under players.1.props. These keys
        // replace the caller's prefix with the player's own and are not added to the count.
        for (size_t i = 0; i < others_.size(); ++i) {
            char player[32];
            std::snprintf(player, sizeof(player), "players.%d.props.", int(i + 1));
            SetNumber(packet, Key(player, "pref-", name), preference.GetValueForPlayer(&others_[i]));
        }
        SetNumber(packet, Key(prefix, "fitScale-", name), preference.GetScale());
        SetNumber(packet, Key(prefix, "fitWeight-", name), preference.GetWeight());
        count += 3;
        if (options_.GetVersion() != 0) {
            Set(packet, Key(prefix, "fitThresholds-", name), Pairs(preference.GetFitThresholds(), "0:0"));
            ++count;
        }
        count += WriteToGame(packet, prefix, preference, preference.GetMatchingOption());
    }
    return count;
}

} // namespace Zorv
