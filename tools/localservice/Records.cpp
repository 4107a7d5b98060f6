/*
 * Answers requests about statistics, blobs and achievements from containers held in memory. A
 * Serve method compares the transaction name with those it knows: it returns true once it has
 * dealt with the request, also when it refuses it through error, and false for a name that is not
 * its own. Values written by UpdateStats feed the rankings, which are sorted anew for each
 * question, and also the evaluation of achievements, so a statistic must be stored before it can
 * earn one. Achievement definitions have to be loaded before awards can apply. No lock is taken
 * here, so calls on one Records must not overlap.
 */
#include "tools/localservice/Records.h"

#include "online/play/stats/OnlineStatTable.h"
#include "online/play/stats/StatKey.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fnmatch.h>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace localservice {

namespace {

// A statistic the store has no value for answers its default (the skill
// level's 1500), as the game reads it.
double DefaultOf(const std::string& key) {
    // Builds the key of each stored statistic that has a default and compares it with the one
    // asked for. Zero defaults are skipped because the end of the function answers 0 anyway.
    for (int index = 0; index < OnlineStats::kFirstDerived; ++index) {
        const float value = OnlineStats::StatDefault(index);
        if (value == 0.0f) continue;
        char name[OnlineStats::kStatKeySize];
        // A negative result means no key was made, so name is compared only after a success.
        if (OnlineStats::MakeStatKey(name, OnlineStats::StatId(index), "") >= 0 && key == name) return value;
    }
    return 0.0;
}

// The only owner type whose owner number is compared with the caller's ids.
constexpr int kUserOwnerType = 1;
constexpr size_t kMaxBlobAttributes = 20;
// Measured on the decoded bytes: 524288 of them take 699052 characters as base64 text.
constexpr size_t kMaxBlobBytes = 512 * 1024;

// The format must hold exactly one %d. Text beyond 95 characters would be cut, so keep the formats
// short.
std::string Key(const char* format, int a) {
    char text[96];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

// The same for two numbers, outer index first: "u.%d.s.%d.k" with 0 and 2 gives "u.0.s.2.k".
std::string Key(const char* format, int a, int b) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// A list length taken from a request, held between 0 and limit so that it can drive a loop: -3
// gives 0 and 5000 gives 1000. The limit is applied in 64 bits, before the narrowing to int, so a
// huge number cannot wrap round.
int Count(const Body& body, const std::string& key, int limit = 1000) {
    const int64_t n = body.GetNumber(key, 0);
    return n < 0 ? 0 : int(std::min<int64_t>(n, limit));
}

// Reads a comma-separated list of periods and drops what is not 0 to 6: "0,2,9" gives 0 and 2. The
// result is never empty, since a list with nothing usable becomes period 0; an update without
// periods therefore still stores its value once.
std::vector<int> Periods(const std::string& text) {
    std::vector<int> out;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        char* end = nullptr;
        const long v = std::strtol(part.c_str(), &end, 10);
        // When no digit was read, end stays at the start of the part. Without this test such a
        // part would count as period 0.
        if (end != part.c_str() && v >= 0 && v <= 6) out.push_back(int(v));
    }
    if (out.empty()) out.push_back(0);
    return out;
}

// The derived statistics the store computes: each creator kind's win
// percentage, its wins over its races (174 to 178 from the pairs 149/150 to
// 157/158). The key's stored parts, or false for any other key.
bool DerivedParts(const std::string& key, std::string& wins, std::string& races) {
    // Each row gives a percentage's index, then those of its wins and its races.
    static constexpr struct {
        int derived, wins, races;
    } kPercentages[] = {{174, 149, 150}, {175, 151, 152}, {176, 153, 154}, {177, 155, 156}, {178, 157, 158}};
    for (const auto& d : kPercentages) {
        char name[OnlineStats::kStatKeySize];
        if (OnlineStats::MakeStatKey(name, OnlineStats::DerivedStatId(d.derived), "") < 0 || key != name)
            continue;
        char w[OnlineStats::kStatKeySize], r[OnlineStats::kStatKeySize];
        OnlineStats::MakeStatKey(w, OnlineStats::StatId(d.wins), "");
        OnlineStats::MakeStatKey(r, OnlineStats::StatId(d.races), "");
        // The outputs are written only on a match, so after false the caller's strings are as they
        // were.
        wins = w;
        races = r;
        return true;
    }
    return false;
}

// For a user, the owner must be among the ids the caller holds; for another owner type the ids say
// nothing, and the answer is true.
bool MayActFor(const Caller& caller, int ownerType, uint64_t owner) {
    if (ownerType != kUserOwnerType) return true;
    return std::find(caller.ids.begin(), caller.ids.end(), owner) != caller.ids.end();
}

} // namespace

// Four digits after the point: 12.5 becomes "12.5000".
std::string Decimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

std::string DateTimeNow() {
    const std::time_t now = std::time(nullptr);
    // gmtime_r fills this local struct, where gmtime would use a buffer shared by the whole
    // process.
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%b-%d-%Y %H:%M:%S UTC", &utc);
    // strftime writes the month as "Jan"; the upper case makes it "JAN".
    for (char* c = text; *c != 0; ++c)
        *c = char(std::toupper(uint8_t(*c)));
    return text;
}

