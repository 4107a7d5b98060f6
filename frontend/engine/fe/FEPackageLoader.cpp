/*
 * Turns a package image held in memory into a tree of front-end objects with their responses,
 * scripts and message targets. Apart from the header, top-level chunks are found by id, not by
 * position, and the stages run in a fixed order: libraries and resources come before objects,
 * which refer to both, and targets come after objects, which they look up by GUID. Record handlers
 * are lambdas that carry state, such as the current object, response or script, from one record to
 * the next. Objects and scripts under construction belong to the loader until they are attached,
 * and a failure deletes them along with the package. Resources are requested from the game once
 * the whole image has parsed.
 */
#include "frontend/engine/fe/FEPackageLoader.h"

#include "frontend/engine/fe/FEListBox.h"
#include "frontend/engine/fe/FERecords.h"

#include "core/Hash.h"
#include "frontend/engine/fe/FEMessageResponse.h"
#include "frontend/engine/fe/FEPool.h"
#include "frontend/engine/fe/FEUtil.h"
#include "frontend/engine/fe/FEngine.h"

#include <cstring>
#include <memory>

using namespace FEPackageFormat;

namespace {
constexpr uint32_t kInitScriptId = 0x001744B3;
constexpr uint32_t kMaxTextCapacity = 0x10000;

uint32_t U32(const unsigned char* p) {
    return FERecordU32(p);
}
uint16_t U16(const unsigned char* p) {
    return FERecordU16(p);
}

// True when a zero byte ends the string inside [p, p + n).
bool Terminated(const unsigned char* p, uint32_t n) {
    return n != 0 && std::memchr(p, 0, n) != nullptr;
}

// Walks {u32 id, u32 size, data} chunks; false at the first one that runs
// past the area.
template <class F> bool ForEachChunk(const unsigned char* p, uint32_t n, F&& visit) {
    uint32_t at = 0;
    while (at < n) {
        // The checks subtract from the room left instead of adding to the position, so a huge size
        // cannot wrap around. With n = 20 and at = 0, a size of 13 is refused because only 12
        // bytes follow the chunk head.
        if (n - at < 8) return false;
        const uint32_t id = U32(p + at), size = U32(p + at + 4);
        if (size > n - at - 8) return false;
        if (!visit(id, p + at + 8, size)) return false;
        at += 8 + size;
    }
    return true;
}

// Walks {u16 tag, u16 length, data} records.
template <class F> bool ForEachRecord(const unsigned char* p, uint32_t n, F&& visit) {
    uint32_t at = 0;
    while (at < n) {
        if (n - at < 4) return false;
        const uint16_t tag = U16(p + at), length = U16(p + at + 2);
        if (length > n - at - 4) return false;
        if (!visit(tag, p + at + 4, static_cast<uint32_t>(length))) return false;
        // Records are not padded: a length of 3 moves on by 7 bytes, so the next record can start
        // at an odd offset.
        at += 4 + length;
    }
    return true;
}

// Finds the first chunk with the wanted id. The outputs stay untouched when there is none.
bool FindChunk(const unsigned char* p, uint32_t n, uint32_t wanted, const unsigned char** data,
               uint32_t* size) {
    bool found = false;
    ForEachChunk(p, n, [&](uint32_t id, const unsigned char* d, uint32_t s) {
        if (id != wanted) return true;
        *data = d;
        *size = s;
        // Returning false is how the visitor stops the walk, so the walk's own result cannot tell
        // a hit from a malformed area; this flag does.
        found = true;
        return false;
    });
    return found;
}

// Has to stay constexpr, because the record handlers use the result as case labels.
constexpr uint16_t Tag(char a, char b) {
    return FERecordTag(a, b);
}

// Bytes of the parameters a kind's class reads from its block.
uint32_t MinimumDataSize(uint32_t kind) {
    switch (kind) {
    case FEObjType_Image:
        return 84;
    case FEObjType_ColoredImage:
        return 148;
    case FEObjType_AnimImage:
        return 88;
    case FEObjType_MultiImage:
        return 144;
    default:
        return FEParamOffset::BaseSize;
    }
}

bool IsImage(uint32_t kind) {
    return kind == FEObjType_Image || kind == FEObjType_ColoredImage || kind == FEObjType_AnimImage ||
           kind == FEObjType_MultiImage;
}

// Every track drives a parameter inside the block with a value of its type.
bool TracksFit(const FEScript* script, uint32_t dataSize) {
    for (uint32_t i = 0; i < script->trackCount; ++i) {
        const FEKeyTrack& t = script->tracks[i];
        const uint32_t size = FEParamTypeSize(t.paramType);
        // Data offsets count 4-byte words: a 16-byte value at offset 5 covers bytes 20 to 35 and
        // needs a block of at least 36 bytes. A parameter type of size 0, or a stored size that
        // disagrees with the type, is refused too.
        if (size == 0 || size != t.valueSize || t.GetDataOffset() * 4 + size > dataSize) return false;
    }
    return true;
}

// Moves tracks into a larger array, leaving one empty slot at index.
void InsertTrack(FEScript* script, uint32_t index) {
    auto* grown = new FEKeyTrack[script->trackCount + 1];
    for (uint32_t i = 0, j = 0; i < script->trackCount; ++i, ++j) {
        // Steps over the free slot: three tracks with index 1 land in slots 0, 2 and 3. An index
        // equal to the track count is never met here, which leaves the last slot free.
        if (j == index) ++j;
        FEKeyTrack& from = script->tracks[i];
        FEKeyTrack& to = grown[j];
        to.CopyFields(from);
        to.keys.TakeFrom(from.keys);
    }
    // Pointers into the old array die here, so a caller holding a track has to fetch it again.
    delete[] script->tracks;
    script->tracks = grown;
    ++script->trackCount;
}
} // namespace

