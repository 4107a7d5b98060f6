/*
 * Holds the package-wide operations on the object tree: look-ups, the reset to the initial
 * scripts, the hand-out of resource handles and the table of mouse targets. Most are small
 * visitors run through VisitObjects, which walks groups depth first and stops when a visitor
 * answers false. The mouse table stores plain object pointers and cached offsets, so
 * BuildMouseEntries has to run again after mouse targets are added or removed. The destructor
 * frees the objects and the arrays the package owns.
 */
#include "frontend/engine/fe/FEPackage.h"

#include "frontend/engine/fe/FEListBox.h"

#include "core/Hash.h"
#include "frontend/engine/fe/FEUtil.h"

#include <cstring>

namespace {
constexpr uint32_t kInitScriptId = 0x001744B3; // FEHashUpper("INIT")
static_assert(FEHashUpper("INIT") == kInitScriptId);

// Stops at the first match in walk order, so with duplicate hashes the earliest object wins and a
// group comes before its children.
class FindByHash : public FEObjectCallback {
public:
    FindByHash(uint32_t hash, bool byGUID) : mHash(hash), mByGUID(byGUID) {}
    bool Visit(FEObject* object) override {
        if ((mByGUID ? object->guid : object->nameHash) != mHash) return true;
        found = object;
        return false;
    }
    FEObject* found = nullptr;

private:
    uint32_t mHash;
    bool mByGUID;
};

// Puts objects that have an INIT script at its start; the others keep their current script and
// time. Every object gets all the dirty marks, so the next update evaluates it even if its script
// had finished.
class InitState : public FEObjectCallback {
public:
    bool Visit(FEObject* object) override {
        FEScript* init = object->FindScript(kInitScriptId);
        if (init != nullptr) {
            object->currentScript = init;
            object->RebaseRelativeTracks();
            init->time = 0;
        }
        object->flags |= FEObjFlag_DirtyMarks;
        return true;
    }
};

class ResourceConnector : public FEObjectCallback {
public:
    explicit ResourceConnector(const FEPackage* package) : mPackage(package) {}
    bool Visit(FEObject* object) override {
        if (object->type == FEObjType_List) {
            static_cast<FEListBox*>(object)->ConnectResources(mPackage->resources, mPackage->resourceCount);
            return true;
        }
        // Answering true on a group matters although it takes no handle itself: the walk then goes
        // on into its children.
        if (object->type == FEObjType_Group || object->type == FEObjType_CodeList) return true;
        const uint16_t index = static_cast<uint16_t>(object->resourceIndex);
        // A resourceIndex of -1 becomes 0xFFFF and means no resource. For it, and for an index
        // past the table, the handles stay as they were.
        if (index == 0xFFFF || index >= mPackage->resourceCount) return true;
        object->handle = mPackage->resources[index].handle;
        object->handle2 = mPackage->resources[index].handle2;
        return true;
    }

private:
    const FEPackage* mPackage;
};

class MouseCounter : public FEObjectCallback {
public:
    bool Visit(FEObject* object) override {
        if ((object->flags & FEObjFlag_MouseTarget) != 0) ++count;
        return true;
    }
    uint32_t count = 0;
};

class MouseBuilder : public FEObjectCallback {
public:
    explicit MouseBuilder(FEPackage* package) : mPackage(package) {}
    bool Visit(FEObject* object) override {
        // Entries are filled in walk order, and the bound keeps the builder inside the array sized
        // by MouseCounter.
        if ((object->flags & FEObjFlag_MouseTarget) == 0 || mNext >= mPackage->mouseEntryCount) return true;
        FEMouseEntry* entry = &mPackage->mouseEntries[mNext++];
        entry->object = object;
        mPackage->UpdateMouseEntry(entry);
        return true;
    }

private:
    FEPackage* mPackage;
    uint32_t mNext = 0;
};

// Finds the target's offset within the list, adding up the groups around it from the inside out. A
// group's size scales what lies in it: a child at x 10 in a group at x 100 with size 2 gives 100 +
// 2 * 10 = 120. Rotation and pivot play no part. When the target is not found, x and y are left
// alone.
bool OffsetIn(const FEMinList& list, const FEObject* target, float* x, float* y) {
    for (const FEMinNode* n = list.GetHead(); n != nullptr; n = n->next) {
        const auto* object = static_cast<const FEObject*>(n);
        const FEVector3 position = object->GetPosition();
        if (object == target) {
            *x = position.x;
            *y = position.y;
            return true;
        }
        if (object->type != FEObjType_Group) continue;
        float ix = 0, iy = 0;
        if (!OffsetIn(static_cast<const FEGroup*>(object)->children, target, &ix, &iy)) continue;
        const FEVector3 size = object->GetSize();
        *x = position.x + size.x * ix;
        *y = position.y + size.y * iy;
        return true;
    }
    return false;
}
} // namespace

