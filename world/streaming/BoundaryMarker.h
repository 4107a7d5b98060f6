#pragma once
// The render model of the section-boundary marker ("MARKER_BOUNDARY"), taken
// once from the renderer's world-model pool when the section layout arrives.
class eModel;

// Creates the model unless it exists; nothing when the renderer gives none.
void CreateBoundaryMarkerModel();
// Returns the model to the pool (world shutdown).
void ReleaseBoundaryMarkerModel();
eModel* GetBoundaryMarkerModel();
