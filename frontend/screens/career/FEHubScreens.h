/*
 * Ties each of the hub's side screens to its package by file name, and to the objects, texts,
 * messages and sounds it uses by 32-bit hashes. The classes take message handling from MenuScreen
 * and their Get() access from FERegisteredScreen. Callers pass plain values to the Show methods,
 * which write them out at once, or to the repair screen's SetUp, which keeps them for Refresh.
 * Input comes back through NotificationMessage.
 */
#pragma once
// The screens the hub flow shows besides its menu: the progress screen, the
// first-visit / won / dominated screen, the forced car repair screen and the
// win dialog. Each is made by the screen factory when its package loads and
// is reachable through Get() while it exists; what to show and what a
// choice does is the hub flow's, the screens format and animate.
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/screens/race/FERegisteredScreen.h"

#include <cstdint>
#include <vector>

// Keeps none of the values given to Show, so a changed score needs another call with the full set.
class FEHubProgress final : public MenuScreen, public FERegisteredScreen<FEHubProgress> {
public:
    static constexpr const char* kPackage = "FEHubProgress.fng";
    static constexpr uint32_t kStatus = 0x6AF9734Cu;
    // Language hashes put on the kStatus object, not names of objects.
    static constexpr uint32_t kStatusPlain = 0x6984B5B7u, kStatusWon = 0x93613905u,
                              kStatusDominated = 0xCE45A946u;
    static constexpr uint32_t kWinGroup = 0xCA45C2B7u, kWonMark = 0x413AC5F1u, kDominatedMark = 0x9ACB14D4u;
    // These objects receive the points still missing, threshold minus score, and are written only
    // while that threshold is not reached.
    static constexpr uint32_t kToWin = 0x48E22B08u, kToDominate = 0x5039D68Bu;
    static constexpr uint32_t kScore = 0x55D52EBDu, kBest = 0xB5B110D6u, kOnlineBest = 0xC2E88044u,
                              kHolder = 0x0DBA46E4u;
    // A message queued for the whole package, unlike the object hashes above.
    static constexpr uint32_t kHideHolder = 0x7D5DA7A2u;

    explicit FEHubProgress(const ScreenConstructorData& data);
    void Show(int score, int winThreshold, int dominationThreshold, int best, int onlineBest,
              const char* holder, bool noWinGoal);
    void HideRecordHolder();
};

// One package serves three displays, and the caller picks one by its Show method. When the
// animation ends the screen reports it to FEManager instead of closing itself.
class FeFESdominate final : public MenuScreen, public FERegisteredScreen<FeFESdominate> {
public:
    static constexpr const char* kPackage = "FESdominate.fng";
    static constexpr uint32_t kFirstVisitTexts[2] = {0x7CF2326Au, 0x25E5E34Eu};
    static constexpr uint32_t kFirstVisitText = 0x9CC0EBCEu;
    static constexpr uint32_t kAnimated = 0x87E1B5F2u;
    static constexpr uint32_t kWonTitle = 0x96792F81u, kWonText = 0xC79C30CFu;
    static constexpr uint32_t kAmountTexts[2] = {0xD51E0499u, 0x94B19B49u};
    static constexpr uint32_t kAmountLabel = 0xBD60322Eu;
    static constexpr uint32_t kWonMark = 0xD19C3C5Fu, kDominatedMark = 0x555823E0u;

    explicit FeFESdominate(const ScreenConstructorData& data);
    void ShowFirstVisit();
    void ShowWon(int amount);
    void ShowDominated(int amount);
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

private:
    void ShowAmount(int amount);
};

// One car row of the repair screen.
struct FEHubRepairRow {
    // A language hash, looked up when the row is drawn; one without text leaves the name empty.
    uint32_t carName = 0;
    int damageClass = 0; // 0 none, 1, 2, 3 totalled
    // Not read by the screen; it stays with the row for whoever fetches it through GetRow.
    int32_t car = -1;
    int cost = 0;
    // The two flags only choose the prompts for the highlighted row. Accepting sends the row's
    // index whatever they hold.
    bool freeRepairPossible = false;
    bool cashRepairPossible = false;
};

// Works on its own copy of the rows, so the caller's vector need not outlive SetUp.
class FeForcedCarRepairScreen final : public MenuScreen, public FERegisteredScreen<FeForcedCarRepairScreen> {
public:
    static constexpr const char* kPackage = "FEHubForcedCarRepair.fng";
    // Sizes the row array and also sets how many numbered highlight objects ShowHighlight scripts,
    // so a larger value needs matching objects in the package.
    static constexpr int kMaxRows = 5;
    // The cost format also formats the player's cash.
    static constexpr uint32_t kCostFormat = 0xE97F5CFCu, kDamageHeader = 0x62C864E4u;
    static constexpr uint32_t kFreeRepairs = 0xDE6AD890u, kFreeTotalRepairs = 0xC42A3B34u;
    static constexpr uint32_t kTitle = 0x6D8ECB28u, kTitleGroup = 0xF1C4C53Bu, kCash = 0x1930B057u;
    static constexpr uint32_t kCashPrompt = 0x76558FC3u, kFreePrompt = 0xA76BA526u,
                              kFreePromptInit = 0x52C9F98Du;
    static constexpr uint32_t kAccept = 0x406415E3u, kUp = 0x72619778u, kDown = 0x911C0A4Bu;
    static constexpr uint32_t kSoundUp = 0x55F90382u, kSoundTop = 0x3BE016EDu, kSoundDown = 0xF554C4B9u,
                              kSoundBottom = 0x6115967Eu;

    explicit FeForcedCarRepairScreen(const ScreenConstructorData& data);
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    // What the hub flow sets up before Refresh; rows past five are dropped.
    void SetUp(const std::vector<FEHubRepairRow>& rows, int cash, int totalCost, int freeRepairs,
               int freeTotalRepairs, uint32_t title, uint32_t subtitle, bool cashless);
    void Refresh() override;
    // Has to follow each change of mHighlight, since the prompts depend on the highlighted row as
    // well.
    void ShowHighlight();

    int GetHighlight() const { return mHighlight; }
    int GetRowCount() const { return mRowCount; }
    // The index counts from 0 and is not checked, so it must be below GetRowCount(); the
    // highlighted row is GetHighlight() - 1.
    const FEHubRepairRow& GetRow(int i) const { return mRows[i]; }

private:
    FEHubRepairRow mRows[kMaxRows];
    int mRowCount = 0;
    int mCash = 0, mTotalCost = 0;
    // Counts from 1 to match the numbered object names. Up and down keep it from passing the first
    // or last row, and Refresh sets it back to 1.
    int mHighlight = 1;
    int mFreeRepairs = 0, mFreeTotalRepairs = 0;
    uint32_t mTitle = 0, mSubtitle = 0;
    bool mCashless = false;
};

class FESSHubWinDialog final : public MenuScreen, public FERegisteredScreen<FESSHubWinDialog> {
public:
    static constexpr const char* kPackage = "FESSHubWinDialog.fng";
    static constexpr uint32_t kScreenReady = 0x5B481ED5u;
    static constexpr uint32_t kFocusMessages[2] = {0x480DF13Fu, 0xB205316Cu};

    explicit FESSHubWinDialog(const ScreenConstructorData& data);
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    int OnFEngMsgSound(uint32_t message, int sound) override;

private:
    // The button that last let a focus sound through, kept only for comparing addresses and never
    // dereferenced.
    FEObject* mLastFocus = nullptr;
};

// Registers the hub screens' factories, the reward choices' with them.
void RegisterHubScreens();
