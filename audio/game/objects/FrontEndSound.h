#pragma once
// The interface sounds: the two one-shot players that menus, widgets, the
// HUD and the garage play by number (QZXCommon, heard in the front end and
// in a race; QZXFrontEnd, front end only), the front-end/HUD sound object
// whose mix levels scale them, and the common sound object that plays the
// game's miscellaneous effects on "MMiscSound" requests.
//
// UI sound indices: below 199 (negatives too) and 400..419 go to the common
// player, 200..398 to the front-end player, 199, 399 and 420 up to none.
#include "audio/engine/modules/Vrisk.h"
#include "audio/game/SndBase.h"
#include "audio/game/SoundHandles.h"

#include <cstdint>

// The record a play hands the sound class's constructor; every field is
// held within its range when the record is filled.
struct UISoundPlayRecord {
    VriskInstance* instance;
    int32_t sampleIndex; // 0..2000
    int32_t volume;      // 0..0x7fff
    int32_t pitch;       // 0..8191, 4096 unchanged
    int32_t parameter4;  // 0..0xffff
    int32_t flag;        // 0 or 1
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(UISoundPlayRecord) == 24);
#endif

// What a caller of PlayWithParams gives.
struct UISoundParams {
    int32_t unused;
    int32_t sampleIndex;
    int32_t volume; // 0..0x7fff
    int32_t pitch;
    int32_t parameter4;
};

// The volume of the next common play only: a factor above -1 scales it once
// and returns to -1.
extern float UISoundOneShotOverride;

class QZXUISoundPlayer {
public:
    virtual ~QZXUISoundPlayer() = default;
    virtual void Start() {}
    virtual int PlayWithParams(const UISoundParams* params) = 0;
    virtual int Play(int index) = 0;
    virtual void Unused4(int) {}
    virtual void Update(int) {}
    virtual int Unused6(int) { return 0; }

    // Made with malloc and freed with free, as the sound manager does.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // The registered front-end/HUD object, null until it starts.
    CARSFX* mEffect = nullptr;
    UISoundPlayRecord* mCurrent = nullptr;

protected:
    // Creates the sound instance of the handle's class with a record of
    // these values (held within their ranges) and lets it go at once: the
    // sound plays on in the bank's code.
    void PlaySound(SoundHandleId handle, int sampleIndex, int volume, int pitch, int parameter4, int flag);
    // The effect object's mix level of a channel.
    int MixLevel(int channel) const;
    bool HasActiveOutput() const;
};

class QZXCommon final : public QZXUISoundPlayer {
public:
    int PlayWithParams(const UISoundParams* params) override;
    // Index 24 also pulses mixer input 5 of an inactive effect object for a
    // frame.
    int Play(int index) override;
    // Clears mixer input 5 (the end of that pulse).
    void Update(int) override;
};

class QZXFrontEnd final : public QZXUISoundPlayer {
public:
    int PlayWithParams(const UISoundParams* params) override;
    int Play(int index) override;
};

// The sound manager's front-end mix table: the front-end/HUD object's mix
// outputs of the last frame, for readers outside the mix.
extern uint32_t FrontEndMixTable[15];

// The front-end/HUD object (main object 6): registers with both players
// while it lives and keeps the front-end mix table.
class SFXObj_FEHUD : public CARSFX {
public:
    ~SFXObj_FEHUD() override;
    const SoundClassRecord* GetClassRecord() const override { return ClassRecord(); }
    static const SoundClassRecord* ClassRecord();
    void Init() override;
    void PostUpdate() override;
};

// The common sound object (main object 3): plays "FX_UVES" and "FX_Camera"
// on the "MMiscSound" requests of the port "Snd".
class SFX_Common : public SFX_Base {
public:
    struct CameraRecord {
        VriskInstance* instance;
        int32_t level;
        int32_t zero[2];
    };
    struct UvesRecord {
        VriskInstance* instance;
        int32_t parameter;
        int32_t level; // set every frame
        int32_t zero[2];
    };

    SFX_Common();
    ~SFX_Common() override;
    const SoundClassRecord* GetClassRecord() const override { return ClassRecord(); }
    static const SoundClassRecord* ClassRecord();
    void Start() override;
    void Process() override;
    // One request of SoundID n.
    void OnMiscSound(int32_t soundId);

    CameraRecord* mCamera = nullptr;
    UvesRecord* mUves[3] = {}; // slots 1, 3, 4
    uint32_t mSubscription = 0;
};

AudioMemBase* CreateFEHUDObject(int createArgument);
AudioMemBase* CreateCommonObject(int createArgument);
