/*
 * Runs the engine's two queues, messages and package commands. Deliver routes a message to the
 * game, to packages or to one object, where a matching response runs as a small list of opcodes
 * that can change scripts and focus, queue further messages or queue package commands.
 * ProcessPackageCommands later applies those commands to the package stack through PushPackage and
 * UnloadPackage. Input ownership lives in controllerMask: queuing a command by name takes it from
 * the top package at once and keeps it in savedControllerMask, and previousPackage links tell a
 * pop whom to give it back to.
 */
#include "core/Hash.h"
#include "frontend/engine/fe/FEMessageResponse.h"
#include "frontend/engine/fe/FEngine.h"

#include "frontend/engine/fe/FEListBox.h"

#include <cstring>
#include <vector>

namespace {
// Index after the matching else or end of the block opened at index i, or
// count when execution ends.
uint32_t SkipBlock(const FEMessageResponse* r, uint32_t i) {
    // A block opened by the last command has no body, so the response ends here.
    if (i + 1 >= r->count) return r->count;
    // Depth counts the open blocks, so the else or end of a nested condition is passed over. For
    // opcodes 768, 0, 1280, 1, 1281, a skip from index 0 returns 3, the start of the else part,
    // and a skip from index 2 returns 5, past the end.
    int depth = 1;
    for (uint32_t j = i + 1; j < r->count; ++j) {
        const uint32_t op = r->commands[j].opcode;
        if (op == 768 || op == 769) {
            ++depth;
        } else if (op == 1280 && depth == 1) {
            return j + 1;
        } else if (op == 1281 && --depth == 0) {
            return j + 1;
        }
    }
    return r->count;
}

// The first response with this message wins; later ones with the same message are not reached.
const FEMessageResponse* FindResponse(const FEMinList& list, uint32_t message) {
    for (FEMinNode* n = list.GetHead(); n != nullptr; n = n->next)
        if (static_cast<FEMessageResponse*>(n)->message == message) return static_cast<FEMessageResponse*>(n);
    return nullptr;
}
} // namespace

// Compares pointers without reading through them, so it may be asked about a package that is
// already deleted. Null, cached packages and libraries count as not loaded.
bool FEngine::IsLoaded(const FEPackage* package) const {
    for (FEMinNode* n = mPackages.GetHead(); n != nullptr; n = n->next)
        if (n == package) return true;
    return false;
}

// Nothing is delivered here. The node keeps the sender, target and package as plain pointers,
// which is why UnloadPackage empties the queue before it lets a package go.
void FEngine::QueueMessage(uint32_t message, FEObject* sender, FEPackage* package, intptr_t target,
                           uint32_t mask) {
    if (logging) mGame->OnMessageQueued(message, sender, mask, package);
    auto* node = new FEMessageNode();
    node->sender = sender;
    node->target = target;
    node->package = package;
    node->message = message;
    node->mask = mask;
    mMessages.Append(node);
}

void FEngine::ProcessMessages() {
    ProcessMessages(0);
}

uint32_t FEngine::ProcessMessages(int n) {
    // A handler may queue more: those count against the limit too.
    for (int done = 0; mMessages.GetHead() != nullptr && (n <= 0 || done < n); ++done) {
        // The node leaves the queue before delivery because a handler may end up in
        // ProcessMessages again, for example through UnloadPackage; the inner call then goes on
        // with the next message instead of repeating this one.
        auto* node = static_cast<FEMessageNode*>(mMessages.Remove(mMessages.GetHead()));
        if (logging) mGame->OnMessageDelivered(node->message, node->sender, node->mask, node->package);
        Deliver(node);
        delete node;
    }
    return mMessages.GetCount();
}

void FEngine::DeliverToTargets(FEPackage* package, uint32_t message, uint32_t mask) {
    for (uint32_t t = 0; t < package->targetCount; ++t) {
        // An entry pairs one message with a list of objects that receive it in addition to the
        // package's own responses.
        const FEMessageTarget& target = package->targets[t];
        if (target.message != message) continue;
        for (uint32_t i = 0; i < target.count && IsLoaded(package); ++i)
            DeliverToObject(target.objects[i], package, message, mask);
    }
}

