#pragma once
// The crowd: spectators at the world's crowd markers, drawn far away as
// billboards into the pose-batch slots. Until the crowd is loaded and
// running it submits no billboard.
namespace render {

struct eView;

// Adds every billboard of the running crowd to the pose batch of its type.
void SubmitCrowdBillboards(const eView& view);

} // namespace render