std::string Base64Encode(const std::string& bytes) {
    // Four characters for every three bytes begun, and one more for the zero byte that
    // EVP_EncodeBlock writes at the end. For 4 bytes that is 9, of which the resize keeps 8.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

// False for text that is not base64, with *bytes left untouched. Empty text is valid and gives no
// bytes.
bool Base64Decode(const std::string& text, std::string* bytes) {
    if (text.size() % 4 != 0) return false;
    // Three bytes for every four characters is the most the decoder writes, padding included.
    std::string out(text.size() / 4 * 3 + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0) return false;
    size_t length = size_t(n);
    // The block decoder counts the padding's zero bytes.
    if (!text.empty() && text.back() == '=') --length;
    // A second '=' takes off another byte: "QQ==" decodes to 3 bytes, of which 1 is real.
    if (text.size() >= 2 && text[text.size() - 2] == '=') --length;
    out.resize(length);
    *bytes = out;
    return true;
}

// ------------------------------------------------------------------ ranking

bool Records::Lookup(int ownerType, uint64_t owner, const std::string& key, int period, Stat& out) const {
    // A stored key is a plain search, while a percentage is worked out from its two parts in the
    // same period. When the answer is false, out is not written; GetStatsForOwners relies on that
    // to keep the default it put there.
    std::string wins, races;
    if (!DerivedParts(key, wins, races)) {
        auto it = stats_.find(StatKey{ownerType, owner, key, period});
        if (it == stats_.end()) return false;
        out = it->second;
        return true;
    }
    // Owners with races have a percentage; none raced counts as 0.
    auto raced = stats_.find(StatKey{ownerType, owner, races, period});
    // Without a races entry there is no percentage at all, which also keeps the owner out of the
    // ranking.
    if (raced == stats_.end()) return false;
    auto won = stats_.find(StatKey{ownerType, owner, wins, period});
    const double w = won != stats_.end() ? won->second.value : 0.0;
    // 3 wins in 4 races give 75. Missing wins count as 0, and the test for races above 0 avoids a
    // division by zero.
    out = {raced->second.value > 0.0 ? w / raced->second.value * 100.0 : 0.0, ""};
    return true;
}

// Walks the whole table and collects one entry for each owner of this type that has the key in
// this period. The position in the sorted result is the rank, less one.
std::vector<std::pair<uint64_t, Records::Stat>> Records::Ranked(int ownerType, const std::string& key,
                                                                int period, int rankOrder) const {
    std::vector<std::pair<uint64_t, Stat>> list;
    std::string wins, races;
    const bool derived = DerivedParts(key, wins, races);
    for (const auto& [k, stat] : stats_) {
        // The parts of the key by index: 0 is the owner type, 1 the owner, 2 the statistic's key,
        // 3 the period.
        if (std::get<0>(k) != ownerType || std::get<3>(k) != period) continue;
        if (!derived && std::get<2>(k) == key) list.emplace_back(std::get<1>(k), stat);
        Stat value;
        // A percentage has no entry of its own in the table, so the races entries name the owners.
        // Each owner has one such entry per period and therefore appears once.
        if (derived && std::get<2>(k) == races && Lookup(ownerType, std::get<1>(k), key, period, value))
            list.emplace_back(std::get<1>(k), value);
    }
    // Rank order 1 puts the smallest first; any other the largest. Equal
    // values keep the owners' order.
    std::stable_sort(list.begin(), list.end(), [rankOrder](const auto& a, const auto& b) {
        return rankOrder == 1 ? a.second.value < b.second.value : a.second.value > b.second.value;
    });
    return list;
}

// Ranks start at 1, and 0 means that the owner is not listed. Equal values do not share a rank: 9,
// 7 and 7 are ranked 1, 2 and 3. The list is built and sorted again on every call, which counts
// when many keys are asked for.
int Records::RankOf(int ownerType, uint64_t owner, const std::string& key, int period, int rankOrder) const {
    const auto list = Ranked(ownerType, key, period, rankOrder);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].first == owner) return int(i + 1);
    return 0;
}

