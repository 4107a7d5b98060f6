/*
 * Reads command scripts: text is cut once into a flat list of tokens, and a single cursor then
 * moves forward over it. A token ending in an unquoted colon is a key that opens a command, and
 * the tokens up to the next key are its values. Callers find a key, then fetch its values in
 * order. Tokens remember their line and file for messages, and included files are spliced into the
 * list where they are named.
 */
#include "core/CommandScript.h"

#include "core/String.h"

#include "core/Console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Shared by all scripts and needed before a script is opened by file name; while it is null,
// opening fails.
constinit CommandScript::FileReadHook gFileReadHook = nullptr;

bool IsSeparator(char c) {
    return c == '\t' || c == '\r' || c == '\n' || c == ' ' || c == ',' || c == '=' || c == '\0';
}

char ToUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool EqualsNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (ToUpper(*a) != ToUpper(*b)) return false;
    return *a == *b;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so it gets a copy and the writing pass keeps
    // the original.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(s.data(), s.size() + 1, format, args);
    va_end(args);
    return s;
}

} // namespace

void CommandScript::SetFileReadHook(FileReadHook hook) {
    gFileReadHook = hook;
}
CommandScript::FileReadHook CommandScript::GetFileReadHook() {
    return gFileReadHook;
}

CommandScript::CommandScript() = default;

CommandScript::CommandScript(const char* fileName) {
    mFiles.emplace_back(fileName != nullptr ? fileName : "");
    std::vector<char> text;
    // The name stays in mFiles and only the flag is set; no message is delivered.
    if (fileName == nullptr || gFileReadHook == nullptr || !gFileReadHook(fileName, &text)) {
        mFailedToOpen = true;
        return;
    }
    Tokenise(text.data(), static_cast<uint32_t>(text.size()), 1, true);
}

CommandScript::~CommandScript() = default;

void CommandScript::Clear() {
    mTokens.clear();
    mChars.clear();
    mFiles.clear();
    mCursor = 0;
    mFailedToOpen = false;
    mHasError = false;
}

// Replaces what was read before but keeps the error callback. Includes are off here, so
// INCLUDESCRIPT: is stored as an ordinary key. On false the tokens that were read are still there.
bool CommandScript::CommandScriptFromText(const char* scriptName, const char* text, uint32_t length,
                                          bool strict) {
    Clear();
    mStrict = strict;
    mFiles.emplace_back(scriptName != nullptr ? scriptName : "");
    if (text == nullptr) length = 0;
    Tokenise(text, length, 1, false);
    return !mHasError;
}

void CommandScript::SetErrorCallback(ErrorCallback callback, void* context) {
    mErrorCallback = callback;
    mErrorContext = context;
}

std::string CommandScript::Place(uint32_t line, uint32_t file) const {
    return Format("line %d in %s", static_cast<int>(line), file < mFiles.size() ? mFiles[file].c_str() : "");
}

void CommandScript::Deliver(const std::string& message) {
    mHasError = true;
    // A strict script without a callback also prints to the console. Printing through %s keeps
    // percent signs in script text from acting as formats.
    if (mStrict && mErrorCallback != nullptr)
        mErrorCallback(mErrorContext, message.c_str());
    else
        ConsolePrintf("%s", message.c_str());
}

// For the tokens A:, 1, B:, 2 with the cursor on B:, the answer is the place of A:, because a key
// at the cursor belongs to the next command.
std::string CommandScript::PlaceOfCurrentCommand() const {
    if (mTokens.empty()) return Place(1, 0);
    size_t i = mCursor < mTokens.size() ? mCursor : mTokens.size() - 1;
    // The command whose values are being read: the last key before the cursor.
    for (size_t k = i + 1; k-- > 0;) {
        if (k < mCursor && mTokens[k].isKey) return Place(mTokens[k].line, mTokens[k].file);
    }
    return Place(mTokens[i].line, mTokens[i].file);
}