FEPackage* FEPackageLoader::Load(const unsigned char* image, uint32_t size) {
    // The image starts with two words, the magic and the area size. A 100-byte image can declare
    // an area of at most 92 bytes; anything beyond the declared area is ignored.
    if (image == nullptr || size < 8 || U32(image) != kMagic) return nullptr;
    const uint32_t areaSize = U32(image + 4);
    if (areaSize > size - 8) return nullptr;
    const Span area{image + 8, areaSize};
    // Every top-level chunk must lie inside the area.
    if (!ForEachChunk(area.p, area.n, [](uint32_t, const unsigned char*, uint32_t) { return true; }))
        return nullptr;
    // The header has to be the first chunk. The length test is still needed because an empty area
    // passes the walk above.
    if (area.n < 8 || U32(area.p) != kPkHd) return nullptr;

    std::unique_ptr<FEPackage> package(new FEPackage());
    mPackage = package.get();
    const unsigned char* data = nullptr;
    uint32_t dataSize = 0;
    bool ok = Header(Span{area.p + 8, U32(area.p + 4)});
    // The type table is needed before Objects runs, since the block size of each new object comes
    // from it. Without this chunk TypeSize finds nothing and the first object type record fails.
    if (ok && FindChunk(area.p, area.n, kTypS, &data, &dataSize)) mTypes = Span{data, dataSize};
    ok = ok && Libraries(area) && Resources(area) && Objects(area);
    if (ok && FindChunk(area.p, area.n, kPkgR, &data, &dataSize))
        ok = ResponseRecords(Span{data, dataSize}, &mPackage->responses, nullptr);
    if (ok && FindChunk(area.p, area.n, kTarg, &data, &dataSize)) ok = Targets(Span{data, dataSize});
    // A failed object chunk leaves its object in mObject, not yet attached to the package, so it
    // is deleted here. After a successful parse mObject is already null.
    DropCurrent();
    if (!ok) return nullptr;
    mPackage->library = mLibrary ? 1 : 0;
    // Receives the request array itself. On failure the unique_ptr still owns the package and
    // deletes it.
    if (!mEngine->GetGameInterface()->LoadResources(mPackage, mPackage->resourceCount, mPackage->resources))
        return nullptr;
    // Has to follow LoadResources, because it copies the handle words of the requests into the
    // objects.
    mPackage->ConnectResources();
    mPackage->BuildMouseEntries();
    return package.release();
}

// Reads the package name and file name. Six fixed words come first, then the name area. The file
// name's offset counts from the start of that area, so offset 6 in a 20-byte area leaves 14 bytes
// in which its terminator must be found.
bool FEPackageLoader::Header(Span chunk) {
    if (chunk.n < 24 || U32(chunk.p) < kMinVersion) return false;
    const unsigned char* name = chunk.p + 24;
    const uint32_t nameRoom = chunk.n - 24;
    const uint32_t fileOffset = U32(chunk.p + 16);
    if (!Terminated(name, nameRoom) || fileOffset >= nameRoom ||
        !Terminated(name + fileOffset, nameRoom - fileOffset))
        return false;
    mPackage->SetName(reinterpret_cast<const char*>(name));
    mPackage->SetFileName(reinterpret_cast<const char*>(name + fileOffset));
    return true;
}