// Targets 0 to -6 are codes and other values are object pointers. A null object therefore has the
// value of FETarget_AllPackages, and a message queued to it goes to all loaded packages.
void FEngine::Deliver(FEMessageNode* node) {
    const uint32_t message = node->message, mask = node->mask;
    FEPackage* package = node->package;
    switch (node->target) {
    case FETarget_AllPackages:
    case FETarget_AllPackageResponses: {
        // A handler may unload packages: walk a snapshot and skip the gone.
        std::vector<FEPackage*> packages;
        for (FEMinNode* n = mPackages.GetHead(); n != nullptr; n = n->next)
            packages.push_back(static_cast<FEPackage*>(n));
        for (FEPackage* p : packages) {
            if (!IsLoaded(p)) continue;
            DeliverToPackage(p, message, mask);
            // FETarget_AllPackageResponses stops after the package's own responses;
            // FETarget_AllPackages also reaches the objects registered for the message.
            if (node->target == FETarget_AllPackages && IsLoaded(p)) DeliverToTargets(p, message, mask);
        }
        return;
    }
    case FETarget_Game:
        mGame->NotificationMessage(message, node->sender, mask, package);
        return;
    case FETarget_GameSound:
        mGame->FEngMsg(message, node->sender, mask, package);
        return;
    case FETarget_PackageResponses:
        if (IsLoaded(package)) DeliverToPackage(package, message, mask);
        return;
    case FETarget_Package:
        if (!IsLoaded(package)) return;
        DeliverToPackage(package, message, mask);
        if (IsLoaded(package)) DeliverToTargets(package, message, mask);
        return;
    case FETarget_Engine:
        // This target changes the package's input switch directly, without running a response;
        // messages other than the two below have no effect.
        if (!IsLoaded(package)) return;
        if (message == FEMessages::kEnableInput) package->inputEnabled = 1;
        if (message == FEMessages::kDisableInput) package->inputEnabled = 0;
        return;
    default:
        // An object message whose package has been unloaded is dropped, since the object pointer
        // can't be relied on any more. A message queued without a package is still delivered.
        if (IsLoaded(package) || package == nullptr)
            DeliverToObject(reinterpret_cast<FEObject*>(node->target), package, message, mask);
        return;
    }
}

void FEngine::DeliverToObject(FEObject* object, FEPackage* package, uint32_t message, uint32_t mask) {
    // The grids take the scroll messages as steps; they go no further.
    int dx = 0, dy = 0;
    if ((object->type == FEObjType_List || object->type == FEObjType_CodeList) &&
        FEListScrollStep(message, &dx, &dy)) {
        if (object->type == FEObjType_List)
            static_cast<FEListBox*>(object)->Scroll(dx, dy);
        else
            static_cast<FECodeListBox*>(object)->Scroll(dx, dy);
        return;
    }
    if (const FEMessageResponse* r = FindResponse(object->responses, message))
        ExecuteResponse(r, object, package, mask);
}

void FEngine::DeliverToPackage(FEPackage* package, uint32_t message, uint32_t mask) {
    if (const FEMessageResponse* r = FindResponse(package->responses, message))
        ExecuteResponse(r, nullptr, package, mask);
}

// The messages are only queued, while focusedButton changes at once, so their handlers already see
// the new focus. Setting the focus again to the same object with notify on queues both a loss and
// a gain for it.
void FEngine::SetFocus(FEPackage* package, FEObject* object, bool notify, bool gainedMessage) {
    if (notify) {
        if (FEObject* old = package->focusedButton) {
            QueueWithGame(FEMessages::kFocusLost, old, package, reinterpret_cast<intptr_t>(old), 0);
        }
        if (object != nullptr) {
            const uint32_t m = gainedMessage ? FEMessages::kFocusGained : FEMessages::kFocusLost;
            QueueWithGame(m, object, package, reinterpret_cast<intptr_t>(object), 0);
        }
    }
    package->focusedButton = object;
}

// The memory is a ring of 32 entries. Older entries of the same package are cleared first, so
// RecallFocus can't find an outdated one; after slot 31 the index returns to 0 and the oldest slot
// is overwritten. Guid 0 records that nothing had the focus.
void FEngine::RememberFocus(FEPackage* package) {
    const uint32_t hash = package->GetNameHash();
    for (FocusEntry& e : mFocus)
        if (e.packageHash == hash) e.packageHash = 0;
    mFocus[mFocusIndex] =
        FocusEntry{hash, package->focusedButton != nullptr ? package->focusedButton->guid : 0};
    mFocusIndex = (mFocusIndex + 1) % kFocusMemory;
}

uint32_t FEngine::RecallFocus(const FEPackage* package) const {
    for (const FocusEntry& e : mFocus)
        if (e.packageHash == package->GetNameHash()) return e.guid;
    return 0;
}

