/*
 * Holds the shared behaviour of the screen objects: a raw block of parameter words, the scripts
 * that animate it and the responses bound to messages. A setter writes the live block and also the
 * base key of the matching track in each script, so the two stay in step. Starting a script
 * rebases its relative tracks on the live values. Cloning copies the block, responses and scripts,
 * then rewrites GUID references from the source objects to their copies. Groups are walked by the
 * type word, which must therefore agree with the real class of the object.
 */
#include "frontend/engine/fe/FEObject.h"

#include "frontend/engine/fe/FEListBox.h"

#include "core/Hash.h"
#include "frontend/engine/fe/FEMessageResponse.h"
#include "frontend/engine/fe/FEPool.h"
#include "frontend/engine/fe/FEUtil.h"
#include "frontend/engine/text/LocalizedText.h"

#include <cstring>
#include <vector>

namespace {
// Starts at 1 because Retarget passes the value 0 through unchanged.
uint32_t gNextGUID = 1;

struct TrackParam {
    uint32_t offset;
    uint32_t type;
};
// The position in this table is the track index, so the order is fixed: the setters below pass 0
// for colour, 2 for position and 4 for size.
constexpr TrackParam kTrackParams[] = {
    {FEParamOffset::Color, FEParamType_Color},
    {FEParamOffset::Pivot, FEParamType_Vector3},
    {FEParamOffset::Position, FEParamType_Vector3},
    {FEParamOffset::Rotation, FEParamType_Quaternion},
    {FEParamOffset::Size, FEParamType_Vector3},
    {FEParamOffset::SourceUpperLeft, FEParamType_Vector2},
    {FEParamOffset::SourceLowerRight, FEParamType_Vector2},
    {FEParamOffset::TopLeft, FEParamType_Color},
    {FEParamOffset::TopRight, FEParamType_Color},
    {FEParamOffset::BottomRight, FEParamType_Color},
    {FEParamOffset::BottomLeft, FEParamType_Color},
};

FEVector3 Add(const FEVector3& a, const FEVector3& b) {
    return FEVector3{a.x + b.x, a.y + b.y, a.z + b.z};
}
// Channels are summed without clamping: 200 plus 100 gives 300.
FEColor Add(const FEColor& a, const FEColor& b) {
    return FEColor{a.b + b.b, a.g + b.g, a.r + b.r, a.a + b.a};
}

// Sets (or adds to) a value of the track's base key.
template <class T> void SetBase(FEKeyTrack* track, const T& value, bool relative) {
    // A track whose values are narrower than T is skipped, as the copies below would run past its
    // value.
    if (track->valueSize < sizeof(T)) return;
    T base;
    std::memcpy(&base, track->baseKey.value, sizeof(T));
    base = relative ? Add(base, value) : value;
    std::memcpy(track->baseKey.value, &base, sizeof(T));
    track->loopMode &= FEKeyTrack::kLoopModeMask;
}

// Every script's track is changed, not just the current one's, so the new value also holds after a
// script switch. A relative change adds the same amount to base and live value: base 3 and live
// 10, moved by 5, become 8 and 15, still 7 apart. An unknown track index changes nothing.
template <class T> void SetParam(FEObject* object, uint32_t trackIndex, const T& value, bool relative) {
    uint32_t offset = 0, type = 0;
    if (!FETrackParam(trackIndex, &offset, &type)) return;
    for (FEMinNode* n = object->scripts.GetHead(); n != nullptr; n = n->next)
        if (FEKeyTrack* track = static_cast<FEScript*>(n)->FindTrack(offset / 4))
            SetBase(track, value, relative);
    const T current = object->Read<T>(offset);
    object->Write(offset, relative ? Add(current, value) : value);
}

// The objects of a subtree in visiting order, the root first.
void Flatten(const FEObject* object, std::vector<const FEObject*>* out) {
    out->push_back(object);
    if (object->type != FEObjType_Group) return;
    for (const FEMinNode* n = static_cast<const FEGroup*>(object)->children.GetHead(); n != nullptr;
         n = n->next)
        Flatten(static_cast<const FEObject*>(n), out);
}

// Replaces GUID words of responses and script events by the map.
void Retarget(FEObject* object, const std::vector<uint32_t>& from, const std::vector<uint32_t>& to) {
    auto map = [&](uint32_t value) -> uint32_t {
        // These two values are never looked up, so they stay as they are in every copy.
        if (value == 0 || value == 0xFFFFFFFFu) return value;
        for (size_t i = 0; i < from.size(); ++i)
            if (from[i] == value) return to[i];
        // A GUID outside the map is kept, so a reference to an object that was not copied still
        // names that object.
        return value;
    };
    for (FEMinNode* n = object->responses.GetHead(); n != nullptr; n = n->next) {
        auto* r = static_cast<FEMessageResponse*>(n);
        for (uint32_t i = 0; i < r->count; ++i) {
            FEResponseCommand& c = r->commands[i];
            // A string opcode's argument is a pointer, which must not be compared with GUIDs or
            // replaced.
            if (!FEResponseCommand::HasStringArgument(c.opcode))
                c.argument = map(static_cast<uint32_t>(c.argument));
            c.target = static_cast<int32_t>(map(static_cast<uint32_t>(c.target)));
        }
    }
    for (FEMinNode* n = object->scripts.GetHead(); n != nullptr; n = n->next) {
        auto* s = static_cast<FEScript*>(n);
        for (uint32_t i = 0; i < s->eventCount; ++i)
            s->events[i].target = static_cast<int32_t>(map(static_cast<uint32_t>(s->events[i].target)));
    }
}
} // namespace