// Searches {kind, size} pairs of 8 bytes; the first match wins and a shorter tail is ignored.
bool FEPackageLoader::TypeSize(uint32_t kind, uint32_t* size) const {
    for (uint32_t at = 0; at + 8 <= mTypes.n; at += 8) {
        if (U32(mTypes.p + at) != kind) continue;
        *size = U32(mTypes.p + at + 4);
        return true;
    }
    return false;
}

bool FEPackageLoader::Libraries(Span area) {
    const unsigned char* list = nullptr;
    uint32_t listSize = 0;
    // A package without a library list is valid and ends here with no links.
    if (!FindChunk(area.p, area.n, kLibL, &list, &listSize)) return true;
    if (listSize < 4) return false;
    const uint32_t count = U32(list);
    // Dividing the room instead of multiplying the count avoids overflow. A 20-byte list has room
    // for at most 4 offsets.
    if (count > (listSize - 4) / 4) return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Offsets count from the start of the chunk, including its count word.
        const uint32_t offset = U32(list + 4 + i * 4);
        if (offset >= listSize || !Terminated(list + offset, listSize - offset)) return false;
        mPackage->libraries.Append(new FENode(reinterpret_cast<const char*>(list + offset)));
    }
    // Runs after every name has been checked, so a malformed list loads no library. One already
    // loaded gains a reference through priority; otherwise it is loaded one level deeper.
    for (FEMinNode* n = mPackage->libraries.GetHead(); n != nullptr; n = n->next) {
        const char* name = static_cast<FENode*>(n)->GetName();
        if (FEPackage* library = mEngine->FindLibrary(FEHashUpper(name))) {
            ++library->priority;
            continue;
        }
        if (mEngine->LoadLibrary(name, mDepth + 1) == nullptr) return false;
    }
    const unsigned char* links = nullptr;
    uint32_t linksSize = 0;
    // Links may be absent only when the list named no libraries.
    if (!FindChunk(area.p, area.n, kLibR, &links, &linksSize)) return count == 0;
    if (linksSize % 12 != 0) return false;
    mPackage->libraryLinkCount = linksSize / 12;
    mPackage->libraryLinks = new FELibraryLink[mPackage->libraryLinkCount];
    // The 12-byte records are copied straight into FELibraryLink, so that struct must keep the
    // stored field order and size.
    std::memcpy(mPackage->libraryLinks, links, linksSize);
    return true;
}

bool FEPackageLoader::Resources(Span area) {
    const unsigned char* res = nullptr;
    uint32_t resSize = 0;
    // Unlike the library list, this chunk is required, even when it holds no requests.
    if (!FindChunk(area.p, area.n, kRes, &res, &resSize)) return false;
    if (resSize < 8 || U32(res) != kRsNm) return false;
    const uint32_t namesSize = U32(res + 4);
    if (namesSize > resSize - 8) return false;
    const unsigned char* names = res + 8;
    // The request chunk has to follow the names directly. Since namesSize was checked against
    // resSize - 8, rqAt cannot exceed resSize and the subtraction below cannot wrap.
    const uint32_t rqAt = 8 + namesSize;
    if (resSize - rqAt < 12 || U32(res + rqAt) != kRsRq) return false;
    const uint32_t rqSize = U32(res + rqAt + 4);
    if (rqSize > resSize - rqAt - 8 || rqSize < 4) return false;
    const unsigned char* rq = res + rqAt + 8;
    const uint32_t count = U32(rq);
    if (count > (rqSize - 4) / 24) return false;
    mPackage->resourceCount = count;
    // With no requests, both the name block and the array stay null.
    if (count == 0) return true;
    mPackage->resourceNames = new char[namesSize];
    std::memcpy(mPackage->resourceNames, names, namesSize);
    mPackage->resourceNamesSize = namesSize;
    mPackage->resources = new FEResourceRequest[count];
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* r = rq + 4 + i * 24;
        // The stored word is an offset into the name block. It is checked against the source
        // bytes, then turned into a pointer into the package's own copy, so the requests do not
        // depend on the image buffer.
        const uint32_t nameOffset = U32(r + 4);
        if (nameOffset >= namesSize || !Terminated(names + nameOffset, namesSize - nameOffset)) return false;
        mPackage->resources[i] = FEResourceRequest{
            U32(r), mPackage->resourceNames + nameOffset, U32(r + 8), U32(r + 12), U32(r + 16), U32(r + 20)};
    }
    return true;
}

