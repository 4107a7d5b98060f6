/*
 * Runs one engine tick. Pad and mouse samples become press, hold and release states, which are
 * turned into messages for the focused button or its package, and direction input also moves the
 * focus. Loaded packages that take input then have their objects advanced, and queued messages and
 * package commands are worked off last. Messages are also processed in the middle of input
 * handling, so the code checks again that a package is loaded before going on with it. Hold times
 * and repeat flags are shared by all packages, so their changes are held back until every package
 * has seen the input.
 */
#include "frontend/engine/fe/FEButtonList.h"
#include "frontend/engine/fe/FEServices.h"
#include "frontend/engine/fe/FEngine.h"

#include <algorithm>
#include <vector>

namespace {
// These are bit numbers for shifts, not masks.
constexpr uint32_t kAcceptBit = 4;
constexpr uint32_t kStartBit = 6;
constexpr uint32_t kButtonPressed = 0x0C407210;
constexpr uint32_t kButtonReleased = 0x936A6A7F;
constexpr uint32_t kReleaseOfOpcode = 260; // stops the automatic focus move

// Takes bits from 4 up; a lower one would index outside the table. From bit 9 the messages are
// consecutive, so bit 10 gives 0xC519BFC0.
uint32_t PressMessage(uint32_t bit) {
    static const uint32_t table[] = {0x406415E3, 0x911AB364, 0xB5AF2461, 0x5073EF13, 0xD9FEEC59};
    return bit < 9 ? table[bit - 4] : 0xC519BFBF + (bit - 9);
}

// The 15 entries cover bits 4 to 18, so kPadBits must not grow past 19 without more entries.
uint32_t ReleaseMessage(uint32_t bit) {
    static const uint32_t table[] = {0xC12E9E27, 0xC2F8FCC8, 0xEBFCDA65, 0x091DCD57, 0x7A39195D,
                                     0xD4671F83, 0xD871B0A4, 0xDC7C41C5, 0xE086D2E6, 0xE4916407,
                                     0xE89BF528, 0xECA68649, 0xF0B1176A, 0xF4BBA88B, 0xF8C639AC};
    return table[bit - 4];
}

// Meant for bits 7 and 8 only; any bit other than 7 gets the message of bit 8.
uint32_t HeldMessage(uint32_t bit) {
    return bit == 7 ? 0x447315AF : 0x20AD4EB5;
}

// Returns the first match in list order, or null. Most callers use it just to ask whether a
// message would be handled before queueing it.
const FEMessageResponse* ResponseFor(const FEMinList& list, uint32_t message) {
    for (FEMinNode* n = list.GetHead(); n != nullptr; n = n->next)
        if (static_cast<FEMessageResponse*>(n)->message == message) return static_cast<FEMessageResponse*>(n);
    return nullptr;
}
} // namespace

// The hold time is 0 in the update of the press and grows from the next one: with 16 per update it
// reads 0, 16, 32. A released bit keeps its last value until it is pressed again, so check the
// current bits before using it.
void FEPadRecord::Update(uint32_t bits, uint32_t elapsed) {
    previous = current;
    current = bits;
    for (uint32_t b = 0; b < 32; ++b) {
        if ((bits & (1u << b)) == 0) continue;
        holdTime[b] = (previous & (1u << b)) != 0 ? holdTime[b] + elapsed : 0;
    }
}

// Frees the old records, and their state with them. A count of 0 leaves a null array, which the
// loops never touch because they are bounded by mPadCount.
void FEngine::SetPadCount(uint32_t count) {
    delete[] mPads;
    mPads = count != 0 ? new FEPadRecord[count] : nullptr;
    mPadCount = count;
    std::fill(std::begin(mHoldReset), std::end(mHoldReset), 0u);
}

void FEngine::SetEnabled(bool flag) {
    enabled = flag;
    for (FEMinNode* n = mPackages.GetHead(); n != nullptr; n = n->next)
        static_cast<FEPackage*>(n)->updatesOn = flag ? 1 : 0;
}

void FEngine::Reset() {
    for (FEMinNode* n = mPackages.GetHead(); n != nullptr; n = n->next)
        static_cast<FEPackage*>(n)->ResetObjects();
    for (uint32_t k = 0; k < mPadCount; ++k)
        mPads[k] = FEPadRecord{};
    if (mouseOn) mMouse = FEMouseState{};
}

