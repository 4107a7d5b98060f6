#pragma once
// One play-now matchmaking request: the kind of search the service runs, how
// long and for how many players the pool waits, and the rules that decide
// which games fit: filters (hard constraints on game attributes) and
// preferences (weighted wishes whose fit is scored). The game reads one from
// its options text (InitFromString) and hands it to the play-now service.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Zorv {

struct PlayNowSessionType {
    enum : int32_t { FindServer = 0, AssignHost = 1, ResetServer = 2, ListServers = 3 };
};
struct PlayNowDebugThreshold {
    enum : int32_t { Off = 0, High = 1, Med = 2, Low = 3 };
};
struct PlayNowMatchingOption {
    enum : int32_t { Normal = 0, MatchUnusedServer = 1 };
};
struct PlayNowVotingMethod {
    enum : int32_t { Plurality = 0, Lottery = 1 };
};

// Special string-preference labels (case matters).
extern const char* const kPlayNowAbstainValue; // "ABSTAIN"
extern const char* const kPlayNowRandomValue;  // "RANDOM"
extern const char* const kPlayNowAnyValue;     // "ANY"

// The pool time-out that means "no time-out".
constexpr uint32_t kPlayNowNoPoolTimeout = 2147483647u;

// The largest possible player count of a game, from the game manager's
// parameters; 0 while there are none (the pool check is then skipped).
void SetPlayNowMaxPossibleGamePlayers(int32_t count);
int32_t GetPlayNowMaxPossibleGamePlayers();

// After this many seconds in the pool, accept this value.
struct PlayNowThresholdPair {
    uint32_t seconds;
    uint32_t value;
};

class PlayNowThresholdList {
public:
    void ResetIteration() { cursor_ = 0; }
    // None after the last.
    const PlayNowThresholdPair* GetNext();
    void Clear();
    // A pair with the same seconds gets the new value; otherwise appended.
    void Add(uint32_t seconds, uint32_t value);
    int32_t Count() const { return int32_t(pairs_.size()); }
    const PlayNowThresholdPair& At(int32_t index) const { return pairs_[size_t(index)]; }

private:
    std::vector<PlayNowThresholdPair> pairs_;
    size_t cursor_ = 0;
};

// A member of the local player's current game, as far as a preference needs it.
struct PlayNowPlayer {
    int64_t userId;
    bool local;
};

class PlayNowRule {
public:
    virtual ~PlayNowRule() = default;
    const char* GetName() const { return name_.c_str(); }
    const char* GetMatchingGameAttrib() const { return attrib_.c_str(); }
    bool Valid() const { return valid_; }
    const char* TypeName() const { return typeName_; }

    // "Error in <type> named '<name>' :\n\t<message>\n" to the debug output.
    void PrintError(const char* format, ...) const;
    void PrintWarning(const char* format, ...) const;

protected:
    PlayNowRule(const char* typeName, const char* name, const char* attrib);
    std::string name_;
    std::string attrib_;
    const char* typeName_;
    bool valid_ = true;
};

class PlayNowFilter : public PlayNowRule {
public:
    PlayNowFilter(const char* name, const char* const* possibleValues, size_t count, const char* attrib);
    bool AddValue(const char* value);
    void RemoveValue(const char* value);
    void RemoveAllValues();
    bool IsValueSet(const char* value) const;
    void ResetValueIteration() { valueCursor_ = 0; }
    const char* GetNextValue();
    void ResetPossibleValueIteration() { possibleCursor_ = 0; }
    const char* GetNextPossibleValue();

    const std::vector<std::string>& PossibleValues() const { return possible_; }
    const std::vector<std::string>& Values() const { return values_; }

private:
    std::vector<std::string> possible_; // byte-sorted, unique
    std::vector<std::string> values_;   // byte-sorted, unique
    size_t valueCursor_ = 0;
    size_t possibleCursor_ = 0;
};

class PlayNowIntegerPreference : public PlayNowRule {
public:
    PlayNowIntegerPreference(const char* name, uint32_t weight, uint32_t scale, const char* attrib,
                             int32_t matchingOption);
    void SetValueForPlayer(const PlayNowPlayer* player, int32_t value);
    void SetValue(int32_t value) { value_ = value; }
    int32_t GetValueForPlayer(const PlayNowPlayer* player) const;
    int32_t GetValue() const { return value_; }
    void SetWeight(uint32_t weight);
    uint32_t GetWeight() const { return weight_; }
    void SetScale(uint32_t scale);
    uint32_t GetScale() const { return scale_; }
    void SetMatchingOption(int32_t option) { matchingOption_ = option; }
    int32_t GetMatchingOption() const { return matchingOption_; }
    void AddFitThreshold(uint32_t seconds, uint32_t value) { fitThresholds_.Add(seconds, value); }
    PlayNowThresholdList& GetFitThresholds() { return fitThresholds_; }
    const PlayNowThresholdList& GetFitThresholds() const { return fitThresholds_; }
    // Whether a value is stored for some other player.
    bool HasPlayerValues() const { return !playerValues_.empty(); }

private:
    void WarnNoWeight() const;
    uint32_t weight_;
    uint32_t scale_;
    int32_t matchingOption_;
    int32_t value_ = 0;
    std::map<int64_t, int32_t> playerValues_;
    PlayNowThresholdList fitThresholds_;
};

