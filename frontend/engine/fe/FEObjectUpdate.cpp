/*
 * Advances the objects of a package by its elapsed time: moves the current script's clock, fires
 * the events passed, writes the track values into the data block and keeps the flags that tell
 * whether an object needs rendering. UpdateObject drives the work and calls FireScriptEvents and
 * EvaluateScript for the script part. It recurses into a group's children itself, so calling it
 * from a visitor that also walks groups would advance children twice. With updatesOn at zero,
 * values are still written but no events fire and no script end is handled.
 */
#include "frontend/engine/fe/FEPackage.h"

#include "frontend/engine/fe/FEListBox.h"
#include "frontend/engine/fe/FEngine.h"

#include <cstring>

namespace {
constexpr uint32_t kFocusEvent = 0x1B3909AA;
constexpr uint32_t kChangeMarks = FEObjFlag_Dirty | FEObjFlag_ColorAnimating | FEObjFlag_Animating;
constexpr uint32_t kPlayModeMask = 3;

// A mark may go only once the engine has drawn since the last update, or when there is no engine.
// Otherwise several updates between two draws would drop a change before it reached the screen.
bool CanClear(const FEPackage* package) {
    return package->engine == nullptr || package->engine->drawnSinceUpdate;
}

void Clear(FEObject* object, uint32_t mark, const FEPackage* package) {
    if (CanClear(package)) object->flags &= ~mark;
}
} // namespace

void FEPackage::EvaluateScript(FEObject* object) {
    FEScript* s = object->currentScript;
    if (s == nullptr) return;
    const int32_t t = s->time;
    int32_t alpha = 0;
    if (object->HasParam(12, 4)) std::memcpy(&alpha, object->data + 12, 4);
    // Only track 0 is tested for data offset 0, so a colour track has to come first in the script
    // to be treated as one.
    FEKeyTrack* colour = s->trackCount != 0 && s->tracks[0].GetDataOffset() == 0 ? &s->tracks[0] : nullptr;
    if (colour != nullptr) {
        if (updatesOn != 0) {
            if ((colour->loopMode & FEKeyTrack::kFinished) == 0)
                object->flags |= FEObjFlag_ColorAnimating;
            else
                Clear(object, FEObjFlag_ColorAnimating, this);
        }
        colour->Evaluate(t, object->data, object->dataSize);
    } else if (updatesOn != 0) {
        Clear(object, FEObjFlag_ColorAnimating, this);
    }
    // The colour track may have changed the alpha.
    if (object->HasParam(12, 4)) std::memcpy(&alpha, object->data + 12, 4);
    // Bytes 12 to 15 are the last component of the colour, compared as raw bits. While they are
    // zero the other tracks are not evaluated, so a fully transparent object keeps its old
    // position and size. The colour track ran first so that it can bring the object back.
    if (alpha != 0 && s->trackCount != 0) {
        bool allFinished = true;
        for (uint32_t i = 0; i < s->trackCount; ++i) {
            if ((s->tracks[i].loopMode & FEKeyTrack::kFinished) == 0) allFinished = false;
            s->tracks[i].Evaluate(t, object->data, object->dataSize);
        }
        if (updatesOn != 0) {
            if (allFinished)
                Clear(object, FEObjFlag_Animating, this);
            else
                object->flags |= FEObjFlag_Animating;
        }
    } else if (updatesOn != 0) {
        Clear(object, FEObjFlag_Animating, this);
    }
    if ((object->flags & kChangeMarks) != 0) object->flags |= FEObjFlag_NeedsRender;
}

// Fires the events from "from" up to "to", leaving out "to" itself unless inclusive. Steps of 0 to
// 16 and 16 to 32 thus fire an event at 16 once, in the second step. A range with "to" below
// "from" fires nothing.
void FEPackage::FireScriptEvents(FEObject* object, const FEScript* script, int32_t from, int32_t to,
                                 bool inclusive) {
    if (to < from || engine == nullptr) return;
    for (uint32_t i = 0; i < script->eventCount; ++i) {
        const FEScriptEvent& e = script->events[i];
        const auto time = static_cast<int32_t>(e.time);
        if (time < from) continue;
        // Stopping here relies on the events being sorted by rising time.
        if (inclusive ? time > to : time >= to) break;
        if (e.message == kFocusEvent) {
            FEObject* target = e.target != 0 ? FindObjectByGUID(static_cast<uint32_t>(e.target)) : nullptr;
            engine->SetFocus(this, target, true, true);
            continue;
        }
        switch (e.target) {
        case 0:
            engine->QueueMessage(e.message, object, this, FETarget_AllPackages, 0);
            break;
        case -6:
        case -5:
        case -4:
            engine->QueueMessage(e.message, object, this, e.target, 0);
            break;
        case -1:
            engine->GetGameInterface()->NotificationMessage(e.message, object, 0, this);
            break;
        default: {
            // Any other target is an object's GUID; when no object has it, the message goes to all
            // packages.
            FEObject* target = FindObjectByGUID(static_cast<uint32_t>(e.target));
            engine->QueueMessage(
                e.message, object, this,
                target != nullptr ? reinterpret_cast<intptr_t>(target) : FETarget_AllPackages, 0);
            break;
        }
        }
    }
}

