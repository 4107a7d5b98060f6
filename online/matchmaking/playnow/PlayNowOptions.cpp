/*
 * Holds and checks the settings of a play-now search: filters, string and integer preferences, and
 * threshold lists that pair a time with a value. The options object creates and owns its rules in
 * maps keyed by name; a rule whose constructor finds bad input marks itself invalid and is deleted
 * before it reaches a map. Callers then set values through the returned pointers and finally run
 * Validate, which repeats some checks because later setters can break what earlier ones accepted.
 * Problems are printed as diagnostics and reported through return values, not exceptions.
 */
#include "online/matchmaking/playnow/PlayNowOptions.h"

#include "online/service/Debug.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace Zorv {

// The special values are matched by exact case, so a label "Random" is treated as an ordinary one.
const char* const kPlayNowAbstainValue = "ABSTAIN";
const char* const kPlayNowRandomValue = "RANDOM";
// Unlike the two above, this one counts as an ordinary label: it must be in a preference's label
// array before it can be set, and the default fit table gives it no special row or column.
const char* const kPlayNowAnyValue = "ANY";

namespace {

// Every diagnostic is cut to this many characters (with its zero).
constexpr size_t kMessageLimit = 256;
// One cap shared by all options objects. Validate compares each object's pool size with it, and 0
// or less means no cap.
int32_t gMaxPossibleGamePlayers = 0;

// Without a Debug object the text is dropped, so callers must rely on return values and not on the
// output.
void PrintText(const char* text) {
    if (Debug* debug = Debug::Get()) debug->Print(text);
}

// Tests for null first, so callers can go on to use strchr, strcmp or std::string on text that
// passed.
bool Empty(const char* text) {
    return text == nullptr || text[0] == 0;
}

// Inserts into a byte-sorted vector without duplicates.
void InsertSorted(std::vector<std::string>& set, const std::string& value) {
    // lower_bound gives the first entry not less than the value, which is both the place to insert
    // and the only place a duplicate can be. With {"a", "c"}, adding "b" lands on "c" and gives
    // {"a", "b", "c"}; adding "c" changes nothing.
    auto at = std::lower_bound(set.begin(), set.end(), value);
    if (at == set.end() || *at != value) set.insert(at, value);
}

// Needs a set kept in order by InsertSorted, since a binary search on unsorted data gives wrong
// answers. The value must not be null because it is turned into a std::string.
bool Contains(const std::vector<std::string>& set, const char* value) {
    return std::binary_search(set.begin(), set.end(), std::string(value));
}

// Folds only the ASCII letters, independent of the locale. Neither text may be null. A shorter
// text ends the loop at its zero, which differs from the other's character, so neither pointer
// runs past its end.
bool EqualsIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
        if (x == 0) return true;
    }
}

// The cursor is an index and not an iterator, so erasing an entry cannot leave it dangling.
// Entries come in key order. At the end it returns null and stays there until an add or a remove
// sets the cursor back to 0.
template <class Map> typename Map::mapped_type Next(Map& map, size_t& cursor) {
    if (cursor >= map.size()) return nullptr;
    return std::next(map.begin(), std::ptrdiff_t(cursor++))->second;
}

// The maps own their rules through raw pointers, so each rule is deleted before clear() drops the
// pointer. Pointers handed out earlier are dangling after this.
template <class Map> void RemoveAll(Map& map, size_t& cursor) {
    for (auto& entry : map)
        delete entry.second;
    map.clear();
    cursor = 0;
}

// A null name returns early because find would build a std::string from it. An unknown name
// deletes nothing but still restarts the iteration.
template <class Map> void RemoveOne(Map& map, const char* name, size_t& cursor) {
    if (name == nullptr) return;
    auto at = map.find(name);
    if (at != map.end()) {
        delete at->second;
        map.erase(at);
    }
    cursor = 0;
}

// Returns a pointer the map still owns; null stands for both a null name and an unknown one.
template <class Map> typename Map::mapped_type Find(const Map& map, const char* name) {
    if (name == nullptr) return nullptr;
    auto at = map.find(name);
    return at == map.end() ? nullptr : at->second;
}

