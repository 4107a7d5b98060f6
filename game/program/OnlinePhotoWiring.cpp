#include "game/program/OnlinePhotoWiring.h"

#include "online/play/ConnectionSys.h"
#include "online/play/Photo.h"

namespace OnlinePhotoWiring {

bool Upload(int32_t carKey, int slot) {
    if (!IsOnlineLoggedIn()) return false;
    Photo::Get().Prepare(carKey, slot);
    return true;
}

void Cancel() {
    Photo::Get().CancelIfLoggedIn();
}

bool Request(DALPhotoRequest& out) {
    if (!IsOnlineLoggedIn()) return false;
    Photo& photo = Photo::Get();
    const void* data = photo.GetData();
    const int32_t size = photo.GetDataSize();
    if (data == nullptr || size <= 0) return false;
    out.data = data;
    out.size = uint32_t(size);
    out.errorCode = 0;
    return true;
}

bool Overwrite() {
    if (!IsOnlineLoggedIn()) return false;
    Photo::Get().OverwriteOldest();
    return true;
}

} // namespace OnlinePhotoWiring