// While disabled, only the object updates run, with the elapsed time as passed in; input, messages
// and package commands wait.
void FEngine::Update(uint32_t elapsed) {
    if (logging) mGame->OnUpdateBegin();
    if (enabled) {
        // Collects the direction bits that fired in this update, whichever package they fired for.
        mHoldResetMask = 0;
        if (mouseOn) {
            FEMouseSample sample{0, 0, 0, 0};
            mGame->GetMouseState(&sample);
            mMouse.Update(sample, elapsed);
        }
        for (uint32_t k = 0; k < mPadCount; ++k)
            mPads[k].Update(mGame->GetPadState(k), elapsed);
        // Works on a copy of the list because handling input processes messages, which can change
        // the package list. IsLoaded comes first in each test so that a package that has gone is
        // not read.
        std::vector<FEPackage*> packages;
        for (FEMinNode* n = mPackages.GetHead(); n != nullptr; n = n->next)
            packages.push_back(static_cast<FEPackage*>(n));
        for (FEPackage* p : packages)
            if (IsLoaded(p) && p->inputEnabled != 0 && TakesInput(p)) {
                ProcessPackageInput(p);
                if (mouseOn && IsLoaded(p)) ProcessPackageMouse(p);
            }
        // The subtraction waits until all packages have seen the same hold times. Taking off the
        // threshold instead of zeroing keeps the surplus: a hold 5 past the threshold leaves 5
        // towards the next repeat. The comparison keeps the unsigned value from wrapping.
        for (uint32_t b = 0; b < kPadBits; ++b) {
            if ((mHoldResetMask & (1u << b)) == 0) continue;
            for (uint32_t k = 0; k < mPadCount; ++k)
                mPads[k].holdTime[b] =
                    mPads[k].holdTime[b] > mHoldReset[b] ? mPads[k].holdTime[b] - mHoldReset[b] : 0;
        }
        std::fill(std::begin(mHoldReset), std::end(mHoldReset), 0u);
        // Thresholds are chosen from this copy, so a repeat started for one package does not
        // change the choice for another in the same update.
        mRepeatingPrevious = mRepeating;
        // Replaced only after input, so hold times run on real time even while a movie drives the
        // objects.
        elapsed = MovieClock(elapsed);
    }
    // The list is copied afresh, since input handling may have changed it.
    std::vector<FEPackage*> packages;
    for (FEMinNode* n = mPackages.GetHead(); n != nullptr; n = n->next)
        packages.push_back(static_cast<FEPackage*>(n));
    for (FEPackage* p : packages) {
        if (!IsLoaded(p) || !TakesInput(p)) continue;
        p->engine = this;
        p->elapsed = elapsed;
        for (FEMinNode* n = p->objects.GetHead(); n != nullptr; n = n->next)
            p->UpdateObject(static_cast<FEObject*>(n));
    }
    if (enabled) {
        ProcessMessages();
        ProcessPackageCommands();
        // Package commands can queue further messages, which are handled now instead of in the
        // next update.
        if (mMessages.GetCount() != 0) ProcessMessages();
    }
    drawnSinceUpdate = false;
    if (logging) mGame->OnUpdateEnd();
}

uint32_t FEngine::MovieClock(uint32_t elapsed) {
    FEMoviePlayback& movie = FEMoviePlaybackService::Get();
    if (!movie.IsFEMoviePlaying()) {
        mMovieFrame = 0;
        return elapsed;
    }
    // The objects follow the movie at 30 frames a second. A movie that went
    // back (a restart) gives no time rather than a wrapped one.
    const int32_t frame = movie.GetFEMovieFrame();
    // Each movie frame is worth 1200 / 30 = 40 time units, so going from frame 10 to 13 gives 120,
    // and an unchanged frame gives 0. The 64-bit difference cannot overflow.
    const int64_t frames = static_cast<int64_t>(frame) - mMovieFrame;
    mMovieFrame = frame;
    return frames > 0 ? static_cast<uint32_t>(std::min<int64_t>(frames * 1200 / 30, UINT32_MAX)) : 0;
}