bool Records::ServeRanking(const std::string& txn, const Body& request, const Caller& caller, Body& reply,
                           int& error) {
    // A request that leaves these out asks about period 0 and the caller as a user.
    const int period = int(request.GetNumber("periodId", 0));
    const int ownerType = int(request.GetNumber("ownerType", kUserOwnerType));
    const uint64_t owner = uint64_t(request.GetNumber("owner", int64_t(caller.id)));

    if (txn == "UpdateStats") {
        // Checked whole before anything changes: a refused set changes nothing.
        const int sets = Count(request, "u.[]");
        // This pass only checks owners. Merged with the one below, it would leave the earlier sets
        // applied when a later one is refused.
        for (int i = 0; i < sets; ++i) {
            const uint64_t o = uint64_t(request.GetNumber(Key("u.%d.o", i), int64_t(caller.id)));
            const int ot = int(request.GetNumber(Key("u.%d.ot", i), kUserOwnerType));
            if (!MayActFor(caller, ot, o)) {
                error = kErrorNotOwner;
                return true;
            }
        }
        for (int i = 0; i < sets; ++i) {
            // Read with the same defaults as in the check, so that the owner written is the owner
            // that was checked. A change to one pass must be made in both.
            const uint64_t o = uint64_t(request.GetNumber(Key("u.%d.o", i), int64_t(caller.id)));
            const int ot = int(request.GetNumber(Key("u.%d.ot", i), kUserOwnerType));
            const int count = Count(request, Key("u.%d.s.[]", i));
            for (int j = 0; j < count; ++j) {
                const int type = int(request.GetNumber(Key("u.%d.s.%d.ut", i, j), 0));
                const std::string key = request.Get(Key("u.%d.s.%d.k", i, j));
                // Text that does not begin with a number counts as 0.
                const double value = std::strtod(request.Get(Key("u.%d.s.%d.v", i, j)).c_str(), nullptr);
                const std::string text = request.Get(Key("u.%d.s.%d.t", i, j));
                if (key.empty()) continue;
                for (const int p : Periods(request.Get(Key("u.%d.s.%d.pt", i, j)))) {
                    const StatKey k{ot, o, key, p};
                    auto it = stats_.find(k);
                    if (it == stats_.end()) {
                        // The first value is stored whatever the update type. If it were compared
                        // with 0 instead, a first time of 83.2 sent as "smaller stays" would never
                        // be kept.
                        stats_[k] = {value, text};
                        continue;
                    }
                    Stat& s = it->second;
                    switch (type) {
                    case 1: // the larger value stays
                        // The text belongs to the value, so both change together or not at all.
                        if (value > s.value) s = {value, text};
                        break;
                    case 2: // the smaller value stays
                        if (value < s.value) s = {value, text};
                        break;
                    case 3: // added
                        // The numbers add up, but the text is the newest one: 10 and then 5 leave
                        // 15 with the second text.
                        s = {s.value + value, text};
                        break;
                    default: // replaced
                        s = {value, text};
                        break;
                    }
                }
            }
        }
        return true;
    }

    auto writeStat = [&](const std::string& prefix, const std::string& key, const Stat& s) {
        reply.Set(prefix + "key", key).Set(prefix + "value", Decimal(s.value)).Set(prefix + "text", s.text);
    };

    if (txn == "GetStats" || txn == "GetRankedStats") {
        const bool ranked = txn == "GetRankedStats";
        const int keys = Count(request, "keys.[]");
        int written = 0;
        // Collected apart from the reply because the number of entries, which is set first, is
        // known only after all the keys have been looked up.
        Body entries;
        for (int i = 0; i < keys; ++i) {
            const std::string key = request.Get(Key("keys.%d", i));
            Stat found;
            // A key without a value is left out, and the entries close up. If the second of three
            // keys has none, stats.0 and stats.1 hold the first and third, so an entry is matched
            // by its key and not by its number.
            if (!Lookup(ownerType, owner, key, period, found)) continue;
            const std::string prefix = Key("stats.%d.", written++);
            entries.Set(prefix + "key", key)
                .Set(prefix + "value", Decimal(found.value))
                .Set(prefix + "text", found.text);
            // The order is taken by the key's place in the request, i, not by the place in the
            // answer. The unranked form still sends a rank, with the largest value first.
            const int order = ranked ? int(request.GetNumber(Key("rankOrders.%d", i), 0)) : 0;
            entries.Set(prefix + "rank", int64_t(RankOf(ownerType, owner, key, period, order)));
        }
        reply.Set("stats.[]", int64_t(written));
        for (const auto& [k, v] : entries.Lines())
            reply.Set(k, v);
        return true;
    }

    if (txn == "GetStatsForOwners" || txn == "GetRankedStatsForOwners") {
        const bool ranked = txn == "GetRankedStatsForOwners";
        const int owners = Count(request, "owners.[]");
        const int keys = Count(request, "keys.[]");
        // Unlike GetStats, this answers for every owner asked about, even one that has no
        // statistics.
        reply.Set("stats.[]", int64_t(owners));
        for (int i = 0; i < owners; ++i) {
            const uint64_t o = uint64_t(request.GetNumber(Key("owners.%d.ownerId", i), 0));
            const int ot = int(request.GetNumber(Key("owners.%d.ownerType", i), kUserOwnerType));
            reply.Set(Key("stats.%d.ownerType", i), int64_t(ot))
                .Set(Key("stats.%d.ownerId", i), std::to_string(o));
            // Every owner lists every key, so that one count serves them all.
            reply.Set(Key("stats.%d.stats.[]", i), int64_t(keys));
            for (int j = 0; j < keys; ++j) {
                const std::string key = request.Get(Key("keys.%d", j));
                Stat found{DefaultOf(key), ""};
                // The result is not needed: on false, found still holds the default.
                Lookup(ot, o, key, period, found);
                const std::string prefix = Key("stats.%d.stats.%d.", i, j);
                writeStat(prefix, key, found);
                if (ranked)
                    reply.Set(prefix + "rank",
                              int64_t(RankOf(ot, o, key, period,
                                             int(request.GetNumber(Key("rankOrders.%d", j), 0)))));
            }
        }
        return true;
    }

    if (txn == "GetTopN" || txn == "GetTopNAndMe" || txn == "GetTopNAndStats") {
        const std::string key = request.Get("key");
        const int order = int(request.GetNumber("rankOrder", 0));
        // Both ends of the range are included, and ranks below 1 are raised to 1. Without limits
        // the first ten are shown.
        const int64_t minRank = std::max<int64_t>(1, request.GetNumber("minRank", 1));
        const int64_t maxRank = request.GetNumber("maxRank", 10);
        const auto list = Ranked(ownerType, key, period, order);
        // Holds positions in the full list, so that the true rank can still be sent after the
        // selection.
        std::vector<size_t> shown;
        for (size_t i = 0; i < list.size(); ++i)
            if (int64_t(i + 1) >= minRank && int64_t(i + 1) <= maxRank) shown.push_back(i);
        // Adds the logged-in caller when the range has missed it. With ranks 1 to 10 asked for and
        // the caller 37th, an eleventh entry follows with rank 37. A caller who has no value is
        // not added.
        if (txn == "GetTopNAndMe" && request.GetNumber("includeUser", 0) != 0) {
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i].first == caller.id && std::find(shown.begin(), shown.end(), i) == shown.end())
                    shown.push_back(i);
        }
        reply.Set("stats.[]", int64_t(shown.size()));
        for (size_t n = 0; n < shown.size(); ++n) {
            const size_t i = shown[n];
            const std::string prefix = Key("stats.%d.", int(n));
            // The name is empty when no nameOf function has been set.
            reply.Set(prefix + "value", Decimal(list[i].second.value))
                .Set(prefix + "text", list[i].second.text)
                .Set(prefix + "rank", int64_t(i + 1))
                .Set(prefix + "owner", std::to_string(list[i].first))
                .Set(prefix + "name", nameOf ? nameOf(list[i].first) : "");
        }
        return true;
    }
    return false;
}

