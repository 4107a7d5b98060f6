#define OPENSSL_SUPPRESS_DEPRECATED
#include "net/crypto/tests/Vectors.h"
#include "net/socket/Cert.h"
#include "net/socket/tests/support/SslFixture.h"

#include <gtest/gtest.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstring>
#include <filesystem>

namespace {

using ssltest::Bytes;

Bytes DerOf(const std::string& pem) {
    const std::string folder = ssltest::TempFolder();
    if (folder.empty()) return {};
    const std::string out = folder + "/cert.der";
    Bytes der;
    if (ssltest::RunOpenssl("x509 -in " + pem + " -outform DER -out " + out)) der = ssltest::ReadFile(out);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return der;
}

// Published certificates outside what the client reads: each is refused
// as a whole, without reading past its data.
TEST(CertParse, PublishedCertificatesOutsideTheLimits) {
    REQUIRE_VECTORS(root);
    const char* files[] = {
        "/x509/v1_cert.pem",                    // outer algorithm is the bare MD5 identifier
        "/x509/verisign_md2_root.pem",          // MD2
        "/x509/cryptography.io.pem",            // SHA-256
        "/x509/unique_identifier.pem",          // ECDSA
        "/x509/custom/all_supported_names.pem", // SHA-1, but a 256-byte signature
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        Bytes der = DerOf(root + file);
        ASSERT_FALSE(der.empty());
        CertInfo info;
        EXPECT_FALSE(SslParseCertificate(der.data(), int(der.size()), &info));
    }
}

TEST(CertParse, EveryTruncationIsRefused) {
    REQUIRE_REFERENCE(ssltest::TestKeys().ok, "the openssl command could not make the test keys");
    Bytes good = ssltest::TestKeys().certificates.at("good");
    CertInfo info;
    ASSERT_TRUE(SslParseCertificate(good.data(), int(good.size()), &info));
    for (size_t n = 0; n < good.size(); n++) {
        Bytes cut(good.begin(), good.begin() + long(n)); // its own allocation, so reads past it are caught
        EXPECT_FALSE(SslParseCertificate(cut.data(), int(n), &info)) << n;
    }
}

// The forged certificate is only useful as a test when a check of the
// trailing bytes alone would pass it.
TEST(CertParse, ForgeryPassesATrailingHashCheck) {
    REQUIRE_REFERENCE(ssltest::TestKeys().ok, "the openssl command could not make the test keys");
    Bytes forged = ssltest::TestKeys().certificates.at("forged");
    CertInfo info;
    ASSERT_TRUE(SslParseCertificate(forged.data(), int(forged.size()), &info));
    uint8_t hash[20];
    SHA1(info.signedPart, size_t(info.signedLength), hash);
    Bytes block(128);
    ASSERT_EQ(RSA_public_decrypt(info.signatureLength, info.signature, block.data(), ssltest::TestKeys().e3,
                                 RSA_NO_PADDING),
              128);
    EXPECT_EQ(memcmp(block.data() + 108, hash, 20), 0);
    EXPECT_NE(block[1], 1); // but no valid signature block
}

} // namespace