// The threshold-list check: every pair within both limits, and one at 0 s.
bool CheckThresholds(const PlayNowThresholdList& list, uint32_t timeLimit, uint32_t valueLimit,
                     const char* listName, const char* timeName, const char* valueName) {
    // The loop does not stop at the first bad pair, so one run reports them all. An empty list
    // fails too, because it has no entry for second 0.
    bool ok = true;
    bool zero = false;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const PlayNowThresholdPair& pair = list.At(i);
        if (pair.seconds == 0) zero = true;
        // Both limits are inclusive. With a time limit of 30, a pair at 30 seconds passes and one
        // at 31 fails; a pair that breaks both limits gets two messages.
        if (pair.value > valueLimit) {
            PlayNowPrintf(
                "Warning: PlayNowOptions %s found threshold pair (%d:%d) with value > maxValue (%s: %d)\n",
                listName, int(pair.seconds), int(pair.value), valueName, int(valueLimit));
            ok = false;
        }
        if (pair.seconds > timeLimit) {
            PlayNowPrintf(
                "Warning: PlayNowOptions %s found threshold pair (%d:%d) with value > maxValue (%s: %d)\n",
                listName, int(pair.seconds), int(pair.value), timeName, int(timeLimit));
            ok = false;
        }
    }
    if (!zero) {
        PlayNowPrintf("Warning: PlayNowOptions %s couldn't find a threshold defined for time 0.\n", listName);
        ok = false;
    }
    return ok;
}

} // namespace

void SetPlayNowMaxPossibleGamePlayers(int32_t count) {
    gMaxPossibleGamePlayers = count;
}

int32_t GetPlayNowMaxPossibleGamePlayers() {
    return gMaxPossibleGamePlayers;
}

// vsnprintf cuts longer text and still writes the closing zero, so at most 255 characters are
// printed. The arguments must match the format, as with printf.
void PlayNowPrintf(const char* format, ...) {
    char text[kMessageLimit];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    PrintText(text);
}

// ---- Threshold list ----

const PlayNowThresholdPair* PlayNowThresholdList::GetNext() {
    // The pointer refers into the vector, so it is good only until the next Add of a new time or
    // Clear. The cursor stays at the end once null has been returned.
    if (cursor_ >= pairs_.size()) return nullptr;
    return &pairs_[cursor_++];
}

void PlayNowThresholdList::Clear() {
    pairs_.clear();
    cursor_ = 0;
}

// A time occurs at most once: adding (0, 4) and then (0, 2) leaves the single pair (0, 2) in its
// old place. New times go to the end, so the list is in order of insertion, not of time.
void PlayNowThresholdList::Add(uint32_t seconds, uint32_t value) {
    for (PlayNowThresholdPair& pair : pairs_)
        if (pair.seconds == seconds) {
            pair.value = value;
            return;
        }
    pairs_.push_back({seconds, value});
}

// ---- Rules ----

PlayNowRule::PlayNowRule(const char* typeName, const char* name, const char* attrib)
    : name_(name != nullptr ? name : ""), attrib_(attrib != nullptr ? attrib : ""), typeName_(typeName) {
    // Both checks run even if the first fails, so all problems are printed at once. A constructor
    // cannot return a failure, so it clears valid_, and the options object tests Valid() before
    // keeping the rule.
    if (Empty(name)) {
        PlayNowPrintf("Cannot create a %s with a NULL or empty string for the name.\n", typeName);
        valid_ = false;
    }
    if (attrib == nullptr) {
        PlayNowPrintf("Cannot create a %s with a NULL matchingGameAttrib (use \"\" instead).\n", typeName);
        valid_ = false;
    }
}

namespace {

// Formats in two steps, since the caller's arguments belong to the caller's format only. The
// finished message then goes in through %s, so a percent sign in it is not read again. The second
// step adds the heading and cuts to the limit once more, so a long message loses its end.
void PrintRule(const char* kind, const PlayNowRule& rule, const char* format, va_list args) {
    char message[kMessageLimit];
    std::vsnprintf(message, sizeof(message), format, args);
    PlayNowPrintf("%s in %s named '%s' :\n\t%s\n", kind, rule.TypeName(), rule.GetName(), message);
}

} // namespace

// PrintRule uses up the argument list, so it can be passed on only once between va_start and
// va_end.
void PlayNowRule::PrintError(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    PrintRule("Error", *this, format, args);
    va_end(args);
}

void PlayNowRule::PrintWarning(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    PrintRule("Warning", *this, format, args);
    va_end(args);
}

PlayNowFilter::PlayNowFilter(const char* name, const char* const* possibleValues, size_t count,
                             const char* attrib)
    : PlayNowRule("PlayNowFilter", name, attrib) {
    // Looks at the count passed in, before illegal entries and duplicates are left out. It only
    // warns; the rule stays valid.
    if (count > 8)
        PrintWarning("Filters with more than 8 possibleValues could cause too many filter permutations...");
    for (size_t i = 0; possibleValues != nullptr && i < count; ++i) {
        const char* value = possibleValues[i];
        // Empty comes first so that strchr is not called on null. An illegal entry is left out,
        // and the filter can still be valid if enough entries remain.
        if (Empty(value) || std::strchr(value, '|') != nullptr) {
            PrintError(
                "Illegal PlayNowFilter possibleValue.  PossibleValues cannot be NULL, \"\", or contain the "
                "'|' character.  Ignoring entry \"%s\".",
                value == nullptr ? "NULL" : value);
            continue;
        }
        InsertSorted(possible_, value);
    }
    // Counts what was kept, not what was passed: {"b", "a", "a"} becomes {"a", "b"} and passes,
    // while {"a", "a"} leaves one entry and makes the filter invalid.
    if (possible_.size() < 2) {
        PrintError("PossibleValues must contain at least two entries!");
        valid_ = false;
    }
}