int FETrackWordOffset(uint32_t trackIndex) {
    return trackIndex < std::size(kTrackParams) ? static_cast<int>(kTrackParams[trackIndex].offset / 4) : -1;
}

bool FETrackParam(uint32_t trackIndex, uint32_t* byteOffset, uint32_t* type) {
    if (trackIndex >= std::size(kTrackParams)) return false;
    *byteOffset = kTrackParams[trackIndex].offset;
    *type = kTrackParams[trackIndex].type;
    return true;
}

// Each construction takes a new GUID, clones included; CopyFrom leaves it alone and only maps
// references to it.
FEObject::FEObject(uint32_t kind) : guid(gNextGUID++), type(kind) {}

FEObject::~FEObject() {
    FEDataSlotPools::Free(data);
    delete[] name;
    if (renderData != nullptr) renderData->Release();
    // The script and response lists delete their records (into the pools).
}

uint32_t FEObject::PeekNextGUID() {
    return gNextGUID;
}

// Old contents are dropped, not carried over. The new block is zeroed, and a failed allocation
// leaves dataSize at 0 so that the size never promises memory that is not there.
void FEObject::AllocateData(uint32_t size) {
    FEDataSlotPools::Free(data);
    data = static_cast<unsigned char*>(FEDataSlotPools::Alloc(size));
    dataSize = data != nullptr ? size : 0;
    if (data != nullptr) std::memset(data, 0, size);
}

// The old name is freed before the text is read, so the text must not be this object's own name.
void FEObject::SetName(const char* text) {
    delete[] name;
    name = FEStrDup(text);
    nameHash = FEHashUpper(text);
}

// The comparison has to come before the write, while GetPosition still returns the old value. A
// relative move is compared with zero instead, since v is then the change itself. The value is
// written even when it is too close to the old one to mark the object dirty. SetSize and SetColor
// work the same way.
void FEObject::SetPosition(const FEVector3& v, bool relative) {
    if (!FEVector3Near(v, relative ? FEVector3{0, 0, 0} : GetPosition())) flags |= FEObjFlag_Dirty;
    SetParamVector3(2, v, relative);
}

void FEObject::SetSize(const FEVector3& v, bool relative) {
    if (!FEVector3Near(v, relative ? FEVector3{0, 0, 0} : GetSize())) flags |= FEObjFlag_Dirty;
    SetParamVector3(4, v, relative);
}

void FEObject::SetColor(const FEColor& c, bool relative) {
    if (!FEColorNear(c, relative ? FEColor{0, 0, 0, 0} : GetColor())) flags |= FEObjFlag_Dirty;
    SetParamColor(0, c, relative);
}

void FEObject::SetParamVector3(uint32_t trackIndex, const FEVector3& v, bool relative) {
    SetParam(this, trackIndex, v, relative);
}

