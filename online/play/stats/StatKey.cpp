/*
 * Builds a key in one pass: the id as eight digits, an underscore, then the qualifier with its
 * arguments put in place. Every character goes through one bounded writer, so overlong input is
 * cut, not refused.
 */
#include "online/play/stats/StatKey.h"

namespace OnlineStats {
namespace {

struct KeyWriter {
    char* out;
    int length = 0;
    void Put(char c) {
        // Stops at 31 characters, which keeps the last byte free for the terminator.
        if (length < kStatKeySize - 1) out[length++] = c;
    }
    void PutHex(uint32_t v, int minDigits) {
        char digits[8];
        int n = 0;
        // Digits come out lowest first and are written in reverse; 0x2A with a minimum of 8 gives
        // six zeros, then "2A". Zero still yields one digit.
        do {
            digits[n++] = "0123456789ABCDEF"[v & 0xF];
            v >>= 4;
        } while (v != 0);
        for (int i = n; i < minDigits; ++i)
            Put('0');
        while (n > 0)
            Put(digits[--n]);
    }
};

} // namespace

int BuildStatKey(char (&out)[kStatKeySize], uint32_t id, const char* qualifier, const StatKeyArg* args,
                 int count) {
    KeyWriter w{out};
    w.PutHex(id, 8);
    w.Put('_');
    int next = 0;
    for (const char* p = qualifier != nullptr ? qualifier : ""; *p != '\0'; ++p) {
        if (p[0] != '%' || (p[1] != 's' && p[1] != 'X' && p[1] != '%')) {
            w.Put(*p);
            continue;
        }
        const char conversion = *++p;
        if (conversion == '%') {
            w.Put('%');
            continue;
        }
        const StatKeyArg* arg = next < count && args != nullptr ? &args[next] : nullptr;
        // Advances even when the kind does not fit, so later placeholders keep their own
        // arguments.
        ++next;
        if (arg == nullptr) continue;
        if (conversion == 's' && arg->kind == StatKeyArg::Text) {
            for (const char* t = arg->text != nullptr ? arg->text : ""; *t != '\0'; ++t)
                w.Put(*t);
        } else if (conversion == 'X' && arg->kind == StatKeyArg::Number) {
            w.PutHex(arg->number, 1);
        }
    }
    out[w.length] = '\0';
    return w.length;
}

} // namespace OnlineStats