// ------------------------------------------------------------------ blobs

void Records::WriteBlob(Body& reply, const std::string& prefix, const Blob& b) const {
    // Describes a blob without its content, of which only the decoded size is given. The prefix
    // carries the blob's place in the reply, such as "blobs.0.", so that one writer serves both
    // lists and single blobs.
    reply.Set(prefix + "blobId", b.id)
        .Set(prefix + "ownerId", std::to_string(b.ownerId))
        .Set(prefix + "ownerType", int64_t(b.ownerType))
        .Set(prefix + "type", int64_t(b.type))
        .Set(prefix + "formatType", int64_t(b.formatType))
        .Set(prefix + "iconId", b.iconId)
        .Set(prefix + "createDate", b.createDate)
        .Set(prefix + "updateDate", b.updateDate)
        .Set(prefix + "creator", b.creator)
        .Set(prefix + "name", b.name)
        .Set(prefix + "downloadCount", int64_t(b.downloadCount))
        .Set(prefix + "rating", Decimal(b.rating))
        .Set(prefix + "reviewCount", int64_t(b.reviewCount))
        .Set(prefix + "version", b.version)
        .Set(prefix + "shortDescription", b.shortDescription)
        .Set(prefix + "longDescription", b.longDescription)
        .Set(prefix + "locale", b.locale)
        .Set(prefix + "size", int64_t(b.content.size()));
    reply.Set(prefix + "attributes.[]", int64_t(b.attributes.size()));
    for (size_t i = 0; i < b.attributes.size(); ++i) {
        reply.Set(prefix + Key("attributes.%d.name", int(i)), b.attributes[i].first)
            .Set(prefix + Key("attributes.%d.type", int(i)), int64_t(0))
            .Set(prefix + Key("attributes.%d.value", int(i)), b.attributes[i].second);
    }
}

void Records::ListBlobs(const std::string& txn, const Body& request, Body& reply) const {
    // Pointers into blobs_, good for this call because nothing here adds or removes a blob.
    std::vector<const Blob*> found;
    for (const auto& [id, b] : blobs_) {
        // A filter counts only when the request has its field, and a blob must pass all those
        // present. With none, every blob is listed.
        if (request.Has("ownerId") && b.ownerId != uint64_t(request.GetNumber("ownerId", 0))) continue;
        if (request.Has("ownerType") && b.ownerType != int(request.GetNumber("ownerType", 0))) continue;
        if (request.Has("type") && b.type != int(request.GetNumber("type", 0))) continue;
        if (request.Has("name")) {
            const std::string name = request.Get("name");
            const bool sensitive =
                request.Get("nameCaseSensitive") == "1" || request.Get("nameCaseSensitive") == "true";
            const bool wildcard =
                request.Get("nameWildcardMatch") == "1" || request.Get("nameWildcardMatch") == "true";
            // The requested name is the pattern and the blob's name is what it is tried on:
            // "race*" finds "Race1" unless case matters. Without the wildcard flag a '*' is an
            // ordinary character.
            const bool match = wildcard
                                   ? fnmatch(name.c_str(), b.name.c_str(), sensitive ? 0 : FNM_CASEFOLD) == 0
                               : sensitive ? name == b.name
                                           : strcasecmp(name.c_str(), b.name.c_str()) == 0;
            if (!match) continue;
        }
        if (request.Has("sizeMin") && int64_t(b.content.size()) < request.GetNumber("sizeMin", 0)) continue;
        if (request.Has("sizeMax") && int64_t(b.content.size()) > request.GetNumber("sizeMax", 0)) continue;
        found.push_back(&b);
    }
    // The list starts in the order of ids. The stable sorts keep that order among equals, and
    // ListBlobInfo leaves it as it is.
    if (txn == "TopNBlobDownloads")
        std::stable_sort(found.begin(), found.end(),
                         [](const Blob* a, const Blob* b) { return a->downloadCount > b->downloadCount; });
    else if (txn == "TopNBlobRatings")
        std::stable_sort(found.begin(), found.end(),
                         [](const Blob* a, const Blob* b) { return a->rating > b->rating; });
    else if (txn == "ListNewestBlobInfo")
        std::reverse(found.begin(), found.end()); // ids grow with time
    const int64_t max = request.GetNumber("maxRecords", 20000);
    // Cut after the sorting, so that the best or newest remain. A negative maximum means no limit.
    if (max >= 0 && int64_t(found.size()) > max) found.resize(size_t(max));
    for (size_t i = 0; i < found.size(); ++i)
        WriteBlob(reply, Key("blobs.%d.", int(i)), *found[i]);
    // Everything goes in this one reply, so no further chunk is announced.
    reply.Set("nextChunkFlag", int64_t(0));
}