void FEObject::SetParamColor(uint32_t trackIndex, const FEColor& c, bool relative) {
    SetParam(this, trackIndex, c, relative);
}

// Rotations combine by multiplication, so they cannot go through SetParam, which adds. With q as
// the second operand for both base and live value, a unit q leaves the offset that
// RebaseRelativeTracks computes between them unchanged.
void FEObject::SetRotation(const FEQuaternion& q, bool multiply) {
    flags |= FEObjFlag_Dirty;
    for (FEMinNode* n = scripts.GetHead(); n != nullptr; n = n->next) {
        FEKeyTrack* track = static_cast<FEScript*>(n)->FindTrack(FEParamOffset::Rotation / 4);
        if (track == nullptr || track->valueSize < sizeof(FEQuaternion)) continue;
        FEQuaternion base;
        std::memcpy(&base, track->baseKey.value, sizeof base);
        base = multiply ? FEQuaternionMultiply(base, q) : q;
        std::memcpy(track->baseKey.value, &base, sizeof base);
        track->loopMode &= FEKeyTrack::kLoopModeMask;
    }
    Write(FEParamOffset::Rotation, multiply ? FEQuaternionMultiply(GetRotation(), q) : q);
}

// With duplicate ids the first script in the list wins.
FEScript* FEObject::FindScript(uint32_t id) const {
    for (FEMinNode* n = scripts.GetHead(); n != nullptr; n = n->next)
        if (static_cast<FEScript*>(n)->id == id) return static_cast<FEScript*>(n);
    return nullptr;
}

// Asking for the script that is already current does nothing unless forced; a forced call rebases
// it and restarts it at time 0. A null script is ignored and the current one stays.
void FEObject::SetScript(FEScript* script, bool force) {
    if (script == nullptr || (!force && script == currentScript)) return;
    currentScript = script;
    // Works on currentScript, so it must follow the assignment above.
    RebaseRelativeTracks();
    script->time = 0;
}

// Returns the script found even when it was already current and was not restarted. An unknown id
// returns null and leaves the current script in place.
FEScript* FEObject::SetScriptByHash(uint32_t id, bool force) {
    FEScript* script = FindScript(id);
    SetScript(script, force);
    return script;
}

// Unlike SetScript, this accepts null and keeps the script's time, which lets CopyFrom select a
// script without rewinding it.
void FEObject::SetCurrentScript(FEScript* script) {
    currentScript = script;
    RebaseRelativeTracks();
}

// Sets the first key of each linear relative track to the live value minus the base, so that base
// plus key gives what the object shows now and the motion starts without a jump. With a live x of
// 30 and a base of 10, the first key becomes 20.
void FEObject::RebaseRelativeTracks() {
    FEScript* script = currentScript;
    if (script == nullptr) return;
    for (uint32_t i = 0; i < script->trackCount; ++i) {
        FEKeyTrack& track = script->tracks[i];
        // Done before the interpolation test, so it applies to every track of the script.
        track.loopMode &= FEKeyTrack::kLoopModeMask;
        if (track.interpolation != FEInterp_LinearRelative) continue;
        auto* first = static_cast<FEKeyNode*>(track.keys.ResolveHead());
        const uint32_t offset = track.GetDataOffset() * 4;
        const uint32_t size = FEParamTypeSize(track.paramType);
        // Skips a track without keys, of unknown size, with values too narrow for its type, or
        // whose parameter lies outside this object's data block.
        if (first == nullptr || size == 0 || size > track.valueSize || !HasParam(offset, size)) continue;
        if (track.paramType == FEParamType_Quaternion) {
            FEQuaternion current = Read<FEQuaternion>(offset), base;
            std::memcpy(&base, track.baseKey.value, sizeof base);
            // For a unit quaternion the conjugate is the inverse, so this product is the rotation
            // counterpart of the subtraction used below.
            const FEQuaternion conjugate{-base.x, -base.y, -base.z, base.w};
            const FEQuaternion value = FEQuaternionMultiply(current, conjugate);
            std::memcpy(first->value, &value, sizeof value);
        } else if (track.paramType == FEParamType_Float || track.paramType == FEParamType_Vector2 ||
                   track.paramType == FEParamType_Vector3) {
            for (uint32_t c = 0; c < size / 4; ++c) {
                float cur, base;
                std::memcpy(&cur, data + offset + c * 4, 4);
                std::memcpy(&base, track.baseKey.value + c * 4, 4);
                const float v = cur - base;
                std::memcpy(first->value + c * 4, &v, 4);
            }
        } else {
            // The remaining types are treated as 32-bit integers, and differences may be negative:
            // a live 40 over a base of 255 gives -215. Subtracting as unsigned avoids signed
            // overflow.
            for (uint32_t c = 0; c < size / 4; ++c) {
                int32_t cur, base;
                std::memcpy(&cur, data + offset + c * 4, 4);
                std::memcpy(&base, track.baseKey.value + c * 4, 4);
                const int32_t v =
                    static_cast<int32_t>(static_cast<uint32_t>(cur) - static_cast<uint32_t>(base));
                std::memcpy(first->value + c * 4, &v, 4);
            }
        }
    }
}

