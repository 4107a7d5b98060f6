#include "save/DALMemcard.h"

#include "frontend/dal/DALManager.h"
#include "save/MemcardManager.h"
#include "save/QRVMemcardInterface.h"
#include "save/SaveFormat.h"

#include <new>

namespace {

DALInterface* CreateDALMemcard() {
    return new (std::nothrow) DALMemcard();
}

const DALSubLayerRegistration gRegistration(DALMemcard::kSubLayerIndex, &CreateDALMemcard);

} // namespace

bool DALMemcard::IsAvailable(DALDataId, int, int, int) {
    using namespace QZ::Memcard;
    MemcardManager* manager = MemcardManager::Get();
    return QRVMemcardInterface::IsSupportEnabled() && manager && manager->IsDeviceReady() &&
           QRVMemcardInterface::Get() != nullptr;
}

bool DALMemcard::GetFloat(DALDataId, float*, int, int, int) {
    return false;
}

bool DALMemcard::SetFloat(DALDataId, float, int, int, int) {
    return false;
}

bool DALMemcard::GetInt(DALDataId id, int* out, int a, int b, int c) {
    if (!out || !IsAvailable(id, a, b, c)) return false;
    switch (id) {
    case kIdGameVersion:
        *out = QZ::Memcard::kGameVersion;
        return true;
    case kIdGameVersionValid:
        *out = a == QZ::Memcard::kGameVersion ? 1 : 0;
        return true;
    default:
        return false;
    }
}