class PlayNowStringPreference : public PlayNowRule {
public:
    // fitTable: none with fitCount 0 (the default table), or n×n values.
    PlayNowStringPreference(const char* name, uint32_t weight, const char* const* labels, size_t labelCount,
                            const float* fitTable, size_t fitCount, const char* attrib,
                            int32_t matchingOption, int32_t votingMethod);
    bool AddValue(const char* value);
    void RemoveValue(const char* value);
    void RemoveAllValues();
    bool IsValueSet(const char* value) const;
    void SetWeight(uint32_t weight);
    uint32_t GetWeight() const { return weight_; }
    // Clamped to −1…1; unknown labels change nothing.
    void SetFitValue(const char* own, const char* other, float value, bool bothWays);
    // 0 for unknown labels.
    float GetFitValue(const char* own, const char* other) const;
    int32_t GetVotingMethod() const { return votingMethod_; }
    void SetVotingMethod(int32_t method) { votingMethod_ = method; }
    void SetMatchingOption(int32_t option) { matchingOption_ = option; }
    int32_t GetMatchingOption() const { return matchingOption_; }
    void AddFitThreshold(uint32_t seconds, uint32_t value) { fitThresholds_.Add(seconds, value); }
    PlayNowThresholdList& GetFitThresholds() { return fitThresholds_; }
    const PlayNowThresholdList& GetFitThresholds() const { return fitThresholds_; }
    void ResetValueIteration() { valueCursor_ = 0; }
    const char* GetNextValue();
    void ResetLabelIteration() { labelCursor_ = 0; }
    const char* GetNextLabel();

    const std::vector<std::string>& Labels() const { return labels_; }
    const std::vector<std::string>& Values() const { return values_; }
    // Row = own label, column = the other's label.
    float Fit(size_t row, size_t column) const { return fit_[row * labels_.size() + column]; }
    bool HasNegativeFit() const;
    bool HasNonNegativeFit() const;

private:
    void WarnNoWeight() const;
    int32_t LabelIndex(const char* label) const;
    uint32_t weight_;
    int32_t matchingOption_;
    int32_t votingMethod_;
    std::vector<std::string> labels_;
    std::vector<float> fit_;
    std::vector<std::string> values_; // byte-sorted, unique
    int32_t abstainIndex_ = -1;
    int32_t randomIndex_ = -1;
    PlayNowThresholdList fitThresholds_;
    size_t valueCursor_ = 0;
    size_t labelCursor_ = 0;
};

class PlayNowOptions {
public:
    PlayNowOptions(int32_t sessionType, const char* gameProtocolVersion, uint32_t version);
    ~PlayNowOptions();
    PlayNowOptions(const PlayNowOptions&) = delete;
    PlayNowOptions& operator=(const PlayNowOptions&) = delete;

    // A new object (FindServer, empty protocol version, version 1) read from
    // the text; none when the text does not read.
    static PlayNowOptions* CreateFromString(const char* text, size_t length);

    // Resets to the defaults, then reads the text; false on a syntax error
    // (what was set before it stays). Validates for its messages only.
    bool InitFromString(const char* text, size_t length);
    // The text plus its terminating zero; false when the writer fails or the
    // text does not fit.
    bool ToString(char* buffer, size_t size) const;
    // The written text's length plus one (0 when the writer fails).
    size_t GetStringLength() const;
    // The written text; false for a session type or debug threshold out of range.
    bool Write(std::string& out) const;

    uint32_t GetVersion() const { return version_; }
    // Values of 2 and above are ignored.
    void SetVersion(uint32_t version);
    void SetPoolMaxPlayers(uint32_t count) { poolMaxPlayers_ = count; }
    uint32_t GetPoolMaxPlayers() const { return poolMaxPlayers_; }
    void SetPoolTimeoutSeconds(uint32_t seconds) { poolTimeout_ = seconds; }
    uint32_t GetPoolTimeoutSeconds() const { return poolTimeout_; }
    // Ignored for a count of 0, and in ListServers for a count above 1.
    void AddPlayerCountThreshold(uint32_t seconds, uint32_t count);
    PlayNowThresholdList& GetPlayerCountThresholds() { return countThresholds_; }
    const PlayNowThresholdList& GetPlayerCountThresholds() const { return countThresholds_; }
    void AddPlayerFitThreshold(uint32_t seconds, uint32_t score) { fitThresholds_.Add(seconds, score); }
    PlayNowThresholdList& GetPlayerFitThresholds() { return fitThresholds_; }
    const PlayNowThresholdList& GetPlayerFitThresholds() const { return fitThresholds_; }

