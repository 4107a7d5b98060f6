/*
 * Checks objects that can be asked at run time for the interfaces their behaviours offer.
 * Constructing an interface registers it with its owner under an id, and queries find it there,
 * either on the owner or through a sibling interface. Destroying or unregistering it removes the
 * entry, so each owner is declared before its behaviours and outlives them. The last test runs the
 * lookup on a plain sorted table.
 */
#include "core/UCOM.h"

#include <gtest/gtest.h>

namespace {

class IEngine : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IEngine"; }
    explicit IEngine(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IEngine>()) {}
    virtual int Rpm() const = 0;
};

class IChassis : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IChassis"; }
    explicit IChassis(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IChassis>()) {}
    virtual int Wheels() const = 0;
};

class ITransmission : public UCOM::IUnknown {
public:
    static const char* IdName() { return "ITransmission"; }
    explicit ITransmission(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<ITransmission>()) {}
};

struct Engine : IEngine {
    explicit Engine(UCOM::Object* owner) : IEngine(owner) {}
    int Rpm() const override { return 7000; }
};

struct Chassis : IChassis {
    explicit Chassis(UCOM::Object* owner) : IChassis(owner) {}
    int Wheels() const override { return 4; }
};

// One behaviour implementing two interfaces of its owner.
struct Drivetrain : IEngine, IChassis {
    // Each base registers itself, so one object fills two entries of the owner.
    explicit Drivetrain(UCOM::Object* owner) : IEngine(owner), IChassis(owner) {}
    int Rpm() const override { return 1; }
    int Wheels() const override { return 2; }
};

TEST(UCOM, ObjectFindsInterfacesByIdAndNullForAbsent) {
    UCOM::Object car(20);
    Engine engine(&car);
    Chassis chassis(&car);
    // The id can itself be called: the first parentheses obtain it, the second return the
    // interface's name.
    EXPECT_EQ(std::string(UCOM::InterfaceIdOf<IEngine>()()), "IEngine");

    EXPECT_EQ(car._QueryInterface(UCOM::InterfaceIdOf<IEngine>()), &engine);
    EXPECT_EQ(car.QueryInterface<IChassis>(), &chassis);
    EXPECT_EQ(car.QueryInterface<ITransmission>(), nullptr);

    // A sibling is reached from an interface through its owner.
    IChassis* sibling = nullptr;
    EXPECT_TRUE(engine.QueryInterface(&sibling));
    EXPECT_EQ(sibling->Wheels(), 4);
    // Starts as a non-null pointer, so the check below proves that a failed query writes null and
    // does not just leave the variable alone.
    ITransmission* missing = reinterpret_cast<ITransmission*>(&engine);
    EXPECT_FALSE(UCOM::IUnknown::QueryInterface(&car, &missing));
    EXPECT_EQ(missing, nullptr);
    // Two interfaces count as the same object when they share an owner; null matches none.
    EXPECT_TRUE(UCOM::IsSameObject(&engine, &chassis));

    UCOM::Object other;
    Engine otherEngine(&other);
    EXPECT_FALSE(UCOM::IsSameObject(&engine, &otherEngine));
    EXPECT_FALSE(UCOM::IsSameObject(&engine, nullptr));
}

TEST(UCOM, InterfacesLeaveAtDestructionAndFirstRegistrationStays) {
    UCOM::Object car;
    {
        Drivetrain both(&car);
        EXPECT_EQ(car.QueryInterface<IEngine>()->Rpm(), 1);
        EXPECT_EQ(car.QueryInterface<IChassis>()->Wheels(), 2);
        Engine second(&car); // same id again: the first registration stays
        // The value tells which one answered: Drivetrain returns 1, Engine 7000.
        EXPECT_EQ(car.QueryInterface<IEngine>()->Rpm(), 1);
    }
    // Zero also shows that the refused duplicate left no entry behind.
    EXPECT_EQ(car.NumInterfaces(), 0u);
    EXPECT_EQ(car.QueryInterface<IEngine>(), nullptr);

    Engine engine(&car);
    engine.Unregister();
    EXPECT_EQ(car.QueryInterface<IEngine>(), nullptr);
    // Unregistering clears the owner too, so the destructor later runs on an interface without
    // one.
    EXPECT_EQ(engine.GetOwner(), nullptr);
}

TEST(UCOM, FindInterfaceEntrySearchesSortedTables) {
    using E = UCOM::Entry<uint32_t, int>;
    E table[] = {{2, 20}, {5, 50}, {9, 90}, {12, 120}};
    for (const E& e : table)
        EXPECT_EQ(UCOM::FindInterfaceEntry(table, table + 4, e.key)->value, e.value);
    // The absent keys fall before the first entry, into two gaps and after the last, which covers
    // each way the search can miss.
    for (uint32_t absent : {0u, 3u, 10u, 13u})
        EXPECT_EQ(UCOM::FindInterfaceEntry(table, table + 4, absent), nullptr);
    EXPECT_EQ(UCOM::FindInterfaceEntry(table, table, 2u), nullptr);
}

} // namespace