// Runs the commands in order, with next as the program counter that conditions and else move
// forward. Pushes, pops and hand-overs are only queued here and take effect in
// ProcessPackageCommands. The object is null when the response belongs to the package itself.
void FEngine::ExecuteResponse(const FEMessageResponse* r, FEObject* object, FEPackage* package,
                              uint32_t mask) {
    // Guid 0 clears the focus without any message, and a guid that no object in the package has
    // leaves the focus as it was.
    auto focusTo = [&](uint32_t guid) {
        if (guid == 0) {
            SetFocus(package, nullptr, false, true);
        } else if (FEObject* button = package->FindObjectByGUID(guid)) {
            SetFocus(package, button, true, true);
        }
    };
    uint32_t i = 0;
    while (i < r->count) {
        const FEResponseCommand& c = r->commands[i];
        const auto arg = static_cast<uint32_t>(c.argument);
        uint32_t next = i + 1;
        switch (c.opcode) {
        case 0:
            if (object != nullptr) object->SetScriptByHash(arg, true);
            break;
        case 1: {
            intptr_t target = c.target;
            // Only -4 (the package) and -1 (the game) pass as codes; other values are looked up as
            // a guid. If no object has it, the target becomes 0 and the message goes to all
            // packages.
            if (c.target != -4 && c.target != -1) {
                FEObject* to = package->FindObjectByGUID(static_cast<uint32_t>(c.target));
                target = to != nullptr ? reinterpret_cast<intptr_t>(to) : FETarget_AllPackages;
            }
            QueueMessage(arg, object, package, target, mask);
            break;
        }
        case 2:
            QueueMessage(arg, object, package, FETarget_Game, mask);
            break;
        case 3:
            QueueMessage(arg, object, package, FETarget_GameSound, mask);
            break;
        case 256:
            focusTo(arg);
            break;
        case 257:
            package->inputEnabled = arg == 1 ? 1 : 0;
            break;
        case 258:
            RememberFocus(package);
            break;
        case 259: {
            // The remembered guid is used only if the package still has such an object; otherwise
            // the command's own argument decides.
            const uint32_t remembered = RecallFocus(package);
            if (remembered != 0 && package->FindObjectByGUID(remembered) != nullptr)
                focusTo(remembered);
            else
                focusTo(arg);
            break;
        }
        case 261:
            // Only controllers that the package holds can be handed over: with controllerMask 3
            // and a message mask of 2, the command carries 2. The variants with 255 hand over all
            // eight controller bits it holds.
            QueuePackageCommand(package, FECommand_HandForward, mask & package->controllerMask);
            break;
        case 262:
            QueuePackageCommand(package, FECommand_HandForward, 255 & package->controllerMask);
            break;
        case 263:
            QueuePackageCommand(package, FECommand_HandBack, mask & package->controllerMask);
            break;
        case 264:
            QueuePackageCommand(package, FECommand_HandBack, 255 & package->controllerMask);
            break;
        case 512:
            // The mask is read as an argument before the call, which may set this same package's
            // controllerMask to 0.
            QueuePackageCommandByName(c.GetString(), FECommand_Replace, package->controllerMask);
            break;
        case 513:
            QueuePackageCommandByName(c.GetString(), FECommand_Push, package->controllerMask);
            break;
        case 514:
            // One push is queued for each controller in the mask: mask 5 queues two, with masks 1
            // and 4.
            for (uint32_t bit = 0; bit < 8; ++bit)
                if ((mask & (1u << bit)) != 0)
                    QueuePackageCommandByName(c.GetString(), FECommand_Push, 1u << bit);
            break;
        case 515:
            QueuePackageCommandByName(nullptr, FECommand_Pop, 0);
            break;
        case 516:
            // Mask 0 leaves the choice to QueuePackageCommandByName, which fills in the mask of
            // the top input package or a fallback.
            QueuePackageCommandByName(c.GetString(), FECommand_Push, 0);
            break;
        case 704:
            // When all 16 slots are taken, the name is not stored and the count stays as it is.
            if (mNameCount < kNameStackDepth) {
                const char* name = package->GetName() != nullptr ? package->GetName() : "";
                std::strncpy(mNames[mNameCount], name, kNameLength - 1);
                // strncpy writes no terminator when the name fills the space, so the last byte is
                // set by hand.
                mNames[mNameCount][kNameLength - 1] = '\0';
                ++mNameCount;
            }
            break;
        case 705:
            if (mNameCount > 0) {
                --mNameCount;
                QueuePackageCommandByName(mNames[mNameCount], FECommand_Replace, package->controllerMask);
            }
            break;
        case 706:
            mNameCount = 0;
            break;
        case 768:
        case 769: {
            // A package response has no object, so the script counts as not current: 768 then
            // skips its block and 769 runs it.
            const bool current =
                object != nullptr && object->currentScript != nullptr && object->currentScript->id == arg;
            if (c.opcode == 768 ? !current : current) next = SkipBlock(r, i);
            break;
        }
        case 1280:
            // Execution gets here only at the end of a first branch that was run, because a failed
            // condition jumps past the else; the second branch is therefore skipped.
            next = SkipBlock(r, i);
            break;
        default:
            break;
        }
        i = next;
    }
}

