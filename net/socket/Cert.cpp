/*
 * Reads DER certificates, keeps a table of trusted authorities and decides whether a certificate
 * is acceptable for a server name and time. SslParseCertificate walks the nested elements with a
 * cursor that DerNext keeps inside its bounds, and fills a CertInfo whose signedPart points into
 * the caller's buffer. That buffer must therefore live until SslCheckCertificate has hashed it.
 * TrustedCaLoad reads authorities from the settings store and installs them through TrustedCaSet;
 * the check then looks up the issuer there and verifies the signature with its key. The table is
 * global and has no lock here, so changes must not overlap with checks.
 */
#include "net/socket/Cert.h"

#include "net/crypto/Base64.h"
#include "net/crypto/Md5.h"
#include "net/crypto/Rsa.h"
#include "net/crypto/Sha1.h"
#include "platform/settings/ISettingsStore.h"

#include <cstring>
#include <string>

namespace {

// A DER element: its tag and the bounds of its contents.
struct Der {
    uint8_t tag;
    // Points into the buffer being parsed; nothing is copied.
    const uint8_t* data;
    int length;
};

// Reads one element from [*at, end). Only single-byte tags and definite
// lengths of up to four bytes are DER; the contents must lie inside end.
bool DerNext(const uint8_t*& at, const uint8_t* end, Der* out) {
    // The tag and the first length byte have to be there before either is read.
    if (end - at < 2) return false;
    out->tag = at[0];
    // Five set low bits announce a tag that continues in further bytes.
    if ((out->tag & 0x1F) == 0x1F) return false;
    uint32_t lengthByte = at[1];
    at += 2;
    uint32_t length = 0;
    if (lengthByte < 0x80) {
        length = lengthByte;
    } else {
        // The low seven bits count the length bytes that follow: 82 01 0A means two bytes and a
        // length of 0x010A, or 266. The indefinite form 80 gives a count of 0 and is refused.
        int count = int(lengthByte & 0x7F);
        if (count < 1 || count > 4 || end - at < count) return false;
        for (int i = 0; i < count; i++)
            length = (length << 8) | *at++;
    }
    // Compared as unsigned with what is left, so a huge length cannot turn negative; once it
    // passes, it also fits the int below.
    if (length > uint32_t(end - at)) return false;
    out->data = at;
    out->length = int(length);
    // Steps over the contents, so the next call reads the following sibling; to go inside, a
    // caller starts a new cursor at out->data.
    at += length;
    return true;
}

// The cursor has moved on even when the tag is wrong, so a caller must give up after a failure and
// cannot try another tag. Where an element is optional, the parser uses DerNext and looks at the
// tag itself.
bool DerExpect(const uint8_t*& at, const uint8_t* end, uint8_t tag, Der* out) {
    return DerNext(at, end, out) && out->tag == tag;
}

bool OidIs(const Der& oid, const uint8_t* bytes, int length) {
    // The lengths are compared first, which keeps memcmp inside both arrays.
    return oid.tag == 0x06 && oid.length == length && memcmp(oid.data, bytes, size_t(length)) == 0;
}

constexpr uint8_t kOidMd5Rsa[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x04};
constexpr uint8_t kOidSha1Rsa[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05};
constexpr uint8_t kOidRsa[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};

// AlgorithmIdentifier: the OID and optional parameters (NULL or absent).
bool ReadSignatureAlgorithm(const Der& seq, CertSignature* out) {
    if (seq.tag != 0x30) return false;
    const uint8_t* at = seq.data;
    const uint8_t* end = at + seq.length;
    Der oid;
    if (!DerExpect(at, end, 0x06, &oid)) return false;
    if (OidIs(oid, kOidMd5Rsa, sizeof kOidMd5Rsa))
        *out = CertSignature::Md5Rsa;
    else if (OidIs(oid, kOidSha1Rsa, sizeof kOidSha1Rsa))
        *out = CertSignature::Sha1Rsa;
    else
        return false;
    return true;
}

// A value too long for the buffer does not fail the parse. It is marked with length -1, which
// TextEqual and the server name check both refuse, so such a name can never match.
void StoreText(CertText* text, const Der& value) {
    if (text->present) return; // the first occurrence counts
    text->present = true;
    if (value.length > int(sizeof text->bytes)) {
        text->length = -1;
        return;
    }
    // The string's tag is not kept, so later comparisons go by the bytes alone, whatever the
    // string type.
    memcpy(text->bytes, value.data, size_t(value.length));
    text->length = value.length;
}

// Name: SEQUENCE OF SET OF SEQUENCE {OID, string}.
bool ReadName(const Der& seq, CertName* name) {
    if (seq.tag != 0x30) return false;
    // Leaves each part absent until a value for it is found.
    memset(name, 0, sizeof *name);
    const uint8_t* at = seq.data;
    const uint8_t* end = at + seq.length;
    while (at < end) {
        Der set;
        if (!DerExpect(at, end, 0x31, &set)) return false;
        const uint8_t* sat = set.data;
        const uint8_t* send = sat + set.length;
        // One SET may hold several pairs, hence the inner loop.
        while (sat < send) {
            Der pair, oid, value;
            if (!DerExpect(sat, send, 0x30, &pair)) return false;
            const uint8_t* pat = pair.data;
            const uint8_t* pend = pat + pair.length;
            // The pair must end right after its value; leftover bytes make the whole name invalid.
            if (!DerExpect(pat, pend, 0x06, &oid) || !DerNext(pat, pend, &value) || pat != pend) return false;
            if (value.tag & 0x20) return false; // values are primitive strings
            // Attribute types under 2.5.4 are encoded as 55 04 and one more byte, which selects
            // the part. Other types are skipped, but they still had to be well formed to get here.
            if (oid.length == 3 && oid.data[0] == 0x55 && oid.data[1] == 0x04) {
                switch (oid.data[2]) {
                case 6:
                    StoreText(&name->country, value);
                    break;
                case 8:
                    StoreText(&name->state, value);
                    break;
                case 7:
                    StoreText(&name->locality, value);
                    break;
                case 10:
                    StoreText(&name->organisation, value);
                    break;
                case 11:
                    StoreText(&name->unit, value);
                    break;
                case 3:
                    StoreText(&name->commonName, value);
                    break;
                default:
                    break;
                }
            }
        }
    }
    return true;
}

// Gives -1 for any non-digit, which callers catch with their range checks. The caller must make
// sure that count bytes can be read.
int Digits(const uint8_t* p, int count) {
    int value = 0;
    for (int i = 0; i < count; i++) {
        if (p[i] < '0' || p[i] > '9') return -1;
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

// Days from 1970-01-01 to the given date. Years are counted from March, so a leap day falls at the
// end of the year. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
// 146097 + 135080 - 719468 is 0.
int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years: January of year 0 has y =
    // -1 and must fall in era -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Gives the days before the month, counted from March: 0 for March, (153 + 2) / 5 = 31 for
    // April.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// UTCTime YYMMDDHHMMSSZ or GeneralizedTime YYYYMMDDHHMMSSZ.
bool ReadTime(const Der& t, int64_t* out) {
    int year;
    const uint8_t* p = t.data;
    // The exact lengths matter: after the year, both forms leave 11 bytes, so the reads up to
    // p[10] stay inside the element.
    if (t.tag == 0x17 && t.length == 13) {
        year = Digits(p, 2);
        if (year < 0) return false;
        // Two-digit years pivot at 50: 49 is 2049 and 50 is 1950.
        year += year < 50 ? 2000 : 1900;
        p += 2;
    } else if (t.tag == 0x18 && t.length == 15) {
        year = Digits(p, 4);
        if (year < 0) return false;
        p += 4;
    } else {
        return false;
    }
    int month = Digits(p, 2), day = Digits(p + 2, 2), hour = Digits(p + 4, 2), minute = Digits(p + 6, 2),
        second = Digits(p + 8, 2);
    // A -1 from Digits lies below each lower limit, so bad digits are refused here as well. Second
    // 60 is let through for leap seconds and counts as the start of the next minute.
    if (p[10] != 'Z' || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60)
        return false;
    *out = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

// An INTEGER's magnitude with one leading zero byte dropped.
bool ReadUnsigned(const Der& value, int minLength, int maxLength, uint8_t* out, int* outLength) {
    // maxLength covers the encoded form, including the zero byte that DER puts before a number
    // whose top bit is set. That is why callers pass 129 for a 128-byte number.
    if (value.tag != 0x02 || value.length < 1 || value.length > maxLength) return false;
    const uint8_t* p = value.data;
    int n = value.length;
    // A lone zero byte is kept, so the value 0 still has one byte.
    if (n > 1 && p[0] == 0) {
        p++;
        n--;
    }
    // Checked again after the zero is dropped: 129 bytes without a leading zero would still be 129
    // here and are refused before the copy.
    if (n < minLength || n > 128) return false;
    memcpy(out, p, size_t(n));
    *outLength = n;
    return true;
}

// Succeeds for other kinds of key too, leaving rsaKey false, so a caller has to look at that flag
// before using the modulus or exponent.
bool ReadPublicKey(const Der& spki, CertInfo* info) {
    if (spki.tag != 0x30) return false;
    const uint8_t* at = spki.data;
    const uint8_t* end = at + spki.length;
    Der alg, bits, oid;
    if (!DerExpect(at, end, 0x30, &alg) || !DerExpect(at, end, 0x03, &bits) || at != end) return false;
    const uint8_t* aat = alg.data;
    if (!DerExpect(aat, alg.data + alg.length, 0x06, &oid)) return false;
    if (!OidIs(oid, kOidRsa, sizeof kOidRsa)) return true; // another kind of key: no RSA key
    // The first content byte of a BIT STRING counts the unused bits at its end; a key is whole
    // bytes, so it must be 0. The key's own DER follows it.
    if (bits.length < 1 || bits.data[0] != 0) return false;
    const uint8_t* kat = bits.data + 1;
    const uint8_t* kend = bits.data + bits.length;
    Der key, n, e;
    if (!DerExpect(kat, kend, 0x30, &key) || kat != kend) return false;
    kat = key.data;
    kend = key.data + key.length;
    if (!DerNext(kat, kend, &n) || !DerNext(kat, kend, &e) || kat != kend) return false;
    if (!ReadUnsigned(n, 4, 129, info->modulus, &info->modulusLength) ||
        !ReadUnsigned(e, 1, 129, info->exponent, &info->exponentLength))
        return false;
    // Set last, so the flag is true only when both numbers have been stored.
    info->rsaKey = true;
    return true;
}

// An absent part equals an empty one, and a part marked too long equals nothing, not even another
// such part.
bool TextEqual(const CertText& a, const CertText& b) {
    int la = a.present ? a.length : 0;
    int lb = b.present ? b.length : 0;
    return la >= 0 && lb >= 0 && la == lb && memcmp(a.bytes, b.bytes, size_t(la)) == 0;
}

// Only the first gTrustedCount entries are valid; those above may hold remains of an earlier,
// longer list.
TrustedCa gTrusted[kTrustedCaMax];
int gTrustedCount = 0;

} // namespace

// On failure info may be partly filled, so its contents count only when this returns true.
bool SslParseCertificate(const uint8_t* der, int length, CertInfo* info) {
    memset(info, 0, sizeof *info);
    if (der == nullptr || length <= 0) return false;
    const uint8_t* at = der;
    const uint8_t* end = der + length;
    Der cert, tbs, outerAlg, sig;
    if (!DerExpect(at, end, 0x30, &cert) || at != end) return false;
    at = cert.data;
    end = cert.data + cert.length;
    // The signature covers the tag and length bytes as well as the contents, so the start is noted
    // before the element is read.
    const uint8_t* tbsStart = at;
    if (!DerExpect(at, end, 0x30, &tbs)) return false;
    info->signedPart = tbsStart;
    info->signedLength = int(at - tbsStart);
    if (!DerExpect(at, end, 0x30, &outerAlg) || !DerExpect(at, end, 0x03, &sig) || at != end) return false;
    if (!ReadSignatureAlgorithm(outerAlg, &info->signatureAlgorithm)) return false;
    // The signature: a BIT STRING without unused bits, at most 128 bytes.
    if (sig.length < 2 || sig.data[0] != 0 || sig.length - 1 > int(sizeof info->signature)) return false;
    info->signatureLength = sig.length - 1;
    memcpy(info->signature, sig.data + 1, size_t(info->signatureLength));

    at = tbs.data;
    end = tbs.data + tbs.length;
    Der item;
    if (!DerNext(at, end, &item)) return false;
    // The version is optional. Without it, the element just read is already the serial number, and
    // no further one is fetched.
    if (item.tag == 0xA0) { // explicit version
        const uint8_t* vat = item.data;
        Der version;
        if (!DerExpect(vat, item.data + item.length, 0x02, &version) || version.length != 1 ||
            version.data[0] > 2)
            return false;
        if (!DerNext(at, end, &item)) return false;
    }
    if (item.tag != 0x02 || item.length < 1 || item.length > 32) return false; // serial number
    Der innerAlg, issuer, validity, subject, spki;
    CertSignature inner;
    // The algorithm is stated twice, and only this inner copy lies within the signed bytes; a
    // different outer one is refused.
    if (!DerExpect(at, end, 0x30, &innerAlg) || !ReadSignatureAlgorithm(innerAlg, &inner) ||
        inner != info->signatureAlgorithm)
        return false;
    if (!DerNext(at, end, &issuer) || !ReadName(issuer, &info->issuer)) return false;
    if (!DerExpect(at, end, 0x30, &validity)) return false;
    const uint8_t* vat = validity.data;
    const uint8_t* vend = validity.data + validity.length;
    Der from, to;
    if (!DerNext(vat, vend, &from) || !DerNext(vat, vend, &to) || vat != vend ||
        !ReadTime(from, &info->notBefore) || !ReadTime(to, &info->notAfter))
        return false;
    if (!DerNext(at, end, &subject) || !ReadName(subject, &info->subject)) return false;
    if (!DerNext(at, end, &spki) || !ReadPublicKey(spki, info)) return false;
    // Unique identifiers and extensions may follow; each must be well formed.
    while (at < end)
        if (!DerNext(at, end, &item)) return false;
    return true;
}

int TrustedCaCount() {
    return gTrustedCount;
}

const TrustedCa* TrustedCaEntry(int index) {
    // The pointer leads into the table itself, so a later TrustedCaSet changes what it shows.
    return index >= 0 && index < gTrustedCount ? &gTrusted[index] : nullptr;
}

bool TrustedCaSet(const TrustedCa* entries, int count) {
    // Everything is checked before the first write, so a refused call leaves the old table in
    // place. A count of 0 empties it and permits null entries.
    if (count < 0 || count > kTrustedCaMax || (count > 0 && entries == nullptr)) return false;
    for (int i = 0; i < count; i++)
        gTrusted[i] = entries[i];
    gTrustedCount = count;
    return true;
}

namespace {

bool LoadText(platform::settings::ISettingsStore& store, uint32_t key, const char* name, CertText* out) {
    std::string value;
    memset(out, 0, sizeof *out);
    if (!store.QueryString(key, name, value)) return true; // absent: an empty name part
    if (value.empty()) return true;
    // Unlike an overlong name in a certificate, one in the settings makes the whole load fail.
    if (value.size() > sizeof out->bytes) return false;
    memcpy(out->bytes, value.data(), value.size());
    out->length = int(value.size());
    out->present = true;
    return true;
}

bool LoadEntry(platform::settings::ISettingsStore& store, uint32_t key, TrustedCa* entry) {
    memset(entry, 0, sizeof *entry);
    if (!LoadText(store, key, "Country", &entry->name.country) ||
        !LoadText(store, key, "State", &entry->name.state) ||
        !LoadText(store, key, "Locality", &entry->name.locality) ||
        !LoadText(store, key, "Organisation", &entry->name.organisation) ||
        !LoadText(store, key, "Unit", &entry->name.unit) ||
        !LoadText(store, key, "CommonName", &entry->name.commonName))
        return false;
    std::string modulus;
    uint32_t exponent = 0;
    if (!store.QueryString(key, "Modulus", modulus) || !store.QueryDword(key, "Exponent", exponent))
        return false;
    int textLength = int(modulus.size());
    if (textLength == 0 || textLength % 4 != 0) return false;
    // Four characters stand for three bytes, less one for each '=' at the end: 172 characters with
    // one '=' give 129 - 1 = 128. The length test above makes both index accesses valid.
    int bytes = textLength / 4 * 3 - (modulus[size_t(textLength) - 1] == '=') -
                (modulus[size_t(textLength) - 2] == '=');
    if (bytes > int(sizeof entry->modulus)) return false;
    // The spare bytes leave room for whole groups of three: a 128-byte modulus takes 43 groups, or
    // 129 bytes.
    uint8_t decoded[sizeof entry->modulus + 3];
    if (Base64Decode(textLength, modulus.data(), decoded, int(sizeof decoded)) != 1) return false;
    // A leading zero would make modulusLength larger than the real modulus, and the check requires
    // signatures of exactly that length.
    if (bytes < 1 || decoded[0] == 0 || exponent < 3 || (exponent & 1) == 0) return false;
    memcpy(entry->modulus, decoded, size_t(bytes));
    entry->modulusLength = bytes;
    entry->exponent = exponent;
    return true;
}

} // namespace

int TrustedCaLoad(platform::settings::ISettingsStore& store, const char* keyPath) {
    // Entries are collected here first, so a bad one leaves the table in use untouched.
    TrustedCa loaded[kTrustedCaMax];
    int count = 0;
    for (; count < kTrustedCaMax; count++) {
        // The subkeys are named "1", "2" and so on, and the first missing one ends the list, so
        // entries after a gap are not seen. The single character stays a digit only while
        // kTrustedCaMax is at most nine.
        std::string path = std::string(keyPath) + "\\SSL Authorities\\" + char('1' + count);
        uint32_t key = store.OpenKey(path, platform::settings::Access::Read);
        if (key == platform::settings::kNoKey) break;
        bool ok = LoadEntry(store, key, &loaded[count]);
        // Closed before the result is looked at, so the key is released on failure too.
        store.CloseKey(key);
        if (!ok) return -1;
    }
    // Finding no subkeys is not an error: the table becomes empty, 0 is returned and later checks
    // reject every certificate.
    TrustedCaSet(loaded, count);
    return count;
}

// Returns 0 when the certificate is accepted and kRejected for every refusal, so the caller cannot
// tell which test failed. The cheap name and date tests come before the hashing.
int SslCheckCertificate(const CertInfo& info, const char* serverName, int64_t now) {
    constexpr int kRejected = 4099;
    if (serverName == nullptr || serverName[0] == 0) return kRejected;
    const CertText& cn = info.subject.commonName;
    size_t nameLength = strlen(serverName);
    // An exact, case-sensitive match without wildcards. Comparing the full length also stops a
    // common name with an embedded zero byte from passing as the shorter text before it.
    if (!cn.present || cn.length < 0 || size_t(cn.length) != nameLength ||
        memcmp(cn.bytes, serverName, nameLength) != 0)
        return kRejected;
    // Both limits are inclusive, and now must count seconds from 1970 as ReadTime does.
    if (now < info.notBefore || now > info.notAfter) return kRejected;

    // Sized for SHA-1; MD5 fills just the first 16 bytes, and kind tells the verifier which digest
    // is there.
    uint8_t hash[20];
    RsaHash kind;
    if (info.signatureAlgorithm == CertSignature::Md5Rsa) {
        Md5State md5;
        Md5Init(&md5);
        Md5Update(&md5, info.signedPart, info.signedLength);
        Md5Final(&md5, hash, 16);
        kind = RsaHash::Md5;
    } else {
        Sha1State sha;
        Sha1Init(&sha);
        Sha1Update(&sha, info.signedPart, info.signedLength);
        Sha1Final(&sha, hash, 20);
        kind = RsaHash::Sha1;
    }
    // The first authority whose name matches decides the outcome. A second entry with the same
    // name but another key is never tried.
    for (int i = 0; i < gTrustedCount; i++) {
        const TrustedCa& ca = gTrusted[i];
        // The organisational unit is not part of the match.
        if (!TextEqual(info.issuer.country, ca.name.country) ||
            !TextEqual(info.issuer.state, ca.name.state) ||
            !TextEqual(info.issuer.locality, ca.name.locality) ||
            !TextEqual(info.issuer.organisation, ca.name.organisation) ||
            !TextEqual(info.issuer.commonName, ca.name.commonName))
            continue;
        if (info.signatureLength != ca.modulusLength) return kRejected;
        // The verifier takes the exponent as big-endian bytes: 65537 becomes 00 01 00 01.
        uint8_t exponent[4] = {uint8_t(ca.exponent >> 24), uint8_t(ca.exponent >> 16),
                               uint8_t(ca.exponent >> 8), uint8_t(ca.exponent)};
        return RsaVerifySignature(ca.modulus, ca.modulusLength, exponent, 4, info.signature,
                                  info.signatureLength, kind, hash)
                   ? 0
                   : kRejected;
    }
    return kRejected;
}
