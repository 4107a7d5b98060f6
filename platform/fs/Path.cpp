/*
 * Turns game paths into a drive letter and a list of components, and compares and matches file
 * names without regard to ASCII case. It works on text alone and keeps no state. ParseGamePath
 * applies ".." while it splits, so the components it returns cannot climb above the root. FoldChar
 * is the one definition of case folding, shared by the comparisons, the pattern matcher and the
 * drive letter.
 */
#include "platform/fs/Path.h"

namespace platform::fs {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Shown in messages; control bytes are replaced so a message stays one line.
std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    return out;
}

} // namespace

Status ParseGamePath(std::string_view text, GamePath& out) {
    out = GamePath{};
    if (text.empty()) return MakeError(Error::EmptyPath, "empty path", "\"\"");
    // Native calls take NUL-terminated strings, so a NUL inside would cut the name short and reach
    // a different file.
    if (text.find('\0') != std::string_view::npos)
        return MakeError(Error::EmbeddedNul, "NUL byte inside path", Printable(text));

    size_t pos = 0;
    if (text.size() >= 2 && text[1] == ':' && IsAsciiLetter(text[0])) {
        out.drive = static_cast<char>(FoldChar(text[0]) - 'a' + 'A');
        pos = 2;
        // "X:\a" and "X:a" both name "a" below the drive's folder.
        if (pos < text.size() && IsSeparator(text[pos])) ++pos;
    } else if (IsSeparator(text[0])) {
        return MakeError(Error::AbsolutePath, "absolute path refused", Printable(text));
    }

    // The loop also runs with pos equal to the size; that last part is empty and changes nothing.
    // "a\b\..\C" gives a and C.
    while (pos <= text.size()) {
        size_t end = pos;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        std::string_view part = text.substr(pos, end - pos);
        if (part.empty() || part == ".") {
            // Repeated separators and "." change nothing.
        } else if (part == "..") {
            // The check is made at each step: "a\..\..\b" fails at the second "..", although a
            // name follows. out is emptied again before the error is returned.
            if (out.parts.empty()) {
                out.parts.clear();
                out.drive = 0;
                return MakeError(Error::EscapesRoot, "path leaves its root folder", Printable(text));
            }
            out.parts.pop_back();
        } else {
            out.parts.emplace_back(part);
        }
        pos = end + 1;
    }
    return Status::Success();
}

char FoldChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool FoldEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldChar(a[i]) != FoldChar(b[i])) return false;
    return true;
}

bool FoldLess(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Comparing as unsigned puts bytes from 0x80 up after ASCII, whether or not char is
        // signed.
        const auto ca = static_cast<unsigned char>(FoldChar(a[i]));
        const auto cb = static_cast<unsigned char>(FoldChar(b[i]));
        if (ca != cb) return ca < cb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // Names that differ only in case are ordered by their raw bytes, so "A" comes before "a" and
    // only identical names tie.
    return a < b;
}

bool MatchPattern(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") pattern = "*";
    // Greedy match with one back-tracking point per "*": linear in practice
    // and never recursive, so hostile patterns cannot exhaust the stack.
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || FoldChar(pattern[p]) == FoldChar(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // The last "*" takes one more character and the rest is tried again. For "*.sav" and
            // "a.b.sav" it grows to "a.b" before ".sav" fits.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run; any other pattern character left means the name was too
    // short.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace platform::fs
