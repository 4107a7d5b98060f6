/*
 * Gives sound nodes their shared default behaviour and keeps the registries from which their
 * classes are chosen. A node receives its state through SetState, queues bank loads through
 * RequestAssets and settles the state's pending mark in Init. Class records point to their parent
 * records, and registration appends them to one of three lists. The choosers walk a list in
 * registration order and use the parent links to let a derived class replace its base.
 */
#include "audio/game/SndBase.h"

#include "audio/game/StateManagers.h"
#include "audio/game/UlmaManager.h"
#include "core/bPNode.h"

#include <cmath>
#include <cstring>

float AudioFrameTime = 0.0f;
float AudioRunningTime = 0.0f;

const SoundClassRecord SndBase::kClassRecord = {kAbstractClassId, "SndBase", nullptr, nullptr};
const SoundClassRecord SFXCTL::kClassRecord = {kAbstractClassId, "SFXCTL", &SndBase::kClassRecord, nullptr};

// Compares record addresses along the parent chain, starting with this record, so a class counts
// as derived from itself; a null argument gives false.
bool SoundClassRecord::DerivesFrom(const SoundClassRecord* record) const {
    for (const SoundClassRecord* r = this; r != nullptr; r = r->mParent)
        if (r == record) return true;
    return false;
}

// ---- SndBase -------------------------------------------------------------------

SndBase::SndBase() {
    AudioFrameTime = 0.0f;
    AudioRunningTime = 0.0f;
}

SndBase::~SndBase() {
    // Queued requests can carry this node's address, so they must be withdrawn before it dies.
    if (QZXUlmaManager* loader = QZXUlmaManager::Get()) loader->WithdrawNode(this);
}

const SoundClassRecord* SndBase::GetClassRecord() const {
    return &kClassRecord;
}

const char* SndBase::GetClassName() const {
    return GetClassRecord()->mClassName;
}

int SndBase::GetDependencyType(int) const {
    return -1;
}

void SndBase::SetDependency(SndBase*) {}

void SndBase::SetState(CSTATE_Base* state) {
    mState = state;
    const int manager = state != nullptr ? state->mManagerIndex : -1;
    // Only managers 2, 3 and 4 fill the car state; a null state gives manager -1 and so clears
    // both pointers.
    mCarState = (manager == 2 || manager == 3 || manager == 4) ? state : nullptr;
}

void SndBase::Start() {
    Init();
}

void SndBase::Init() {
    QZXUlmaManager* loader = QZXUlmaManager::Get();
    // Nodes can share a state, so the mark stays set while the loader still holds a request for
    // that state.
    if (mState != nullptr && (loader == nullptr || !loader->HasPendingRequestOfState(mState)))
        mState->mAssetsPending = 0;
    if (mMixIO != nullptr && mMixIO->mOutputs != nullptr) mMixIO->mOutputs->mActive = 1;
}

void SndBase::Stop() {}
void SndBase::Update(float) {}
void SndBase::Process() {}
void SndBase::Detach() {}
void SndBase::PostUpdate() {}

void SndBase::RequestAssets(const char* name, int nameLength, int codeA, int codeB, int bankSlot, int flag) {
    QZXUlmaManager* loader = QZXUlmaManager::Get();
    if (loader == nullptr || name == nullptr) return;
    BankRequest request;
    request.mType = codeB;
    request.SetName(name, nameLength);
    request.mFolder = codeA;
    request.mFromTop = uint8_t(flag);
    request.mGroup = mState != nullptr ? mState->BankGroup() : 0;
    // Bits 16 to 23 of the object id hold the manager: 0x40020010 gives 2, while the music
    // object's 0x40010000 gives 1.
    const bool carManager = ((mObjectId >> 16) & 0xFF) == 2;
    request.mNode = (request.mGroup == 0 && carManager) ? nullptr : this;
    loader->Enqueue(request, bankSlot);
}

// ---- CARSFX -----------------------------------------------------------------------

int CARSFX::GetMixOutput(int index, int kind) const {
    return mMixIO != nullptr ? mMixIO->GetOutput(index, kind) : 0;
}

// ---- Class registries ----------------------------------------------------------------

namespace {

struct ClassList {
    bPNode* head = nullptr;
    bPNode* tail = nullptr;
    int count = 0;
};

ClassList gLists[3];

ClassList& ListOf(SoundClassList list) {
    return gLists[int(list)];
}

} // namespace

// Refuses records without a create function, which keeps abstract classes out of the lists. The
// node stores the record's address, so the record must outlive the list; duplicates are not
// filtered.
bool RegisterSoundClass(SoundClassList list, const SoundClassRecord* record) {
    if (record == nullptr || record->mCreate == nullptr) return false;
    auto* node = new bPNode(const_cast<SoundClassRecord*>(record));
    if (node == nullptr) return false;
    ClassList& l = ListOf(list);
    node->Prev = l.tail;
    if (l.tail != nullptr)
        l.tail->Next = node;
    else
        l.head = node;
    l.tail = node;
    ++l.count;
    return true;
}

void ClearSoundClassLists() {
    for (ClassList& l : gLists) {
        bPNode* n = l.head;
        while (n != nullptr) {
            bPNode* next = n->Next;
            delete n;
            n = next;
        }
        l = ClassList{};
    }
}

int SoundClassCount(SoundClassList list) {
    return ListOf(list).count;
}

const SoundClassRecord* SoundClassAt(SoundClassList list, int index) {
    int i = 0;
    for (bPNode* n = ListOf(list).head; n != nullptr; n = n->Next, ++i)
        if (i == index) return static_cast<const SoundClassRecord*>(n->Object);
    return nullptr;
}

// An exact manager match beats the manager 2 fallback open to managers 3 and 4. Asked for manager
// 3, index 5, a record for (2, 5) is held until one for (3, 5) replaces it, whichever was
// registered first. Between exact matches, a later one wins only by deriving from the candidate.
const SoundClassRecord* ChooseNodeClass(SoundClassList list, uint32_t manager, uint32_t index) {
    const SoundClassRecord* candidate = nullptr;
    bool candidateExact = false;
    for (bPNode* n = ListOf(list).head; n != nullptr; n = n->Next) {
        const auto* r = static_cast<const SoundClassRecord*>(n->Object);
        if (r->ClassIndex() != index) continue;
        const uint32_t m = r->ManagerIndex();
        if (m == manager) {
            if (candidate == nullptr || !candidateExact || r->DerivesFrom(candidate)) {
                candidate = r;
                candidateExact = true;
            }
        } else if ((manager == 3 || manager == 4) && m == 2) {
            if (candidate == nullptr) {
                candidate = r;
                candidateExact = false;
            }
        }
    }
    return candidate;
}

// The manager's first registered class is the default. With keys 0, 7 and 9 registered, key 7
// picks the second and key 8 falls back to the first; null means the manager has no class.
const SoundClassRecord* ChooseStateClass(uint32_t manager, uint32_t key) {
    const SoundClassRecord* candidate = nullptr;
    for (bPNode* n = ListOf(SoundClassList::States).head; n != nullptr; n = n->Next) {
        const auto* r = static_cast<const SoundClassRecord*>(n->Object);
        if (r->ManagerIndex() != manager) continue;
        if (candidate == nullptr) {
            candidate = r;
        } else if (r->StateKey() == key) {
            if (candidate->StateKey() != key || r->DerivesFrom(candidate)) candidate = r;
        }
    }
    return candidate;
}