void FEngine::ProcessPackageInput(FEPackage* package) {
    const uint32_t mask = package->controllerMask;
    if (mask == 0) return;
    bool any = false;
    // The controller mask has one bit per pad, and k stays below 32 to keep the shift defined.
    // Previous bits count too, otherwise the update in which the last button is released would be
    // skipped.
    for (uint32_t k = 0; k < mPadCount && k < 32; ++k)
        if ((mask & (1u << k)) != 0 && (mPads[k].current | mPads[k].previous) != 0) any = true;
    if (!any) return;
    ProcessButtons(package, mask);
    if (IsLoaded(package) && package->inputEnabled != 0) ProcessDirections(package, mask);
}

void FEngine::ProcessButtons(FEPackage* package, uint32_t mask) {
    // Bits 0 to 3 are the directions and belong to ProcessDirections. Messages are processed after
    // each active bit, so the package and its focus are looked up anew for the next one.
    for (uint32_t bit = 4; bit < kPadBits; ++bit) {
        if (!IsLoaded(package) || package->inputEnabled == 0) return;
        uint32_t pressed = 0, released = 0, held = 0;
        for (uint32_t k = 0; k < mPadCount && k < 32; ++k) {
            if ((mask & (1u << k)) == 0) continue;
            auto gather = [&](uint32_t b) {
                const bool now = (mPads[k].current & (1u << b)) != 0,
                           before = (mPads[k].previous & (1u << b)) != 0;
                // These masks hold pads, not buttons: pads 0 and 2 pressing together give 0x5.
                if (now && !before) pressed |= 1u << k;
                if (!now && before) released |= 1u << k;
                if (now && before) held |= 1u << k;
            };
            gather(bit);
            // Start is merged into accept here but still gets its own pass at bit 6, so one press
            // can send both kinds of message.
            if (bit == kAcceptBit && package->startIsAccept != 0) gather(kStartBit);
        }
        if ((pressed | released | held) == 0) continue;
        FEObject* f = package->focusedButton;
        // The focused button takes precedence; the package is tried only if the button has no
        // response, and with neither the message is dropped.
        auto toObjectOrPackage = [&](uint32_t message, uint32_t m) {
            if (f != nullptr && ResponseFor(f->responses, message) != nullptr) {
                QueueWithGame(message, f, package, reinterpret_cast<intptr_t>(f), m);
            } else if (ResponseFor(package->responses, message) != nullptr) {
                QueueWithGame(message, nullptr, package, FETarget_PackageResponses, m);
            }
        };
        if (pressed != 0 && bit == kAcceptBit) {
            // Remembers where the press began, so that the release reaches the button only if the
            // focus is still there.
            mPressedOn[bit] = f;
            if (f != nullptr && ResponseFor(f->responses, kButtonPressed) != nullptr) {
                QueueWithGame(kButtonPressed, f, package, reinterpret_cast<intptr_t>(f), pressed);
            } else if (ResponseFor(package->responses, PressMessage(bit)) != nullptr) {
                QueueWithGame(PressMessage(bit), nullptr, package, FETarget_PackageResponses, pressed);
            }
        } else {
            if (held != 0 && (bit == 7 || bit == 8)) toObjectOrPackage(HeldMessage(bit), pressed);
            if (pressed != 0) {
                mPressedOn[bit] = f;
                toObjectOrPackage(PressMessage(bit), pressed);
            }
        }
        // Unlike a press, a release can go to both the button and the package.
        if (released != 0) {
            uint32_t w = ReleaseMessage(bit);
            if (f != nullptr && mPressedOn[bit] == f) {
                mPressedOn[bit] = nullptr;
                if (bit == kAcceptBit) w = kButtonReleased;
                if (ResponseFor(f->responses, w) != nullptr) {
                    QueueWithGame(w, f, package, reinterpret_cast<intptr_t>(f), released);
                }
            }
            if (ResponseFor(package->responses, w) != nullptr) {
                QueueWithGame(w, nullptr, package, FETarget_PackageResponses, released);
            }
        }
        ProcessMessages();
    }
}

