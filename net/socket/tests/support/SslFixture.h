#pragma once
// Keys and certificates for the SSL tests, made once per test run with the
// `openssl` command and the DER writer, and the client's trusted-authority
// table that matches them.
#include "net/socket/tests/support/SslTestServer.h"

#include <map>
#include <string>

namespace ssltest {

struct Keys {
    bool ok = false;
    rsa_st* ca = nullptr;                      // "Test Root", exponent 65537
    rsa_st* e3 = nullptr;                      // "E3 Root", exponent 3
    rsa_st* server = nullptr;                  // the server's key
    std::map<std::string, Bytes> certificates; // by case name
};

// Made on first use; ok is false when the openssl command failed.
const Keys& TestKeys();

// Installs the two test authorities as the trusted table.
void InstallTestAuthorities();

// The name every good test certificate carries.
inline const char* kServerName = "test.server";

} // namespace ssltest
