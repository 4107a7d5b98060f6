#pragma once
// A factory family whose only registration lives in the core's test-support
// library, in a file nothing else refers to: the tests find it by key, which
// shows that registrations made by static initialisers of a linked library
// survive static linking.
#include "core/Factory.h"

#include <cstdint>

struct TestWidget {
    virtual ~TestWidget() = default;
    virtual int Value() const = 0;
};

using TestWidgetFactory = UCOM::Factory<int, TestWidget, uint32_t>;

// The key the support library registers its widget under.
constexpr uint32_t kSupportWidgetKey = 0x5EB1D6E7u;
