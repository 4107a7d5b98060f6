/*
 * Checks a service slot that falls back to a null implementation, so Get can be called with
 * nothing installed. Install swaps the current object and returns the one it replaced, or null if
 * that was the fallback. Scoped installs an object for a block and puts the previous one back at
 * its end.
 */
#include "core/Service.h"

#include <gtest/gtest.h>

namespace {

class Greeter {
public:
    virtual ~Greeter() = default;
    virtual int Answer() = 0;
};
class NullGreeter final : public Greeter {
public:
    int Answer() override { return 0; }
};
struct FixedGreeter final : Greeter {
    explicit FixedGreeter(int value) : value(value) {}
    int Answer() override { return value; }
    int value;
};
using GreeterService = Service<Greeter, NullGreeter>;

TEST(Service, NullUntilInstalledAndScopesRestoreWhatWasThere) {
    EXPECT_FALSE(GreeterService::Installed());
    EXPECT_EQ(GreeterService::Get().Answer(), 0);

    // These live on the stack, so the slot must stop pointing at them before the test returns.
    FixedGreeter owner(1), first(2), second(3);
    EXPECT_EQ(GreeterService::Install(&owner), nullptr); // replaced the null implementation
    EXPECT_TRUE(GreeterService::Installed());
    {
        GreeterService::Scoped outer(first);
        EXPECT_EQ(GreeterService::Get().Answer(), 2);
        {
            GreeterService::Scoped inner(second);
            EXPECT_EQ(GreeterService::Get().Answer(), 3);
        }
        // Scopes unwind in reverse order, so the answers go 3, 2, 1.
        EXPECT_EQ(GreeterService::Get().Answer(), 2);
    }
    EXPECT_EQ(GreeterService::Get().Answer(), 1);
    // Installing null puts the null implementation back and hands over the
    // object it replaces.
    EXPECT_EQ(GreeterService::Install(nullptr), &owner);
    EXPECT_FALSE(GreeterService::Installed());
    EXPECT_EQ(GreeterService::Get().Answer(), 0);
    {
        GreeterService::Scoped scoped(first);
        EXPECT_EQ(GreeterService::Get().Answer(), 2);
    }
    EXPECT_FALSE(GreeterService::Installed()); // a scope over the null implementation restores it
}

} // namespace
