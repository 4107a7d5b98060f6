#pragma once
// Where the online service is and whom its certificate must come from: two
// deployment values kept in the settings, under one key. The service host
// and port are the values "ServiceHost" (text) and "ServicePort" (number);
// the trusted authorities are the subkeys "SSL Authorities\1" to "\3", read
// by the socket layer's TrustedCaLoad. A local service writes them for the
// game it serves; the game reads them at start-up, and keeps its built-in
// names where they are absent.
#include <cstdint>
#include <string>

namespace platform::settings {
class ISettingsStore;
}

namespace Zorv {

inline constexpr const char* kDeploymentKey = "Software\\Tarmac\\Online";

struct ServiceDeployment {
    std::string host; // empty when no host is set
    int32_t port = 0;
    int authorities = 0;       // entries loaded into the trusted table; -1 when malformed
    std::string editorialBase; // "EditorialBase": where the news texts are; empty when unset
};

// Reads the host and port and loads the trusted authorities found there
// (the table is left as it was when there are none or one is malformed).
ServiceDeployment ReadServiceDeployment(platform::settings::ISettingsStore& store);

// The first authority as TrustedCaLoad reads it: the name parts that are not
// empty, the big-endian modulus and the exponent.
struct AuthorityRecord {
    std::string country, state, locality, organisation, unit, commonName;
    std::string modulus; // bytes, big-endian
    uint32_t exponent = 0;
};

// Writes host, port, the authority as entry 1 and, when given, the
// editorial address. False when a value could not be stored.
bool WriteServiceDeployment(platform::settings::ISettingsStore& store, const std::string& host, int32_t port,
                            const AuthorityRecord& authority, const std::string& editorialBase = "");

} // namespace Zorv