void FEPackage::UpdateObject(FEObject* object) {
    const auto e = static_cast<int32_t>(elapsed);
    if ((object->flags & kChangeMarks) != 0)
        object->flags |= FEObjFlag_NeedsRender;
    else
        object->flags &= ~FEObjFlag_NeedsRender;
    FEScript* s = object->currentScript;
    bool finishedBefore = false;
    if (s != nullptr) {
        const auto length = static_cast<int32_t>(s->length);
        const int32_t p = s->time;
        // A time of length + 1 marks a script that has played to its end and stopped.
        finishedBefore = p == length + 1;
        s->time = p + e > 0 ? p + e : 0;
        const int32_t t = s->time;
        const uint32_t mode = s->flags & kPlayModeMask;
        bool evaluated = false;
        if (updatesOn == 0) {
            EvaluateScript(object);
            evaluated = true;
        } else if (t < length) {
            if (mode != 3) FireScriptEvents(object, s, p, t, false);
        } else if (s->chain != nullptr) {
            // The old script is evaluated at its end before the switch, so its last values are in
            // the data block when the next one takes over. The overrun carries on: with length
            // 100, time 90 and 25 elapsed, the next script starts at 15.
            EvaluateScript(object);
            FireScriptEvents(object, s, p, length, true);
            s->time = 0;
            FEScript* next = s->chain;
            object->SetCurrentScript(next);
            next->time = t - length;
            FireScriptEvents(object, next, 0, t - length, false);
            s = next;
        } else if (mode == 1) {
            if (length > 0) {
                FireScriptEvents(object, s, p, length, true);
                // Keeps the overrun, so 115 in a script of 100 goes on at 15. The length test
                // above prevents a division by zero.
                s->time = t % length;
                FireScriptEvents(object, s, 0, s->time, false);
                object->RebaseRelativeTracks();
            } else {
                s->time = 0;
            }
        } else if (mode == 2) {
            // The cycle is twice the length: with length 100, a time of 130 stays and 205 becomes
            // 5.
            s->time = length > 0 ? t % (2 * length) : 0;
        } else if (mode == 0) {
            FireScriptEvents(object, s, p, length, true);
            // On later updates the event range runs from length + 1 to length, which is empty, so
            // the end events fire once.
            s->time = length + 1;
        }
        // A script already stopped before this update has its final values written, so evaluation
        // is skipped unless the object is dirty.
        if (!evaluated && !(updatesOn != 0 && finishedBefore && s->time == length + 1 &&
                            (object->flags & FEObjFlag_Dirty) == 0))
            EvaluateScript(object);
    }
    switch (object->type) {
    case FEObjType_Group: {
        // Children take over the group's marks before their own update, so a dirty group makes
        // even children with finished scripts evaluate again. This has to precede the clearing of
        // Dirty below.
        const uint32_t marks = object->flags & FEObjFlag_DirtyMarks;
        for (FEMinNode* n = static_cast<FEGroup*>(object)->children.GetHead(); n != nullptr; n = n->next) {
            static_cast<FEObject*>(n)->flags |= marks;
            UpdateObject(static_cast<FEObject*>(n));
        }
        break;
    }
    case FEObjType_Movie:
        if (updatesOn != 0) static_cast<FEMovie*>(object)->playbackTime += elapsed;
        break;
    case FEObjType_List:
        static_cast<FEListBox*>(object)->Animate(elapsed);
        break;
    case FEObjType_CodeList:
        static_cast<FECodeListBox*>(object)->Animate(elapsed);
        break;
    default:
        break;
    }
    if ((object->flags & FEObjFlag_MouseTarget) != 0 &&
        (object->flags & (FEObjFlag_Dirty | FEObjFlag_Animating)) != 0)
        if (FEMouseEntry* entry = FindMouseEntry(object)) UpdateMouseEntry(entry);
    if (s != nullptr && updatesOn != 0 && finishedBefore && s->time == static_cast<int32_t>(s->length) + 1 &&
        (object->flags & FEObjFlag_Dirty) == 0)
        Clear(object, FEObjFlag_ColorAnimating | FEObjFlag_Animating, this);
    Clear(object, FEObjFlag_Dirty, this);
    // Marks that could not be cleared yet keep the object rendering. If they were cleared, the
    // NeedsRender set at the start still lasts until the next update.
    if ((object->flags & kChangeMarks) != 0) object->flags |= FEObjFlag_NeedsRender;
}