FEPackage* FEngine::TopInputPackage() const {
    // The list is in ascending priority, so the search starts at the tail.
    for (FEMinNode* n = mPackages.GetTail(); n != nullptr; n = n->prev)
        if (static_cast<FEPackage*>(n)->controllerMask != 0) return static_cast<FEPackage*>(n);
    return nullptr;
}

// Takes the input from the top package at once, so that it gets no more while the command waits.
// If a package with mask 1 is on top and two pushes with mask 0 are queued, the first takes mask 1
// and the package; the second finds no input holder, copies mask 1 from the queued push and stores
// a null package. Without a queued push the fallback is 255.
void FEngine::QueuePackageCommandByName(const char* name, uint32_t kind, uint32_t mask) {
    FEPackage* top = TopInputPackage();
    if (top != nullptr) {
        top->savedControllerMask = top->controllerMask;
        if (mask == 0) mask = top->controllerMask;
        top->controllerMask = 0;
    } else if (mask == 0) {
        mask = 255;
        for (FEMinNode* n = mCommands.GetTail(); n != nullptr; n = n->prev)
            if ((static_cast<FEPackageCommand*>(n)->kind & FECommand_Push) != 0) {
                mask = static_cast<FEPackageCommand*>(n)->mask;
                break;
            }
    }
    auto* command = new FEPackageCommand();
    if (name != nullptr) command->SetName(name);
    command->kind = kind;
    command->mask = mask;
    command->package = top;
    mCommands.Append(command);
}

// Unlike the variant by name, this leaves the input where it is until the command runs. The
// package must not be null.
void FEngine::QueuePackageCommand(FEPackage* package, uint32_t kind, uint32_t mask) {
    auto* command = new FEPackageCommand();
    command->kind = kind;
    command->mask = mask & package->controllerMask;
    command->package = package;
    mCommands.Append(command);
}

FEPackage* FEngine::PushModalPackage(const char* name, uint32_t mask) {
    FEPackage* top = TopInputPackage();
    if (top != nullptr) {
        top->savedControllerMask = top->controllerMask;
        if (mask == 0) mask = top->controllerMask;
        top->controllerMask = 0;
    }
    // The push happens at once, not through the queue. The link to the former top package lets the
    // later pop restore its saved mask.
    FEPackage* package = PushPackage(name, 106, mask, true);
    if (package == nullptr) return nullptr;
    package->previousPackage = top;
    ++mModalCount;
    mModal = true;
    return package;
}

void FEngine::PopModalPackage() {
    // FECommand_WhileModal lets this pop through while other commands are held back. The count
    // falls now, but mModal stays set until ProcessPackageCommands has run.
    QueuePackageCommandByName(nullptr, FECommand_Pop | FECommand_WhileModal, 0);
    if (mModalCount > 0) --mModalCount;
}

void FEngine::ReplacePrevious(FEPackage* from, FEPackage* to) {
    for (FEMinNode* n = mPackages.GetHead(); n != nullptr; n = n->next)
        if (static_cast<FEPackage*>(n)->previousPackage == from)
            static_cast<FEPackage*>(n)->previousPackage = to;
}

// Moves the bits from one mask to the other: from 3 and to 0 with mask 2 become 1 and 2. The
// receiver is told by a queued message.
void FEngine::HandInput(FEPackage* from, FEPackage* to, uint32_t mask) {
    from->controllerMask &= ~mask;
    to->controllerMask |= mask;
    QueueMessage(FEMessages::kInputHanded, nullptr, to, FETarget_Package, mask);
}

