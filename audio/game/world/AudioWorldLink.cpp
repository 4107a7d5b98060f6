/*
 * Answers the sound system's questions about the loaded track: which drive-by triggers hold a
 * point, which loose props stand near it, and where the markers of a name lie. Each query reads
 * the world data anew, fills the caller's array up to its capacity and returns the number written,
 * so 0 stands for no match as well as for unusable arguments. One static object serves all
 * callers, and its scratch list makes prop queries unfit to run at the same time.
 */
#include "audio/game/world/AudioWorldLink.h"

#include "attrib/Instance.h"
#include "audio/game/SoundServices.h"
#include "core/Matrix.h"
#include "game/events/Events.h"
#include "game/sim/Model.h"
#include "game/sim/Simable.h"
#include "physics/dynamics/RigidBody.h"
#include "world/collision/WTrigger.h"
#include "world/streaming/TrackSectionLayout.h"
#include "world/streaming/WorldMarkers.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

class TrackWorld final : public AudioWorldServices {
public:
    // The section is found from the point's x and y alone (the caller gives
    // no height); a trigger holds the point when the point lies within its
    // radius across the ground, so a marker above or below the road is
    // still passed.
    int FindTriggersNear(const float point[3], AudioMarker* out, int capacity) override {
        if (point == nullptr || out == nullptr || capacity <= 0) return 0;
        if (!std::isfinite(point[0]) || !std::isfinite(point[1])) return 0;
        const TrackVisibilityList* section = FindTrackSectionAt(bVector3{point[0], point[1], -999.0f, 0.0f});
        if (section == nullptr) return 0;
        uint32_t count = 0;
        const DriveByPackHeader* pack = FindDriveByPack(section->number, &count);
        if (pack == nullptr || pack->grid == nullptr || pack->triggers == nullptr) return 0;
        const int16_t* leaf = SpatialGrid::FindLeaf(pack->grid, point);
        if (leaf == nullptr) return 0;
        int16_t negated;
        std::memcpy(&negated, leaf, 2);
        // A leaf starts with its entry count stored as a negative number: -3 means that three
        // 16-bit indices follow, at bytes 2, 4 and 6. Zero or a positive value is read as an empty
        // list.
        const int listed = negated < 0 ? -int(negated) : 0;
        int n = 0;
        for (int i = 0; i < listed && n < capacity; ++i) {
            uint16_t index;
            std::memcpy(&index, reinterpret_cast<const uint8_t*>(leaf) + 2 + 2 * i, 2);
            // An index past the pack's trigger count is skipped rather than read out of bounds.
            if (index >= count) continue;
            const DriveByTrigger& t = pack->triggers[index];
            const float dx = point[0] - t.centre[0], dy = point[1] - t.centre[1];
            // Written as a negation so that a distance that is not a number is refused too. The
            // edge lies outside: with radius 5, a point exactly 5 away gives 25 < 25 and is
            // skipped.
            if (!(dx * dx + dy * dy < t.radius * t.radius)) continue;
            out[n++] = AudioMarker{t.eventBits, t.word, {t.centre[0], t.centre[1], t.centre[2]}};
        }
        return n;
    }

    // The props are found by their trigger boxes: every registered trigger
    // near the point whose event would knock a model over names the prop's
    // model. A prop moves on its own while the smackable it became is awake.
    int FindPropsNear(const float point[3], float radius, AudioProp* out, int capacity) override {
        if (point == nullptr || out == nullptr || capacity <= 0) return 0;
        if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2]) ||
            !std::isfinite(radius))
            return 0;
        // Clearing keeps the vector's memory, so later queries seldom allocate.
        mNear.clear();
        WTriggerManager::FindNear(Vector3{point[0], point[1], point[2]}, radius, mNear);
        const uint32_t spawn = ESpawnSmackable::kKind.GetValue();
        int n = 0;
        for (const WTrigger* t : mNear) {
            if (n >= capacity) break;
            // The argument is a model handle only for this event type, so the type is checked
            // before the argument is used.
            if (t == nullptr || t->event == nullptr || t->event->type != spawn) continue;
            IModel* model = IModel::FindInstance(reinterpret_cast<HMODEL>(uintptr_t(t->event->argument)));
            if (model == nullptr) continue;
            AudioProp& p = out[n];
            // The caller's array may hold an earlier answer; resetting the slot leaves defaults
            // wherever the model has no attributes.
            p = AudioProp{};
            const auto* simModel = dynamic_cast<const Sim::Model*>(model);
            // Goes from the model to its body, to the object that owns the body, and to that
            // object's collision interface. A null at any step leaves the prop inactive.
            const ISimable* body = simModel != nullptr ? simModel->GetAttachedBody() : nullptr;
            const UCOM::Object* owner = body != nullptr ? body->UCOM::IUnknown::GetOwner() : nullptr;
            const ICollisionBody* moving =
                owner != nullptr ? owner->QueryInterface<ICollisionBody>() : nullptr;
            p.active = moving != nullptr && !moving->IsSleeping();
            if (const Attrib::Instance* a = model->GetAttributes(); a != nullptr && a->IsValid()) {
                p.attributeClass = a->GetClassKey();
                p.key = a->GetCollectionKey();
                // A missing attribute gives null and keeps the default of the field.
                if (const void* flag = a->GetAttributePointer(DriveByPropKeys::kFlag, 0))
                    std::memcpy(&p.driveBy, flag, sizeof p.driveBy);
                if (const void* kind = a->GetAttributePointer(DriveByPropKeys::kKind, 0))
                    std::memcpy(&p.driveByKind, kind, sizeof p.driveByKind);
            }
            Matrix4 m;
            model->GetTransform(m);
            std::memcpy(p.transform, m.m, sizeof p.transform);
            // Counted only once the slot is filled; the skips above happen before the slot is
            // touched.
            ++n;
        }
        return n;
    }

    int FindMarkers(uint32_t nameHash, float (*out)[3], int capacity) override {
        // The visitor cannot capture, being passed as a plain function with one argument, so its
        // state travels in this struct.
        struct Walk {
            uint32_t key;
            float (*out)[3];
            int capacity;
            int n;
        } walk{nameHash, out, capacity, 0};
        // Also guards the visitor, which writes before it compares the count with the capacity and
        // so needs room for one position.
        if (out == nullptr || capacity <= 0) return 0;
        ForEachMarker(
            [](WorldMarker* marker, void* argument) {
                Walk& w = *static_cast<Walk*>(argument);
                if (marker->nameKey != w.key) return true;
                std::memcpy(w.out[w.n++], marker->position, sizeof(float[3]));
                // Returning false ends the walk once the array is full.
                return w.n < w.capacity;
            },
            &walk);
        return walk.n;
    }

private:
    std::vector<WTrigger*> mNear; // the query's scratch, kept between frames
};

} // namespace

AudioWorldServices& TrackAudioWorld() {
    // Built on the first call and kept until the process ends, so the reference may be held.
    static TrackWorld world;
    return world;
}
