#pragma once
// Baked pose batches: their slots released at the device shutdown. Until
// the batches exist there is nothing to release.
namespace render {

void ReleasePoseBatches();

} // namespace render
