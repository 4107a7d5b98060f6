// Registers a widget with the test factory family from a static initialiser.
// Nothing refers to this file; it is kept in the program by the whole-archive
// link of the library.
#include "core/tests/support/TestFactory.h"

namespace {

struct SupportWidget : TestWidget {
    explicit SupportWidget(int v) : value(v) {}
    int Value() const override { return value * 10; }
    int value;
};

TestWidget* CreateSupportWidget(int param) {
    return new SupportWidget(param);
}

TestWidgetFactory::Prototype gSupportWidget(kSupportWidgetKey, &CreateSupportWidget);

} // namespace
