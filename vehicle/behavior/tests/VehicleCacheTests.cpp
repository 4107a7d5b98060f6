// The vehicle caches' release protocol: any cache but the requester may
// veto a release, every cache hears of a vehicle released, and a cache
// gone or left out of the full list is no longer asked.
#include "vehicle/behavior/IVehicleCache.h"
#include "vehicle/behavior/tests/support/StubVehicle.h"

#include "BehaviorTestKit.h"

#include <memory>
#include <vector>

namespace BehaviorTest {
namespace {

class Car : public TestObject, public StubVehicle {
public:
    Car() : StubVehicle(this) {}
    ISimable* GetSimable() override { return this; }
    const ISimable* GetSimable() const override { return this; }
    const Vector3& GetPosition() const override { return TestObject::GetPosition(); }
    const Attrib::Instance& GetVehicleAttributes() const override { return GetAttributes(); }
};

// A cache that keeps one vehicle (or none) and counts release notices.
class Holder final : public UCOM::Object, public IVehicleCache {
public:
    explicit Holder(const IVehicle* kept = nullptr) : IVehicleCache(this), mKept(kept) {}
    const char* GetCacheName() const override { return "Holder"; }
    bool CanRelease(const IVehicle& v, const IVehicleCache*) const override { return &v != mKept; }
    void OnVehicleReleased(const IVehicle&) override { ++released; }
    uint32_t GetOwnerValue() const override { return 0; }
    int released = 0;

private:
    const IVehicle* mKept;
};

class VehicleCache : public Fixture {};

TEST_F(VehicleCache, ReleaseNeedsEveryCacheButTheRequester) {
    Car a, b;
    Holder keepsA(&a), keepsNone;
    auto keepsB = std::make_unique<Holder>(&b);
    EXPECT_FALSE(IVehicleCache::MayRelease(a, keepsB.get()));
    EXPECT_TRUE(IVehicleCache::MayRelease(b, keepsB.get())); // the requester's own veto does not count
    EXPECT_FALSE(IVehicleCache::MayRelease(b, &keepsA));

    IVehicleCache::NotifyReleased(b);
    EXPECT_EQ(keepsA.released, 1);
    EXPECT_EQ(keepsNone.released, 1);
    EXPECT_EQ(keepsB->released, 1);

    // A cache destroyed is no longer asked.
    keepsB.reset();
    EXPECT_TRUE(IVehicleCache::MayRelease(b, nullptr));
    IVehicleCache::NotifyReleased(b);
    EXPECT_EQ(keepsNone.released, 2);
}

// A second cache of one owner: a veto that the requester's owner holds is
// its own, and is not asked.
class Vetoer final : public IVehicleCache {
public:
    explicit Vetoer(UCOM::Object* owner) : IVehicleCache(owner) {}
    const char* GetCacheName() const override { return "Vetoer"; }
    bool CanRelease(const IVehicle&, const IVehicleCache*) const override {
        ++asked;
        return false;
    }
    void OnVehicleReleased(const IVehicle&) override {}
    uint32_t GetOwnerValue() const override { return 0; }
    mutable int asked = 0;
};

TEST_F(VehicleCache, ACacheIsItsOwnersInterfaceAndItsOwnersCachesAreNotAskedOfItsRequests) {
    Car a;
    Holder requester;
    EXPECT_EQ(static_cast<UCOM::Object&>(requester).QueryInterface<IVehicleCache>(),
              static_cast<IVehicleCache*>(&requester));
    Vetoer sameOwner(&requester);
    EXPECT_TRUE(IVehicleCache::MayRelease(a, &requester));
    EXPECT_EQ(sameOwner.asked, 0);
    EXPECT_FALSE(IVehicleCache::MayRelease(a, nullptr));
    EXPECT_EQ(sameOwner.asked, 1);
}

TEST_F(VehicleCache, ATwentyFirstCacheIsLeftOut) {
    Car a;
    std::vector<std::unique_ptr<Holder>> caches;
    while (IVehicleCache::Count() < 20)
        caches.push_back(std::make_unique<Holder>());
    Holder extra(&a);
    EXPECT_EQ(IVehicleCache::Count(), 20u);
    EXPECT_TRUE(IVehicleCache::MayRelease(a, nullptr));
    caches.clear();
    EXPECT_EQ(IVehicleCache::Count(), 0u);
}

} // namespace
} // namespace BehaviorTest