bool FEPackageLoader::Objects(Span area) {
    const unsigned char* objects = nullptr;
    uint32_t size = 0;
    if (!FindChunk(area.p, area.n, kObj, &objects, &size)) return false;
    bool started = false;
    return ForEachChunk(objects, size, [&](uint32_t id, const unsigned char* d, uint32_t n) {
        // The button count is honoured only ahead of the first object, because the array must
        // exist before objects register themselves in it.
        if (!started && id == kButn) {
            if (n < 4 || mPackage->buttons != nullptr) return false;
            const uint32_t count = U32(d);
            // An object chunk takes at least its 8-byte head, so 800 bytes of chunks cannot hold
            // more than 100 objects. This bounds the allocation by the size of the data.
            if (count > size / 8) return false; // more buttons than objects could hold
            // Value-initialized, so slots that no object claims stay null.
            mPackage->buttons = count != 0 ? new FEObject*[count]() : nullptr;
            mPackage->buttonCount = count;
            return true;
        }
        // Chunks ahead of the first object are skipped. From the first object on, each chunk is
        // read as an object whatever its id.
        if (!started && id != kFOb) return true;
        started = true;
        return ObjectChunk(Span{d, n});
    });
}

void FEPackageLoader::DropCurrent() {
    delete mObject;
    mObject = nullptr;
    mParent = nullptr;
    mInstance = false;
}

// Builds one object from its chunk and attaches it. Object records have to come first, since
// responses and scripts are refused while mObject is null. On failure the object stays in mObject
// for DropCurrent.
bool FEPackageLoader::ObjectChunk(Span chunk) {
    DropCurrent();
    const bool ok = ForEachChunk(chunk.p, chunk.n, [&](uint32_t id, const unsigned char* d, uint32_t n) {
        if (id == kObjD) return ObjectRecords(Span{d, n});
        if (id == kMsgR)
            return mObject != nullptr && ResponseRecords(Span{d, n}, &mObject->responses, mObject);
        if (id == kScrp) return mObject != nullptr && ScriptRecords(Span{d, n});
        return true;
    });
    if (!ok) return false;
    if (mObject == nullptr) return true;
    // Waits until the script records are read, because a chain may name a script that comes later
    // or one whose chain id was changed.
    mObject->LinkScriptChains();
    FEScript* init = mObject->FindScript(kInitScriptId);
    // An object without the init script fails the whole package.
    if (init == nullptr) return false;
    mObject->SetScript(init, true);
    // Brings the parameter block to its state at time 0. Objects of a library keep the block as
    // stored, and they are the sources that InstanceOf clones.
    if (!mLibrary)
        for (uint32_t i = 0; i < init->trackCount; ++i)
            init->tracks[i].Evaluate(0, mObject->data, mObject->dataSize);
    if (mObject->type == FEObjType_List) static_cast<FEListBox*>(mObject)->ComputeStarts();
    if (mParent != nullptr)
        FEGroup::AddChild(mParent, mObject);
    else
        mPackage->objects.Append(mObject);
    if (mObject->type == FEObjType_CodeList) {
        auto* list = static_cast<FECodeListBox*>(mObject);
        list->game = mEngine->GetGameInterface();
        list->FillAll();
    }
    // The package tree owns the object now. Without this reset the next DropCurrent would delete
    // it while the tree still points to it.
    mObject = nullptr;
    return true;
}

