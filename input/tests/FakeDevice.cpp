/*
 * Constructing the static prototype enters FakeDevice in the input system's device factory.
 */
#include "input/tests/FakeDevice.h"

namespace {

InputDevice* CreateFake(int port) {
    return new InputTest::FakeDevice(port);
}

UCOM::Factory<int, InputDevice, UCrc32>::Prototype sFakePrototype(UCrc32("KeyboardDevice"), &CreateFake);

} // namespace
