/*
 * Runs the SSL client against an in-process test server, with two byte queues in place of a
 * socket. The client writes to and reads from a Pipe, and nothing crosses to the server until
 * Session::Exchange carries it over and queues the reply. Handshake alternates client steps with
 * exchanges; a handshake that succeeds returns 30, and the tests tell apart two failure steps,
 * 4099 and 4100. The table of authorities is shared by all sessions, so the fixture installs it
 * again before each test.
 */
#include "net/crypto/Base64.h"
#include "net/socket/Cert.h"
#include "net/socket/SslClient.h"
#include "net/socket/tests/support/SslFixture.h"
#include "net/crypto/tests/Vectors.h"
#include "platform/settings/MemorySettingsStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>

namespace {

using ssltest::Bytes;
using ssltest::Fault;
using ssltest::ServerConfig;
using ssltest::SslTestServer;

// The client's byte stream as two queues the test moves by hand.
struct Pipe {
    Bytes toServer;
    // Grows only; readPos marks how much the client has consumed, so the unread part is
    // toClient.size() - readPos.
    Bytes toClient;
    size_t readPos = 0;
    bool closed = false;
    static int Send(void* c, const void* data, int length) {
        auto* p = static_cast<Pipe*>(c);
        // Takes the whole length each time, so the client never meets a short write here.
        p->toServer.insert(p->toServer.end(), static_cast<const uint8_t*>(data),
                           static_cast<const uint8_t*>(data) + length);
        return length;
    }
    static int Recv(void* c, void* buffer, int size) {
        auto* p = static_cast<Pipe*>(c);
        size_t left = p->toClient.size() - p->readPos;
        // Zero means nothing has arrived yet, while -1 means the stream has ended. The closed flag
        // counts only once the queue is drained, so bytes sent before the close are still
        // delivered.
        if (left == 0) return p->closed ? -1 : 0;
        size_t n = left < size_t(size) ? left : size_t(size);
        memcpy(buffer, p->toClient.data() + p->readPos, n);
        p->readPos += n;
        return int(n);
    }
    // The result holds a raw pointer to this Pipe, so it must not outlive the Pipe.
    SslIo Io() { return SslIo{this, Send, Recv}; }
};

// One client and one server joined by a Pipe. A test calls Handshake first, then mixes SslSend,
// SslRecv or Read with Exchange to move the bytes.
struct Session {
    std::unique_ptr<SslState> ssl = std::make_unique<SslState>();
    Pipe pipe;
    std::unique_ptr<SslTestServer> server;

    explicit Session(ServerConfig config) : server(std::make_unique<SslTestServer>(std::move(config))) {
        // Handshake reads ssl->step before its first client call, so the state has to be reset by
        // then.
        SslReset(ssl.get());
    }
    // Delivers the client's bytes before collecting output, so the server's answer to them is
    // queued in the same call.
    void Exchange() {
        server->Receive(pipe.toServer.data(), pipe.toServer.size());
        pipe.toServer.clear();
        Bytes out = server->TakeOutput();
        pipe.toClient.insert(pipe.toClient.end(), out.begin(), out.end());
        if (server->StreamClosed()) pipe.closed = true;
    }
    int Handshake(const char* name = ssltest::kServerName) {
        int step = ssl->step;
        // The limit of 20 rounds makes a stalled handshake return a step below 30 instead of
        // hanging the test. Failure steps are above kSslEstablished, so they end the loop too.
        for (int round = 0; round < 20 && step < kSslEstablished; round++) {
            step = SslHandshake(ssl.get(), pipe.Io(), name, int64_t(time(nullptr)));
            // Also runs after the final client step, so an alert sent on failure has reached the
            // server by the time Handshake returns.
            Exchange();
        }
        return step;
    }
    // Reads what the client has been sent, at most a few rounds.
    int Read(Bytes& out) {
        uint8_t buffer[64];
        for (int round = 0; round < 10; round++) {
            // A negative result is passed on at once, with bytes from earlier rounds left in out.
            // Zero means nothing more is waiting, and the total is returned.
            int n = SslRecv(ssl.get(), pipe.Io(), buffer, sizeof buffer);
            if (n < 0) return n;
            out.insert(out.end(), buffer, buffer + n);
            if (n == 0) return int(out.size());
        }
        return int(out.size());
    }
};

// The server key is the same for every certificate name, so cases built here differ only in
// certificate and suite.
ServerConfig Config(const char* certificate, int suite = kSslSuiteRc4Sha) {
    ServerConfig c;
    c.suite = suite;
    c.key = ssltest::TestKeys().server;
    c.certificate = ssltest::TestKeys().certificates.at(certificate);
    return c;
}

class SslClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_REFERENCE(ssltest::TestKeys().ok, "the openssl command could not make the test keys");
        // Undoes what an earlier test did to the shared table, such as
        // AuthoritiesComeFromTheSettings, which empties and refills it.
        ssltest::InstallTestAuthorities();
    }
};