// Replaces the object being built with a clone of a library object, found through the link whose
// objectGUID matches. If several links match, the last one wins. It relies on Libraries having
// loaded the library already.
bool FEPackageLoader::InstanceOf(uint32_t guid, uint32_t nameHash, uint32_t flags, int16_t resourceIndex) {
    const FELibraryLink* link = nullptr;
    for (uint32_t i = 0; i < mPackage->libraryLinkCount; ++i)
        if (mPackage->libraryLinks[i].objectGUID == guid) link = &mPackage->libraryLinks[i];
    if (link == nullptr) return false;
    FEPackage* library = mEngine->FindLibrary(link->libraryHash);
    FEObject* source = library != nullptr ? library->FindObjectByGUID(link->libraryObjectGUID) : nullptr;
    if (source == nullptr) return false;
    FEObject* copy = source->Clone(true);
    copy->guid = guid;
    copy->nameHash = nameHash;
    // Flags are combined, so an instance can add flags but not clear those of its source.
    copy->flags = flags | source->flags;
    copy->resourceIndex = resourceIndex;
    // An instance that names no resource keeps the handles of the library object; one that does
    // gets its own from ConnectResources.
    if (resourceIndex == -1) {
        copy->handle = source->handle;
        copy->handle2 = source->handle2;
    }
    for (FEMinNode* n = copy->scripts.GetHead(); n != nullptr; n = n->next) {
        auto* s = static_cast<FEScript*>(n);
        // Chains go back to ids, so that a later record can change them before ObjectChunk links
        // them again.
        if (s->chain != nullptr) s->chainId = s->chain->id;
        s->chain = nullptr;
    }
    delete mObject;
    mObject = copy;
    mInstance = true;
    return true;
}

bool FEPackageLoader::ObjectRecords(Span data) {
    // The type record has to come first and may appear once; it creates the object that the others
    // fill in.
    return ForEachRecord(data.p, data.n, [&](uint16_t tag, const unsigned char* d, uint32_t n) {
        if (tag == Tag('O', 't')) {
            uint32_t size = 0;
            if (n < 4 || mObject != nullptr || !TypeSize(U32(d), &size) || size < MinimumDataSize(U32(d)))
                return false;
            mObject = FECreateObject(U32(d));
            mObject->AllocateData(size);
            return true;
        }
        if (mObject == nullptr) return false;
        FEObject* o = mObject;
        const uint32_t kind = o->type;
        switch (tag) {
        case Tag('O', 'P'): {
            if (n < 14) return false;
            const uint32_t guid = U32(d), nameHash = U32(d + 4), flags = U32(d + 8);
            const auto resourceIndex = static_cast<int16_t>(U16(d + 12));
            // Here -1 means no resource. The cast turns other negative values into large ones, so
            // -2 is compared as 65534.
            if (resourceIndex != -1 && static_cast<uint16_t>(resourceIndex) >= mPackage->resourceCount)
                return false;
            if ((flags & FEObjFlag_LibraryInstance) != 0) {
                if (!InstanceOf(guid, nameHash, flags, resourceIndex)) return false;
            } else {
                o->guid = guid;
                o->nameHash = nameHash;
                o->flags = flags;
                o->resourceIndex = resourceIndex;
            }
            if ((flags & FEObjFlag_Button) != 0) {
                if (mButtonsFilled >= mPackage->buttonCount) return false;
                // Uses mObject, not o: InstanceOf has deleted the object o pointed to when this is
                // a library instance.
                mPackage->buttons[mButtonsFilled++] = mObject;
            }
            return true;
        }
        case Tag('O', 'h'):
            if (n < 4) return false;
            o->nameHash = U32(d);
            return true;
        case Tag('O', 'n'):
            if (!Terminated(d, n)) return false;
            if (mEngine->keepObjectNames) o->SetName(reinterpret_cast<const char*>(d));
            return true;
        case Tag('P', 'A'): {
            if (n < 4) return false;
            // Only objects already attached can be found, so a group must come before its
            // children. An unknown GUID gives no parent, and the object goes to the top level.
            FEObject* parent = mPackage->FindObjectByGUID(U32(d));
            if (parent != nullptr && parent->type != FEObjType_Group) return false;
            mParent = static_cast<FEGroup*>(parent);
            return true;
        }
        case Tag('S', 'A'):
            // Copies whole words only: 10 bytes of data write 8. The data may be shorter than the
            // block but not longer.
            if ((n & ~3u) > o->dataSize) return false;
            if (n >= 4) std::memcpy(o->data, d, n & ~3u);
            return true;
        default:
            break;
        }
        if (kind == FEObjType_List) return static_cast<FEListBox*>(o)->Record(tag, d, n);
        if (kind == FEObjType_CodeList) return static_cast<FECodeListBox*>(o)->Record(tag, d, n);
        // Too short to hold a word. Such a record is skipped, except for a string's label or text,
        // which fails the load.
        if (n < 4) return tag == Tag('S', 'L') || tag == Tag('S', 't') ? false : true;
        const uint32_t value = U32(d);
        if (IsImage(kind) && tag == Tag('I', 'f')) static_cast<FEImage*>(o)->imageFlags = value;
        if (kind == FEObjType_MultiImage) {
            auto* m = static_cast<FEMultiImage*>(o);
            const uint16_t textures[] = {Tag('M', '1'), Tag('M', '2'), Tag('M', '3')};
            const uint16_t modes[] = {Tag('M', 'a'), Tag('M', 'b'), Tag('M', 'c')};
            for (int i = 0; i < 3; ++i) {
                if (tag == textures[i]) m->textures[i] = value;
                if (tag == modes[i]) m->modes[i] = value;
            }
        }
        if (kind != FEObjType_String) return true;
        auto* s = static_cast<FEString*>(o);
        switch (tag) {
        case Tag('S', 'H'):
            FEStringSetLanguageHash(s, value);
            break;
        case Tag('S', 'L'):
            if (!Terminated(d, n)) return false;
            if (mEngine->keepObjectNames) s->SetLanguageLabel(reinterpret_cast<const char*>(d));
            break;
        case Tag('S', 'b'):
            // Limits how much memory a single record can ask for.
            if (value > kMaxTextCapacity) return false;
            s->ReserveText(value);
            break;
        case Tag('S', 'j'):
            s->justification = value;
            break;
        case Tag('S', 'l'):
            s->leading = static_cast<int32_t>(value);
            break;
        case Tag('S', 'w'):
            s->maxWidth = static_cast<int32_t>(value);
            break;
        case Tag('S', 't'): {
            uint32_t length = 0;
            // Tests the second byte of each unit, so a unit cut off by the end of the record is
            // never read. Six bytes holding two characters and a zero stop at length 2, and 5 < 6
            // passes; without the zero, n is 4 and 5 >= 4 fails.
            while (length * 2 + 1 < n && U16(d + length * 2) != 0)
                ++length;
            if (length * 2 + 1 >= n) return false; // no terminator in the record
            auto* text = new uint16_t[length + 1];
            std::memcpy(text, d, length * 2);
            text[length] = 0;
            s->SetWideText(text);
            delete[] text;
            break;
        }
        default:
            break;
        }
        return true;
    });
}