bool Records::ServeBlob(const std::string& txn, const Body& request, const Caller& caller, Body& reply,
                        int& error) {
    // On failure this sets the error and leaves *out alone, so b is still null and must not be
    // used.
    auto find = [&](Blob** out) {
        auto it = blobs_.find(request.GetNumber("blobId", -1));
        if (it == blobs_.end()) {
            error = kErrorNoSuchBlob;
            return false;
        }
        *out = &it->second;
        return true;
    };
    // A blob is changed only by its owner or by who added it.
    auto mayChange = [&](const Blob& b) {
        // The owner type is tested as well because MayActFor says yes to every type other than a
        // user. Without it, anyone could change a blob filed under such an owner.
        if (MayActFor(caller, b.ownerType, b.ownerId) && b.ownerType == kUserOwnerType) return true;
        // Lets the persona that filed a blob for a buddy, or under another owner type, change it
        // later.
        if (std::find(caller.ids.begin(), caller.ids.end(), b.addedBy) != caller.ids.end()) return true;
        error = kErrorNotOwner;
        return false;
    };
    // Only fields that were sent are written, so an update leaves the others as they were.
    auto readTexts = [&](Blob& b) {
        for (auto [key, field] : {std::pair<const char*, std::string*>{"creator", &b.creator},
                                  {"name", &b.name},
                                  {"version", &b.version},
                                  {"shortDescription", &b.shortDescription},
                                  {"longDescription", &b.longDescription},
                                  {"locale", &b.locale}})
            if (request.Has(key)) *field = request.Get(key);
    };
    // A known name gets the new value; a new name is added while there is room. A blob that
    // already has 20 attributes can still have their values changed, but further names are passed
    // over.
    auto readAttributes = [&](Blob& b) {
        const int n = Count(request, "attributes.[]", int(kMaxBlobAttributes));
        for (int i = 0; i < n; ++i) {
            const std::string name = request.Get(Key("attributes.%d.name", i));
            const std::string value = request.Get(Key("attributes.%d.value", i));
            auto same = std::find_if(b.attributes.begin(), b.attributes.end(),
                                     [&](const auto& a) { return a.first == name; });
            if (same != b.attributes.end())
                same->second = value;
            else if (b.attributes.size() < kMaxBlobAttributes)
                b.attributes.emplace_back(name, value);
        }
    };
    // The size sent must equal the decoded length. A request without a size reads as -1, which no
    // length equals, and is refused. The blob is written only after every check has passed.
    auto readContent = [&](Blob& b) {
        std::string bytes;
        if (!Base64Decode(request.Get("content"), &bytes) || bytes.size() > kMaxBlobBytes ||
            int64_t(bytes.size()) != request.GetNumber("size", -1)) {
            error = kErrorBadRequest;
            return false;
        }
        b.content = bytes;
        return true;
    };

    Blob* b = nullptr;
    if (txn == "AddBlob") {
        // Built apart and stored last, so that a refusal leaves no half-filled blob and uses up no
        // id.
        Blob blob;
        blob.ownerId = uint64_t(request.GetNumber("ownerId", int64_t(caller.id)));
        blob.ownerType = int(request.GetNumber("ownerType", kUserOwnerType));
        blob.addedBy = caller.id;
        // A user's blob is the logged-in persona's own, or one it shares
        // with a buddy; never filed as any other user's.
        if (blob.ownerType == kUserOwnerType && blob.ownerId != caller.id &&
            !(buddies && buddies(caller.id, blob.ownerId))) {
            error = kErrorNotOwner;
            return true;
        }
        blob.type = int(request.GetNumber("type", 0));
        blob.formatType = int(request.GetNumber("formatType", 0));
        blob.iconId = request.GetNumber("iconId", 0);
        readTexts(blob);
        readAttributes(blob);
        if (!readContent(blob)) return true;
        blob.createDate = blob.updateDate = DateTimeNow();
        // Ids only go up, which is what lets ListNewestBlobInfo find the newest by reversing the
        // order.
        blob.id = nextBlob_++;
        blobs_[blob.id] = blob;
        reply.Set("blobId", blob.id);
        return true;
    }
    if (txn == "RemoveBlob") {
        // The order of the two tests matters, as mayChange reads *b, which exists only if find
        // succeeded.
        if (find(&b) && mayChange(*b)) blobs_.erase(b->id);
        return true;
    }
    if (txn == "UpdateBlobInfo") {
        if (!find(&b) || !mayChange(*b)) return true;
        if (request.Has("formatType")) b->formatType = int(request.GetNumber("formatType", 0));
        if (request.Has("iconId")) b->iconId = request.GetNumber("iconId", 0);
        readTexts(*b);
        // Sending the field, with whatever number, sets the count back to 0; a client cannot
        // choose the count.
        if (request.Has("downloadCount")) b->downloadCount = 0;
        readAttributes(*b);
        // Removals follow the additions, so a name that is in both lists is gone at the end.
        const int remove = Count(request, "removeAttributes.[]");
        for (int i = 0; i < remove; ++i) {
            const std::string name = request.Get(Key("removeAttributes.%d", i));
            b->attributes.erase(std::remove_if(b->attributes.begin(), b->attributes.end(),
                                               [&](const auto& a) { return a.first == name; }),
                                b->attributes.end());
        }
        b->updateDate = DateTimeNow();
        return true;
    }
    if (txn == "UpdateBlobContent") {
        if (!find(&b) || !mayChange(*b)) return true;
        // Worked on as a copy, so that refused content leaves the stored blob whole.
        Blob changed = *b;
        if (!readContent(changed)) return true;
        changed.version = request.Get("version");
        changed.updateDate = DateTimeNow();
        *b = changed;
        return true;
    }
    if (txn == "UpdateBlobRating") {
        // Ownership is not asked for here, since ratings come from other users too.
        if (!find(&b)) return true;
        // The rater is the logged-in persona, once per blob: a second rating
        // replaces its first. A rating that is not a number in range, or
        // one given for another user, is refused.
        const std::string text = request.Get("rating");
        char* end = nullptr;
        const double rating = std::strtod(text.c_str(), &end);
        // "4x" fails because text is left over after the number. strtod also accepts "nan" and
        // "inf", and a NaN would slip past both range comparisons, hence isfinite.
        if (text.empty() || end == text.c_str() || *end != '\0' || !std::isfinite(rating) ||
            rating < kMinRating || rating > kMaxRating) {
            error = kErrorBadRequest;
            return true;
        }
        if (request.Has("userId") && uint64_t(request.GetNumber("userId", 0)) != caller.id) {
            error = kErrorNotOwner;
            return true;
        }
        b->ratings[caller.id] = rating;
        // Summed afresh from all ratings, so a replaced one leaves no trace: 4 and 2 average 3,
        // and if the 4 becomes 1 the average is 1.5. At least one rating exists by now, so the
        // division is sound.
        double sum = 0;
        for (const auto& [rater, value] : b->ratings)
            sum += value;
        b->reviewCount = int(b->ratings.size());
        b->rating = sum / double(b->reviewCount);
        return true;
    }
    if (txn == "GetBlobInfo") {
        if (find(&b)) WriteBlob(reply, "blobs.0.", *b);
        return true;
    }
    if (txn == "GetBlobContent") {
        if (!find(&b)) return true;
        // Every fetch counts, the owner's own included; TopNBlobDownloads sorts by this number.
        ++b->downloadCount;
        const std::string text = Base64Encode(b->content);
        // Here "size" is the length of the base64 text, while in an upload and in WriteBlob it is
        // that of the decoded bytes. Four bytes of content give a size of 8 and an unencodedSize
        // of 4.
        reply.Set("blobId", b->id)
            .Set("size", int64_t(text.size()))
            .Set("unencodedSize", int64_t(b->content.size()))
            .Set("content", text);
        return true;
    }
    if (txn == "ListBlobInfo" || txn == "TopNBlobDownloads" || txn == "TopNBlobRatings" ||
        txn == "ListNewestBlobInfo") {
        ListBlobs(txn, request, reply);
        return true;
    }
    return false;
}