void FEngine::ProcessDirections(FEPackage* package, uint32_t mask) {
    uint32_t newly[4] = {}, holders[4] = {}, hold[4] = {};
    for (uint32_t k = 0; k < mPadCount && k < 32; ++k) {
        if ((mask & (1u << k)) == 0) continue;
        for (uint32_t b = 0; b < 4; ++b) {
            const bool now = (mPads[k].current & (1u << b)) != 0,
                       before = (mPads[k].previous & (1u << b)) != 0;
            if (now && !before) newly[b] |= 1u << k;
            if (now) {
                holders[b] |= 1u << k;
                // With several pads on one direction the longest hold counts.
                hold[b] = std::max(hold[b], mPads[k].holdTime[b]);
            }
        }
    }
    for (uint32_t i = 0; i < 8; ++i) {
        if (!IsLoaded(package) || package->inputEnabled == 0) return;
        // Each entry must name one or two direction bits, as bits[0] is read without a check.
        // Table order decides which entry wins when several could fire.
        const FENavigationEntry& e = kFENavigation[i];
        uint32_t bits[2];
        uint32_t count = 0;
        for (uint32_t b = 0; b < 4; ++b)
            if ((e.padBits & (1u << b)) != 0) bits[count++] = b;
        uint32_t h = hold[bits[0]], m = holders[bits[0]];
        bool isNew = newly[bits[0]] != 0;
        if (count == 2) {
            // A diagonal is as old as its later press: right held for 500 and down for 100 count
            // as 100. Both directions must come from the same pad, since pad 0 on right and pad 1
            // on down give 0x1 & 0x2 = 0.
            h = std::min(h, hold[bits[1]]);
            m &= holders[bits[1]];
            isNew = isNew && newly[bits[1]] != 0;
        }
        if (m == 0) {
            mRepeating &= ~(1u << i);
            continue;
        }
        const uint32_t threshold = (mRepeatingPrevious & (1u << i)) != 0 ? kRepeatNext : kRepeatFirst;
        // Fires on a fresh press or once the hold reaches the threshold. A second pad pressing a
        // direction that another already holds does not fire, because the longest hold is above 0.
        bool fire = false;
        if (h >= threshold) {
            fire = true;
            if (h != 0) mRepeating |= 1u << i;
        } else if (isNew && h == 0) {
            fire = true;
        } else if (h == 0) {
            mRepeating &= ~(1u << i);
        }
        if (fire) {
            for (uint32_t j = 0; j < count; ++j) {
                mHoldReset[bits[j]] = threshold;
                mHoldResetMask |= 1u << bits[j];
            }
            Navigate(package, e.direction, m);
            ProcessMessages();
            return; // one entry per package and update
        }
        ProcessMessages();
    }
}

void FEngine::Navigate(FEPackage* package, int direction, uint32_t mask) {
    const uint32_t w = kFEDirections[direction].message;
    FEObject* f = package->focusedButton;
    if (f == nullptr) {
        if (ResponseFor(package->responses, w) != nullptr) {
            QueueWithGame(w, nullptr, package, FETarget_PackageResponses, mask);
        }
        return;
    }
    FEObject* next = nullptr;
    const bool autoNavigate = (f->flags & FEObjFlag_NoAutoNavigate) == 0;
    // A focused button that responds to the direction gets the message itself, and a command with
    // the release opcode among its responses keeps the focus in place. Otherwise the message goes
    // to the package.
    if (const FEMessageResponse* r = ResponseFor(f->responses, w)) {
        QueueMessageToObject(w, f, package, f, mask);
        bool stop = false;
        for (uint32_t i = 0; i < r->count; ++i)
            stop = stop || r->commands[i].opcode == kReleaseOfOpcode;
        if (autoNavigate && !stop)
            next = FEButtonList::FindNext(package, f, direction, mGame, navigationWrap);
    } else {
        if (autoNavigate) next = FEButtonList::FindNext(package, f, direction, mGame, navigationWrap);
        QueueMessage(w, f, package, FETarget_PackageResponses, mask);
    }
    QueueMessage(w, f, package, FETarget_GameSound, mask);
    if (next == nullptr) return;
    // Moving the focus ends presses still under way. The old button gets its release now, with pad
    // mask 0, and the cleared entry keeps the later physical release from reaching a button.
    for (uint32_t bit = 4; bit < kPadBits; ++bit) {
        if (mPressedOn[bit] == nullptr) continue;
        mPressedOn[bit] = nullptr;
        const uint32_t release = bit == kAcceptBit ? kButtonReleased : ReleaseMessage(bit);
        if (ResponseFor(f->responses, release) != nullptr) {
            QueueWithGame(release, f, package, reinterpret_cast<intptr_t>(f), 0);
        }
    }
    QueueWithGame(FEMessages::kFocusLost, f, package, reinterpret_cast<intptr_t>(f), 0);
    QueueWithGame(FEMessages::kFocusGained, next, package, reinterpret_cast<intptr_t>(next), 0);
    package->focusedButton = next;
}
