#pragma once
// The local service's own authority: a fresh RSA key pair for the authority
// and one for the service at every start (no private key is ever written),
// and the service's certificate, issued by the authority to the host name
// the clients connect to.
#include "net/socket/sslserver/SslServer.h"
#include "online/service/Deployment.h"

#include <string>

namespace localservice {

class Authority {
public:
    Authority() = default;
    ~Authority();
    Authority(const Authority&) = delete;
    Authority& operator=(const Authority&) = delete;

    // Makes the keys and the certificate naming host; false when libcrypto
    // fails.
    bool Make(const std::string& host);

    // The SSL server's set-up: the service key and its certificate.
    sslserver::ServerConfig ServerConfig() const;
    // The authority as the client's trusted table holds it.
    Zorv::AuthorityRecord Record() const;

private:
    rsa_st* authorityKey_ = nullptr;
    rsa_st* serviceKey_ = nullptr;
    sslserver::Bytes certificate_;
};

} // namespace localservice
