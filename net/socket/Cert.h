#pragma once
// Reading and checking the server certificate of an SSL connection (X.509
// in DER), and the table of trusted certificate authorities it is checked
// against.
#include <cstdint>

namespace platform::settings {
class ISettingsStore;
}

// One distinguished-name attribute as its raw DER string bytes. Longer
// values than the field holds are marked too long and never compare equal.
struct CertText {
    uint8_t bytes[256];
    int length; // -1 when the value did not fit
    bool present;
};

struct CertName {
    CertText country;
    CertText state;
    CertText locality;
    CertText organisation;
    CertText unit;
    CertText commonName;
};

enum class CertSignature { Md5Rsa, Sha1Rsa };

struct CertInfo {
    CertName issuer;
    CertName subject;
    int64_t notBefore; // calendar seconds since 1970
    int64_t notAfter;
    CertSignature signatureAlgorithm;
    bool rsaKey;          // the subject key is rsaEncryption
    uint8_t modulus[128]; // subject key, big-endian, leading zero dropped
    int modulusLength;    // 0 without an RSA key
    uint8_t exponent[128];
    int exponentLength;
    uint8_t signature[128];
    int signatureLength;
    const uint8_t* signedPart; // the signed part inside the parsed DER
    int signedLength;
};

// Walks one DER certificate with strict tag and length checks. False when any
// element is missing, of the wrong kind, or reaches past its container.
// `info->signedPart` points into `der`, which must outlive its use.
bool SslParseCertificate(const uint8_t* der, int length, CertInfo* info);

// One trusted authority: the issuer names a certificate must carry and the
// public key its signature is checked with.
struct TrustedCa {
    CertName name;
    uint8_t modulus[256];
    int modulusLength; // bytes
    uint32_t exponent;
};

constexpr int kTrustedCaMax = 3;

// The process-wide table. It starts empty, so that no certificate is
// accepted until an installation supplies its authorities.
int TrustedCaCount();
const TrustedCa* TrustedCaEntry(int index);
// Replaces the table (count at most kTrustedCaMax; false otherwise).
bool TrustedCaSet(const TrustedCa* entries, int count);

// Reads the table from the settings under keyPath: subkeys "1" to "3" of
// "<keyPath>\SSL Authorities", each with the strings "Country", "State",
// "Locality", "Organisation", "Unit", "CommonName", "Modulus" (base64 of the
// big-endian modulus) and the number "Exponent". Missing subkeys end the
// list. Returns the number of entries read, or -1 when an entry is
// malformed (the table is then left as it was).
int TrustedCaLoad(platform::settings::ISettingsStore& store, const char* keyPath);

// Certificate decision: 0 when the certificate names serverName as its
// subject's common name (the whole value, byte for byte), was issued by a
// trusted authority whose key verifies its signature, and is valid at the
// calendar time `now`; otherwise 4099.
int SslCheckCertificate(const CertInfo& info, const char* serverName, int64_t now);
