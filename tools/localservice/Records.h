#pragma once
// What the local service keeps while it runs: statistics per owner, key and
// period, and blobs. Each request is served from a parsed body into an
// answer body; the caller is the logged-in user the connection speaks for.
#include "tools/localservice/Body.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace localservice {

struct Caller {
    uint64_t id = 0;           // the persona's id when a persona is logged in, else the account's
    std::string name;          // the persona or display name
    std::vector<uint64_t> ids; // every id the login may act for (account and personas)
};

// Error codes of the records' answers.
constexpr int kErrorNotOwner = 105;
constexpr int kErrorNoSuchBlob = 106;
constexpr int kErrorBadRequest = 107;
constexpr int kErrorUnknownAchievement = 108;
constexpr int kErrorNotHeld = 110;

// A message the service sends on its own to every connection of a user.
struct Push {
    uint64_t user = 0;
    std::string kind;
    Body body;
};

class Records {
public:
    // Names owners in top lists; returns "" for an unknown id.
    std::function<std::string(uint64_t)> nameOf;
    // Whether two users are confirmed buddies: a blob may be filed for a
    // buddy (a share), never as any other user's.
    std::function<bool(uint64_t, uint64_t)> buddies;

    // The ratings a blob takes.
    static constexpr double kMinRating = 0.0;
    static constexpr double kMaxRating = 5.0;

    // The "rank" requests; false when the name is none of them.
    bool ServeRanking(const std::string& txn, const Body& request, const Caller& caller, Body& reply,
                      int& error);
    // The "blob" requests; false when the name is none of them.
    bool ServeBlob(const std::string& txn, const Body& request, const Caller& caller, Body& reply,
                   int& error);
    // The "achi" requests; false when the name is none of them. Changes an
    // evaluation makes are added to pushes.
    bool ServeAchievement(const std::string& txn, const Body& request, const Caller& caller, Body& reply,
                          int& error, std::vector<Push>& pushes);

    // The achievement definitions, from a text file of lines
    //   group NAME [key=value ...]
    //   achievement NAME GROUP POSITION [key=value ...]
    // An achievement with "stat=KEY" and "min=VALUE" is awarded by an
    // evaluation once its owner's statistic KEY (all-time period) reaches
    // VALUE. A missing file defines none; false with a reason for a bad line.
    bool LoadAchievements(const std::string& path, std::string* error);
    // The same from text; where names the text in the reason.
    bool LoadAchievements(std::istream& in, const std::string& where, std::string* error);
    // The definitions a data folder without a file of its own starts with:
    // the game's awards (named by the caller, in its order) in the group
    // "default", which the game itself awards, and a tiered test group
    // whose three tiers a test climbs through.
    static std::string DefaultAchievements(const std::vector<std::string>& gameAwards);

private:
    struct Stat {
        double value = 0;
        std::string text;
    };
    // owner type, owner id, key, period id
    using StatKey = std::tuple<int, uint64_t, std::string, int>;

    struct Blob {
        int64_t id = 0;
        uint64_t ownerId = 0;
        int ownerType = 1;
        uint64_t addedBy = 0;
        int type = 0, formatType = 0;
        int64_t iconId = 0;
        std::string creator, name, version, shortDescription, longDescription, locale;
        std::vector<std::pair<std::string, std::string>> attributes;
        std::string content;
        std::string createDate, updateDate;
        int downloadCount = 0, reviewCount = 0;
        double rating = 0;
        std::map<uint64_t, double> ratings; // by rater: one each
    };

    // Owners of a type holding key in a period, best first; 1-based rank of owner (0 = none).
    std::vector<std::pair<uint64_t, Stat>> Ranked(int ownerType, const std::string& key, int period,
                                                  int rankOrder) const;
    int RankOf(int ownerType, uint64_t owner, const std::string& key, int period, int rankOrder) const;
    // The owner's value of a stored or a derived statistic; false when it has
    // none.
    bool Lookup(int ownerType, uint64_t owner, const std::string& key, int period, Stat& out) const;
    void WriteBlob(Body& reply, const std::string& prefix, const Blob& b) const;
    void ListBlobs(const std::string& txn, const Body& request, Body& reply) const;

    struct Definition {
        std::string name, group;
        int pos = 0;
        std::vector<std::pair<std::string, std::string>> attributes;
        std::string Attribute(const std::string& key) const;
    };
    struct Held {
        int count = 0;
        std::string date;
    };
    struct History {
        uint64_t ownerId = 0;
        int ownerType = 1;
        std::string name, group, date, sourceType;
        int64_t sourceId = -1;
        int typeId = 0; // 1 set, 2 unset
    };
    using OwnerKey = std::pair<int, uint64_t>;
    const Definition* FindDefinition(const std::string& name) const;
    void Award(const OwnerKey& owner, const Definition& d, const std::string& sourceType, int64_t sourceId);

    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> groups_;
    std::vector<Definition> definitions_;
    std::map<OwnerKey, std::map<std::string, Held>> held_;
    std::vector<History> histories_;

    std::map<StatKey, Stat> stats_;
    std::map<int64_t, Blob> blobs_;
    int64_t nextBlob_ = 1000;
};

// Texts of the answers.
std::string Decimal(double value); // "%.4f"
std::string DateTimeNow();         // "DEC-20-2026 00:34:34 UTC"
// Base64 without line breaks; Decode gives false for malformed text.
std::string Base64Encode(const std::string& bytes);
bool Base64Decode(const std::string& text, std::string* bytes);

} // namespace localservice
