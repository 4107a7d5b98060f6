#pragma once
// Light flares and headlights: the flare texture page and the headlight
// resources made at the renderer start, and the flare batch made with the
// device and again after a reset. Until they exist nothing is made.
namespace render {

void CreateFlarePage();
void CreateHeadlights();
void CreateFlareBatch();
void ReleaseFlareBatch();

} // namespace render