// Chains are stored as ids and resolved among this object's own scripts; an id without a match
// gives null. CopyFrom calls this once all scripts are appended, since a chain may name a later
// one.
void FEObject::LinkScriptChains() {
    for (FEMinNode* n = scripts.GetHead(); n != nullptr; n = n->next) {
        auto* s = static_cast<FEScript*>(n);
        s->chain = FindScript(s->chainId);
    }
}

// Meant for a freshly made object of the same class: responses and scripts are appended to
// whatever is already there, and the type word is overwritten. The GUID stays the copy's own, and
// handle2 starts again at 0.
void FEObject::CopyFrom(const FEObject& source, bool shareKeys) {
    AllocateData(source.dataSize);
    if (data != nullptr) std::memcpy(data, source.data, dataSize);
    type = source.type;
    flags = source.flags;
    renderContext = source.renderContext;
    resourceIndex = source.resourceIndex;
    handle = source.handle;
    handle2 = 0;
    SetName(source.name);
    // Taken from the source rather than from the text, as the hash may have been set without a
    // name.
    nameHash = source.nameHash;
    const std::vector<uint32_t> from{source.guid}, to{guid};
    for (const FEMinNode* n = source.responses.GetHead(); n != nullptr; n = n->next) {
        const auto* r = static_cast<const FEMessageResponse*>(n);
        FEMessageResponse* copy = FEPool::AllocResponse();
        copy->message = r->message;
        copy->CopyCommands(*r);
        responses.Append(copy);
    }
    for (const FEMinNode* n = source.scripts.GetHead(); n != nullptr; n = n->next) {
        FEScript* copy = FEPool::AllocScript();
        copy->CopyFrom(*static_cast<const FEScript*>(n), shareKeys);
        scripts.Append(copy);
    }
    // Runs after both lists are filled, and turns the source's references to itself into
    // references to the copy.
    Retarget(this, from, to);
    LinkScriptChains();
    // The pointer in the source belongs to the source's script list, so the copy's counterpart is
    // looked up by id.
    if (source.currentScript != nullptr) SetCurrentScript(FindScript(source.currentScript->id));
}

FEObject* FEObject::Clone(bool shareKeys) const {
    auto* copy = new FEObject(type);
    copy->CopyFrom(*this, shareKeys);
    return copy;
}

void FEImage::CopyImage(const FEImage& source, bool shareKeys) {
    CopyFrom(source, shareKeys);
    imageFlags = source.imageFlags;
}

FEObject* FEImage::Clone(bool shareKeys) const {
    auto* copy = new FEImage(type);
    copy->CopyImage(*this, shareKeys);
    return copy;
}

FEObject* FEColoredImage::Clone(bool shareKeys) const {
    auto* copy = new FEColoredImage();
    copy->CopyImage(*this, shareKeys);
    return copy;
}

FEObject* FEAnimImage::Clone(bool shareKeys) const {
    auto* copy = new FEAnimImage();
    copy->CopyImage(*this, shareKeys);
    return copy;
}

FEObject* FESimpleImage::Clone(bool shareKeys) const {
    auto* copy = new FESimpleImage();
    copy->CopyFrom(*this, shareKeys);
    return copy;
}

