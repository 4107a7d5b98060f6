// The options text: a small statement language read by InitFromString and
// written back by ToString. The header statements stand in a fixed order;
// Filter, IntegerPreference and StringPreference blocks follow.
#include "online/matchmaking/playnow/PlayNowOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zorv {

namespace {

// Size of the buffer in Print, terminating zero included, so a formatted message keeps at most 255
// characters before it goes on to PlayNowPrintf.
constexpr size_t kMessageLimit = 256;

// A fixed ASCII set rather than std::isspace, so the result depends neither on the locale nor on
// whether char is signed. Bytes above 127 are never space and therefore end up inside words.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Each of these characters is a token by itself and also ends the word before it, so "30:4" gives
// three tokens without any spaces. A slash is not in the set: "a/b" stays one word.
bool IsPunctuation(char c) {
    return c == '=' || c == ',' || c == ':' || c == '{' || c == '}';
}

// Folds ASCII letters only; other bytes compare exactly as they are.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// A cheap, copyable read position. The parsing methods work on a copy and assign it back once the
// statement has been accepted, which is how look-ahead and optional statements leave the caller's
// position alone. Line and column start at 1, and the column counts bytes, so a tab is one column.
struct Position {
    const char* at;
    const char* end;
    int32_t line;
    int32_t column;
};

// A view into the options text, or into a std::string when built by hand in Pick and Boolean. It
// owns nothing and is not zero-terminated, so it must not outlive that text, and the characters
// have to be read through length or Text().
struct Token {
    const char* begin = nullptr;
    size_t length = 0;
    bool punctuation = false;