bool PlayNowFilter::AddValue(const char* value) {
    if (Empty(value)) {
        PrintError("AddValue: value cannot be NULL or an empty string");
        return false;
    }
    // Only values from the constructor's list are accepted, so the chosen values stay a subset of
    // the possible ones.
    if (!Contains(possible_, value)) {
        PrintError("AddValue: \"%.32s\" doesn't exist in this filter's possibleValue array...", value);
        return false;
    }
    // Adding a value that is already set changes nothing and still returns true, unlike the string
    // preference's AddValue. The cursor restarts because an insertion can shift the positions
    // after it.
    InsertSorted(values_, value);
    valueCursor_ = 0;
    return true;
}

void PlayNowFilter::RemoveValue(const char* value) {
    if (Empty(value)) {
        PrintError("RemoveValue: value cannot be NULL or an empty string");
        return;
    }
    auto at = std::lower_bound(values_.begin(), values_.end(), std::string(value));
    // lower_bound may stop at a larger neighbour, so the entry is compared before it is erased;
    // without that, removing an unset "b" from {"a", "c"} would drop "c".
    if (at == values_.end() || *at != value)
        PrintWarning("Attempting to remove a PlayNowFilterValue that wasn't set.");
    else
        values_.erase(at);
    valueCursor_ = 0;
}

void PlayNowFilter::RemoveAllValues() {
    values_.clear();
    valueCursor_ = 0;
}

bool PlayNowFilter::IsValueSet(const char* value) const {
    if (Empty(value)) {
        PrintError("IsValueSet: value cannot be NULL or an empty string");
        return false;
    }
    return Contains(values_, value);
}

// The text belongs to the filter and may be gone once a value is added or removed. Either of those
// also restarts the iteration.
const char* PlayNowFilter::GetNextValue() {
    return valueCursor_ < values_.size() ? values_[valueCursor_++].c_str() : nullptr;
}

const char* PlayNowFilter::GetNextPossibleValue() {
    return possibleCursor_ < possible_.size() ? possible_[possibleCursor_++].c_str() : nullptr;
}

PlayNowIntegerPreference::PlayNowIntegerPreference(const char* name, uint32_t weight, uint32_t scale,
                                                   const char* attrib, int32_t matchingOption)
    : PlayNowRule("PlayNowIntegerPreference", name, attrib), weight_(weight), scale_(scale),
      matchingOption_(matchingOption) {
    // A weight of 0 is kept and only warned about. The scale goes through SetScale so that a 0
    // passed in is replaced here as well.
    if (weight == 0) WarnNoWeight();
    SetScale(scale);
}

void PlayNowIntegerPreference::WarnNoWeight() const {
    PlayNowPrintf(
        "Warning: PlayNowIntegerFilter %.32s:\n\tThis rule has no weight, and should be removed...\n",
        GetName());
}

void PlayNowIntegerPreference::SetWeight(uint32_t weight) {
    if (weight == 0) WarnNoWeight();
    weight_ = weight;
}

// Keeps the scale at 1 or more, so that code dividing by it need not test for 0.
void PlayNowIntegerPreference::SetScale(uint32_t scale) {
    if (scale == 0) {
        PrintError("Scale must be > 0 to avoid divide by zero.  Defaulting Scale to 1.");
        scale = 1;
    }
    scale_ = scale;
}

// The local player's value is held apart from the map, because it also serves as the default for
// players without an entry. Null is ignored.
void PlayNowIntegerPreference::SetValueForPlayer(const PlayNowPlayer* player, int32_t value) {
    if (player == nullptr) return;
    if (player->local)
        value_ = value;
    else
        playerValues_[player->userId] = value;
}

// A remote player without an entry gets the local value. If the local value is 5 and only user 42
// was set, to 9, then user 42 yields 9 and any other user yields 5.
int32_t PlayNowIntegerPreference::GetValueForPlayer(const PlayNowPlayer* player) const {
    if (player == nullptr) return 0;
    if (player->local) return value_;
    auto at = playerValues_.find(player->userId);
    return at == playerValues_.end() ? value_ : at->second;
}