// Textures and modes are members outside the data block and need copying here; the mask
// coordinates lie inside it and come along with CopyImage.
FEObject* FEMultiImage::Clone(bool shareKeys) const {
    auto* copy = new FEMultiImage();
    copy->CopyImage(*this, shareKeys);
    std::memcpy(copy->textures, textures, sizeof textures);
    std::memcpy(copy->modes, modes, sizeof modes);
    return copy;
}

uint32_t FEMultiImage::GetTexture(uint32_t index) const {
    return index < 3 ? textures[index] : 0xFFFFFFFFu;
}

// Each corner is two floats, hence the step of 8 bytes: mask 2 lies 16 bytes after mask 0. Only
// the live data is written, not the base keys of any track.
void FEMultiImage::SetMaskCoords(uint32_t index, float ulx, float uly, float lrx, float lry) {
    if (index > 2) return;
    Write(FEParamOffset::MaskUpperLeft + index * 8, FEVector2{ulx, uly});
    Write(FEParamOffset::MaskLowerRight + index * 8, FEVector2{lrx, lry});
}

// On false the four outputs are left untouched.
bool FEMultiImage::GetMaskCoords(uint32_t index, float* ulx, float* uly, float* lrx, float* lry) const {
    if (index > 2) return false;
    const FEVector2 ul = Read<FEVector2>(FEParamOffset::MaskUpperLeft + index * 8);
    const FEVector2 lr = Read<FEVector2>(FEParamOffset::MaskLowerRight + index * 8);
    *ulx = ul.x;
    *uly = ul.y;
    *lrx = lr.x;
    *lry = lr.y;
    return true;
}

FEString::~FEString() {
    delete[] languageLabel;
    delete[] text;
}

// The capacity leaves out the terminator, so room for 10 characters allocates 11. It never
// shrinks, and after the call text is non-null even for n = 0.
void FEString::ReserveText(uint32_t n) {
    if (text != nullptr && capacity >= n) return;
    auto* grown = new uint16_t[n + 1];
    FEWideCopy(grown, text);
    delete[] text;
    text = grown;
    capacity = n;
}

void FEString::SetWideText(const uint16_t* wide) {
    const uint32_t n = FEWideLen(wide);
    const uint32_t current = FEWideLen(text);
    // Equal lengths are required before the contents are compared, so memcmp stays inside both
    // texts.
    if (n != current || (n != 0 && std::memcmp(wide, text, n * sizeof(uint16_t)) != 0))
        flags |= FEObjFlag_Dirty;
    ReserveText(n);
    FEWideCopy(text, wide);
}

void FEString::SetText(const char* narrow) {
    constexpr uint32_t kUnpackChars = 1024;
    uint16_t wide[kUnpackChars];
    bool differs = false;
    const char* p = narrow != nullptr ? narrow : "";
    uint32_t i = 0;
    // The capacity test comes before text[i] is read, which keeps a longer input from reading past
    // the buffer.
    for (; p[i] != '\0'; ++i)
        if (text == nullptr || i > capacity || text[i] != static_cast<unsigned char>(p[i])) {
            differs = true;
            break;
        }
    // Reaching the end of the input only proves that it is a prefix: "ab" against a stored "abc"
    // matches twice, then finds 'c' where the end should be.
    if (!differs && (text != nullptr ? text[i] != 0 : i != 0)) differs = true;
    if (differs) flags |= FEObjFlag_Dirty;
    // When the unpacker declines, the bytes are widened one by one, terminator included. The
    // unsigned cast keeps byte 0xE9 at 0x00E9 instead of sign-extending it to 0xFFE9.
    if (!LocalizerUnpackText(p, wide, kUnpackChars)) {
        const uint32_t n = static_cast<uint32_t>(std::strlen(p));
        ReserveText(n);
        for (uint32_t c = 0; c <= n; ++c)
            text[c] = static_cast<unsigned char>(p[c]);
        return;
    }
    // Ends the text within the local buffer before its length is taken, so at most 1023 unpacked
    // characters are kept.
    wide[kUnpackChars - 1] = 0;
    const uint32_t n = FEWideLen(wide);
    ReserveText(n);
    FEWideCopy(text, wide);
}

