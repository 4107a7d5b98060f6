#pragma once
// The running in-game cinematic, as the rest of the game asks it: at most
// one exists at a time, and while it does it is the process's INIS. Null
// until a cinematic activity is made.
#include "core/Angle16.h"
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

class IVehicle;
namespace ICE {
class ICEScene;
}
namespace NIS {
class CAnimScene;
}

class INIS {
public:
    virtual ~INIS() = default;
    // The race's cars registered as car1, car2 ...
    virtual void AddRaceCars(int sceneType, const char* name) = 0;
    // Simulation space, heading in turns.
    virtual void SetStartLocation(const Vector3& position, float headingTurns) = 0;
    // Render space, 16-bit heading.
    virtual void SetStartLocationAngle(const bVector3& position, Angle16 heading) = 0;
    virtual void Start(int sceneType, const char* name, int take, int autoplay) = 0;
    virtual void End() = 0;
    virtual bool IsPlaying() const = 0;
    // The scene the cinematic camera follows, or null.
    virtual ICE::ICEScene* GetCameraScene() = 0;
    virtual int GetNamedCarCount() const = 0;
    virtual const char* GetCarName(int index) const = 0;
    // The car's render frame (rotation rows and translation); false when
    // there is no such car.
    virtual bool GetCarMatrix(int index, Matrix4& out, bool lock) const = 0;

    // Scene type (1 Intro ... 17 Crowd).
    virtual int GetSceneType() const { return 0; }
    // The car registered under a "car%d" key, or null.
    virtual IVehicle* GetCar(uint32_t key) const {
        (void)key;
        return nullptr;
    }
    virtual int GetSceneCarCount() const { return 0; }
    // The animated scene while loaded, or null.
    virtual NIS::CAnimScene* GetAnimScene() { return nullptr; }

    // The process's cinematic, or null.
    static INIS* Get() { return sInstance; }

protected:
    INIS() { sInstance = this; }
    void Unregister() {
        if (sInstance == this) sInstance = nullptr;
    }

private:
    static inline INIS* sInstance = nullptr;
};
