/*
 * Checks a keyed class registry: prototypes at namespace scope tie a key to a creating function,
 * and the tests ask for instances by key and walk the list of registrations. The prototypes here
 * are constructed during static initialization, before a test body runs, so the tests themselves
 * only read that list. The last test uses a widget factory from the support header and registers
 * nothing for it here.
 */
#include "core/Factory.h"
#include "core/tests/support/TestFactory.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Shape {
    // The tests delete through unique_ptr<Shape>, which needs a virtual destructor here.
    virtual ~Shape() = default;
    virtual int Sides() const = 0;
};
struct Triangle : Shape {
    int Sides() const override { return 3; }
};
struct Square : Shape {
    int Sides() const override { return 4; }
};
using ShapeFactory = UCOM::Factory<const int&, Shape, uint32_t>;

Shape* MakeTriangle(const int&) {
    return new Triangle;
}
Shape* MakeSquare(const int&) {
    return new Square;
}

// Order matters: objects of one file are constructed top to bottom, so 0x1002 registers last and
// becomes the head that the list check expects.
ShapeFactory::Prototype gTriangle(0x1001u, &MakeTriangle);
ShapeFactory::Prototype gSquare(0x1002u, &MakeSquare);

TEST(Factory, CreatesByKeyAndNullForUnknownKeys) {
    const int param = 0;
    std::unique_ptr<Shape> t(ShapeFactory::CreateInstance(0x1001u, param));
    std::unique_ptr<Shape> s(ShapeFactory::CreateInstance(0x1002u, param));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(t->Sides(), 3);
    EXPECT_EQ(s->Sides(), 4);
    EXPECT_EQ(ShapeFactory::CreateInstance(0x1003u, param), nullptr);
    EXPECT_EQ(ShapeFactory::CreateInstance(0u, param), nullptr);

    // The list is walkable, the class registered last first.
    ASSERT_NE(ShapeFactory::GetHead(), nullptr);
    EXPECT_EQ(ShapeFactory::GetHead()->GetKey(), 0x1002u);
    EXPECT_EQ(ShapeFactory::GetHead()->GetNext()->GetKey(), 0x1001u);
    EXPECT_EQ(ShapeFactory::GetHead()->GetNext()->GetNext(), nullptr);
}

TEST(Factory, RegistrationFromAnotherLibraryIsFound) {
    std::unique_ptr<TestWidget> w(TestWidgetFactory::CreateInstance(kSupportWidgetKey, 7));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Value(), 70);
    EXPECT_EQ(TestWidgetFactory::CreateInstance(kSupportWidgetKey + 1, 7), nullptr);
}

} // namespace
