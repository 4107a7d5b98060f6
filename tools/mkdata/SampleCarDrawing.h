#pragma once
// The sample cars' drawing attributes: where the four wheels of the test car
// sit and how large they are, in the car render attributes.
namespace Attrib {
class VaultWriter;
}

namespace SampleCarDrawing {

// Adds the wheel records to the car render class (which the data-access
// records define: they must come first) for the test car.
void AddCarRenderAttributes(Attrib::VaultWriter& vault);

} // namespace SampleCarDrawing
