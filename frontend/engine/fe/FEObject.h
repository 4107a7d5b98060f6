#pragma once
// The objects of a front-end package: the common part every kind shares
// (identity, flags, resource, parameter block, scripts, responses) and the
// classes of the kinds.
#include "frontend/engine/fe/FEList.h"
#include "frontend/engine/fe/FEScript.h"
#include "frontend/engine/fe/FETypes.h"

#include <cstdint>

enum FEObjType : uint32_t {
    FEObjType_Image = 1,
    FEObjType_String = 2,
    FEObjType_Model = 3,
    FEObjType_List = 4,
    FEObjType_Group = 5,
    FEObjType_CodeList = 6,
    FEObjType_Movie = 7,
    FEObjType_Effect = 8,
    FEObjType_ColoredImage = 9,
    FEObjType_AnimImage = 10,
    FEObjType_SimpleImage = 11,
    FEObjType_MultiImage = 12,
};

enum FEObjFlag : uint32_t {
    FEObjFlag_Hidden = 0x00000001,
    FEObjFlag_TextSet = 0x00000002, // a String's text given by the game, not its language hash
    FEObjFlag_ColorOverride = 0x00000010,
    FEObjFlag_MouseTarget = 0x00020000,
    FEObjFlag_NoAutoNavigate = 0x00080000,
    FEObjFlag_LibraryInstance = 0x00100000,
    FEObjFlag_Dirty = 0x00400000,
    FEObjFlag_ColorAnimating = 0x00800000,
    FEObjFlag_Animating = 0x01000000,
    FEObjFlag_NeedsRender = 0x02000000,
    FEObjFlag_Disabled = 0x04000000,
    FEObjFlag_Button = 0x10000000,
};
inline constexpr uint32_t FEObjFlag_DirtyMarks = 0x03C00000;

// Byte offsets of the parameters in the data block.
namespace FEParamOffset {
inline constexpr uint32_t Color = 0;
inline constexpr uint32_t Pivot = 16;
inline constexpr uint32_t Position = 28;
inline constexpr uint32_t Rotation = 40;
inline constexpr uint32_t Size = 56;
inline constexpr uint32_t SourceUpperLeft = 68;
inline constexpr uint32_t SourceLowerRight = 76;
inline constexpr uint32_t TopLeft = 84;
inline constexpr uint32_t TopRight = 100;
inline constexpr uint32_t BottomRight = 116;
inline constexpr uint32_t BottomLeft = 132;
inline constexpr uint32_t FrameNumber = 84;
inline constexpr uint32_t MaskUpperLeft = 84;
inline constexpr uint32_t MaskLowerRight = 108;
inline constexpr uint32_t PivotRotZ = 132;
// Bytes of the five parameters every kind has.
inline constexpr uint32_t BaseSize = 68;
} // namespace FEParamOffset

// Word offset of a track index's parameter (0-10), or -1.
int FETrackWordOffset(uint32_t trackIndex);
// Byte offset and type of a track index's parameter; false past index 10.
bool FETrackParam(uint32_t trackIndex, uint32_t* byteOffset, uint32_t* type);

// Per-object data owned by the game's renderer, which takes it back when
// the object is destroyed (Release: by default it is deleted).
struct FERenderData {
    virtual ~FERenderData() = default;
    virtual void Release() { delete this; }
};

class FEObject;
class FEGameInterface;

// Base of every visitor: Visit answers true to go on, false to stop.
class FEObjectCallback {
public:
    virtual ~FEObjectCallback() = default;
    virtual bool Visit(FEObject* object) = 0;
};

class FEObject : public FEMinNode {
public:
    explicit FEObject(uint32_t kind = 0);
    ~FEObject() override;
    FEObject(const FEObject&) = delete;
    FEObject& operator=(const FEObject&) = delete;

    // A new object of the same class: scripts, responses, parameters and
    // kind extras copied (see CopyFrom).
    virtual FEObject* Clone(bool shareKeys) const;

    // Gives the object a data block of the size (from the slot pools).
    void AllocateData(uint32_t size);
    void SetName(const char* name);

    void SetPosition(const FEVector3& v, bool relative);
    void SetSize(const FEVector3& v, bool relative);
    void SetColor(const FEColor& c, bool relative);
    void SetRotation(const FEQuaternion& q, bool multiply);
    void SetParamVector3(uint32_t trackIndex, const FEVector3& v, bool relative);
    void SetParamColor(uint32_t trackIndex, const FEColor& c, bool relative);

    FEVector3 GetPosition() const { return Read<FEVector3>(FEParamOffset::Position); }
    FEVector3 GetSize() const { return Read<FEVector3>(FEParamOffset::Size); }
    FEVector3 GetPivot() const { return Read<FEVector3>(FEParamOffset::Pivot); }
    FEColor GetColor() const { return Read<FEColor>(FEParamOffset::Color); }
    FEQuaternion GetRotation() const { return Read<FEQuaternion>(FEParamOffset::Rotation); }

