#pragma once
// The garage main screen as the customisation flow and the session use it:
// it keeps the last configuration it was given to show, its car-ready word
// and the camera move last asked for. Created with the garage's package;
// while it exists it is the session's garage display.
#include "car/RideInfo.h"
#include "frontend/garage/CustomizeSession.h"

#include <memory>
#include <string>

namespace Garage {

class FeGarageMain final : public GarageDisplay {
public:
    FeGarageMain();
    ~FeGarageMain() override;
    FeGarageMain(const FeGarageMain&) = delete;
    FeGarageMain& operator=(const FeGarageMain&) = delete;

    // The screen while it exists, else null.
    static FeGarageMain* Get();

    void ShowRide(const RideInfo& ride) override;
    void SetZoneHighlight(bool on) override { mZoneHighlight = on; }
    void SetCurrentZone(int zone, int slider) override {
        mZone = zone;
        mSlider = slider;
    }
    void StartCameraMove(const char* name) override { mCameraMove = name != nullptr ? name : ""; }
    bool IsCarReady() const override { return mCarReady != 0; }

    // The last configuration shown (null before the first).
    const RideInfo* GetRide() const { return mRide.get(); }
    int GetShownCount() const { return mShown; }
    const std::string& GetCameraMove() const { return mCameraMove; }
    void SetCarReady(int ready) { mCarReady = ready; }
    bool IsZoneHighlightOn() const { return mZoneHighlight; }
    int GetZone() const { return mZone; }
    int GetSlider() const { return mSlider; }

private:
    std::unique_ptr<RideInfo> mRide;
    int mShown = 0;
    int mCarReady = 1;
    bool mZoneHighlight = false;
    int mZone = kNoMorphZone;
    int mSlider = 0;
    std::string mCameraMove;
};

} // namespace Garage
