#pragma once
// Instanced batches and quad batches: the spare dynamic vertex buffer made
// with the device and again after a reset, and the two world-decal quad
// batches made at the renderer start. Until the batches exist nothing is
// made.
namespace render {

void CreateSpareVertexBuffer();
void ReleaseSpareVertexBuffer();
// The skid (1024 quads, "SKID_COMBINED") and scrape (512 quads,
// "SCRAPE_COMBINED") batches with 32-byte vertices.
void CreateWorldDecalBatches();

} // namespace render