PlayNowStringPreference::PlayNowStringPreference(const char* name, uint32_t weight, const char* const* labels,
                                                 size_t labelCount, const float* fitTable, size_t fitCount,
                                                 const char* attrib, int32_t matchingOption,
                                                 int32_t votingMethod)
    : PlayNowRule("PlayNowStringPreference", name, attrib), weight_(weight), matchingOption_(matchingOption),
      votingMethod_(votingMethod) {
    // From here on, errors clear valid_ but do not end the constructor, so the labels and the fit
    // table are both checked in one go.
    if (weight == 0) WarnNoWeight();
    size_t ordinary = 0;
    for (size_t i = 0; labels != nullptr && i < labelCount; ++i) {
        const char* label = labels[i];
        if (Empty(label)) {
            PrintError("Found NULL or \"\" label at index %d.", int(i));
            valid_ = false;
            // The empty placeholder keeps later labels at the index they have in the caller's
            // array, and the size check of the fit table still sees the full count.
            labels_.push_back("");
            continue;
        }
        if (std::strchr(label, '|') != nullptr) {
            PrintError("Found invalid character '|' in label \"%.32s\".", label);
            valid_ = false;
        }
        // The two special labels keep their place in labels_, and so their row and column in the
        // fit table, but they do not count as ordinary.
        if (std::strcmp(label, kPlayNowRandomValue) == 0) {
            randomIndex_ = int32_t(i);
        } else if (std::strcmp(label, kPlayNowAbstainValue) == 0) {
            abstainIndex_ = int32_t(i);
        } else {
            // Reached only when the exact comparisons failed, so a match here means the right word
            // in the wrong case. It remains an ordinary label and is counted as one.
            if (EqualsIgnoringCase(label, kPlayNowRandomValue) ||
                EqualsIgnoringCase(label, kPlayNowAbstainValue))
                PrintWarning(
                    "Warning: labels and values are case-sensitive.  Found label \"%.32s\", which is NOT "
                    "the same as the special-case \"%.32s\" label.",
                    label,
                    EqualsIgnoringCase(label, kPlayNowRandomValue) ? kPlayNowRandomValue
                                                                   : kPlayNowAbstainValue);
            ++ordinary;
        }
        labels_.push_back(label);
    }
    // {"A", "RANDOM", "ABSTAIN"} has one ordinary label and fails; {"A", "B"} passes.
    if (ordinary < 2) {
        PrintError(
            "Cannot Construct PlayNowStringPreference: Label array must have at least 2 labels in it (NOTE: "
            "ABSTAIN_VALUE and RANDOM_VALUE do not count towards this number).");
        valid_ = false;
    }
    // The table is n by n and stored row by row, so the fit of row r and column c is at r * n + c.
    // The row is the player's own label, the column the other's.
    const size_t n = labels_.size();
    if (fitTable == nullptr && fitCount == 0) {
        // Without a table, a label fits itself and the special labels fit everything. For {"A",
        // "B", "RANDOM"} the rows are 1 0 1, 0 1 1 and 1 1 1.
        fit_.assign(n * n, 0.0f);
        for (size_t row = 0; row < n; ++row)
            for (size_t column = 0; column < n; ++column) {
                const bool special = int32_t(row) == abstainIndex_ || int32_t(row) == randomIndex_ ||
                                     int32_t(column) == abstainIndex_ || int32_t(column) == randomIndex_;
                if (row == column || special) fit_[row * n + column] = 1.0f;
            }
    } else if (fitTable != nullptr && fitCount == n * n) {
        // A given table must have exactly n * n entries, so that no index made from two labels can
        // run past the end.
        fit_.assign(fitTable, fitTable + fitCount);
    } else {
        PrintError(
            "Cannot Construct PlayNowStringPreference: Invalid fitTable.  Float fitTable[] and size_t "
            "fitTableCount must be either (NULL, 0), or a valid array with %d entries. (Note: found %d "
            "labels).",
            int(n * n), int(n));
        valid_ = false;
        // The preference is already invalid, but a table of full size keeps the methods that index
        // fit_ within bounds.
        fit_.assign(n * n, 0.0f);
    }
}

void PlayNowStringPreference::WarnNoWeight() const {
    PlayNowPrintf(
        "Warning: PlayNowStringFilter %.32s:\n\tThis rule has no weight, and should be removed...\n",
        GetName());
}

void PlayNowStringPreference::SetWeight(uint32_t weight) {
    if (weight == 0) WarnNoWeight();
    weight_ = weight;
}

// Compares exactly and returns the first match, or -1 for null or an unknown label. Callers must
// test for -1 before they turn the result into a table index.
int32_t PlayNowStringPreference::LabelIndex(const char* label) const {
    if (label == nullptr) return -1;
    for (size_t i = 0; i < labels_.size(); ++i)
        if (labels_[i] == label) return int32_t(i);
    return -1;
}

bool PlayNowStringPreference::HasNegativeFit() const {
    return std::any_of(fit_.begin(), fit_.end(), [](float v) { return v < 0.0f; });
}

bool PlayNowStringPreference::HasNonNegativeFit() const {
    return std::any_of(fit_.begin(), fit_.end(), [](float v) { return v >= 0.0f; });
}

