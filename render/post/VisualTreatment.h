#pragma once
// The visual treatment: the one object that composites the scene with its
// looks, made on first use at the renderer start. Until it exists nothing is
// made.
class eEffect;

namespace render {

// The visual treatment's gradient parameters, set when its effect begins a
// technique; none until the visual treatment exists.
void SetGradientParameters(eEffect& effect);
void CreateVisualTreatment();
// Back to rest, its mode 0 included; the mode the treatment composites in.
void ResetVisualTreatment();
void SetVisualTreatmentMode(int mode);
int VisualTreatmentMode();

} // namespace render