// ------------------------------------------------------------------ achievements

std::string Records::Definition::Attribute(const std::string& key) const {
    // The first attribute with the key wins. An absent one reads as empty, which evaluation takes
    // to mean that the achievement has no statistic.
    for (const auto& [k, v] : attributes)
        if (k == key) return v;
    return std::string();
}

bool Records::LoadAchievements(const std::string& path, std::string* error) {
    std::ifstream in(path);
    // A file that cannot be opened is no failure: the definitions stay as they are.
    if (!in) return true;
    return LoadAchievements(in, path, error);
}

// Writes its text in the format that LoadAchievements reads, so a change to one must be matched in
// the other.
std::string Records::DefaultAchievements(const std::vector<std::string>& gameAwards) {
    std::string text = "# The game's awards: the game decides when each is earned.\n"
                       "group default\n";
    // The reader splits lines at white space, so a name containing any would push the group and
    // position out of place. Such names are left out, as are empty ones.
    for (const std::string& name : gameAwards)
        if (!name.empty() &&
            std::none_of(name.begin(), name.end(), [](char c) { return std::isspace(uint8_t(c)); }))
            text += "achievement " + name + " default -1\n";
    text += "# A ladder of three tiers, climbed one at a time.\n"
            "group test_ladder display_name=Ladder\n"
            "achievement test_ladder_bronze test_ladder 0 display_name=Bronze\n"
            "achievement test_ladder_silver test_ladder 1 display_name=Silver\n"
            "achievement test_ladder_gold test_ladder 2 display_name=Gold\n";
    return text;
}

