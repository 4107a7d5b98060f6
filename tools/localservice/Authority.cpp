/*
 * Makes two RSA keys, signs a certificate for the service's key with the authority's key, and
 * hands out both sides of the result. Make has to succeed before ServerConfig and Record are of
 * use, since they read the keys and certificate it stores. The define must stand before the
 * OpenSSL headers to silence their deprecation warnings.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "tools/localservice/Authority.h"

#include <openssl/bn.h>
#include <openssl/rsa.h>

namespace localservice {

namespace {

namespace der = sslserver::der;

const char* const kCountry = "ZZ";
const char* const kState = "Loopback";
const char* const kLocality = "Local";
const char* const kOrganisation = "Tarmac Local Service";
const char* const kUnit = "Testing";
const char* const kCommonName = "Tarmac Local Authority";

rsa_st* NewKey() {
    RSA* rsa = RSA_new();
    BIGNUM* e = BN_new();
    if (rsa == nullptr || e == nullptr || BN_set_word(e, RSA_F4) != 1 ||
        RSA_generate_key_ex(rsa, 1024, e, nullptr) != 1) {
        // RSA_free and BN_free accept null, so one path cleans up whichever allocation failed.
        RSA_free(rsa);
        rsa = nullptr;
    }
    BN_free(e);
    return rsa;
}

} // namespace

Authority::~Authority() {
    RSA_free(authorityKey_);
    RSA_free(serviceKey_);
}

bool Authority::Make(const std::string& host) {
    authorityKey_ = NewKey();
    serviceKey_ = NewKey();
    // A key that was made stays in its member, and the destructor frees it.
    if (authorityKey_ == nullptr || serviceKey_ == nullptr) return false;
    const sslserver::Bytes algorithm = der::AlgorithmSha1Rsa();
    const sslserver::Bytes issuer = der::Name(
        {{6, kCountry}, {8, kState}, {7, kLocality}, {10, kOrganisation}, {11, kUnit}, {3, kCommonName}});
    const sslserver::Bytes keyInfo =
        der::RsaPublicKeyInfo(sslserver::Modulus(serviceKey_), sslserver::PublicExponent(serviceKey_));
    // The certificate carries the service's public key and the host as its common name, under
    // serial number 1. A two-digit year of 50 or more would mean 19xx in UTCTime, so 2049 is the
    // last year this form can express.
    const sslserver::Bytes tbs = der::Tbs({0x01}, algorithm, issuer, der::UtcTime("200101000000Z"),
                                          der::UtcTime("491231235959Z"), der::Name({{3, host}}), keyInfo);
    const sslserver::Bytes signature = der::Sign(tbs, authorityKey_, false);
    if (signature.empty()) return false;
    certificate_ = der::Certificate(tbs, algorithm, signature);
    return true;
}

sslserver::ServerConfig Authority::ServerConfig() const {
    sslserver::ServerConfig config;
    config.key = serviceKey_;
    config.certificate = certificate_;
    return config;
}

Zorv::AuthorityRecord Authority::Record() const {
    Zorv::AuthorityRecord r;
    r.country = kCountry;
    r.state = kState;
    r.locality = kLocality;
    r.organisation = kOrganisation;
    r.unit = kUnit;
    r.commonName = kCommonName;
    const sslserver::Bytes modulus = sslserver::Modulus(authorityKey_);
    r.modulus.assign(modulus.begin(), modulus.end());
    // The same exponent NewKey gives every key, 65537.
    r.exponent = RSA_F4;
    return r;
}

} // namespace localservice