// The 4099 rows are certificates or names the client refuses; the 4100 rows fail because of the
// key inside the certificate. For "small", the secret alone is 48 bytes and the modulus holds 32.
TEST_F(SslClientTest, CertificateDecisions) {
    struct Case {
        const char* certificate;
        const char* name;
        int expected;
    } cases[] = {
        {"good", ssltest::kServerName, 30},   // issuer unit differs from the table's: accepted
        {"md5", ssltest::kServerName, 30},    // signed with MD5
        {"good", "", 4099},                   // no server name to check
        {"case", ssltest::kServerName, 4099}, // common name differs in case only
        {"zero", ssltest::kServerName, 4099}, // common name with an embedded zero
        {"expired", ssltest::kServerName, 4099},
        {"notyet", ssltest::kServerName, 4099},
        {"unknown", ssltest::kServerName, 4099}, // issuer not in the table
        {"forged", ssltest::kServerName, 4099},  // only the trailing hash is right under exponent 3
        {"pastname", ssltest::kServerName, 4099},
        {"truncated", ssltest::kServerName, 4099},
        {"small", ssltest::kServerName, 4100},       // 32-byte modulus cannot carry the secret
        {"bigexponent", ssltest::kServerName, 4100}, // exponent over 4 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certificate);
        Session s(Config(c.certificate));
        EXPECT_EQ(s.Handshake(c.name), c.expected);
        if (c.expected != 30) {
            EXPECT_TRUE(s.server->preMasterBlock.empty()) << "no key exchange without a verified key";
            // Must be an ASSERT, because the next line indexes the first alert. The pair's first
            // value is the alert level, and 2 is fatal.
            ASSERT_EQ(s.server->alerts.size(), 1u);
            EXPECT_EQ(s.server->alerts[0].first, 2);
        }
    }
}

TEST_F(SslClientTest, HandshakeMessagesOutOfPlace) {
    ServerConfig missing = Config("good");
    missing.fault = Fault::NoCertificate;
    ServerConfig request = Config("good");
    request.fault = Fault::CertificateRequest;
    ServerConfig after = Config("good");
    after.fault = Fault::HandshakeAfterFinished;
    ServerConfig firstTooLong = Config("good");
    Bytes der = firstTooLong.certificate;
    // Both lengths are three bytes, high byte first. With n = 600 the list length is 603, the
    // entry's 3-byte length field plus the certificate, but the entry claims 605 bytes where only
    // 600 follow.
    size_t n = der.size();
    // The list holds the certificate, but the first entry claims 5 bytes more.
    firstTooLong.certificateMessage = {uint8_t((n + 3) >> 16), uint8_t((n + 3) >> 8), uint8_t(n + 3),
                                       uint8_t((n + 5) >> 16), uint8_t((n + 5) >> 8), uint8_t(n + 5)};
    firstTooLong.certificateMessage.insert(firstTooLong.certificateMessage.end(), der.begin(), der.end());
    ServerConfig withKeyExchange = Config("good");
    withKeyExchange.keyExchange = true;

    EXPECT_EQ(Session(missing).Handshake(), 4100);
    EXPECT_EQ(Session(request).Handshake(), 4100);
    EXPECT_EQ(Session(firstTooLong).Handshake(), 4100);
    // Unlike the three cases above, this addition does not stop the handshake.
    EXPECT_EQ(Session(withKeyExchange).Handshake(), 30);
    Session s(after);
    EXPECT_EQ(s.Handshake(), 30); // the extra message is seen by the next read
    Bytes got;
    // A failure found while reading moves an established session from step 30 to 4100, just as a
    // failed handshake would.
    EXPECT_EQ(s.Read(got), -1);
    EXPECT_EQ(s.ssl->step, 4100);
}