// Reads one definition a line: "group <name>" or "achievement <name> <group> <pos>", each followed
// by any number of key=value words. A value cannot contain a space. It is all or nothing: a bad
// line empties both lists, including what an earlier load put there.
bool Records::LoadAchievements(std::istream& in, const std::string& where, std::string* error) {
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::istringstream words(line);
        std::string what;
        // Blank lines and comments are passed over but still counted, so the number in an error is
        // the line's place in the text.
        if (!(words >> what) || what[0] == '#') continue;
        std::vector<std::pair<std::string, std::string>> attributes;
        auto readAttributes = [&] {
            for (std::string pair; words >> pair;) {
                // Split at the first '=', so "a=b=c" gives the key "a" and the value "b=c". "a="
                // is an empty value, while "=b" has no key and is refused.
                const size_t equals = pair.find('=');
                if (equals == std::string::npos || equals == 0) return false;
                attributes.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
            }
            return true;
        };
        // Stays false for a first word that is neither kind, which makes the line an error.
        bool ok = false;
        if (what == "group") {
            std::string name;
            ok = bool(words >> name) && readAttributes();
            if (ok) groups_.emplace_back(name, attributes);
        } else if (what == "achievement") {
            Definition d;
            // The position must be a number, and a name may be defined once only, since searches
            // by name stop at the first match. The group need not have been declared.
            ok = bool(words >> d.name >> d.group >> d.pos) && readAttributes() &&
                 FindDefinition(d.name) == nullptr;
            d.attributes = attributes;
            if (ok) definitions_.push_back(d);
        }
        if (!ok) {
            *error = where + ":" + std::to_string(number) + ": not a definition";
            groups_.clear();
            definitions_.clear();
            return false;
        }
    }
    return true;
}

// The pointer is into definitions_ and holds only until the next load changes that list.
const Records::Definition* Records::FindDefinition(const std::string& name) const {
    for (const Definition& d : definitions_)
        if (d.name == name) return &d;
    return nullptr;
}

// The one place where an achievement is given: it raises the count, renews the date and adds a
// history entry of type 1. Taking one away writes type 2.
void Records::Award(const OwnerKey& owner, const Definition& d, const std::string& sourceType,
                    int64_t sourceId) {
    Held& h = held_[owner][d.name];
    ++h.count;
    h.date = DateTimeNow();
    histories_.push_back({owner.second, owner.first, d.name, d.group, h.date, sourceType, sourceId, 1});
}

