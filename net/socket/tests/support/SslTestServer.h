#pragma once
// The tests name the SSL 3.0 server and its certificate helpers by their
// test names.
#include "net/socket/sslserver/SslServer.h"

namespace ssltest {
using namespace sslserver;
using SslTestServer = sslserver::SslServer;
} // namespace ssltest