    bool Is(char c) const { return punctuation && begin[0] == c; }
    // A word equal to the keyword without regard to case.
    bool IsWord(const char* keyword) const {
        if (punctuation || std::strlen(keyword) != length) return false;
        for (size_t i = 0; i < length; ++i)
            if (Lower(begin[i]) != Lower(keyword[i])) return false;
        return true;
    }
    std::string Text() const { return std::string(begin, length); }
};

// A whole token as a decimal integer within [low, high].
bool ToInteger(const std::string& text, long long low, long long high, long long& out) {
    // The digits are checked by hand first because strtoll alone would also take leading white
    // space and stop quietly at trailing characters. A lone sign is refused here too: for "-", i
    // is 1 and s[1] is the terminating zero.
    const char* s = text.c_str();
    size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (s[i] == 0) return false;
    for (size_t j = i; s[j] != 0; ++j)
        if (s[j] < '0' || s[j] > '9') return false;
    // strtoll reports overflow through errno but never clears it, so an old error left there would
    // make a good number fail.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(s, &end, 10);
    if (errno != 0 || *end != 0 || value < low || value > high) return false;
    out = value;
    return true;
}

// Parsing as signed 64-bit with a range keeps negative numbers and overflow from wrapping: "-1" is
// below 0 and "4294967296" is one above the maximum, so both are refused, while "4294967295"
// passes.
bool ToUnsigned(const std::string& text, uint32_t& out) {
    long long value = 0;
    if (!ToInteger(text, 0, 0xffffffffLL, value)) return false;
    out = uint32_t(value);
    return true;
}

// A whole token as a finite decimal number: sign, digits, an optional
// fraction and an optional exponent.
bool ToFloat(const std::string& text, float& out) {
    // The shape is verified before strtof runs because strtof would also accept "inf", "nan" and
    // hexadecimal forms. With this scan ".5", "5." and "-1e3" pass; "." fails for having no digits
    // and "1e" for having no exponent digits.
    const char* s = text.c_str();
    size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    size_t digits = 0;
    while (s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (s[i] == '.') {
        ++i;
        while (s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0) return false;
    if (s[i] == 'e' || s[i] == 'E') {
        ++i;
        if (s[i] == '+' || s[i] == '-') ++i;
        size_t exponent = 0;
        while (s[i] >= '0' && s[i] <= '9')
            ++i, ++exponent;
        if (exponent == 0) return false;
    }
    if (s[i] != 0) return false;
    const float value = std::strtof(s, nullptr);
    // A well-formed number can still be too large for a float: "1e39" becomes infinity and is
    // refused here.
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
}

// Recursive-descent reader that writes straight into the options object as it goes. Nothing is
// rolled back on failure, so header values and rules accepted before the error remain in the
// object. It keeps references and pointers to the caller's options and text, and both must outlive
// it.
class OptionsReader {
public:
    OptionsReader(PlayNowOptions& options, const char* text, size_t length)
        : options_(options), position_{text, text + length, 1, 1} {}

    // The header has to come first: it sets the version that decides where fit thresholds are
    // expected, and leaves position_ at the first block.
    bool Read() { return ReadHeader() && ReadBlocks(); }

private:
    enum class Result { Ok, Absent, Fail };

    // Takes a va_list so that SyntaxError and Warning can share it. The message is formatted on
    // its own first, then placed into the frame that carries the kind and the position.
    void Print(const char* kind, const Position& where, const char* format, va_list args) {
        char message[kMessageLimit];
        std::vsnprintf(message, sizeof(message), format, args);
        PlayNowPrintf("PlayNowOptions::InitFromString %s (line %d, char %d): \n\t%s\n\n", kind,
                      int(where.line), int(where.column), message);
    }
    void SyntaxError(const Position& where, const char* format, ...) {
        va_list args;
        va_start(args, format);
        Print("syntax error", where, format, args);
        va_end(args);
    }
    void Warning(const Position& where, const char* format, ...) {
        va_list args;
        va_start(args, format);
        Print("Warning", where, format, args);
        va_end(args);
    }

    // All movement goes through here so that line and column stay in step with the pointer. The
    // caller must have checked that p.at is before p.end, since the character is read at once.
    static void Advance(Position& p) {
        if (*p.at == '\n') {
            ++p.line;
            p.column = 1;
        } else {
            ++p.column;
        }
        ++p.at;
    }

    // The next token; false at the end, at a zero byte, after an unterminated
    // block comment, or (with stopAtNewline) at a newline.
    bool Next(Position& p, bool stopAtNewline, Token& token) {
        // Skips white space and comments until a token starts. The position may have moved even
        // when the result is false, which is why callers that might need to back out pass a copy.
        while (p.at < p.end) {
            const char c = *p.at;
            if (c == 0) return false;
            if (c == '\n') {
                // The newline is consumed before stopping, so an error reported from this position
                // points to the start of the following line.
                Advance(p);
                if (stopAtNewline) return false;
                continue;
            }
            if (IsSpace(c)) {
                Advance(p);
                continue;
            }
            // Comments are recognised only where a token could begin. In "abc//def" the slashes
            // sit inside a word and the whole text is one token.
            if (c == '/' && p.at + 1 < p.end && p.at[1] == '/') {
                while (p.at < p.end && *p.at != '\n')
                    Advance(p);
                if (p.at < p.end) Advance(p);
                continue;
            }
            if (c == '/' && p.at + 1 < p.end && p.at[1] == '*') {
                const Position start = p;
                Advance(p);
                Advance(p);
                bool closed = false;
                while (p.at < p.end) {
                    if (p.at[0] == '*' && p.at + 1 < p.end && p.at[1] == '/') {
                        Advance(p);
                        Advance(p);
                        closed = true;
                        break;
                    }
                    Advance(p);
                }
                if (!closed) {
                    SyntaxError(start, "Multi-line comment not terminated.");
                    // A false result normally reads as the end of the text. The flag lets
                    // ReadBlocks tell a broken comment from a regular end.
                    commentFailed_ = true;
                    return false;
                }
                continue;
            }
            break;
        }
        // The loop above also ends when the text runs out, so the bound is tested again before the
        // character is read.
        if (p.at >= p.end || *p.at == 0) return false;
        token.begin = p.at;
        if (IsPunctuation(*p.at)) {
            token.length = 1;
            token.punctuation = true;
            Advance(p);
            return true;
        }
        token.punctuation = false;
        while (p.at < p.end && *p.at != 0 && !IsSpace(*p.at) && !IsPunctuation(*p.at))
            Advance(p);
        token.length = size_t(p.at - token.begin);
        return true;
    }

    // "key =": the position moves past it only when both tokens match.
    bool Assignment(Position& p, const char* key, bool required) {
        // Key and '=' are looked up on a copy, and either may stand on a later line than the text
        // before it. On failure the caller's position is unchanged, so the same token can be tried
        // as another key; the message gives the position after the last token looked at.
        Position q = p;
        Token token;
        if (Next(q, false, token) && token.IsWord(key) && Next(q, false, token) && token.Is('=')) {
            p = q;
            return true;
        }
        if (required) SyntaxError(q, "Expected assignment statement ('%s =')...", key);
        return false;
    }

    // The word after an assignment, on its line.
    Result Value(Position& p, const char* key, bool allowEmpty, std::string& out) {
        // Stopping at the newline keeps a blank right-hand side from swallowing the key of the
        // next statement as its value.
        Position q = p;
        Token token;
        if (Next(q, true, token) && !token.punctuation) {
            out = token.Text();
            p = q;
            return Result::Ok;
        }
        // The position stays just after the '=' here. What follows, whether a newline or a
        // punctuation character, is left for the next statement to deal with.
        if (allowEmpty) {
            out.clear();
            return Result::Ok;
        }
        SyntaxError(q, "Expected string assignment statement for %s (cannot leave rhs empty)...", key);
        return Result::Fail;
    }

    // Absent is returned only when an optional key is not there. Once the key is present, a
    // missing value is a failure unless allowEmpty is set, even for an optional statement. The
    // position moves only on Ok.
    Result Word(Position& p, const char* key, bool required, bool allowEmpty, std::string& out) {
        Position q = p;
        if (!Assignment(q, key, required)) return required ? Result::Fail : Result::Absent;
        const Result result = Value(q, key, allowEmpty, out);
        if (result == Result::Ok) p = q;
        return result;
    }

    // Converts after the word has been read, and neither the position nor the output changes
    // unless the number is in range.
    bool Unsigned(Position& p, const char* key, uint32_t& out) {
        Position q = p;
        std::string text;
        if (Word(q, key, true, false, text) != Result::Ok) return false;
        if (!ToUnsigned(text, out)) {
            SyntaxError(q, "Expected unsigned integer assignment statement for %s...", key);
            return false;
        }
        p = q;
        return true;
    }

    // Same pattern as Unsigned, over the signed 32-bit range, so a sign is allowed: "-5" is a
    // valid value.
    bool Integer(Position& p, const char* key, int32_t& out) {
        Position q = p;
        std::string text;
        long long value = 0;
        if (Word(q, key, true, false, text) != Result::Ok) return false;
        if (!ToInteger(text, INT32_MIN, INT32_MAX, value)) {
            SyntaxError(q, "Expected integer assignment statement for %s...", key);
            return false;
        }
        out = int32_t(value);
        p = q;
        return true;
    }

    bool Boolean(Position& p, const char* key, bool& out) {
        Position q = p;
        std::string text;
        if (Word(q, key, true, false, text) != Result::Ok) return false;
        // Wrapping the text in a Token reuses the case-insensitive comparison, so "TRUE" and
        // "False" are accepted. Numbers such as "1" are not.
        Token token{text.c_str(), text.size(), false};
        if (!token.IsWord("true") && !token.IsWord("false")) {
            SyntaxError(q, "Expected bool assignment statement for %s ('true' or 'false')...", key);
            return false;
        }
        out = token.IsWord("true");
        p = q;
        return true;
    }

    // Words separated by ','; each on the line of the '=' or ',' before it.
    bool WordList(Position& p, const char* key, bool required, std::vector<std::string>& out) {
        // The key must be there in either case; required only decides whether the list after it
        // may be blank. For "Labels = a, b", q always marks the last accepted token while r looks
        // ahead, so the read ends with the position right after "b" and the next key is still
        // unread.
        Position q = p;
        if (!Assignment(q, key, true)) return false;
        out.clear();
        Position r = q;
        Token token;
        if (!Next(r, true, token) || token.punctuation) {
            if (required) {
                SyntaxError(r, "Expected a string value for %s...", key);
                return false;
            }
            // A blank list moves the position past the '=' only, and out is already empty.
            p = q;
            return true;
        }
        out.push_back(token.Text());
        q = r;
        for (;;) {
            r = q;
            // The comma itself may stand on a later line, but the word after it has to be on the
            // comma's line. A trailing comma is therefore an error.
            if (!Next(r, false, token) || !token.Is(',')) break;
            q = r;
            if (!Next(r, true, token) || token.punctuation) {
                SyntaxError(r, "Expected a string value for %s...", key);
                return false;
            }
            out.push_back(token.Text());
            q = r;
        }
        p = q;
        return true;
    }

    // Numbers separated by ','; newlines do not end a row.
    bool NumberList(Position& p, const char* key, std::vector<float>& out) {
        // Unlike WordList this takes at least one number and lets a row wrap over several lines.
        // After a comma the next token must be a number, so a trailing comma makes the following
        // key fail as a float.
        Position q = p;
        if (!Assignment(q, key, true)) return false;
        out.clear();
        for (;;) {
            Token token;
            float value = 0.0f;
            if (!Next(q, false, token) || !ToFloat(token.Text(), value)) {
                SyntaxError(q, "Expected a float value for %s...", key);
                return false;
            }
            out.push_back(value);
            Position r = q;
            // The look-ahead is on r, so a token that is not a comma stays unread and belongs to
            // the next statement.
            if (!Next(r, false, token) || !token.Is(',')) break;
            q = r;
        }
        p = q;
        return true;
    }

    // <seconds>:<value> pairs separated by ','. Pairs read before a bad one stay.
    Result Thresholds(Position& p, const char* key, bool required, PlayNowThresholdList& list) {
        // For "30:4, 60:2" each round reads three tokens, adds (30, 4) and then (60, 2), and goes
        // on only while a comma follows. An empty right-hand side is refused even for an optional
        // key, which is why Pairs writes a pair for an empty list.
        Position q = p;
        if (!Assignment(q, key, required)) return required ? Result::Fail : Result::Absent;
        for (;;) {
            Token seconds, colon, value;
            if (!Next(q, false, seconds) || !Next(q, false, colon) || !colon.Is(':') ||
                !Next(q, false, value)) {
                SyntaxError(q, "Expected PlayNowThresholdPair List assignment statement.  Format: <uint "
                               "seconds>:<uint thresholdValue>, ...");
                return Result::Fail;
            }
            uint32_t s = 0, v = 0;
            if (seconds.punctuation || value.punctuation || !ToUnsigned(seconds.Text(), s) ||
                !ToUnsigned(value.Text(), v))
                return Result::Fail;
            // Added directly to the caller's list, so the checks of AddPlayerCountThreshold do not
            // run for pairs that come from the text.
            list.Add(s, v);
            Position r = q;
            Token comma;
            if (!Next(r, false, comma) || !comma.Is(',')) break;
            q = r;
        }
        p = q;
        return Result::Ok;
    }

    // Accepts a number or the keyword, compared without regard to case. The number 2147483647 has
    // the same meaning as the keyword, and Write turns it back into NO_POOL_TIMEOUT.
    bool PoolTimeout(Position& p) {
        static const char* const kKey = "PoolPlayer_TimeoutSeconds";
        Position q = p;
        Token token;
        uint32_t seconds = 0;
        if (Assignment(q, kKey, false) && Next(q, true, token) && !token.punctuation) {
            if (token.IsWord("NO_POOL_TIMEOUT")) seconds = kPlayNowNoPoolTimeout;
            // The keyword test comes first so that ToUnsigned is not tried on it; seconds was
            // already set on the line above.
            if (token.IsWord("NO_POOL_TIMEOUT") || ToUnsigned(token.Text(), seconds)) {
                options_.SetPoolTimeoutSeconds(seconds);
                p = q;
                return true;
            }
        }
        SyntaxError(q, " RightHandSide of PoolPlayer_TimeoutSeconds should be either NO_POOL_TIMEOUT, or an "
                       "unsigned integer...\n");
        return false;
    }

    // The index of the keyword the word matches, or -1.
    template <size_t N> static int32_t Pick(const std::string& word, const char* const (&keywords)[N]) {
        const Token token{word.c_str(), word.size(), false};
        for (size_t i = 0; i < N; ++i)
            if (token.IsWord(keywords[i])) return int32_t(i);
        return -1;
    }

    // Statements are expected in one fixed order, since each is looked for exactly where the last
    // one ended. p refers to position_ itself, so every accepted statement is consumed for good.
    bool ReadHeader() {
        Position& p = position_;
        {
            Position q = p;
            Token token;
            uint32_t version = 0;
            // Without the version statement nothing is consumed, so SessionType is read from the
            // same place. Version 0 then changes the layout: fit thresholds are expected once in
            // the header and not in the preference blocks.
            if (!Assignment(q, "PlayNowOptionsVersion", false)) {
                Warning(p, "PlayNowOptionsVersion not found; setting version to zero.");
                options_.SetVersion(0);
            } else {
                if (!Next(q, true, token) || token.punctuation) return false;
                if (!ToUnsigned(token.Text(), version)) {
                    SyntaxError(q, "Expected unsigned integer assignment statement for %s...",
                                "PlayNowOptionsVersion");
                    return false;
                }
                options_.SetVersion(version);
                p = q;
            }
        }
        std::string word;
        static const char* const kSessions[] = {"FindServer", "AssignHost", "ResetServer", "ListServers"};
        if (Word(p, "SessionType", true, false, word) != Result::Ok) return false;
        const int32_t session = Pick(word, kSessions);
        if (session < 0) {
            SyntaxError(p,
                        "SessionType must be one of: FindServer, AssignHost, ResetServer, or ListServers...");
            return false;
        }
        options_.SetSessionType(session);
        if (Word(p, "GameProtocolVersion", true, false, word) != Result::Ok) return false;
        options_.SetGameProtocolVersion(word.c_str());

        static const char* const kThresholds[] = {"off", "high", "med", "low"};
        {
            Position q = p;
            // A missing DebugThreshold does not end the read: p stays where it is, the threshold
            // becomes Off and the next statement is tried at the same spot. When the key is
            // present, a blank or unknown value does end it.
            if (!Assignment(q, "DebugThreshold", true)) {
                options_.SetDebugThreshold(PlayNowDebugThreshold::Off);
            } else {
                if (Value(q, "DebugThreshold", false, word) != Result::Ok) return false;
                const int32_t threshold = Pick(word, kThresholds);
                if (threshold < 0) {
                    SyntaxError(q, "DebugThreshold must be one of: off, high, med, low.");
                    return false;
                }
                options_.SetDebugThreshold(threshold);
                p = q;
            }
        }
        uint32_t number = 0;
        // The session-specific statements are looked for only with their own session types. With
        // another type they would stand where the pool time-out is expected and fail the read, so
        // Write puts them inside block comments in that case.
        if (session == PlayNowSessionType::AssignHost || session == PlayNowSessionType::ResetServer) {
            if (!Unsigned(p, "HostSetupTimeoutSeconds", number)) return false;
            options_.SetHostSetupTimeoutSeconds(number);
        }
        if (session == PlayNowSessionType::ListServers) {
            bool count = false;
            if (!Boolean(p, "ListServers_CountServersAvailableForReset", count)) return false;
            options_.SetListServersCountServersAvailableForReset(count);
            if (!Unsigned(p, "ListServers_MaxCount", number)) return false;
            options_.SetListServersMaxCount(number);
        }
        if (!PoolTimeout(p)) return false;
        if (!Unsigned(p, "PoolPlayer_MaxPlayers", number)) return false;
        options_.SetPoolMaxPlayers(number);
        if (Thresholds(p, "PoolPlayer_PlayerCountThresholds", true, options_.GetPlayerCountThresholds()) !=
            Result::Ok)
            return false;
        // Asks the options for the version instead of using the parsed number, because SetVersion
        // may not have taken it over. ReadFitThresholds makes the opposite choice, so the player
        // fit thresholds are read in one layout and the per-preference ones in the other.
        if (options_.GetVersion() == 0 && Thresholds(p, "PoolPlayer_PlayerFitThresholds", true,
                                                     options_.GetPlayerFitThresholds()) != Result::Ok)
            return false;
        return true;
    }

    // Blocks may come in any order and number, including none. Reaching the end of the text, or a
    // zero byte, is success unless a comment was left open.
    bool ReadBlocks() {
        for (;;) {
            Position q = position_;
            Token token;
            if (!Next(q, false, token)) return !commentFailed_;
            // The keyword is consumed before the dispatch, so the block readers start at the
            // opening brace.
            position_ = q;
            bool ok = false;
            if (token.IsWord("Filter"))
                ok = ReadFilter();
            else if (token.IsWord("IntegerPreference"))
                ok = ReadIntegerPreference();
            else if (token.IsWord("StringPreference"))
                ok = ReadStringPreference();
            else {
                SyntaxError(position_, "Expected a Filter or Preference definition...");
                return false;
            }
            if (!ok) return false;
        }
    }

    // Reads the part that all three block kinds share. Name needs a value; MatchingGameAttrib must
    // be written out but may be left blank, which gives an empty string.
    bool OpenBlock(const char* keyword, std::string& name, std::string& attrib) {
        Position q = position_;
        Token token;
        if (!Next(q, false, token) || !token.Is('{')) {
            SyntaxError(q, "Expected '{' to follow %s...", keyword);
            return false;
        }
        position_ = q;
        return Word(position_, "Name", true, false, name) == Result::Ok &&
               Word(position_, "MatchingGameAttrib", true, true, attrib) == Result::Ok;
    }

    // Anything left in the block after its known statements, such as a statement out of order,
    // shows up here as a missing closing bracket.
    bool CloseBlock(const char* keyword) {
        Position q = position_;
        Token token;
        if (!Next(q, false, token) || !token.Is('}')) {
            SyntaxError(q, "Expected closing bracket to end the %s definition...", keyword);
            return false;
        }
        position_ = q;
        return true;
    }

    bool MatchingOption(int32_t& option) {
        static const char* const kOptions[] = {"Normal", "MatchUnusedServer"};
        std::string word;
        const Result result = Word(position_, "MatchingOption", false, true, word);
        if (result == Result::Fail) return false;
        // A missing statement and a blank one are treated alike, with a warning only. In the blank
        // case Word has already moved past the '=', in the missing case nothing was consumed, so
        // Weight or VotingMethod can follow either way.
        if (result == Result::Absent || word.empty()) {
            Warning(position_, "MatchingOption omitted; using 'Normal' as the value.");
            option = PlayNowMatchingOption::Normal;
            return true;
        }
        option = Pick(word, kOptions);
        if (option < 0) {
            SyntaxError(position_, "MatchingOption must be Normal or MatchUnusedServer or blank (normal)");
            return false;
        }
        return true;
    }

    // The pointers refer to the strings inside words, so they hold only while that vector lives
    // and is not changed. The callers keep it in a local variable across the Add call.
    static std::vector<const char*> Pointers(const std::vector<std::string>& words) {
        std::vector<const char*> pointers;
        for (const std::string& word : words)
            pointers.push_back(word.c_str());
        return pointers;
    }

    // The filter is created from the possible values first and the defaults are added to it
    // afterwards. One default that AddValue turns down fails the whole read; a blank DefaultValue
    // leaves the filter with no values set here.
    bool ReadFilter() {
        std::string name, attrib;
        std::vector<std::string> possible, defaults;
        if (!OpenBlock("Filter", name, attrib)) return false;
        if (!WordList(position_, "PossibleValues", true, possible)) return false;
        if (!WordList(position_, "DefaultValue", false, defaults)) return false;
        const std::vector<const char*> values = Pointers(possible);
        PlayNowFilter* filter =
            options_.AddFilter(name.c_str(), values.data(), values.size(), attrib.c_str());
        if (filter == nullptr) {
            SyntaxError(position_, "Couldn't add filter named \"%.32s\"...", name.c_str());
            return false;
        }
        for (const std::string& value : defaults)
            if (!filter->AddValue(value.c_str())) return false;
        return CloseBlock("Filter");
    }

    // A template because the two preference classes have GetFitThresholds in common but no base
    // class that declares it. In version 0 nothing is read here; otherwise the statement may be
    // missing, and only a malformed one fails.
    template <class Preference> bool ReadFitThresholds(Preference& preference) {
        if (options_.GetVersion() == 0) return true;
        return Thresholds(position_, "FitThresholds", false, preference.GetFitThresholds()) != Result::Fail;
    }

    bool ReadIntegerPreference() {
        std::string name, attrib;
        int32_t option = 0, value = 0;
        uint32_t weight = 0, scale = 0;
        // The order of these calls is the required order of the statements in the block. The
        // short-circuit stops at the first that fails, and no preference has been created by then.
        if (!OpenBlock("IntegerPreference", name, attrib) || !MatchingOption(option) ||
            !Unsigned(position_, "Weight", weight) || !Unsigned(position_, "Scale", scale) ||
            !Integer(position_, "DefaultValue", value))
            return false;
        PlayNowIntegerPreference* preference =
            options_.AddIntegerPreference(name.c_str(), weight, scale, attrib.c_str(), option);
        if (preference == nullptr) {
            SyntaxError(position_, "Couldn't add integer preference named \"%.32s\"...", name.c_str());
            return false;
        }
        // The thresholds are read straight into the preference's own list, so it has to exist
        // before this point, although FitThresholds stands last in the block.
        if (!ReadFitThresholds(*preference)) return false;
        preference->SetValue(value);
        return CloseBlock("IntegerPreference");
    }

    bool ReadStringPreference() {
        static const char* const kMethods[] = {"Plurality", "Lottery"};
        std::string name, attrib, word;
        int32_t option = 0;
        uint32_t weight = 0;
        std::vector<std::string> labels, defaults;
        if (!OpenBlock("StringPreference", name, attrib) || !MatchingOption(option)) return false;
        if (Word(position_, "VotingMethod", true, false, word) != Result::Ok) return false;
        const int32_t method = Pick(word, kMethods);
        if (method < 0) {
            SyntaxError(position_, "VotingMethod must be either Lottery or Plurality");
            return false;
        }
        if (!Unsigned(position_, "Weight", weight) || !WordList(position_, "Labels", true, labels))
            return false;

        std::vector<float> table;
        {
            // Looks at the next token on a copy to see whether a fit table was written. If
            // DefaultValue comes next, the table stays empty and is passed on as null with a count
            // of 0, which selects the default table.
            Position q = position_;
            Token token;
            if (!Next(q, false, token)) {
                SyntaxError(q, "Error: Expected either FitTable defn or DefaultValue...");
                return false;
            }
            if (!token.IsWord("DefaultValue"))
                for (const std::string& label : labels) {
                    // One row per label, in the order of Labels; a row that is missing or out of
                    // order fails on its key. With labels A, B and C the keys are FitTable_My_A,
                    // FitTable_My_B and FitTable_My_C.
                    const std::string key = "FitTable_My_" + label;
                    std::vector<float> row;
                    if (!NumberList(position_, key.c_str(), row)) return false;
                    if (row.size() != labels.size()) {
                        SyntaxError(
                            position_,
                            "%s has invalid fitTable values (expected %d fit values, but found %d)...",
                            key.c_str(), int(labels.size()), int(row.size()));
                        return false;
                    }
                    // Rows are laid end to end, matching the index used by Fit(): with three
                    // labels the table has nine values, and own label 1 against other label 2 is
                    // at 1 * 3 + 2 = 5.
                    table.insert(table.end(), row.begin(), row.end());
                }
        }
        if (!WordList(position_, "DefaultValue", true, defaults)) return false;
        const std::vector<const char*> pointers = Pointers(labels);
        // The Lottery given here is provisional: SetVotingMethod below replaces it with the method
        // read from the text.
        PlayNowStringPreference* preference = options_.AddStringPreference(
            name.c_str(), weight, pointers.data(), pointers.size(), table.empty() ? nullptr : table.data(),
            table.size(), attrib.c_str(), option, PlayNowVotingMethod::Lottery);
        if (preference == nullptr) {
            SyntaxError(position_, "Couldn't add String preference named \"%.32s\"...", name.c_str());
            return false;
        }
        if (!ReadFitThresholds(*preference)) return false;
        preference->SetVotingMethod(method);
        for (const std::string& value : defaults)
            if (!preference->AddValue(value.c_str())) return false;
        return CloseBlock("StringPreference");
    }

    PlayNowOptions& options_;
    Position position_;
    bool commentFailed_ = false;
};

// Meant for short pieces, since output beyond 63 characters would be cut. The longest use, two
// 32-bit numbers and a colon, takes 21.
void Append(std::string& out, const char* format, ...) {
    char text[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    out += text;
}

// Writes the value on the line of its '=', where the reader looks for it. Block statements pass
// the key with a leading tab, which the reader skips as white space.
void Line(std::string& out, const char* key, const std::string& value) {
    out += key;
    out += " = ";
    out += value;
    out += "\n";
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i != 0) text += ", ";
        text += words[i];
    }
    return text;
}

// An empty list is written as "0:0" because Thresholds refuses an assignment without a pair.
std::string Pairs(const PlayNowThresholdList& list) {
    if (list.Count() == 0) return "0:0";
    std::string text;
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (i != 0) text += ", ";
        Append(text, "%u:%u", unsigned(list.At(i).seconds), unsigned(list.At(i).value));
    }
    return text;
}

// Callers widen to long long, so one function serves signed and unsigned 32-bit values. The
// longest 64-bit decimal has 20 characters and fits the buffer.
std::string Number(const char* format, long long value) {
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// Any value other than MatchUnusedServer is written as Normal, so an unexpected option does not
// make Write fail.
const char* MatchingOptionName(int32_t option) {
    return option == PlayNowMatchingOption::MatchUnusedServer ? "MatchUnusedServer" : "Normal";
}

} // namespace

bool PlayNowOptions::InitFromString(const char* text, size_t length) {
    // Tested before Reset, so a null text leaves the object as it was.
    if (text == nullptr) return false;
    Reset();
    OptionsReader reader(*this, text, length);
    if (!reader.Read()) return false;
    // The result is ignored on purpose of the contract: a text that reads but breaks a rule still
    // returns true, and callers that need a verdict must call Validate themselves.
    Validate();
    return true;
}

PlayNowOptions* PlayNowOptions::CreateFromString(const char* text, size_t length) {
    // The session type given here is a starting value that the text must replace, as SessionType
    // is a required statement. The caller owns the returned object and has to delete it.
    auto* options = new PlayNowOptions(PlayNowSessionType::FindServer, "", 1);
    if (!options->InitFromString(text, length)) {
        delete options;
        return nullptr;
    }
    return options;
}

bool PlayNowOptions::Write(std::string& out) const {
    static const char* const kSessions[] = {"FindServer", "AssignHost", "ResetServer", "ListServers"};
    static const char* const kThresholds[] = {"off", "high", "med", "low"};
    // Both values index the keyword arrays below, and their setters do not check them. The test
    // comes before out is cleared, so a refused write leaves the caller's string unchanged.
    if (sessionType_ < 0 || sessionType_ > 3 || debugThreshold_ < 0 || debugThreshold_ > 3) return false;
    out.clear();
    Line(out, "PlayNowOptionsVersion", Number("%llu", (long long)version_));
    Line(out, "SessionType", kSessions[sessionType_]);
    Line(out, "GameProtocolVersion", protocolVersion_);
    Line(out, "DebugThreshold", kThresholds[debugThreshold_]);
    // For FindServer both session-specific parts end up inside comments, for ListServers only the
    // host part, for AssignHost and ResetServer only the list part. At most one part is live for
    // the reader, so their order here need not match the order in ReadHeader.
    const bool listComment = sessionType_ != PlayNowSessionType::ListServers;
    if (listComment) out += "\n/* //ListServer_* is only valid for ListServers sessionType...\n";
    Line(out, "ListServers_CountServersAvailableForReset", listCountForReset_ ? "true" : "false");
    Line(out, "ListServers_MaxCount", Number("%llu", (long long)listMaxCount_));
    if (listComment) out += "*/\n\n";
    const bool hostComment =
        sessionType_ != PlayNowSessionType::ResetServer && sessionType_ != PlayNowSessionType::AssignHost;
    if (hostComment)
        out +=
            "\n/* //HostSetupTimeoutSeconds is only valid for ResetServer or AssignHost session Types...\n";
    Line(out, "HostSetupTimeoutSeconds", Number("%llu", (long long)hostSetupTimeout_));
    if (hostComment) out += "*/\n\n";
    Line(out, "PoolPlayer_TimeoutSeconds",
         poolTimeout_ == kPlayNowNoPoolTimeout ? std::string("NO_POOL_TIMEOUT")
                                               : Number("%llu", (long long)poolTimeout_));
    Line(out, "PoolPlayer_MaxPlayers", Number("%llu", (long long)poolMaxPlayers_));
    Line(out, "PoolPlayer_PlayerCountThresholds", Pairs(countThresholds_));
    // Mirrors the reader's layout choice: version 0 has the fit thresholds here, other versions
    // have them in each preference block.
    if (version_ == 0) Line(out, "PoolPlayer_PlayerFitThresholds", Pairs(fitThresholds_));

    // The maps are walked in key order, so the same options give the same text whatever the order
    // in which the rules were added.
    for (const auto& entry : filters_) {
        const PlayNowFilter& filter = *entry.second;
        out += "\nFilter {\n";
        Line(out, "\tName", filter.GetName());
        Line(out, "\tMatchingGameAttrib", filter.GetMatchingGameAttrib());
        Line(out, "\tPossibleValues", Joined(filter.PossibleValues()));
        Line(out, "\tDefaultValue", Joined(filter.Values()));
        out += "}\n";
    }
    for (const auto& entry : integers_) {
        const PlayNowIntegerPreference& preference = *entry.second;
        out += "\nIntegerPreference {\n";
        Line(out, "\tName", preference.GetName());
        Line(out, "\tMatchingGameAttrib", preference.GetMatchingGameAttrib());
        Line(out, "\tMatchingOption", MatchingOptionName(preference.GetMatchingOption()));
        Line(out, "\tWeight", Number("%llu", (long long)preference.GetWeight()));
        Line(out, "\tScale", Number("%llu", (long long)preference.GetScale()));
        Line(out, "\tDefaultValue", Number("%lld", (long long)preference.GetValue()));
        if (version_ != 0) Line(out, "\tFitThresholds", Pairs(preference.GetFitThresholds()));
        out += "}\n";
    }
    for (const auto& entry : strings_) {
        const PlayNowStringPreference& preference = *entry.second;
        out += "\nStringPreference {\n";
        Line(out, "\tName", preference.GetName());
        Line(out, "\tMatchingGameAttrib", preference.GetMatchingGameAttrib());
        Line(out, "\tMatchingOption", MatchingOptionName(preference.GetMatchingOption()));
        Line(out, "\tVotingMethod",
             preference.GetVotingMethod() == PlayNowVotingMethod::Lottery ? "Lottery" : "Plurality");
        Line(out, "\tWeight", Number("%llu", (long long)preference.GetWeight()));
        const std::vector<std::string>& labels = preference.Labels();
        Line(out, "\tLabels", Joined(labels));
        // The longest label sets the padding so that the first fit column lines up. With labels of
        // 7 and 3 characters the rows get 2 and 6 extra spaces; the difference cannot go below
        // zero because longest is the maximum.
        size_t longest = 0;
        for (const std::string& label : labels)
            longest = std::max(longest, label.size());
        for (size_t row = 0; row < labels.size(); ++row) {
            out += "\n\tFitTable_My_";
            out += labels[row];
            out += " = ";
            out.append(longest - labels[row].size() + 2, ' ');
            for (size_t column = 0; column < labels.size(); ++column) {
                if (column != 0) out += ",  ";
                char value[64];
                // Three decimals are kept, so 0.12345 is written as 0.123 and reads back as that
                // value.
                std::snprintf(value, sizeof(value), "%.3f", double(preference.Fit(row, column)));
                out += value;
            }
        }
        out += "\n\n";
        Line(out, "\tDefaultValue", Joined(preference.Values()));
        if (version_ != 0) Line(out, "\tFitThresholds", Pairs(preference.GetFitThresholds()));
        out += "}\n";
    }
    return true;
}

bool PlayNowOptions::ToString(char* buffer, size_t size) const {
    std::string text;
    // The terminating zero needs room as well: a text of 100 characters is refused for a size of
    // 100 and fits in 101, the number GetStringLength returns. The buffer is not touched on
    // failure.
    if (buffer == nullptr || !Write(text) || text.size() >= size) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// Builds the whole text just to measure it, at the cost of a full Write. The length holds for a
// later ToString only if the options have not changed in between.
size_t PlayNowOptions::GetStringLength() const {
    std::string text;
    return Write(text) ? text.size() + 1 : 0;
}

} // namespace Zorv
