#pragma once
// The marker shop of the hub map ("FEMarkerManagement.fng"): the player puts
// repair markers (5,000 each) and total-repair markers (10,000 each) into a
// basket, priced against the whole basket and at most 25 of a kind owned,
// and buys them with the career's cash; the car markers owned are shown.
// A purchase is saved with the career. Game thread only.
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/MenuScreen.h"

#include <cstdint>

class FEMarkerManagement : public MenuScreen {
public:
    static constexpr const char* kPackage = "FEMarkerManagement.fng";
    static constexpr uint32_t kRowMessages[3] = {0x1A5714B9u, 0x8ED385BAu, 0x034FF6BBu};
    explicit FEMarkerManagement(const ScreenConstructorData& data);
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
};

class FEMarkerManagementStateManager : public FEStateManager {
public:
    static constexpr const char* kFlowName = "FEMarkerManagementStateManager";
    static constexpr uint32_t kRepairPrice = 5000, kTotalRepairPrice = 10000;
    static constexpr int kMaxOwned = 25;
    static constexpr int32_t kRepairType = 15, kTotalRepairType = 16, kCarType = 17;
    enum State {
        kComing = 0,
        kRepairRow = 1,
        kTotalRow = 2,
        kCarRow = 3,
        kDiscard = 4,
        kPurchase = 5,
        kNotEnough = 6,
        kSaving = 7
    };

    FEMarkerManagementStateManager(FEStateManager* parent, int entryValue);
    ~FEMarkerManagementStateManager() override;
    static FEMarkerManagementStateManager* Get();

    void Start() override;
    void OnActivate() override;
    void OnSubStateChanged() override;
    void ShowState() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;
    void OnAccept() override;
    void OnBack() override;
    void OnUp() override;
    void OnDown() override;
    void OnLeft(uint32_t) override;
    void OnRight(uint32_t) override;

    // Cash and owned counts read again, every line printed.
    void Refresh();
    // The basket bought: false (nothing changed) when the cash no longer
    // covers it.
    bool Purchase();
    uint32_t BasketCost() const { return mBuyTotalRepair * kTotalRepairPrice + mBuyRepair * kRepairPrice; }
    uint32_t GetBuyRepair() const { return mBuyRepair; }
    uint32_t GetBuyTotalRepair() const { return mBuyTotalRepair; }
    uint32_t GetCash() const { return mCash; }
    int GetOwned(int32_t type) const;

private:
    void PrintRow(int row);
    void DrawArrows(int row);
    void Send(const char* format, int n) const;

    uint32_t mBuyRepair = 0;
    uint32_t mBuyTotalRepair = 0;
    int32_t mOwnedRepair = 0;
    int32_t mOwnedTotalRepair = 0;
    int32_t mOwnedCar = 0;
    uint32_t mCash = 0;
    int mNoticeReturnState = kRepairRow;
    bool mRefreshed = false;
};

void RegisterMarkerManagement();