bool FEPackageLoader::ResponseRecords(Span data, FEMinList* list, FEObject* owner) {
    FEMessageResponse* current = nullptr;
    // Stays at -1 until the first command record; argument records before that are refused.
    int64_t index = -1;
    const bool instance = mInstance && owner == mObject;
    return ForEachRecord(data.p, data.n, [&](uint16_t tag, const unsigned char* d, uint32_t n) {
        if (tag == Tag('M', 'i')) {
            if (n < 4) return false;
            current = nullptr;
            // An instance starts with the responses cloned from its source. One for the same
            // message is emptied and refilled instead of being added a second time; other cloned
            // responses stay.
            if (instance)
                for (FEMinNode* r = list->GetHead(); r != nullptr; r = r->next)
                    if (static_cast<FEMessageResponse*>(r)->message == U32(d)) {
                        current = static_cast<FEMessageResponse*>(r);
                        current->ClearCommands();
                        break;
                    }
            if (current == nullptr) {
                current = FEPool::AllocResponse();
                current->message = U32(d);
                list->Append(current);
            }
            index = -1;
            return true;
        }
        if (current == nullptr) return false;
        switch (tag) {
        case Tag('M', 'c'):
            // Each command needs a record of at least 8 bytes, a 4-byte head and the opcode, which
            // bounds the count.
            if (n < 4 || U32(d) > data.n / 8) return false;
            current->SetCount(U32(d));
            return true;
        case Tag('R', 'i'):
            if (n < 4 || index + 1 >= static_cast<int64_t>(current->count)) return false;
            ++index;
            // The string has to be cleared while the old opcode still marks the argument as one,
            // before both are overwritten.
            if (FEResponseCommand::HasStringArgument(current->commands[index].opcode))
                current->SetString(index, nullptr);
            current->commands[index].opcode = U32(d);
            current->commands[index].argument = 0;
            return true;
        default:
            break;
        }
        if (index < 0) return false;
        FEResponseCommand& c = current->commands[index];
        switch (tag) {
        case Tag('R', 'u'):
            if (n < 4) return false;
            // A string command keeps its string: a number is no pointer.
            if (!FEResponseCommand::HasStringArgument(c.opcode)) c.argument = U32(d);
            return true;
        case Tag('R', 's'):
            if (!Terminated(d, n)) return false;
            if (FEResponseCommand::HasStringArgument(c.opcode))
                current->SetString(index, reinterpret_cast<const char*>(d));
            return true;
        case Tag('R', 't'):
            if (n < 4) return false;
            c.target = static_cast<int32_t>(U32(d));
            return true;
        default:
            return true;
        }
    });
}