TEST_F(SslClientTest, BothSuitesCarryDataBothWays) {
    for (int suite : {kSslSuiteRc4Sha, kSslSuiteRc4Md5}) {
        SCOPED_TRACE(suite);
        Session s(Config("good", suite));
        ASSERT_EQ(s.Handshake(), 30);
        EXPECT_TRUE(s.server->clientFinishedGood);
        EXPECT_EQ(s.ssl->macLength, suite == kSslSuiteRc4Sha ? 20 : 16);
        // The client offers the same two-byte codes in the same order in both passes, so the suite
        // in use is the server's choice.
        EXPECT_EQ(s.server->offeredSuites, (Bytes{0x00, 0x05, 0x00, 0x04}));

        EXPECT_EQ(SslSend(s.ssl.get(), s.pipe.Io(), "hello", 5), 5);
        // Handshake ended with an Exchange that emptied toServer, so only this record is counted:
        // 5 header bytes, 5 of data and the MAC make 30 bytes with SHA and 26 with MD5.
        EXPECT_EQ(s.pipe.toServer.size(), 5u + 5u + size_t(s.ssl->macLength)); // one record, MAC, no padding
        s.Exchange();
        EXPECT_EQ(s.server->received, (Bytes{'h', 'e', 'l', 'l', 'o'}));
        EXPECT_FALSE(s.server->badRecord);

        Bytes big(20000);
        for (size_t i = 0; i < big.size(); i++)
            big[i] = uint8_t(i * 7);
        // The return value is the number of bytes taken, so a caller with 20000 bytes has 4000
        // left to send in another call.
        EXPECT_EQ(SslSend(s.ssl.get(), s.pipe.Io(), big.data(), int(big.size())),
                  16000); // one record at most
        s.server->SendApplication(Bytes{1, 2, 3});
        s.server->SendApplication(Bytes(100, 9));
        // Carries the 16000-byte record to the server as well, so the last badRecord check covers
        // it too.
        s.Exchange();
        Bytes got;
        EXPECT_EQ(s.Read(got), 103);
        Bytes expected{1, 2, 3};
        expected.insert(expected.end(), 100, 9);
        EXPECT_EQ(got, expected);
        EXPECT_FALSE(s.server->badRecord);
    }
}

// Each fault strikes after the handshake, which still reaches 30. The read then has to return
// neither the damaged data nor the good record queued behind it.
TEST_F(SslClientTest, BadRecordsEndWithOneAlert) {
    for (Fault fault :
         {Fault::BadMac, Fault::BadVersion, Fault::BadType, Fault::LongRecord, Fault::Truncated}) {
        SCOPED_TRACE(int(fault));
        ServerConfig config = Config("good");
        config.fault = fault;
        Session s(config);
        ASSERT_EQ(s.Handshake(), 30);
        s.server->SendApplication(Bytes{1, 2, 3});
        s.server->SendApplication(Bytes{4, 5, 6}); // a good record after the bad one
        s.Exchange();
        Bytes got;
        EXPECT_EQ(s.Read(got), -1);
        EXPECT_TRUE(got.empty());
        EXPECT_EQ(s.ssl->step, 4100);
        // Once a read has failed the session refuses to send as well.
        EXPECT_EQ(SslSend(s.ssl.get(), s.pipe.Io(), "x", 1), -1);
        s.Exchange();
        if (fault == Fault::Truncated) {
            EXPECT_TRUE(s.server->alerts.empty()); // the stream had closed
        } else {
            ASSERT_EQ(s.server->alerts.size(), 1u);
            // Level 2 is fatal and 20 is bad_record_mac. The client answers all four remaining
            // faults with this one alert, even a wrong version or type.
            EXPECT_EQ(s.server->alerts[0], std::make_pair(2, 20));
        }
        EXPECT_EQ(s.server->recordsAfterFailure, 0);
        EXPECT_FALSE(s.server->badRecord);
    }
}

