#include "car/drawing/CarRenderInfo.h"

#include "car/RideInfo.h"
#include "car/drawing/VehicleRenderConn.h"
#include "render/device/TextureRecords.h"
#include "render/resources/Models.h"

CarRenderInfo::CarRenderInfo(RideInfo* ride)
    : mRenderMatrix(Matrix4Identity()), mPrevRenderMatrix(Matrix4Identity()), mCarMatrix(Matrix4Identity()),
      mSpoilerMatrix(Matrix4Identity()), mRoofScoopMatrix(Matrix4Identity()), mRide(ride) {
    for (Matrix4& m : mExhaustTipMatrices)
        m = Matrix4Identity();
    mLightReplacements.Init(mLightReplacementEntries, 11);
    mWindowReplacements.Init(mWindowReplacementEntries, 14);
}

CarRenderInfo::~CarRenderInfo() {
    for (int i = 0; i < kNumEmitterLists; ++i)
        ClearEmitterPositions(i);
    RemoveReplacementTable(mLightReplacements);
    RemoveReplacementTable(mWindowReplacements);
}

uint32_t CarRenderInfo::SetPartHidden(int slot, bool hidden) {
    if (slot < 0 || slot >= kNumPartSlots) return 0;
    for (int lod = mMinLod; lod <= mMaxLod; ++lod) {
        uint32_t& e = Entry(slot, lod);
        if (e > 3) e = (e & ~3u) | (hidden ? 1u : 0u);
    }
    const render::eModel* model = EntryModel(Entry(slot, mMinLod));
    return model != nullptr ? model->nameHash : 0;
}

uint32_t CarRenderInfo::GetPartModelHash(int slot) const {
    if (slot < 0 || slot >= kNumPartSlots) return 0;
    const render::eModel* model = EntryModel(Entry(slot, mMinLod));
    if (model == nullptr) return 0;
    if (model->solid != nullptr && model->solid->parent != nullptr) return model->solid->parent->nameHash;
    return model->nameHash;
}

void CarRenderInfo::SetSlotRangeVisible(bool visible, int first, int last) {
    if (first < 0) first = 0;
    if (last >= kNumPartSlots) last = kNumPartSlots - 1;
    for (int lod = mMinLod; lod <= mMaxLod; ++lod)
        for (int slot = first; slot <= last; ++slot) {
            uint32_t& e = Entry(slot, lod);
            if (e > 3) e = (e & ~3u) | (visible ? 0u : 1u);
        }
}

uint32_t VehicleRenderConn::HidePart(int slot) {
    return mRenderInfo != nullptr && slot >= 0 ? mRenderInfo->SetPartHidden(slot, true) : 0;
}

uint32_t VehicleRenderConn::ShowPart(int slot) {
    return mRenderInfo != nullptr && slot >= 0 ? mRenderInfo->SetPartHidden(slot, false) : 0;
}

uint32_t VehicleRenderConn::GetPartModelHash(int slot) const {
    return mRenderInfo != nullptr && slot >= 0 ? mRenderInfo->GetPartModelHash(slot) : 0;
}

void VehicleRenderConn::SetDriverCharacters(CarDriverCharacter* first, CarDriverCharacter* second) {
    if (mRenderInfo == nullptr) return;
    mRenderInfo->mDrivers[0] = first;
    mRenderInfo->mDrivers[1] = second;
}

CarDriverCharacter* VehicleRenderConn::GetDriverCharacter() const {
    return mRenderInfo != nullptr ? mRenderInfo->mDrivers[0] : nullptr;
}

uint32_t VehicleRenderConn::GetRideKind() const {
    if (mRenderInfo == nullptr || mRenderInfo->GetRide() == nullptr) return 8;
    return mRenderInfo->GetRide()->mDriverClass;
}
