// The deployment values the program passes on at start-up: written as the
// local service writes them, read back into the connection system's service
// endpoint and the trusted-authority table; without them the built-in names
// stay.
#include "game/program/OnlineDeployment.h"
#include "net/socket/Cert.h"
#include "online/play/ConnectionSys.h"
#include "online/play/screens/OnlineNewsText.h"
#include "online/service/TitleParameters.h"
#include "platform/settings/MemorySettingsStore.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct OnlineDeployment : ::testing::Test {
    void TearDown() override {
        Zorv::TitleParameters::Shutdown();
        ConnectionSys::SetServiceEndpoint(nullptr, 0);
        TrustedCaSet(nullptr, 0);
    }
    // The service host the connection system would connect to.
    static std::string ServiceHost() {
        Zorv::TitleParameters* t = ConnectionSys::RegisterServices();
        const std::string host = t != nullptr ? t->Server().GetServiceHostOverride() : "?";
        Zorv::TitleParameters::Shutdown();
        return host;
    }
};

TEST_F(OnlineDeployment, ReachesTheConnectionSystemAndTheTrustedTable) {
    platform::settings::MemorySettingsStore store;
    Zorv::AuthorityRecord authority;
    authority.country = "ZZ";
    authority.organisation = "Local";
    authority.commonName = "Local Authority";
    authority.modulus = std::string(128, '\x5A');
    authority.exponent = 65537;
    ASSERT_TRUE(
        Zorv::WriteServiceDeployment(store, "127.0.0.1", 40123, authority, "http://127.0.0.1:40124/news/"));

    const Zorv::ServiceDeployment applied = ApplyOnlineDeployment(&store);
    EXPECT_EQ("http://127.0.0.1:40124/news/", applied.editorialBase);
    EXPECT_EQ("http://127.0.0.1:40124/news/", OnlineNewsText::EditorialBase()) << "the news text's address";
    OnlineNewsText::SetEditorialBase(nullptr);
    EXPECT_EQ("127.0.0.1", applied.host);
    EXPECT_EQ(40123, applied.port);
    EXPECT_EQ(1, applied.authorities);
    ASSERT_EQ(1, TrustedCaCount());
    const TrustedCa* ca = TrustedCaEntry(0);
    EXPECT_EQ(std::string("Local Authority"),
              std::string(reinterpret_cast<const char*>(ca->name.commonName.bytes),
                          size_t(ca->name.commonName.length)));
    EXPECT_EQ(128, ca->modulusLength);
    EXPECT_EQ(65537u, ca->exponent);
    EXPECT_EQ("127.0.0.1", ServiceHost());
}

TEST_F(OnlineDeployment, AbsentOrIncompleteValuesKeepTheBuiltInNames) {
    EXPECT_EQ("", ServiceHost());
    EXPECT_TRUE(ApplyOnlineDeployment(nullptr).host.empty());

    platform::settings::MemorySettingsStore empty;
    EXPECT_TRUE(ApplyOnlineDeployment(&empty).host.empty());
    EXPECT_EQ("", ServiceHost());

    // A host without a port, or a port out of range, is no endpoint.
    for (uint32_t port : {0u, 70000u}) {
        platform::settings::MemorySettingsStore store;
        const auto key = store.CreateKey(Zorv::kDeploymentKey);
        store.SetString(key, "ServiceHost", "127.0.0.1");
        if (port != 0) store.SetDword(key, "ServicePort", port);
        store.CloseKey(key);
        EXPECT_TRUE(ApplyOnlineDeployment(&store).host.empty()) << port;
        EXPECT_EQ("", ServiceHost()) << port;
    }
}

} // namespace