bool Records::ServeAchievement(const std::string& txn, const Body& request, const Caller& caller, Body& reply,
                               int& error, std::vector<Push>& pushes) {
    // For the queries and evaluation, an empty list of names means all of them. Setting and
    // unsetting walk the list itself, so there an empty list does nothing.
    std::vector<std::string> names;
    for (int i = 0, n = Count(request, "names.[]"); i < n; ++i)
        names.push_back(request.Get(Key("names.%d", i)));
    auto named = [&](const std::string& name) {
        return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
    };
    // The type comes first and the owner's number second; a history entry is filled the other way
    // round.
    const OwnerKey owner{int(request.GetNumber("ownerType", kUserOwnerType)),
                         uint64_t(request.GetNumber("ownerId", int64_t(caller.id)))};

    if (txn == "GetOwnerAchievements" || txn == "GetOwnerAchievementsByGroup") {
        const bool byGroup = txn == "GetOwnerAchievementsByGroup";
        const int ownerType = int(request.GetNumber("ownerType", kUserOwnerType));
        int n = 0;
        for (int o = 0, count = Count(request, "ownerIds.[]"); o < count; ++o) {
            const OwnerKey key{ownerType, uint64_t(request.GetNumber(Key("ownerIds.%d", o), 0))};
            auto it = held_.find(key);
            if (it == held_.end()) continue;
            for (const auto& [name, h] : it->second) {
                const Definition* d = FindDefinition(name);
                // A held achievement whose definition is no longer loaded is not shown. The same
                // list of names filters by group or by achievement, depending on the transaction.
                if (d == nullptr || !named(byGroup ? d->group : name)) continue;
                const std::string prefix = Key("achievements.%d.", n++);
                reply.Set(prefix + "ownerId", std::to_string(key.second))
                    .Set(prefix + "name", name)
                    .Set(prefix + "count", int64_t(h.count))
                    .Set(prefix + "date", h.date);
                if (byGroup) reply.Set(prefix + "groupName", d->group);
            }
        }
        reply.Set("nextChunkFlag", int64_t(0));
        return true;
    }

    if (txn == "GetAchievementDefinitions" || txn == "GetAchievementDefinitionsByGroup") {
        const bool byGroup = txn == "GetAchievementDefinitionsByGroup";
        int n = 0;
        for (const Definition& d : definitions_) {
            if (!named(byGroup ? d.group : d.name)) continue;
            const std::string prefix = Key("achiDefs.%d.", n++);
            reply.Set(prefix + "name", d.name)
                .Set(prefix + "groupName", d.group)
                .Set(prefix + "pos", int64_t(d.pos));
            for (const auto& [k, v] : d.attributes)
                reply.Set(prefix + "attribs.{" + k + "}", v);
        }
        reply.Set("nextChunkFlag", int64_t(0));
        return true;
    }

    if (txn == "GetAchievementGroupDefinitions") {
        int n = 0;
        for (const auto& [name, attributes] : groups_) {
            if (!named(name)) continue;
            const std::string prefix = Key("achiGrpDefs.%d.", n++);
            reply.Set(prefix + "name", name);
            for (const auto& [k, v] : attributes)
                reply.Set(prefix + "attribs.{" + k + "}", v);
        }
        reply.Set("nextChunkFlag", int64_t(0));
        return true;
    }

    if (txn == "GetAchievementHistories" || txn == "GetAchievementHistoriesByGroup") {
        const bool byGroup = txn == "GetAchievementHistoriesByGroup";
        int n = 0;
        // Entries come in the order in which they were recorded, oldest first.
        for (const History& h : histories_) {
            if (h.ownerId != owner.second || h.ownerType != owner.first || !named(byGroup ? h.group : h.name))
                continue;
            const std::string prefix = Key("histories.%d.", n++);
            reply.Set(prefix + "name", h.name)
                .Set(prefix + "ownerId", std::to_string(h.ownerId))
                .Set(prefix + "ownerType", int64_t(h.ownerType))
                .Set(prefix + "groupName", h.group)
                .Set(prefix + "date", h.date)
                .Set(prefix + "sourceType", h.sourceType)
                .Set(prefix + "sourceId", h.sourceId)
                .Set(prefix + "typeId", int64_t(h.typeId));
        }
        reply.Set("nextChunkFlag", int64_t(0));
        return true;
    }

    const bool award = txn == "SetAchievements" || txn == "SynchAchievements";
    const bool unset = txn == "UnsetAchievements";
    const bool eval = txn == "EvalAchievements" || txn == "EvalAchievementsByGroup";
    // Must come before the lookup in held_ below, which creates an entry for the owner.
    if (!award && !unset && !eval) return false;
    if (!MayActFor(caller, owner.first, owner.second)) {
        error = kErrorNotOwner;
        return true;
    }
    // A reference to the same map that Award writes to, so an award made further down is visible
    // here at once.
    std::map<std::string, Held>& held = held_[owner];
    const std::string sourceType = request.Has("sourceType") ? request.Get("sourceType") : "NULL";
    const int64_t sourceId = request.GetNumber("sourceId", 0);

    if (award || unset) {
        // Names the request cannot apply come back as exceptions; the others apply.
        int exceptions = 0;
        auto except = [&](const std::string& name, int code) {
            reply.Set(Key("exceptions.%d.name", exceptions), name)
                .Set(Key("exceptions.%d.errorCode", exceptions), int64_t(code));
            ++exceptions;
        };
        for (const std::string& name : names) {
            const Definition* d = FindDefinition(name);
            if (d == nullptr) {
                except(name, kErrorUnknownAchievement);
            } else if (unset) {
                // Takes the achievement away whole, whatever its count: one earned three times is
                // then not held at all.
                if (held.erase(name) == 0) {
                    except(name, kErrorNotHeld);
                    continue;
                }
                histories_.push_back(
                    {owner.second, owner.first, name, d->group, DateTimeNow(), sourceType, sourceId, 2});
            } else if (txn == "SetAchievements" || held.count(name) == 0) {
                // SetAchievements awards again and raises the count, while SynchAchievements only
                // fills in what is not held. A name sent twice is therefore counted twice by the
                // first and once by the second.
                Award(owner, *d, sourceType, sourceId);
            }
        }
        if (exceptions > 0) reply.Set("exceptions.[]", int64_t(exceptions));
        return true;
    }

    // Evaluation: every named achievement (or group) whose statistic has
    // reached its minimum is awarded once; the owner hears of each change.
    const bool byGroup = txn == "EvalAchievementsByGroup";
    // Addressed to the owner of the achievements, who need not be the persona that sent the
    // request.
    Push push{owner.second, "achi", Body()};
    push.body.Set("TXN", "AchievementStatusChange").Set("ownerId", std::to_string(owner.second));
    int changes = 0;
    for (const Definition& d : definitions_) {
        // Skipping what is already held is what makes a repeated evaluation harmless.
        if (!named(byGroup ? d.group : d.name) || held.count(d.name) != 0) continue;
        const std::string stat = d.Attribute("stat");
        if (stat.empty()) continue;
        // Only the value stored for period 0 counts. With min=10, a value of 10 earns the award
        // and 9.9 does not. A definition without a minimum reads as 0, but a statistic never
        // stored earns nothing even then.
        auto it = stats_.find(StatKey{owner.first, owner.second, stat, 0});
        if (it == stats_.end() || it->second.value < std::strtod(d.Attribute("min").c_str(), nullptr))
            continue;
        // Comes before the push is filled, because the date sent is the one Award has just set.
        Award(owner, d, "EVAL", 0);
        const std::string prefix = Key("changes.%d.", changes++);
        push.body.Set(prefix + "name", d.name)
            .Set(prefix + "typeId", int64_t(1))
            .Set(prefix + "date", held[d.name].date);
        // The counter has already moved on, so one is taken off to give the reply the same index
        // as the push.
        reply.Set(Key("changes.%d.name", changes - 1), d.name);
    }
    // Without a change nobody is notified, and the reply carries no changes either.
    if (changes > 0) pushes.push_back(push);
    return true;
}

} // namespace localservice
