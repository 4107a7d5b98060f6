#pragma once
// The 47 views and their queries: whether a view is active and whether it
// has a camera. Until the views exist none is active and none has a camera.
namespace render {

bool IsViewActive(int view);
bool ViewHasCamera(int view);

} // namespace render