void FEString::SetLanguageLabel(const char* label) {
    delete[] languageLabel;
    languageLabel = FEStrDup(label);
    languageHash = FEHashUpper(label);
    flags |= FEObjFlag_Dirty;
}

// Changes the hash alone; the label text keeps its old value. That is why Clone copies the two
// separately.
void FEStringSetLanguageHash(FEString* string, uint32_t hash) {
    if (string->languageHash != hash) string->flags |= FEObjFlag_Dirty;
    string->languageHash = hash;
}

FEObject* FEString::Clone(bool shareKeys) const {
    auto* copy = new FEString();
    copy->CopyFrom(*this, shareKeys);
    copy->languageLabel = FEStrDup(languageLabel);
    copy->languageHash = languageHash;
    if (text != nullptr) {
        // Reserves the source's full capacity, not just its text length, so the copy has the same
        // room to grow.
        copy->ReserveText(capacity);
        FEWideCopy(copy->text, text);
    }
    copy->justification = justification;
    copy->leading = leading;
    copy->maxWidth = maxWidth;
    return copy;
}

FEObject* FEMovie::Clone(bool shareKeys) const {
    auto* copy = new FEMovie();
    copy->CopyFrom(*this, shareKeys);
    copy->playbackTime = playbackTime;
    return copy;
}

FEObject* FEGroup::Clone(bool shareKeys) const {
    auto* copy = new FEGroup();
    copy->CopyFrom(*this, shareKeys);
    for (const FEMinNode* n = children.GetHead(); n != nullptr; n = n->next)
        copy->children.Append(static_cast<const FEObject*>(n)->Clone(shareKeys));
    // Both trees are listed root first in the same child order, so equal positions hold an object
    // and its copy. Source GUIDs 5, 6, 7 and copies 20, 21, 22 map 5 to 20, 6 to 21 and 7 to 22.
    std::vector<const FEObject*> sourceTree, copyTree;
    Flatten(this, &sourceTree);
    Flatten(copy, &copyTree);
    std::vector<uint32_t> from, to;
    for (size_t i = 0; i < sourceTree.size() && i < copyTree.size(); ++i) {
        from.push_back(sourceTree[i]->guid);
        to.push_back(copyTree[i]->guid);
    }
    // Each child's own Clone could only map references within that child. This pass, with the map
    // of the whole tree, also covers references between siblings and between a child and this
    // group.
    Retarget(copy, from, to);
    for (FEMinNode* n = copy->children.GetHead(); n != nullptr; n = n->next)
        Retarget(static_cast<FEObject*>(n), from, to);
    return copy;
}

// Visits an object before its children, and the first false from the visitor ends the whole walk
// through all levels. The type and the next link are read after Visit returns, so the visitor must
// not delete or unlink the object it is given.
bool FEVisitList(const FEMinList& list, FEObjectCallback* visitor) {
    for (FEMinNode* n = list.GetHead(); n != nullptr; n = n->next) {
        auto* object = static_cast<FEObject*>(n);
        if (!visitor->Visit(object)) return false;
        if (object->type == FEObjType_Group && !static_cast<FEGroup*>(object)->VisitChildren(visitor))
            return false;
    }
    return true;
}

bool FEGroup::VisitChildren(FEObjectCallback* visitor) {
    return FEVisitList(children, visitor);
}

// The caller owns the result. An unlisted kind still yields a plain object that carries that kind
// as its type.
FEObject* FECreateObject(uint32_t kind) {
    switch (kind) {
    case FEObjType_Image:
        return new FEImage();
    case FEObjType_String:
        return new FEString();
    case FEObjType_List:
        return new FEListBox();
    case FEObjType_Group:
        return new FEGroup();
    case FEObjType_CodeList:
        return new FECodeListBox();
    case FEObjType_Movie:
        return new FEMovie();
    case FEObjType_ColoredImage:
        return new FEColoredImage();
    case FEObjType_AnimImage:
        return new FEAnimImage();
    case FEObjType_SimpleImage:
        return new FESimpleImage();
    case FEObjType_MultiImage:
        return new FEMultiImage();
    default:
        return new FEObject(kind);
    }
}