bool PlayNowStringPreference::AddValue(const char* value) {
    if (Empty(value)) {
        PrintError("Cannot set value to NULL, or \"\" (values must exist in this preference's label array).");
        return false;
    }
    if (LabelIndex(value) < 0) {
        PrintError("Invalid Value: \"%.64s\" doesn't exist in this preference's label array!", value);
        return false;
    }
    // A repeated value is refused with false here, so callers cannot treat the call as one that
    // may be repeated.
    if (Contains(values_, value)) {
        PrintError("Invalid Value: \"%.64s\" already in the value array!", value);
        return false;
    }
    const bool random = std::strcmp(value, kPlayNowRandomValue) == 0;
    const bool abstain = std::strcmp(value, kPlayNowAbstainValue) == 0;
    const bool any = std::strcmp(value, kPlayNowAnyValue) == 0;
    // The special values are accepted only into an empty set, so other values have to be removed
    // first.
    if (!values_.empty() && (random || abstain)) {
        PrintError(
            "Invalid Value: You cannot use ABSTAIN_VALUE or RANDOM_VALUE when other values are present/set!");
        return false;
    }
    // With a negative entry in the table, a single ordinary value may still be set, but a second
    // one, RANDOM or ANY is refused. For example, "A" goes in and "B" after it returns false.
    if ((random || any || !values_.empty()) && HasNegativeFit()) {
        if (random)
            PrintError(
                "Invalid Value: RANDOM_VALUE cannot be used when negative fitValues are in the fitTable!");
        else if (any)
            PrintError(
                "Invalid Value: ANY_VALUE cannot be used when negative fitValues are in the fitTable!");
        else
            PrintError(
                "Invalid Value: Cannot use multiple values when negative fitValues are in the fitTable!");
        return false;
    }
    InsertSorted(values_, value);
    valueCursor_ = 0;
    return true;
}

void PlayNowStringPreference::RemoveValue(const char* value) {
    if (Empty(value)) {
        PlayNowPrintf("PlayNowStringPreference::RemoveValue: value cannot be NULL or an empty string");
        return;
    }
    auto at = std::lower_bound(values_.begin(), values_.end(), std::string(value));
    // Removing a value that is not set is silently accepted, but the iteration restarts either
    // way.
    if (at != values_.end() && *at == value) values_.erase(at);
    valueCursor_ = 0;
}

void PlayNowStringPreference::RemoveAllValues() {
    values_.clear();
    valueCursor_ = 0;
}

bool PlayNowStringPreference::IsValueSet(const char* value) const {
    if (Empty(value)) {
        PlayNowPrintf("PlayNowStringPreference::IsValueSet: value cannot be NULL or an empty string");
        return false;
    }
    return Contains(values_, value);
}

// Unknown labels leave the table as it is. The fit is limited to -1 to 1, so 2.5 is stored as 1.
// The table need not be symmetric: without bothWays only the direction from own to other changes.
// A negative fit can arrive after values were set, which is why Validate tests that combination
// again.
void PlayNowStringPreference::SetFitValue(const char* own, const char* other, float value, bool bothWays) {
    const int32_t row = LabelIndex(own), column = LabelIndex(other);
    if (row < 0 || column < 0) return;
    value = std::clamp(value, -1.0f, 1.0f);
    const size_t n = labels_.size();
    fit_[size_t(row) * n + size_t(column)] = value;
    if (bothWays) fit_[size_t(column) * n + size_t(row)] = value;
}

float PlayNowStringPreference::GetFitValue(const char* own, const char* other) const {
    const int32_t row = LabelIndex(own), column = LabelIndex(other);
    // An unknown label yields 0, which cannot be told from a stored fit of 0.
    if (row < 0 || column < 0) return 0.0f;
    return fit_[size_t(row) * labels_.size() + size_t(column)];
}

const char* PlayNowStringPreference::GetNextValue() {
    return valueCursor_ < values_.size() ? values_[valueCursor_++].c_str() : nullptr;
}

const char* PlayNowStringPreference::GetNextLabel() {
    return labelCursor_ < labels_.size() ? labels_[labelCursor_++].c_str() : nullptr;
}

// ---- Options ----

PlayNowOptions::PlayNowOptions(int32_t sessionType, const char* gameProtocolVersion, uint32_t version)
    : sessionType_(sessionType) {
    // Reset must come first, since it sets the version to 1 and clears the protocol text and the
    // thresholds that the next lines fill in.
    Reset();
    SetVersion(version);
    SetGameProtocolVersion(gameProtocolVersion);
    if (sessionType == PlayNowSessionType::ListServers) countThresholds_.Add(0, 1);
}

// The options own every rule they handed out, so pointers from the Add and Get methods must not be
// used after this.
PlayNowOptions::~PlayNowOptions() {
    RemoveAllFilters();
    RemoveAllStringPreferences();
    RemoveAllIntegerPreferences();
}