void FEngine::ProcessPackageCommands() {
    // The count is taken up front because held-back commands return to the tail, and without a
    // limit the loop would meet them again and never end. The head is checked too, since
    // UnloadPackage may delete waiting commands.
    uint32_t pending = mCommands.GetCount();
    while (pending-- > 0 && mCommands.GetHead() != nullptr) {
        auto* command = static_cast<FEPackageCommand*>(mCommands.Remove(mCommands.GetHead()));
        if (mModal && (command->kind & FECommand_WhileModal) == 0) {
            mCommands.Append(command);
            continue;
        }
        FEPackage* t = command->package;
        if (t != nullptr && !IsLoaded(t)) t = nullptr;
        // A command queued when nobody held the input picks its package now. After two pushes in a
        // row, the first pushed package is on top by this time, gives up its input and becomes the
        // previous package of the second. A command whose own package has gone does not pick
        // another.
        if (t == nullptr && command->package == nullptr) {
            t = TopInputPackage();
            if (t != nullptr) {
                t->savedControllerMask = t->controllerMask;
                t->controllerMask = 0;
            }
        }
        // A push goes to n + 1, so with no package below it starts at priority 0. In a replacement
        // n is lowered after the unload: a package at 3 leaves n at 2, and the new one gets 3
        // again.
        int n = t != nullptr ? t->priority : -1;
        const uint32_t kind = command->kind & 0x0F;
        bool replacing = false;
        FEPackage* previous = nullptr;
        std::vector<FEPackage*> followers; // packages whose previous was the replaced one
        if ((kind & FECommand_Pop) != 0 && n >= 0) {
            previous = t->previousPackage;
            if ((kind & FECommand_Push) != 0) {
                replacing = true;
                // The followers are noted before the unload because UnloadPackage redirects their
                // links to the previous package.
                for (FEMinNode* p = mPackages.GetHead(); p != nullptr; p = p->next)
                    if (static_cast<FEPackage*>(p)->previousPackage == t)
                        followers.push_back(static_cast<FEPackage*>(p));
            } else {
                ReplacePrevious(t, previous);
            }
            if (previous != nullptr && IsLoaded(previous))
                previous->controllerMask = previous->savedControllerMask;
            UnloadPackage(t);
            t = nullptr;
            --n;
        }
        if ((kind & FECommand_Push) != 0) {
            FEPackage* pushed = PushPackage(command->GetName(), (n + 1) & 0xFF, command->mask, false);
            if (replacing) {
                // When the new package is missing, those that pointed at the
                // replaced one fall back to its previous package.
                if (pushed != nullptr) pushed->previousPackage = previous;
                for (FEPackage* f : followers)
                    if (IsLoaded(f) && f != pushed)
                        f->previousPackage = pushed != nullptr ? pushed : previous;
            } else if (pushed != nullptr && t != nullptr) {
                pushed->previousPackage = t;
            }
        }
        if ((kind & FECommand_HandBack) != 0 && t != nullptr && t->previousPackage != nullptr)
            HandInput(t, t->previousPackage, command->mask);
        if ((kind & FECommand_HandForward) != 0 && t != nullptr)
            for (FEMinNode* p = mPackages.GetHead(); p != nullptr; p = p->next)
                if (static_cast<FEPackage*>(p)->previousPackage == t) {
                    // Only the first package in list order that links back to this one receives
                    // the input.
                    HandInput(t, static_cast<FEPackage*>(p), command->mask);
                    break;
                }
        delete command;
    }
    // Commands held back during this pass stay queued and run on the next call, once the modal
    // state is off.
    if (mModalCount == 0) mModal = false;
}

// Predicts the count as it will be after the waiting commands: a push adds one, a pop takes one
// away, and a replacement or hand-over leaves it. Starting from 0, a queue of push, replace and
// pop gives 1, 1 and 0. Priorities are compared by their low eight bits.
int FEngine::CountPackagesBelow(uint32_t priority) const {
    int count = 0;
    for (FEMinNode* n = mPackages.GetHead(); n != nullptr; n = n->next)
        if ((static_cast<FEPackage*>(n)->priority & 0xFF) < static_cast<int32_t>(priority & 0xFF)) ++count;
    for (FEMinNode* n = mCommands.GetHead(); n != nullptr; n = n->next) {
        const uint32_t kind = static_cast<FEPackageCommand*>(n)->kind;
        const bool push = (kind & FECommand_Push) != 0, pop = (kind & FECommand_Pop) != 0;
        if (count == 0 && (push || pop))
            count = 1;
        else if (push && !pop)
            ++count;
        else if (pop && !push)
            --count;
    }
    return count;
}