TEST_F(SslClientTest, CloseNotifyClosesTheSession) {
    Session s(Config("good"));
    ASSERT_EQ(s.Handshake(), 30);
    s.server->SendApplication(Bytes{7});
    s.server->SendCloseNotify();
    s.Exchange();
    uint8_t b[8];
    // One byte arrives although the close is already queued behind it; the close is reported by
    // the next call.
    EXPECT_EQ(SslRecv(s.ssl.get(), s.pipe.Io(), b, 8), 1);
    EXPECT_EQ(SslRecv(s.ssl.get(), s.pipe.Io(), b, 8), -1);
    EXPECT_TRUE(s.ssl->closed);
    // An orderly close sets closed and leaves step at 30, so step alone does not tell whether the
    // session can still be used.
    EXPECT_EQ(s.ssl->step, 30);
    EXPECT_EQ(SslSend(s.ssl.get(), s.pipe.Io(), "x", 1), -1);
    EXPECT_TRUE(s.server->alerts.empty());
}

TEST_F(SslClientTest, ServerHelloMustSayThreeZero) {
    ServerConfig config = Config("good");
    config.fault = Fault::HelloVersion31;
    Session s(config);
    EXPECT_EQ(s.Handshake(), 4100);
    // The client gives up after the wrong version and does not try again with a second hello.
    EXPECT_EQ(s.server->clientHellos, 1);
    EXPECT_EQ(s.server->alerts.size(), 1u);
}

TEST_F(SslClientTest, SecretsComeFromTheSystemGeneratorAndArePadded) {
    // Both sessions use the same configuration, so differences in the values the client sends come
    // from its random source.
    Session a(Config("good")), b(Config("good"));
    ASSERT_EQ(a.Handshake(), 30);
    ASSERT_EQ(b.Handshake(), 30);
    EXPECT_NE(a.server->clientRandom, b.server->clientRandom);
    EXPECT_NE(a.server->preMaster, b.server->preMaster);
    for (const Session* s : {&a, &b}) {
        // The decrypted block has the PKCS #1 type 2 layout: 00 02, non-zero padding, 00, then the
        // secret.
        const Bytes& block = s->server->preMasterBlock;
        ASSERT_EQ(block.size(), 128u);
        EXPECT_EQ(block[0], 0x00);
        EXPECT_EQ(block[1], 0x02);
        size_t zero = 2;
        while (zero < block.size() && block[zero] != 0)
            zero++;
        // For 128 bytes the first zero must be at index 79, leaving 77 padding bytes at 2 to 78
        // and the 48-byte secret at 80 to 127. A zero inside the padding would stop the scan early
        // and fail here.
        EXPECT_EQ(zero, block.size() - 49); // non-zero padding up to the secret
        EXPECT_GE(zero - 2, 8u);
        // The secret opens with the protocol version, 3 then 0.
        EXPECT_EQ(block[zero + 1], 3);
        EXPECT_EQ(block[zero + 2], 0);
    }
}

TEST_F(SslClientTest, AuthoritiesComeFromTheSettings) {
    // With no authorities, the same "good" certificate that passes in other tests is refused.
    TrustedCaSet(nullptr, 0);
    EXPECT_EQ(Session(Config("good")).Handshake(), 4099); // the default table is empty

    platform::settings::MemorySettingsStore store;
    const char* base = "Software\\Test";
    auto key = store.CreateKey(std::string(base) + "\\SSL Authorities\\1");
    store.SetString(key, "Country", "US");
    store.SetString(key, "State", "Test State");
    store.SetString(key, "Locality", "Test City");
    store.SetString(key, "Organisation", "Test Authority");
    store.SetString(key, "CommonName", "Test Root");
    Bytes n = ssltest::Modulus(ssltest::TestKeys().ca);
    std::string text(size_t(Base64EncodedSize(int(n.size()))), '\0');
    Base64Encode(int(n.size()), n.data(), text.data());
    // Cuts the string at the encoder's terminator so that no zero bytes from the sized buffer end
    // up in the setting.
    text.resize(strlen(text.c_str()));
    store.SetString(key, "Modulus", text);
    store.SetDword(key, "Exponent", 65537);
    store.CloseKey(key);
    // The load returns the number of authorities read, and the handshake below shows that the new
    // table is in use.
    EXPECT_EQ(TrustedCaLoad(store, base), 1);
    EXPECT_EQ(Session(Config("good")).Handshake(), 30);

    key = store.OpenKey(std::string(base) + "\\SSL Authorities\\1", platform::settings::Access::Full);
    store.SetString(key, "Modulus", "not base64!");
    store.CloseKey(key);
    EXPECT_EQ(TrustedCaLoad(store, base), -1);
    EXPECT_EQ(TrustedCaCount(), 1); // a malformed entry leaves the table as it was
}

} // namespace