// Restores the defaults and deletes all rules, so rule pointers held by the caller become invalid.
// The session type is kept.
void PlayNowOptions::Reset() {
    debugThreshold_ = PlayNowDebugThreshold::Off;
    hostSetupTimeout_ = 60;
    version_ = 1;
    poolMaxPlayers_ = 1;
    poolTimeout_ = 30;
    countThresholds_.Clear();
    fitThresholds_.Clear();
    protocolVersion_.clear();
    listMaxCount_ = 20;
    listCountForReset_ = false;
    debugHostAssignment_ = 0;
    RemoveAllFilters();
    RemoveAllStringPreferences();
    RemoveAllIntegerPreferences();
}

void PlayNowOptions::SetVersion(uint32_t version) {
    // Versions 0 and 1 are accepted; a higher one is ignored without a message and the old version
    // stays.
    if (version < 2) version_ = version;
}

void PlayNowOptions::SetGameProtocolVersion(const char* version) {
    if (version != nullptr) protocolVersion_ = version;
}

void PlayNowOptions::AddPlayerCountThreshold(uint32_t seconds, uint32_t count) {
    // Bad counts are dropped without a message: 0 in every session type, and anything above 1 when
    // listing servers.
    if (count == 0) return;
    if (sessionType_ == PlayNowSessionType::ListServers && count > 1) return;
    countThresholds_.Add(seconds, count);
}

PlayNowFilter* PlayNowOptions::AddFilter(const char* name, const char* const* possibleValues, size_t count,
                                         const char* attrib) {
    // Null and empty names skip the look-up, which could not take a null, and are reported by the
    // rule's constructor instead.
    if (!Empty(name) && filters_.count(name) != 0) {
        PlayNowPrintf("Error: PlayNowFilter named '%.32s' already exists.\n", name);
        return nullptr;
    }
    auto* filter = new PlayNowFilter(name, possibleValues, count, attrib);
    filterCursor_ = 0;
    // An invalid filter is deleted before it is stored. That also ensures the name is not null
    // when it is used as the key below.
    if (!filter->Valid()) {
        delete filter;
        return nullptr;
    }
    filters_[name] = filter;
    // Run after the insertion so that the new filter is counted. The result is not used: the
    // filter is kept even when the check complains.
    CheckPermutations();
    return filter;
}

PlayNowFilter* PlayNowOptions::GetFilter(const char* name) const {
    return Find(filters_, name);
}

void PlayNowOptions::RemoveFilter(const char* name) {
    RemoveOne(filters_, name, filterCursor_);
}

void PlayNowOptions::RemoveAllFilters() {
    RemoveAll(filters_, filterCursor_);
}

PlayNowFilter* PlayNowOptions::GetNextFilter() {
    return Next(filters_, filterCursor_);
}

namespace {

// Whether a preference of either kind already has the name (and which).
const char* PreferenceKindNamed(const std::map<std::string, PlayNowStringPreference*>& strings,
                                const std::map<std::string, PlayNowIntegerPreference*>& integers,
                                const char* name) {
    // Null means the name is free. A missing name also gives null, so that the preference's
    // constructor can report it. Otherwise the result is the word that the callers put into their
    // message.
    if (Empty(name)) return nullptr;
    if (strings.count(name) != 0) return "String";
    if (integers.count(name) != 0) return "Integer";
    return nullptr;
}

} // namespace

PlayNowStringPreference* PlayNowOptions::AddStringPreference(const char* name, uint32_t weight,
                                                             const char* const* labels, size_t labelCount,
                                                             const float* fitTable, size_t fitCount,
                                                             const char* attrib, int32_t matchingOption,
                                                             int32_t votingMethod) {
    // Names are unique across both kinds of preference, so a string preference cannot share its
    // name with an integer one. Filters are in a map of their own and do not clash.
    if (const char* kind = PreferenceKindNamed(strings_, integers_, name)) {
        PlayNowPrintf(
            "Error: Cannot add a PlayNowPreference named \"%.32s\", a %sPreference already exists with "
            "that name.",
            name, kind);
        return nullptr;
    }
    auto* preference = new PlayNowStringPreference(name, weight, labels, labelCount, fitTable, fitCount,
                                                   attrib, matchingOption, votingMethod);
    // Restarts the iteration even if the new preference turns out invalid and is thrown away.
    stringCursor_ = 0;
    if (!preference->Valid()) {
        delete preference;
        return nullptr;
    }
    strings_[name] = preference;
    return preference;
}

PlayNowStringPreference* PlayNowOptions::GetStringPreference(const char* name) const {
    return Find(strings_, name);
}

void PlayNowOptions::RemoveStringPreference(const char* name) {
    RemoveOne(strings_, name, stringCursor_);
}

void PlayNowOptions::RemoveAllStringPreferences() {
    RemoveAll(strings_, stringCursor_);
}

PlayNowStringPreference* PlayNowOptions::GetNextStringPreference() {
    return Next(strings_, stringCursor_);
}

