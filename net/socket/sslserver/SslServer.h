#pragma once
// A minimal SSL 3.0 server, built on libcrypto's RC4, MD5, SHA-1 and RSA so
// that it shares no code with the client it answers: the far end of the
// client's tests and of the local service. It works on bytes: its user moves
// them between it and the peer.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct rsa_st;

namespace sslserver {

using Bytes = std::vector<uint8_t>;

// Deliberate faults of the server, one at a time.
enum class Fault {
    None,
    BadMac,         // the first application record after the handshake has a wrong MAC
    BadVersion,     // ... carries version 3.1 in its header
    BadType,        // ... has content type 24
    LongRecord,     // ... announces 16380 bytes
    Truncated,      // ... is cut short and the stream closes
    HelloVersion31, // ServerHello says 3.1
    NoCertificate,  // ServerHelloDone right after ServerHello
    CertificateRequest,
    HandshakeAfterFinished, // a HelloRequest follows the server's Finished
};

// Fatal alerts the server sends before it gives a connection up.
constexpr uint8_t kAlertHandshakeFailure = 40; // no cipher suite in common
constexpr uint8_t kAlertIllegalParameter = 47; // a ClientHello that cannot be read

struct ServerConfig {
    // The suite chosen when the client offers it; otherwise the other of
    // 0x0005 (RC4 with SHA-1) and 0x0004 (RC4 with MD5) when offered.
    int suite = 0x0005;
    Bytes certificate;        // DER of the server certificate
    Bytes certificateMessage; // when set, the whole Certificate body as given
    rsa_st* key = nullptr;    // private key for the pre-master secret
    bool keyExchange = false; // send a ServerKeyExchange
    Fault fault = Fault::None;
};

class SslServer {
public:
    explicit SslServer(ServerConfig config);
    ~SslServer();

    // Bytes from the client; the answers collect in Output().
    void Receive(const uint8_t* data, size_t length);
    Bytes TakeOutput();
    bool StreamClosed() const { return streamClosed_; }
    // Bytes received that do not yet make a whole record or handshake
    // message.
    size_t Buffered() const { return input_.size() + hsPending_.size(); }

    // After the handshake: one application record, and close_notify.
    void SendApplication(const Bytes& data);
    void SendCloseNotify();

    bool established = false;
    // A fatal alert was sent: the connection is to be closed once its
    // output has gone, and nothing more is handled.
    bool failed = false;
    int suite = 0; // the suite chosen
    bool clientFinishedGood = false;
    int clientHellos = 0;
    std::vector<std::pair<int, int>> alerts; // level, description
    Bytes received;                          // application data from the client
    Bytes offeredSuites;                     // the ClientHello's suite list
    Bytes clientRandom;
    Bytes preMasterBlock; // the RSA block as decrypted, padding included
    Bytes preMaster;
    int recordsAfterFailure = 0; // records that arrived after an alert
    bool badRecord = false;      // a client record failed its checks

private:
    struct Direction;
    void HandleRecord(uint8_t type, Bytes body);
    void HandleHandshake(const Bytes& message);
    void SendRecord(uint8_t type, const Bytes& body, bool faulty = false);
    void SendHandshake(const Bytes& message);
    void Refuse(uint8_t description);
    Bytes Finished(const char* sender);
    Bytes Mac(Direction& dir, uint8_t type, const Bytes& data);

    ServerConfig config_;
    Bytes input_;
    Bytes output_;
    Bytes handshake_; // every handshake message so far, for the Finished hashes
    Bytes hsPending_;
    Bytes serverRandom_;
    Bytes master_;
    int macLength_ = 20;
    Direction* send_;
    Direction* recv_;
    bool streamClosed_ = false;
    bool faultDone_ = false;
};

// Runs `openssl` to make keys and certificates in a temporary folder.
bool RunOpenssl(const std::string& arguments);
std::string TempFolder();
Bytes ReadFile(const std::string& path);
rsa_st* LoadPrivateKey(const std::string& pemPath);
Bytes Modulus(const rsa_st* key);
Bytes PublicExponent(const rsa_st* key);

// DER writing for certificates the command line cannot make.
namespace der {
Bytes Tlv(uint8_t tag, const Bytes& content);
Bytes Seq(const std::vector<Bytes>& items);
Bytes Integer(const Bytes& magnitude); // adds a leading zero when needed
Bytes Oid(const Bytes& encoded);
struct Attribute {
    int type; // 6 C, 8 ST, 7 L, 10 O, 11 OU, 3 CN
    std::string value;
};
Bytes Name(const std::vector<Attribute>& attributes);
Bytes UtcTime(const std::string& text); // YYMMDDHHMMSSZ
Bytes AlgorithmSha1Rsa();
Bytes AlgorithmMd5Rsa();
Bytes RsaPublicKeyInfo(const Bytes& modulus, const Bytes& exponent);
Bytes Tbs(const Bytes& serial, const Bytes& algorithm, const Bytes& issuer, const Bytes& notBefore,
          const Bytes& notAfter, const Bytes& subject, const Bytes& publicKeyInfo);
Bytes Certificate(const Bytes& tbs, const Bytes& algorithm, const Bytes& signature);
// PKCS#1 v1.5 signature of the tbs by key (SHA-1 or MD5).
Bytes Sign(const Bytes& tbs, rsa_st* key, bool md5);
} // namespace der

} // namespace sslserver