void CommandScript::Tokenise(const char* text, uint32_t length, int depth, bool allowIncludes) {
    // The caller has just appended this file's name. The index is kept because includes append
    // more names.
    const uint32_t file = static_cast<uint32_t>(mFiles.size() - 1);
    uint32_t line = 1;
    uint32_t i = 0;
    bool includePending = false;
    uint32_t includeLine = 0;
    std::string token;

    while (i < length) {
        const char c = text[i];
        // Newline is also a separator, so it is tested first to keep the line count.
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (IsSeparator(c)) {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < length && text[i + 1] == '/') {
            while (i < length && text[i] != '\n')
                ++i;
            continue;
        }

        // One token: plain characters and quoted parts up to a separator or a
        // comment.
        const uint32_t tokenLine = line;
        // A colon inside quotes makes no key: NAME: opens a command, "NAME:" is a value.
        bool endsQuoted = false;
        token.clear();
        while (i < length) {
            const char d = text[i];
            if (d == '"') {
                ++i;
                bool closed = false;
                while (i < length) {
                    if (text[i] == '"') {
                        // A doubled quote stands for one quote character: "a""b" reads as a"b.
                        if (i + 1 < length && text[i + 1] == '"') {
                            token += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    if (text[i] == '\n') ++line;
                    token += text[i] != '\0' ? text[i] : ' ';
                    ++i;
                }
                if (!closed) Deliver(Format("Unclosed quote in %s\n", Place(tokenLine, file).c_str()));
                endsQuoted = true;
                continue;
            }
            if (IsSeparator(d) || (d == '/' && i + 1 < length && text[i + 1] == '/')) break;
            token += d;
            endsQuoted = false;
            ++i;
        }

        const bool isKey = !endsQuoted && !token.empty() && token.back() == ':';
        if (isKey)
            for (char& ch : token)
                ch = ToUpper(ch);

        if (includePending) {
            includePending = false;
            // The included tokens go in before the rest of this file, keeping reading order. A key
            // here means the file name is missing; that is reported and the key is then handled as
            // usual.
            if (!isKey) {
                Include(token.c_str(), depth, includeLine, file);
                continue;
            }
            Deliver(Format("Not enough arguments in %s\n", Place(includeLine, file).c_str()));
        }
        if (isKey && allowIncludes && token == "INCLUDESCRIPT:") {
            includePending = true;
            includeLine = tokenLine;
            continue;
        }

        // Holds an offset into mChars, not a pointer, because the buffer can move as it grows.
        mTokens.push_back(Token{static_cast<uint32_t>(mChars.size()), tokenLine, file, isKey});
        mChars.insert(mChars.end(), token.begin(), token.end());
        mChars.push_back('\0');
    }
    if (includePending) Deliver(Format("Not enough arguments in %s\n", Place(includeLine, file).c_str()));
}

// Depth counts from 1 for the outermost file, so a script that includes itself stops at the limit
// with an error. After a failed include the including file is still read to its end.
void CommandScript::Include(const char* name, int depth, uint32_t line, uint32_t file) {
    if (depth >= kMaxNestedFiles) {
        Deliver(Format("Too many nested INCLUDESCRIPT commands at %s\n", Place(line, file).c_str()));
        return;
    }
    std::vector<char> text;
    if (gFileReadHook == nullptr || !gFileReadHook(name, &text)) {
        Deliver(Format("Cannot read the included script %s at %s\n", name, Place(line, file).c_str()));
        return;
    }
    mFiles.emplace_back(name);
    Tokenise(text.data(), static_cast<uint32_t>(text.size()), depth + 1, true);
}

// Searches forward only, and the name must include its colon. A miss or a null name leaves the
// cursor at the end, so a further search finds nothing.
const char* CommandScript::FindCommand(const char* name) {
    if (name != nullptr) {
        for (size_t k = mCursor; k < mTokens.size(); ++k) {
            if (mTokens[k].isKey && EqualsNoCase(TokenText(k), name)) {
                mCursor = k + 1;
                return TokenText(k);
            }
        }
    }
    mCursor = mTokens.size();
    return nullptr;
}

const char* CommandScript::GetNextCommand() {
    for (size_t k = mCursor; k < mTokens.size(); ++k) {
        if (mTokens[k].isKey) {
            mCursor = k + 1;
            return TokenText(k);
        }
    }
    mCursor = mTokens.size();
    return nullptr;
}

// A key ends the list of values, which lets a command take any number of them.
const char* CommandScript::PeekNextArgument() const {
    if (mCursor >= mTokens.size() || mTokens[mCursor].isKey) return nullptr;
    return TokenText(mCursor);
}

const char* CommandScript::GetNextArgumentIfAny() {
    const char* t = PeekNextArgument();
    if (t != nullptr) ++mCursor;
    return t;
}

// On a shortage the cursor does not move, so the following command can still be read.
const char* CommandScript::GetNextArgument() {
    const char* t = GetNextArgumentIfAny();
    if (t == nullptr) Deliver(Format("Not enough arguments in %s\n", PlaceOfCurrentCommand().c_str()));
    return t;
}

int CommandScript::ParseInt(const char* text) { return text != nullptr ? StrToInt(text) : 0; }

bool CommandScript::ParseFloat(const char* text, float* out) {
    *out = 0.0f;
    if (text == nullptr) return false;
    // A number needs at least one digit before or after the point.
    size_t n = 0;
    if (text[n] == '-' || text[n] == '+') ++n;
    size_t digits = 0;
    while (IsDigit(text[n]))
        ++n, ++digits;
    if (text[n] == '.') {
        ++n;
        while (IsDigit(text[n]))
            ++n, ++digits;
    }
    // "-.5" and "5." pass, "-" and "." do not; text after the number is not looked at here.
    if (digits == 0) return false;
    *out = StrToFloat(text);
    return true;
}

int CommandScript::GetNextArgumentInt() {
    const char* t = GetNextArgument();
    if (t == nullptr) return 0;
    if (EqualsNoCase(t, "yes") || EqualsNoCase(t, "true")) return 1;
    if (EqualsNoCase(t, "no") || EqualsNoCase(t, "false")) return 0;
    // Only the first character decides, so "+5" and ".5" are reported as not being numbers.
    if (IsDigit(t[0]) || t[0] == '-') return ParseInt(t);
    Deliver(Format("Expected a number but found %s in %s\n", t, PlaceOfToken(mCursor - 1).c_str()));
    return 0;
}

float CommandScript::GetNextArgumentFloat() {
    const char* t = GetNextArgument();
    if (t == nullptr) return 0.0f;
    float value;
    if (ParseFloat(t, &value)) return value;
    Deliver(Format("Expected a number but found %s in %s\n", t, PlaceOfToken(mCursor - 1).c_str()));
    return 0.0f;
}

// With only 1 and 2 present the result is 1, 2, 0 and one error is delivered.
void CommandScript::GetNextArgumentVector3(float* xyz) {
    for (int k = 0; k < 3; ++k)
        xyz[k] = GetNextArgumentFloat();
}

std::string CommandScript::PlaceOfToken(size_t i) const {
    return Place(mTokens[i].line, mTokens[i].file);
}
