#pragma once
// The data layer's photo commands over online play's one photo upload: an
// upload prepares the car's photo with its blueprint (the picture capture is
// asked for a picture; once it is ready the photo goes to the first free of
// the player's slots), the overwrite replaces the oldest stored photo once
// the slots were found full, and a cancel withdraws what is pending. While
// logged out nothing is asked of the service.
#include "frontend/dal/DALServices.h"

#include <cstdint>

namespace OnlinePhotoWiring {

// False while logged out.
bool Upload(int32_t carKey, int slot);
void Cancel();
// The prepared photo as the overwrite sends it; false while logged out or
// before a photo is held.
bool Request(DALPhotoRequest& out);
// Replaces the oldest stored photo with the prepared one; the photo upload
// screen hears the outcome through the photo's report. False while logged
// out.
bool Overwrite();

} // namespace OnlinePhotoWiring