// Reads one script chunk. It either builds a new script, owned here until the end, or edits one
// the object already has, picked by an 'SI' record. A chunk adds at most one script, because
// starting another destroys the unattached one.
bool FEPackageLoader::ScriptRecords(Span data) {
    FEObject* o = mObject;
    FEScript* script = nullptr;
    bool owned = false; // a new script, not yet in the object's list
    FEKeyTrack* track = nullptr;
    uint32_t filled = 0, runningOffset = 0;
    auto drop = [&] {
        if (owned) FEPool::DestroyScript(script);
        script = nullptr;
        owned = false;
    };
    auto fresh = [&] {
        drop();
        script = FEPool::AllocScript();
        owned = true;
        track = nullptr;
        filled = runningOffset = 0;
    };
    const bool ok = ForEachRecord(data.p, data.n, [&](uint16_t tag, const unsigned char* d, uint32_t n) {
        switch (tag) {
        case Tag('S', 'n'):
            if (!Terminated(d, n)) return false;
            fresh();
            if (mEngine->keepScriptNames) {
                script->SetName(reinterpret_cast<const char*>(d));
                // Provisional: a header record that follows replaces the id.
                script->id = FEHashUpper(script->name);
            }
            return true;
        case Tag('S', 'h'):
            // Each track needs a record of at least 12 bytes, a 4-byte head and 8 bytes of fields,
            // which bounds the track count.
            if (n < 16 || U32(d + 12) > data.n / 12) return false;
            if (script == nullptr) fresh();
            script->id = U32(d);
            script->length = U32(d + 4);
            script->flags = U32(d + 8);
            script->SetTrackCount(U32(d + 12));
            track = nullptr;
            filled = runningOffset = 0;
            return true;
        case Tag('S', 'I'):
            if (n < 4) return false;
            // A script under construction is given up here. The one found belongs to the object,
            // so owned stays false and drop will not destroy it.
            drop();
            script = o->FindScript(U32(d));
            track = nullptr;
            return script != nullptr;
        default:
            break;
        }
        if (script == nullptr) return false;
        switch (tag) {
        case Tag('S', 'l'):
            if (n < 4) return false;
            script->length = U32(d);
            return true;
        case Tag('S', 'f'):
            if (n < 4) return false;
            script->flags = U32(d);
            return true;
        case Tag('S', 'c'):
            if (n < 4) return false;
            script->chainId = U32(d);
            script->chain = nullptr;
            return true;
        case Tag('F', 'I'): {
            if (n < 8 || filled >= script->trackCount) return false;
            track = &script->tracks[filled++];
            track->paramType = d[0];
            track->valueSize = d[1];
            track->interpolation = d[2];
            track->loopMode = d[3];
            // The length is the low 24 bits, sign-extended: 0x00FFFFFF becomes -1. The offset is
            // the sum of the earlier value sizes in words, so tracks of 16, 12 and 4 bytes start
            // at words 0, 4 and 7.
            track->SetLengthAndOffset(static_cast<int32_t>(U32(d + 4) << 8) >> 8, runningOffset);
            runningOffset += d[1] / 4u;
            return runningOffset < 256;
        }
        // Selects a track by field index instead of position. An existing track for that field is
        // reused; otherwise one is inserted with defaults taken from the field.
        case Tag('T', 'i'): {
            if (n < 2) return false;
            const FETypeNode* type = mEngine->GetTypeTable().FindType(o->type);
            const FEFieldNode* field = type != nullptr ? type->GetField(U16(d)) : nullptr;
            if (field == nullptr) return false;
            const uint32_t word = field->offset / 4;
            track = script->FindTrack(word);
            if (track != nullptr) return true;
            uint32_t at = 0;
            // Finds the place that keeps tracks ordered by data offset: with offsets 0, 4 and 9,
            // word 7 goes in at index 2.
            while (at < script->trackCount && script->tracks[at].GetDataOffset() < word)
                ++at;
            InsertTrack(script, at);
            track = &script->tracks[at];
            track->paramType = static_cast<uint8_t>(field->paramType);
            track->valueSize = static_cast<uint8_t>(field->size);
            track->interpolation = FEInterp_Linear;
            track->loopMode = 0;
            track->SetLengthAndOffset(static_cast<int32_t>(script->length), word);
            // The insertion moved tracks that 'FI' records had filled, so the next free slot moves
            // as well. With 3 filled and an insertion at 1, the next one is slot 4.
            if (filled > at) ++filled;
            return true;
        }
        case Tag('E', 'V'):
            // Events are 12 bytes each; a shorter tail is ignored.
            script->SetEventCount(n / 12);
            if (n >= 12) std::memcpy(script->events, d, (n / 12) * 12);
            return true;
        default:
            break;
        }
        if (track == nullptr) return false;
        switch (tag) {
        case Tag('T', 't'):
            if (n < 1) return false;
            track->interpolation = d[0];
            return true;
        case Tag('T', 'a'):
            if (n < 1) return false;
            track->loopMode = d[0];
            return true;
        case Tag('T', 'o'):
            if (n < 1) return false;
            // Overrides the offset worked out from the running sum. The sum itself does not
            // change, so later tracks continue from it.
            track->SetLengthAndOffset(track->GetLength(), d[0]);
            return true;
        case Tag('T', 'b'):
            if (track->valueSize > 16 || n < 4u + track->valueSize) return false;
            track->baseKey.time = static_cast<int32_t>(U32(d));
            std::memcpy(track->baseKey.value, d + 4, track->valueSize);
            return true;
        case Tag('K', 'd'): {
            const uint32_t record = 4u + track->valueSize;
            if (track->valueSize > 16 || n % record != 0) return false;
            // A track of a cloned script can already hold keys; the record replaces them. An empty
            // record clears the list and leaves the base key as it was.
            track->keys.DeleteAll();
            for (uint32_t at = 0; at < n; at += record) {
                // The first key is stored in the track itself and the rest go to its list. With
                // 16-byte values a key takes 20 bytes, so 60 bytes give the base key and two list
                // keys.
                FEKeyNode* key = at == 0 ? &track->baseKey : FEPool::AllocKey();
                key->time = static_cast<int32_t>(U32(d + at));
                std::memcpy(key->value, d + at + 4, track->valueSize);
                if (at != 0) track->keys.Append(key);
            }
            return true;
        }
        default:
            return true;
        }
    });
    // The fit is tested at the end because an offset record can still move a track after it was
    // set up.
    if (!ok || (script != nullptr && !TracksFit(script, o->dataSize))) {
        drop();
        return false;
    }
    // Instances change only the scripts they name; their new scripts are dropped.
    if (owned && !mInstance) {
        o->scripts.Append(script);
        owned = false;
    }
    drop();
    return true;
}

