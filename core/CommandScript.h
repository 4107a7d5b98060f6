#pragma once
// Text command scripts: a text is cut into tokens once, then read as commands
// (keys) and their arguments (values).
//
// - Tokens are separated by TAB, CR, LF, space, "," and "=" (and NUL bytes).
// - "//" outside double quotes starts a comment that runs to the end of the line.
// - Double quotes group characters into a token and are removed; two quotes in
//   a row inside a quoted part stand for one quote. An unclosed quote is an error.
// - A token ending in an unquoted ":" is a command (key) and is upper-cased;
//   every other token is a value of the key before it.
// - In a script read from a file, "INCLUDESCRIPT:" name includes the named
//   file in place; at most four files may be open in one nest. Texts given
//   from memory come from outside the program (downloads), so they include
//   nothing: there the command is an ordinary key.
//
// Errors ("Not enough arguments in %s\n" and the others, with the place
// written as "line %d in %s") are printed through ConsolePrintf, or, for a
// text tokenised with the strict flag, handed to the script's error callback.
// Either way the script remembers that it had an error (HasError), so a caller
// can refuse the text. No error stops the program.
#include "core/Types.h"

#include <cstdint>
#include <string>
#include <vector>

class CommandScript {
public:
    // Reads a whole file into `contents`; false when the file cannot be read.
    // The file layer installs it; until then scripts read from files are
    // missing.
    using FileReadHook = bool (*)(const char* fileName, std::vector<char>* contents);
    static void SetFileReadHook(FileReadHook hook);
    static FileReadHook GetFileReadHook();

    using ErrorCallback = void (*)(void* context, const char* message);

    // At most this many files are open in one nest of includes.
    static constexpr int kMaxNestedFiles = 4;

    // An empty script; CommandScriptFromText fills it.
    CommandScript();
    // Opens and tokenises a text file; FailedToOpen() tells when it could not
    // be read.
    explicit CommandScript(const char* fileName);
    CommandScript(const CommandScript&) = delete;
    CommandScript& operator=(const CommandScript&) = delete;
    ~CommandScript();

    // Tokenises `length` bytes of `text` (no terminator needed) under the
    // script name used in error places. With `strict` set, errors go to the
    // error callback. Replaces anything the script held. Returns false when
    // the text had an error.
    bool CommandScriptFromText(const char* scriptName, const char* text, uint32_t length, bool strict);

    void SetErrorCallback(ErrorCallback callback, void* context);

    bool FailedToOpen() const { return mFailedToOpen; }
    bool HasError() const { return mHasError; }
    const char* GetName() const { return mFiles.empty() ? "" : mFiles[0].c_str(); }

    // The next command with that name (compared without regard to case; the
    // name carries its colon), advancing past it; null when there is none up
    // to the end.
    const char* FindCommand(const char* name);
    // Advances past any remaining values to the next command and returns its
    // upper-cased text; null at the end of the text.
    const char* GetNextCommand();
    // The next value, advancing; reports "Not enough arguments in %s\n" and
    // returns null at a command or the end.
    const char* GetNextArgument();
    // The next value of the current command, advancing; null at the next
    // command or the end, without a report.
    const char* GetNextArgumentIfAny();
    // The next value without advancing; null at a command or the end.
    const char* PeekNextArgument() const;
    // The next value as an integer: "yes"/"true" 1, "no"/"false" 0 (any case);
    // a value starting with "0x", a digit or "-" is parsed as hexadecimal
    // after "0x" or as a decimal; anything else reports "Expected a number but
    // found %s in %s\n" and gives 0, as does a missing value.
    int GetNextArgumentInt();
    // The next value as an optionally signed decimal with fraction and
    // exponent; 0 (with a report) when it is missing or not a number.
    float GetNextArgumentFloat();
    // Three floats from the next three values.
    void GetNextArgumentVector3(float* xyz);

    // Parses the number formats of the script; exposed for the readers that
    // share them. The valid prefix is read; overflow wraps.
    static int ParseInt(const char* text);
    // False (and 0) when the text does not start with a number.
    static bool ParseFloat(const char* text, float* out);

private:
    struct Token {
        uint32_t textOffset; // into mChars, NUL-terminated
        uint32_t line;
        uint32_t file; // index into mFiles
        bool isKey;
    };

    void Clear();
    void Tokenise(const char* text, uint32_t length, int depth, bool allowIncludes);
    void Include(const char* name, int depth, uint32_t line, uint32_t file);
    void Deliver(const std::string& message);
    std::string Place(uint32_t line, uint32_t file) const;
    std::string PlaceOfToken(size_t i) const;
    std::string PlaceOfCurrentCommand() const;
    const char* TokenText(size_t i) const { return mChars.data() + mTokens[i].textOffset; }

    std::vector<Token> mTokens;
    std::vector<char> mChars;
    std::vector<std::string> mFiles;
    size_t mCursor = 0;
    bool mFailedToOpen = false;
    bool mHasError = false;
    bool mStrict = false;
    ErrorCallback mErrorCallback = nullptr;
    void* mErrorContext = nullptr;
};
