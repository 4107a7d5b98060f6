/*
 * Moves the service's address and its trusted authority between the settings store and memory.
 * Reading starts from an empty result and fills in what it finds, then loads the authorities by
 * path after its own key is closed. Writing stores the address under the main key first and the
 * authority under a subkey second, so a failure can leave the earlier values stored.
 */
#include "online/service/Deployment.h"

#include "net/crypto/Base64.h"
#include "net/socket/Cert.h"
#include "platform/settings/ISettingsStore.h"

#include <vector>

namespace Zorv {

namespace settings = platform::settings;

ServiceDeployment ReadServiceDeployment(settings::ISettingsStore& store) {
    ServiceDeployment out;
    const settings::Key key = store.OpenKey(kDeploymentKey, settings::Access::Read);
    if (key == settings::kNoKey) return out;
    std::string host;
    uint32_t port = 0;
    // Host and port count only as a pair: a missing value, an empty host or a port outside 1 to
    // 65535 leaves both at their defaults.
    if (store.QueryString(key, "ServiceHost", host) && store.QueryDword(key, "ServicePort", port) &&
        !host.empty() && port > 0 && port < 65536) {
        out.host = host;
        out.port = int32_t(port);
    }
    std::string editorial;
    if (store.QueryString(key, "EditorialBase", editorial)) out.editorialBase = editorial;
    store.CloseKey(key);
    out.authorities = TrustedCaLoad(store, kDeploymentKey);
    return out;
}

bool WriteServiceDeployment(settings::ISettingsStore& store, const std::string& host, int32_t port,
                            const AuthorityRecord& authority, const std::string& editorialBase) {
    const settings::Key key = settings::OpenKeyForWriting(store, kDeploymentKey);
    if (key == settings::kNoKey) return false;
    bool ok = store.SetString(key, "ServiceHost", host) && store.SetDword(key, "ServicePort", uint32_t(port));
    if (ok && !editorialBase.empty()) ok = store.SetString(key, "EditorialBase", editorialBase);
    store.CloseKey(key);
    if (!ok) return false;

    const settings::Key ca =
        settings::OpenKeyForWriting(store, std::string(kDeploymentKey) + "\\SSL Authorities\\1");
    if (ca == settings::kNoKey) return false;
    // The modulus is raw bytes, so it is stored as Base64 text.
    std::vector<char> text(size_t(Base64EncodedSize(int(authority.modulus.size()))), '\0');
    Base64Encode(int(authority.modulus.size()), authority.modulus.data(), text.data());
    const std::pair<const char*, const std::string*> names[] = {
        {"Country", &authority.country},   {"State", &authority.state},
        {"Locality", &authority.locality}, {"Organisation", &authority.organisation},
        {"Unit", &authority.unit},         {"CommonName", &authority.commonName},
    };
    // Once a write fails, ok skips the ones after it, and control still reaches CloseKey.
    for (const auto& [name, value] : names)
        ok = ok && store.SetString(ca, name, *value);
    ok = ok && store.SetString(ca, "Modulus", text.data()) &&
         store.SetDword(ca, "Exponent", authority.exponent);
    store.CloseKey(ca);
    return ok;
}

} // namespace Zorv