// Fills the message target table. It needs the finished object tree, since a GUID that matches no
// object fails the load.
bool FEPackageLoader::Targets(Span data) {
    uint32_t filled = 0;
    return ForEachRecord(data.p, data.n, [&](uint16_t tag, const unsigned char* d, uint32_t n) {
        if (tag == Tag('T', 'c')) {
            // A target record takes at least 8 bytes, its head and the message word, which bounds
            // the count.
            if (n < 4 || mPackage->targets != nullptr || U32(d) > data.n / 8) return false;
            mPackage->targetCount = U32(d);
            mPackage->targets =
                mPackage->targetCount != 0 ? new FEMessageTarget[mPackage->targetCount]() : nullptr;
            return true;
        }
        if (tag != Tag('M', 't')) return true;
        if (n < 4 || filled >= mPackage->targetCount) return false;
        FEMessageTarget& target = mPackage->targets[filled++];
        target.message = U32(d);
        // The first word is the message and the rest are GUIDs: 16 bytes name three objects.
        const uint32_t count = n / 4 - 1;
        target.capacity = count;
        target.objects = count != 0 ? new FEObject*[count] : nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            FEObject* object = mPackage->FindObjectByGUID(U32(d + 4 + i * 4));
            if (object == nullptr) return false;
            target.objects[target.count++] = object;
        }
        return true;
    });
}