FEPackage::~FEPackage() {
    objects.DeleteAll();
    responses.DeleteAll();
    delete[] resources;
    // Each target owns its object array, so these go before the table that holds them.
    for (uint32_t i = 0; i < targetCount; ++i)
        delete[] targets[i].objects;
    delete[] targets;
    delete[] libraryLinks;
    delete[] buttons;
    delete[] resourceNames;
    delete[] mouseEntries;
    delete[] fileName;
}

void FEPackage::SetFileName(const char* name) {
    delete[] fileName;
    fileName = FEStrDup(name);
}

uint32_t FEPackage::GetLibraryHash() const {
    if (fileName == nullptr) return FEHashUpper(nullptr);
    const size_t n = std::strlen(fileName);
    // The first two characters of the name are left out of the hash; a shorter name hashes as the
    // empty string.
    return FEHashUpper(n >= 2 ? fileName + 2 : fileName + n);
}

FEObject* FEPackage::FindObjectByHash(uint32_t nameHash) const {
    FindByHash visitor(nameHash, false);
    VisitObjects(&visitor);
    return visitor.found;
}

FEObject* FEPackage::FindObjectByGUID(uint32_t guid) const {
    FindByHash visitor(guid, true);
    VisitObjects(&visitor);
    return visitor.found;
}

bool FEPackage::VisitObjects(FEObjectCallback* visitor) const {
    return FEVisitList(objects, visitor);
}

void FEPackage::ResetObjects() {
    InitState visitor;
    VisitObjects(&visitor);
}

void FEPackage::ConnectResources() {
    ResourceConnector visitor(this);
    VisitObjects(&visitor);
}

void FEPackage::BuildMouseEntries() {
    delete[] mouseEntries;
    mouseEntries = nullptr;
    mouseEntryCount = 0;
    MouseCounter counter;
    VisitObjects(&counter);
    if (counter.count == 0) return;
    mouseEntries = new FEMouseEntry[counter.count]();
    // The count has to be set before the second walk, since MouseBuilder checks against it and
    // would otherwise fill nothing.
    mouseEntryCount = counter.count;
    MouseBuilder builder(this);
    VisitObjects(&builder);
}

bool FEPackage::GetMouseEntryOffset(const FEObject* object, float* x, float* y) const {
    return OffsetIn(objects, object, x, y);
}

void FEPackage::UpdateMouseEntry(FEMouseEntry* entry) const {
    float x = 0, y = 0;
    // An object that is not in the package's tree leaves the entry's old offset in place.
    if (GetMouseEntryOffset(entry->object, &x, &y)) {
        entry->x = x;
        entry->y = y;
    }
}

// Matches by pointer; null for an object that had no MouseTarget flag when the table was built.
FEMouseEntry* FEPackage::FindMouseEntry(const FEObject* object) const {
    for (uint32_t i = 0; i < mouseEntryCount; ++i)
        if (mouseEntries[i].object == object) return &mouseEntries[i];
    return nullptr;
}