PlayNowIntegerPreference* PlayNowOptions::AddIntegerPreference(const char* name, uint32_t weight,
                                                               uint32_t scale, const char* attrib,
                                                               int32_t matchingOption) {
    // Looks in both maps, as the string version does, which keeps names unique whichever kind is
    // added first.
    if (const char* kind = PreferenceKindNamed(strings_, integers_, name)) {
        PlayNowPrintf(
            "Error: Cannot add a PlayNowPreference named \"%.32s\", a %sPreference already exists with "
            "that name.",
            name, kind);
        return nullptr;
    }
    auto* preference = new PlayNowIntegerPreference(name, weight, scale, attrib, matchingOption);
    integerCursor_ = 0;
    if (!preference->Valid()) {
        delete preference;
        return nullptr;
    }
    integers_[name] = preference;
    return preference;
}

PlayNowIntegerPreference* PlayNowOptions::GetIntegerPreference(const char* name) const {
    return Find(integers_, name);
}

void PlayNowOptions::RemoveIntegerPreference(const char* name) {
    RemoveOne(integers_, name, integerCursor_);
}

void PlayNowOptions::RemoveAllIntegerPreferences() {
    RemoveAll(integers_, integerCursor_);
}

PlayNowIntegerPreference* PlayNowOptions::GetNextIntegerPreference() {
    return Next(integers_, integerCursor_);
}

// Adds up the weights of both kinds. Filters have no part in it.
float PlayNowOptions::GetMaxFitScore() const {
    float sum = 0.0f;
    for (const auto& entry : strings_)
        sum += float(entry.second->GetWeight());
    for (const auto& entry : integers_)
        sum += float(entry.second->GetWeight());
    return sum;
}

float PlayNowOptions::GetNormalizedFitScore(float score) const {
    const float max = GetMaxFitScore();
    // Without any weight there is nothing to divide by, so every score counts as a full fit.
    // Otherwise, weights of 10 and 30 give a maximum of 40: a score of 20 becomes 0.5, and one of
    // -5 is raised to 0.
    if (max == 0.0f) return 1.0f;
    return std::clamp(score / max, 0.0f, 1.0f);
}

bool PlayNowOptions::CheckPermutations() const {
    uint32_t potential = 0, actual = 0;
    for (const auto& entry : filters_) {
        const PlayNowFilter& filter = *entry.second;
        if (filter.PossibleValues().size() > 1) potential += uint32_t(filter.PossibleValues().size());
        // A filter with no value or just one set adds nothing to the count.
        if (filter.Values().size() > 1) actual += uint32_t(filter.Values().size());
    }
    if (potential == 0) potential = 1;
    if (actual == 0) actual = 1;
    // Only the values that are set can fail the check; too many possible values merely cause the
    // warning below.
    if (actual > 8) {
        PlayNowPrintf(
            "Error: This PlayNowOptions object has %u actual filterValue permutations. (You can only have "
            "8 actual filterValue permutations.)\n",
            unsigned(actual));
        return false;
    }
    if (potential > 8)
        PlayNowPrintf(
            "Warning: This PlayNowOptions object has %u potential filterValue permutations. (This is ok, "
            "though, since you only have %u actual filterValue permutations.)\n",
            unsigned(potential), unsigned(actual));
    return true;
}