    PlayNowFilter* AddFilter(const char* name, const char* const* possibleValues, size_t count,
                             const char* attrib);
    PlayNowFilter* GetFilter(const char* name) const;
    void RemoveFilter(const char* name);
    void RemoveAllFilters();
    void ResetFilterIteration() { filterCursor_ = 0; }
    PlayNowFilter* GetNextFilter();

    PlayNowStringPreference* AddStringPreference(const char* name, uint32_t weight, const char* const* labels,
                                                 size_t labelCount, const float* fitTable, size_t fitCount,
                                                 const char* attrib, int32_t matchingOption,
                                                 int32_t votingMethod);
    PlayNowStringPreference* GetStringPreference(const char* name) const;
    void RemoveStringPreference(const char* name);
    void RemoveAllStringPreferences();
    void ResetStringPreferenceIteration() { stringCursor_ = 0; }
    PlayNowStringPreference* GetNextStringPreference();

    PlayNowIntegerPreference* AddIntegerPreference(const char* name, uint32_t weight, uint32_t scale,
                                                   const char* attrib, int32_t matchingOption);
    PlayNowIntegerPreference* GetIntegerPreference(const char* name) const;
    void RemoveIntegerPreference(const char* name);
    void RemoveAllIntegerPreferences();
    void ResetIntegerPreferenceIteration() { integerCursor_ = 0; }
    PlayNowIntegerPreference* GetNextIntegerPreference();

    void SetSessionType(int32_t type) { sessionType_ = type; }
    int32_t GetSessionType() const { return sessionType_; }
    // Copies the text; null is ignored.
    void SetGameProtocolVersion(const char* version);
    const char* GetGameProtocolVersion() const { return protocolVersion_.c_str(); }
    void SetHostSetupTimeoutSeconds(uint32_t seconds) { hostSetupTimeout_ = seconds; }
    uint32_t GetHostSetupTimeoutSeconds() const { return hostSetupTimeout_; }
    void SetListServersCountServersAvailableForReset(bool count) { listCountForReset_ = count; }
    bool GetListServersCountServersAvailableForReset() const { return listCountForReset_; }
    void SetListServersMaxCount(uint32_t count) { listMaxCount_ = count; }
    uint32_t GetListServersMaxCount() const { return listMaxCount_; }
    // The sum of the weights of every preference.
    float GetMaxFitScore() const;
    // score / GetMaxFitScore clamped to 0…1; 1 when the maximum is 0.
    float GetNormalizedFitScore(float score) const;
    // Prints every problem found; true only when no error was found.
    bool Validate() const;
    void SetDebugThreshold(int32_t threshold) { debugThreshold_ = threshold; }
    int32_t GetDebugThreshold() const { return debugThreshold_; }
    void SetDebugHostAssignment(int64_t id) { debugHostAssignment_ = id; }
    int64_t GetDebugHostAssignment() const { return debugHostAssignment_; }

    // The defaults; every rule destroyed; the session type stays.
    void Reset();

    const std::map<std::string, PlayNowFilter*>& Filters() const { return filters_; }
    const std::map<std::string, PlayNowStringPreference*>& StringPreferences() const { return strings_; }
    const std::map<std::string, PlayNowIntegerPreference*>& IntegerPreferences() const { return integers_; }

private:
    // The filter-value permutation counts; false when the actual count is too high.
    bool CheckPermutations() const;

    int32_t sessionType_;
    int32_t debugThreshold_ = PlayNowDebugThreshold::Off;
    uint32_t hostSetupTimeout_ = 60;
    uint32_t version_ = 1;
    uint32_t poolMaxPlayers_ = 1;
    uint32_t poolTimeout_ = 30;
    PlayNowThresholdList countThresholds_;
    PlayNowThresholdList fitThresholds_;
    std::string protocolVersion_;
    std::map<std::string, PlayNowFilter*> filters_;
    std::map<std::string, PlayNowStringPreference*> strings_;
    std::map<std::string, PlayNowIntegerPreference*> integers_;
    size_t filterCursor_ = 0;
    size_t stringCursor_ = 0;
    size_t integerCursor_ = 0;
    uint32_t listMaxCount_ = 20;
    bool listCountForReset_ = false;
    int64_t debugHostAssignment_ = 0;
};

// Options-level diagnostics: formatted, cut to 256 characters and printed
// to the service layer's debug output.
void PlayNowPrintf(const char* format, ...);

} // namespace Zorv