    FEScript* FindScript(uint32_t id) const;
    void SetScript(FEScript* script, bool force);
    FEScript* SetScriptByHash(uint32_t id, bool force);
    void SetCurrentScript(FEScript* script);
    void RebaseRelativeTracks();
    // Links every script's chain id to the object's script with that id.
    void LinkScriptChains();

    // True when [offset, offset + size) lies in the data block.
    bool HasParam(uint32_t offset, uint32_t size) const {
        return offset + size <= dataSize && data != nullptr;
    }
    template <class T> T Read(uint32_t offset) const;
    template <class T> void Write(uint32_t offset, const T& value);

    uint32_t guid;
    uint32_t nameHash = 0xFFFFFFFFu;
    char* name = nullptr;
    uint32_t type;
    uint32_t flags = 0;
    uint16_t renderContext = 0;
    int16_t resourceIndex = -1;
    uint32_t handle = 0;
    uint32_t handle2 = 0;
    unsigned char* data = nullptr;
    uint32_t dataSize = 0;
    FEMinList responses;
    FEMinList scripts;
    FEScript* currentScript = nullptr;
    FERenderData* renderData = nullptr;

    // The position mapped through the matrix of the object's render context
    // when the game supplies one.
    FEVector3 GetScreenPosition(FEGameInterface* game) const;

    // The next GUID the counter gives (it only grows).
    static uint32_t PeekNextGUID();

protected:
    // Copies the common part from the source (steps shared by every class).
    void CopyFrom(const FEObject& source, bool shareKeys);
};

template <class T> T FEObject::Read(uint32_t offset) const {
    T value{};
    if (HasParam(offset, sizeof(T))) __builtin_memcpy(&value, data + offset, sizeof(T));
    return value;
}

template <class T> void FEObject::Write(uint32_t offset, const T& value) {
    if (HasParam(offset, sizeof(T))) __builtin_memcpy(data + offset, &value, sizeof(T));
}

class FEImage : public FEObject {
public:
    explicit FEImage(uint32_t kind = FEObjType_Image) : FEObject(kind) {}
    FEObject* Clone(bool shareKeys) const override;

    uint32_t imageFlags = 0;

protected:
    void CopyImage(const FEImage& source, bool shareKeys);
};

class FEColoredImage : public FEImage {
public:
    FEColoredImage() : FEImage(FEObjType_ColoredImage) {}
    FEObject* Clone(bool shareKeys) const override;
};

class FEAnimImage : public FEImage {
public:
    FEAnimImage() : FEImage(FEObjType_AnimImage) {}
    FEObject* Clone(bool shareKeys) const override;
};

class FESimpleImage : public FEObject {
public:
    FESimpleImage() : FEObject(FEObjType_SimpleImage) {}
    FEObject* Clone(bool shareKeys) const override;
};

class FEMultiImage : public FEImage {
public:
    FEMultiImage() : FEImage(FEObjType_MultiImage) {}
    FEObject* Clone(bool shareKeys) const override;

    // Texture hash 0-2; -1 for any other index.
    uint32_t GetTexture(uint32_t index) const;
    // Mask index 0-2; other indexes do nothing (Get answers false).
    void SetMaskCoords(uint32_t index, float ulx, float uly, float lrx, float lry);
    bool GetMaskCoords(uint32_t index, float* ulx, float* uly, float* lrx, float* lry) const;

    uint32_t textures[3] = {0, 0, 0};
    uint32_t modes[3] = {1, 1, 1};
};

class FEString : public FEObject {
public:
    FEString() : FEObject(FEObjType_String) {}
    ~FEString() override;
    FEObject* Clone(bool shareKeys) const override;

    // Marks the string dirty only when the text differs.
    void SetText(const char* text);
    void SetWideText(const uint16_t* text);
    void SetLanguageLabel(const char* label);
    // Grows the buffer to at least n characters, keeping the text.
    void ReserveText(uint32_t n);
    const uint16_t* GetText() const { return text; }

    char* languageLabel = nullptr;
    uint32_t languageHash = 0xFFFFFFFFu;
    uint16_t* text = nullptr;
    uint32_t capacity = 0;
    uint32_t justification = 0;
    int32_t leading = 0;
    int32_t maxWidth = 0;
};

// Sets a string's language hash, marking it dirty when it changes.
void FEStringSetLanguageHash(FEString* string, uint32_t hash);

class FEGroup : public FEObject {
public:
    FEGroup() : FEObject(FEObjType_Group) {}
    FEObject* Clone(bool shareKeys) const override;

    bool VisitChildren(FEObjectCallback* visitor);
    static void AddChild(FEGroup* group, FEObject* object) { group->children.Append(object); }

    FEMinList children;
};

class FEMovie : public FEObject {
public:
    FEMovie() : FEObject(FEObjType_Movie) {}
    FEObject* Clone(bool shareKeys) const override;

    uint32_t playbackTime = 0;
};

// The object of the kind's class (any unknown kind makes a plain object).
FEObject* FECreateObject(uint32_t kind);

// Visits an object list depth first, pre-order: a group's children are
// walked after a true answer on the group. False when the visitor stopped.
bool FEVisitList(const FEMinList& list, FEObjectCallback* visitor);