bool PlayNowOptions::Validate() const {
    if (version_ == 0)
        PlayNowPrintf("Warning: the current playNowOptions version is %d, but this is only version %d.\n", 1,
                      int(version_));
    if (version_ > 1) {
        PlayNowPrintf("Error: PlayNowOptionsVersion should be between 0 and %d; but is set to %d...\n", 1,
                      int(version_));
        return false;
    }
    // These two session types ignore the pool size and the player-count thresholds, which is why
    // the checks below warn about them.
    const bool listOrFind =
        sessionType_ == PlayNowSessionType::FindServer || sessionType_ == PlayNowSessionType::ListServers;
    bool ok = true;
    if (poolMaxPlayers_ == 0) {
        PlayNowPrintf("Error: PlayNowOptions PoolMaxPlayers must be > 0...\n");
        ok = false;
    } else if (poolMaxPlayers_ > 1 && listOrFind) {
        PlayNowPrintf("Warning: LIST_SERVERS & FIND_SERVER search types override max pool players.  Value "
                      "ignored.\n");
    }
    // The cap is tested for being positive before the cast, since a negative number would turn
    // into a huge unsigned one. A pool size equal to the cap passes.
    if (gMaxPossibleGamePlayers > 0 && uint32_t(gMaxPossibleGamePlayers) < poolMaxPlayers_) {
        PlayNowPrintf(
            "Error: PlayNowOptions PoolMaxPlayers must be < the MaxPossibleGamePlayerCount specified in "
            "the GameManagerParameters.\n");
        ok = false;
    }
    // The list must have an entry for second 0 whatever the session type. With the defaults of one
    // player and 30 seconds, (0:1) passes and (0:2) fails.
    if (!CheckThresholds(countThresholds_, poolTimeout_, poolMaxPlayers_, "PoolPlayerCountThresholds",
                         "PoolPlayerTimeout", "PoolMaxPlayers"))
        ok = false;
    // Version 0 has one fit list for the whole object, limited by the sum of all weights. Version
    // 1 keeps a list in each preference instead, so any entry in the shared list is an error.
    if (version_ == 0) {
        if (!CheckThresholds(fitThresholds_, poolTimeout_, uint32_t(GetMaxFitScore()),
                             "PoolPlayerFitThresholds", "PoolPlayerTimeout", "'max fit score'"))
            ok = false;
    } else if (fitThresholds_.Count() != 0) {
        PlayNowPrintf(
            "Error: PlayNowOptions PoolPlayerFitThresholdList is only valid for PlayNowOptions version "
            "0.  This object is version %d\n",
            int(version_));
        ok = false;
    }
    // The count is tested first so that At(0) is read only when an entry exists. The single pair
    // (0:1) is the one list that passes without the warning.
    if (listOrFind && !(countThresholds_.Count() == 1 && countThresholds_.At(0).seconds == 0 &&
                        countThresholds_.At(0).value == 1))
        PlayNowPrintf(
            "Warning: LIST_SERVER and FIND_SERVER search types override PlayerCountThresholds.  Values "
            "ignored.\n");
    // The rules are checked only once the basic settings are right, so mending those can bring up
    // further messages on the next run.
    if (!ok) return false;

    if (!CheckPermutations()) ok = false;
    for (const auto& entry : filters_)
        if (entry.second->Values().empty()) {
            // AddFilter returns a filter without values, so one that was added and then left alone
            // fails here.
            entry.second->PrintError("Filter is Empty. (Filters must have at least 1 value.)");
            ok = false;
        }
    bool anyThresholds = false;
    // The fit-threshold check shared by both preference kinds.
    auto checkFitThresholds = [&](const PlayNowRule& rule, const PlayNowThresholdList& list,
                                  uint32_t weight) {
        if (list.Count() != 0) anyThresholds = true;
        // In version 1 each preference needs its own list with an entry for second 0, and no value
        // in it may exceed that preference's weight. With a weight of 10, (0:5) passes and (0:11)
        // fails.
        if (version_ == 1) {
            char name[kMessageLimit];
            std::snprintf(name, sizeof(name), "IntegerPref %s FitThresholds", rule.GetName());
            if (!CheckThresholds(list, poolTimeout_, weight, name, "PoolPlayerTimeout",
                                 "'preference weight'"))
                ok = false;
        } else if (list.Count() != 0) {
            PlayNowPrintf("Error: preference fitThresholds are only valid for PlayNowOptions versions >= 1.");
            ok = false;
        }
    };
    for (const auto& entry : strings_) {
        const PlayNowStringPreference& preference = *entry.second;
        // A weight of 0 only warns, whereas a missing value is an error.
        if (preference.GetWeight() == 0) preference.PrintWarning("Preference's weight is 0!");
        if (preference.Values().empty()) {
            preference.PrintError("Preference's value cannot be empty!");
            ok = false;
        }
        // AddValue refuses these combinations too, but SetFitValue can make an entry negative
        // after the values were set, so they are tested again here.
        if (preference.HasNegativeFit()) {
            if (preference.Values().size() > 1) {
                preference.PrintError(
                    "String Preferences with multiple values cannot have negative fitValues in "
                    "the fitTable!");
                ok = false;
            } else if (preference.Values().size() == 1 && preference.Values()[0] == kPlayNowRandomValue) {
                preference.PrintError(
                    "String Preferences set to RANDOM cannot have negative fitValues in the "
                    "fitTable!");
                ok = false;
            }
        }
        // One entry of 0 or more anywhere in the table is enough to pass.
        if (!preference.HasNonNegativeFit()) {
            preference.PrintError("String Preferences cannot have all negative fitValues in the fitTable!");
            ok = false;
        }
        checkFitThresholds(preference, preference.GetFitThresholds(), preference.GetWeight());
    }
    // Integer preferences have no check for a missing value, because they hold a number and not a
    // set of labels.
    for (const auto& entry : integers_) {
        const PlayNowIntegerPreference& preference = *entry.second;
        if (preference.GetWeight() == 0) preference.PrintWarning("Preference's weight is 0!");
        checkFitThresholds(preference, preference.GetFitThresholds(), preference.GetWeight());
    }
    if (version_ == 1 && !anyThresholds) {
        PlayNowPrintf(
            "Warning: no preferences define a fitThreshold; each will default to 0:0, causing you to "
            "match anybody...\n");
        ok = false;
    }
    return ok;
}

} // namespace Zorv
