#pragma once
// Damage-skinned meshes: the part models of a car joined into one merged
// mesh whose vertices each follow one matrix of the car's palette. Every
// part model's solid goes in under its palette index; a vertex's part byte
// picks the index among its group's part slots, so one draw moves every
// panel by its own matrix (a knocked-off panel gets a zero matrix and
// vanishes).
//
// A part model attached to a skinned mesh has a "skinned copy": its
// solid's vertices there, kept in step with the solid when its vertices
// change on the device (damage deformation). Game thread only.
#include <cstdint>

struct eSolid;

namespace render {

struct eModel;

// The skinned mesh of models[0..count) (null entries and models without a
// solid are skipped), each solid under paletteIndex[i]; weights[i] is the
// slot's blend weight, carried with its copy. Null when no part merges
// (no solid with parts of the packed 32-byte layout, a palette index
// outside 0..255, or more groups than a merge allows).
eModel* eBuildSkinnedMesh(eModel* const* models, uint32_t count, const int16_t* paletteIndex,
                          const float* weights);
// Frees the mesh: its attached models are detached first. Waits for the
// render thread.
void eDestroySkinnedMesh(eModel* mesh);
bool eIsSkinnedMesh(const eModel* mesh);

// Attaches a part model whose solid went into the mesh (or whose solid is a
// clone of one that did: a dented copy); false for a model whose solid has
// no copy there.
bool eAttachToSkinnedMesh(eModel* mesh, eModel* part);
// Detaches it and clears the merged-group words of its solid's parts.
void eDetachFromSkinnedMesh(eModel* mesh, eModel* part);
// How many part models are attached to the mesh.
uint32_t eSkinnedMeshAttachedCount(const eModel* mesh);

// Whether the part model is attached to a live skinned mesh.
bool eHasSkinnedCopy(const eModel* part);
// Detaches the model from every mesh it is attached to and drops its
// solid's copies there: those meshes keep the vertices they hold but no
// longer follow the solid. Other cars' meshes of the same solid keep
// theirs.
void eReleaseSkinnedCopy(eModel* part);
// The solid's vertices as the device will draw them (the vertex buffers'
// system copies, where deformation writes) into the mesh's copies of it,
// where an attached model draws it (the solid may be a model's dented
// clone of the solid merged there: each copy follows its own model),
// keeping each copied vertex's part byte. Only this mesh: another car's mesh of the same solid keeps its own
// shape. The change reaches the device with the next frame.
void eUpdateSkinnedCopies(eModel* mesh, const eSolid* solid);

} // namespace render
