#pragma once
// The visual treatment: the one object that composites the scene with its
// looks, made on first use at the renderer start. Until it exists nothing is
// made.
namespace render {

void CreateVisualTreatment();

} // namespace render
