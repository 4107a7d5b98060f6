/*
 * Builds the key pairs and the set of good and deliberately broken certificates that the SSL tests
 * pick by case name, and fills the client's authority table to match them. The openssl command
 * makes the keys and the plainly valid cases in a temporary folder; the cases it would not write
 * are assembled from DER pieces and signed in memory with the loaded keys. The first call of
 * TestKeys does this work and later calls share its result, which InstallTestAuthorities also
 * reads for the moduli. The issuer names stand in three places, the name lists, the openssl
 * subjects and the table rows, and have to stay in step.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "net/socket/tests/support/SslFixture.h"

#include "net/socket/Cert.h"

#include <openssl/bn.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstring>
#include <filesystem>

namespace ssltest {

namespace {

// Attribute types go by the last number of their X.520 identifier: 6 country, 8 state, 7 locality,
// 10 organisation, 11 unit, 3 common name.
const std::vector<der::Attribute> kCaName = {
    {6, "US"},       {8, "Test State"}, {7, "Test City"}, {10, "Test Authority"}, {11, "Issuing Unit"},
    {3, "Test Root"}};
const std::vector<der::Attribute> kE3Name = {{6, "US"}, {10, "Small Exponent Authority"}, {3, "E3 Root"}};

// Null yields an absent field (present stays false), while an empty string would be present with
// length 0. The text must fit in bytes, as the length is not checked here.
CertText Text(const char* s) {
    CertText t{};
    if (s == nullptr) return t;
    t.present = true;
    t.length = int(strlen(s));
    memcpy(t.bytes, s, size_t(t.length));
    return t;
}

TrustedCa Authority(rsa_st* key, const char* c, const char* st, const char* l, const char* o, const char* ou,
                    const char* cn) {
    TrustedCa ca{};
    ca.name.country = Text(c);
    ca.name.state = Text(st);
    ca.name.locality = Text(l);
    ca.name.organisation = Text(o);
    ca.name.unit = Text(ou);
    ca.name.commonName = Text(cn);
    Bytes n = Modulus(key);
    memcpy(ca.modulus, n.data(), n.size());
    ca.modulusLength = int(n.size());
    Bytes e = PublicExponent(key);
    // Big-endian bytes to a number: 01 00 01 goes 1, 0x100, 0x10001, which is 65537.
    for (uint8_t b : e)
        ca.exponent = ca.exponent << 8 | b;
    return ca;
}

// The issuer is always kCaName and the signer always k.ca, so a case differs only in subject,
// dates, key or digest. The same algorithm identifier goes inside the signed part and beside the
// signature.
Bytes MadeCertificate(const Keys& k, const std::vector<der::Attribute>& subject, const std::string& from,
                      const std::string& to, const Bytes& keyInfo, bool md5 = false) {
    Bytes alg = md5 ? der::AlgorithmMd5Rsa() : der::AlgorithmSha1Rsa();
    Bytes tbs = der::Tbs({0x11}, alg, der::Name(kCaName), der::UtcTime(from), der::UtcTime(to),
                         der::Name(subject), keyInfo);
    return der::Certificate(tbs, alg, der::Sign(tbs, k.ca, md5));
}

// A signature s with s^3 ending in the SHA-1 hash of the signed part (a
// cube root modulo 2^160): only the trailing bytes of s^3 mod n are right.
Bytes ForgedCertificate(const Keys& k) {
    Bytes keyInfo = der::RsaPublicKeyInfo(Modulus(k.server), PublicExponent(k.server));
    // The serial is part of the signed bytes, so each new one gives a new hash until an odd one
    // turns up.
    for (uint8_t serial = 1;; serial++) {
        Bytes alg = der::AlgorithmSha1Rsa();
        Bytes tbs = der::Tbs({serial}, alg, der::Name(kE3Name), der::UtcTime("200101000000Z"),
                             der::UtcTime("491231235959Z"), der::Name({{3, kServerName}}), keyInfo);
        uint8_t hash[20];
        SHA1(tbs.data(), tbs.size(), hash);
        if ((hash[19] & 1) == 0) continue; // only odd values have a cube root this way
        BN_CTX* ctx = BN_CTX_new();
        BIGNUM* h = BN_bin2bn(hash, 20, nullptr);
        BIGNUM* s = BN_new();
        BIGNUM* cube = BN_new();
        BN_one(s);
        // Finds s from the lowest bit up. As s is odd, setting bit i flips bit i of the cube and
        // leaves the lower ones alone, so settled bits stay right. For a hash ending in binary
        // 011: s = 1 has cube 1, bit 1 differs, s becomes 3; 27 ends in 011, so bit 2 stays clear.
        for (int bit = 1; bit < 160; bit++) {
            BN_sqr(cube, s, ctx);
            BN_mul(cube, cube, s, ctx);
            BN_mask_bits(cube, 160);
            if (BN_is_bit_set(cube, bit) != BN_is_bit_set(h, bit)) BN_set_bit(s, bit);
        }
        // s has at most 160 bits and its cube at most 480, so with exponent 3 the 1024-bit modulus
        // never reduces it. The value is padded with leading zeros to the modulus length.
        Bytes signature(128, 0);
        BN_bn2binpad(s, signature.data(), 128);
        BN_free(h);
        BN_free(s);
        BN_free(cube);
        BN_CTX_free(ctx);
        return der::Certificate(tbs, alg, signature);
    }
}

// The folder the openssl command works in; it holds private keys, so it goes
// as soon as the keys are loaded, whatever happened.
struct KeyFolder {
    std::string path = TempFolder();
    ~KeyFolder() {
        if (path.empty()) return;
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path, ec);
    }
};

Keys MakeKeys() {
    Keys k;
    // Lives until the function returns, so every early return removes the files too.
    const KeyFolder folder;
    if (folder.path.empty()) return k;
    const std::string& d = folder.path;
    auto path = [&](const char* name) { return d + "/" + name; };
    bool ok =
        RunOpenssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + path("ca.key")) &&
        RunOpenssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_keygen_pubexp:3 -out " +
                   path("e3.key")) &&
        RunOpenssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + path("other.key")) &&
        RunOpenssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + path("server.key")) &&
        RunOpenssl(
            "req -x509 -new -key " + path("ca.key") +
            " -subj '/C=US/ST=Test State/L=Test City/O=Test Authority/OU=Issuing Unit/CN=Test Root' -days 30 "
            "-out " +
            path("ca.pem")) &&
        RunOpenssl("req -x509 -new -key " + path("other.key") +
                   " -subj '/C=US/ST=Test State/L=Test City/O=Other Authority/CN=Test Root' -days 30 -out " +
                   path("other.pem")) &&
        RunOpenssl("req -new -key " + path("server.key") + " -subj '/CN=test.server' -out " +
                   path("server.csr")) &&
        RunOpenssl("req -new -key " + path("server.key") + " -subj '/CN=Test.Server' -out " +
                   path("case.csr"));
    // ca is a file stem: "other" selects other.pem and other.key.
    auto sign = [&](const char* csr, const char* ca, const char* digest, const char* out) {
        return RunOpenssl(std::string("x509 -req -in ") + path(csr) + " -CA " + path(ca) + ".pem -CAkey " +
                          path(ca) + ".key -set_serial 7 -days 30 -" + digest + " -outform DER -out " +
                          path(out));
    };
    // "unknown" shares the common name Test Root with the trusted authority but has another
    // organisation.
    ok = ok && sign("server.csr", "ca", "sha1", "good.der") && sign("server.csr", "ca", "md5", "md5.der") &&
         sign("case.csr", "ca", "sha1", "case.der") && sign("server.csr", "other", "sha1", "unknown.der");
    if (!ok) return k;
    k.ca = LoadPrivateKey(path("ca.key"));
    k.e3 = LoadPrivateKey(path("e3.key"));
    k.server = LoadPrivateKey(path("server.key"));
    if (!k.ca || !k.e3 || !k.server) return k;
    for (const char* name : {"good", "md5", "case", "unknown"})
        k.certificates[name] = ReadFile(path(name) + std::string(".der"));

    Bytes serverKey = der::RsaPublicKeyInfo(Modulus(k.server), PublicExponent(k.server));
    // The explicit length 17 keeps the zero byte: 11 characters of the server name, the zero, then
    // 5 more.
    k.certificates["zero"] = MadeCertificate(k, {{3, std::string("test.server\0.evil", 17)}}, "200101000000Z",
                                             "491231235959Z", serverKey);
    k.certificates["expired"] =
        MadeCertificate(k, {{3, kServerName}}, "200101000000Z", "210101000000Z", serverKey);
    // Two-digit years below 50 mean 20xx, so this one starts in 2049.
    k.certificates["notyet"] =
        MadeCertificate(k, {{3, kServerName}}, "490101000000Z", "491231235959Z", serverKey);
    k.certificates["forged"] = ForgedCertificate(k);
    // A 256-bit modulus, made odd by its last byte.
    Bytes small(32, 0xC3);
    small[31] = 0x01;
    k.certificates["small"] = MadeCertificate(k, {{3, kServerName}}, "200101000000Z", "491231235959Z",
                                              der::RsaPublicKeyInfo(small, {0x01, 0x00, 0x01}));
    // The exponent is 2^32 + 1, one bit too long for 32 bits; cut to 32 bits it would read as 1.
    Bytes bigExponent = MadeCertificate(k, {{3, kServerName}}, "200101000000Z", "491231235959Z",
                                        der::RsaPublicKeyInfo(Modulus(k.server), {0x01, 0, 0, 0, 1}));
    k.certificates["bigexponent"] = bigExponent;
    // A name whose SET claims more bytes than the name holds.
    Bytes alg = der::AlgorithmSha1Rsa();
    // The SET (0x31) claims 0x7F = 127 bytes where 5 follow. The signature is made over these
    // bytes, so only the name is wrong.
    Bytes badName = der::Tlv(0x30, {0x31, 0x7F, 0x30, 0x03, 0x06, 0x01, 0x00});
    Bytes tbs = der::Tbs({0x11}, alg, der::Name(kCaName), der::UtcTime("200101000000Z"),
                         der::UtcTime("491231235959Z"), badName, serverKey);
    k.certificates["pastname"] = der::Certificate(tbs, alg, der::Sign(tbs, k.ca, false));
    // The outer length still counts the 10 bytes taken off the end.
    Bytes cut = k.certificates["good"];
    cut.resize(cut.size() - 10);
    k.certificates["truncated"] = cut;
    k.ok = true;
    return k;
}

} // namespace

const Keys& TestKeys() {
    // A failed run is kept as well and not tried again.
    static Keys keys = MakeKeys();
    return keys;
}

// Call it once TestKeys reports ok, since a failed run can leave the key pointers null.
void InstallTestAuthorities() {
    const Keys& k = TestKeys();
    // The table's unit differs from the issuing certificate's: the unit is
    // not part of the match.
    TrustedCa table[2] = {
        Authority(k.ca, "US", "Test State", "Test City", "Test Authority", "Table Unit", "Test Root"),
        Authority(k.e3, "US", nullptr, nullptr, "Small Exponent Authority", nullptr, "E3 Root"),
    };
    TrustedCaSet(table, 2);
}

} // namespace ssltest
