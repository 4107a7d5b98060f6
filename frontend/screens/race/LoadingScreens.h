#pragma once
// The loading screens: "Loading.fng" (LoadingScreen), "Loading_Tips.fng"
// (LoadingTips, a tip picture with title and text) and
// "Loading_Controller.fng" (no screen class). ELoadingScreenOn raises one by
// the tip row of its value, ELoadingScreenOff removes it. Both screen
// classes share LoadingScreenBase: the tip row, the shared loading textures
// ("GLOBAL\LOADINGTEXTURES.BUN", placed in the track streamer's pool) and
// the hold on the game until accept for rows that ask for it. Each screen
// object is built in place in storage set aside when the front end starts,
// so raising a loading screen during a load allocates no screen memory.
// Game thread only.
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/MenuScreen.h"

#include <cstddef>
#include <cstdint>

struct ResourceFile;

// One row of the tip table: its name, a word of -1 or 0, a mask word and its
// flags. The screens read only the name and the flags.
struct LoadingTipRow {
    const char* name;
    int32_t word;
    uint32_t mask;
    uint32_t flags;
};
static_assert(sizeof(LoadingTipRow) == 16);

namespace LoadingTipFlags {
inline constexpr int kRows = 66;
// The row used for a value the table does not hold.
inline constexpr int kPlainRow = 9;
inline constexpr uint32_t kHoldsForAccept = 0x400;
inline constexpr uint32_t kOnlineNews = 0x400000;
inline constexpr uint32_t kLogoSetMask = 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x200000;
} // namespace LoadingTipFlags

// The table, 66 rows.
const LoadingTipRow* LoadingTipTable();
// The row of an index; an index outside the table reads as row 9.
const LoadingTipRow& LoadingTipRowAt(int index);
// The tip selector: the row a loading value asks for. In this edition every
// value gets row 9.
int SelectLoadingTipRow(int value);

// The flags gameplay shares with the loading screens.
namespace LoadingScreenFlags {
// Set when the game may go on past the loading screen.
bool Continue();
void SetContinue(bool on);
// Set while gameplay waits for the continue flag.
bool ControllerWait();
void SetControllerWait(bool on);
// The game loop's demo idle check: sets the controller-wait flag when
// "Loading_Controller.fng" is up.
void SetControllerWaitIfControllerScreenUp();
} // namespace LoadingScreenFlags

// What the loading screens take from the online play library: the received
// news text for the online-news tip. Until installed there is none.
class LoadingScreenServices {
public:
    virtual ~LoadingScreenServices() = default;
    // The news text, or null when there is none.
    virtual const uint16_t* OnlineNewsText() { return nullptr; }
};
class NullLoadingScreenServices final : public LoadingScreenServices {};
using LoadingScreenServicesService = Service<LoadingScreenServices, NullLoadingScreenServices>;

class LoadingScreenBase : public MenuScreen, public FEUnplugErrorAllowable {
public:
    static constexpr const char* kTexturesBundle = "GLOBAL\\LOADINGTEXTURES.BUN";
    static constexpr unsigned kTexturesAllocation = 0x2047;
    static constexpr int kTicksPerSecond = 4000;
    static constexpr float kPromptDelaySeconds = 5.0f;
    static constexpr uint32_t kAccept = 0x406415E3u;
    static constexpr uint32_t kAcceptOnObject = 0x0C407210u;
    static constexpr uint32_t kTick = 0xC98356BAu;
    static constexpr uint32_t kShowPrompt = 0x9938A38Fu;

    explicit LoadingScreenBase(const ScreenConstructorData& data);
    ~LoadingScreenBase() override;
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    // The controller-unplugged error may come up only while the prompt waits.
    bool IsUnplugErrorAllowable() override { return mWaiting; }

    bool IsWaiting() const { return mWaiting; }
    bool PromptShown() const { return mPromptShown != 0; }
    const LoadingTipRow& TipRow() const { return *mTipRow; }
    int TipRowIndex() const;

    // The loading textures' state.
    static bool TexturesRequested();
    static bool TexturesLoaded();

    // The clock the screens read (real-time ticks); null restores it.
    using Clock = uint32_t (*)();
    static void SetClock(Clock clock);
    static uint32_t Now();

    // Built in place: the storage is never freed.
    static void* operator new(size_t, void* where) { return where; }
    static void operator delete(void*) {}

protected:
    bool mWaiting = false;
    uint32_t mStartTime = 0;
    const LoadingTipRow* mTipRow;
    uint8_t mPromptShown = 0;

private:
    static void TexturesArrived(void* argument);
};

class LoadingScreen final : public LoadingScreenBase {
public:
    static constexpr const char* kPackage = "Loading.fng";
    static constexpr uint32_t kShownObject = 0x06D91704u;
    explicit LoadingScreen(const ScreenConstructorData& data);
    ~LoadingScreen() override;
    static LoadingScreen* Get();
};

class LoadingTips final : public LoadingScreenBase {
public:
    static constexpr const char* kPackage = "Loading_Tips.fng";
    static constexpr const char* kControllerPackage = "Loading_Controller.fng";
    static constexpr uint32_t kTitle = 0x0D555245u;
    static constexpr uint32_t kText = 0xC5FBC710u;
    static constexpr uint32_t kImages[4] = {0xC9D77CB6u, 0xBE087255u, 0xBE087256u, 0xBE087257u};
    static constexpr uint32_t kAppearObject = 0x3248E720u;
    static constexpr uint32_t kAppear = 0x5079C8F8u;
    static constexpr const char* kDynamicTextures = FEManager::kDynamicTexturePack;

    explicit LoadingTips(const ScreenConstructorData& data);
    ~LoadingTips() override;
    static LoadingTips* Get();

    // The textures have arrived: title, text, pictures, the appear script.
    virtual void TexturesLoaded();
    // Asks for the same four textures again.
    virtual void LoadTexturesAgain();

    const uint32_t* Textures() const { return mTextures; }
    int TextureCount() const { return mTextureCount; }

private:
    static void Arrived(void* argument);
    uint32_t mTextures[4] = {};
    int mTextureCount = 0;
};

// The screen side of the two events: ELoadingScreenOn raises the package of
// the selector's row unless the package recorded last is still up;
// ELoadingScreenOff removes the recorded package.
namespace LoadingScreens {
void On(int kind, int value);
void Off(int kind);
// The package recorded last (empty when none).
const char* CurrentPackage();
// Sets aside the two screens' storage, registers their factories and adds
// the screen side to both events (after the actions already installed).
void Install();
} // namespace LoadingScreens
