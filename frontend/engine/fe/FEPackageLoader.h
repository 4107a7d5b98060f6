#pragma once
// Parses a package image into an FEPackage in one pass. Every count, offset
// and length is checked against the chunk that holds it; a package that fails
// a check is refused whole.
#include "frontend/engine/fe/FEPackage.h"

#include <cstdint>

class FEngine;

namespace FEPackageFormat {
inline constexpr uint32_t kMagic = 0xE76E4546;
inline constexpr uint32_t kMinVersion = 0x00020000;
inline constexpr uint32_t kPkHd = 0x64486B50;
inline constexpr uint32_t kTypS = 0x53707954;
inline constexpr uint32_t kLibL = 0x4C62694C;
inline constexpr uint32_t kLibR = 0x5262694C;
inline constexpr uint32_t kRes = 0xCC736552;
inline constexpr uint32_t kObj = 0xCC6A624F;
inline constexpr uint32_t kPkgR = 0x52676B50;
inline constexpr uint32_t kTarg = 0x67726154;
inline constexpr uint32_t kRsNm = 0x6D4E7352;
inline constexpr uint32_t kRsRq = 0x71527352;
inline constexpr uint32_t kFOb = 0xEA624F46;
inline constexpr uint32_t kButn = 0x6E747542;
inline constexpr uint32_t kObjD = 0x446A624F;
inline constexpr uint32_t kMsgR = 0x5267734D;
inline constexpr uint32_t kScrp = 0x70726353;
} // namespace FEPackageFormat

class FEPackageLoader {
public:
    // depth counts the libraries being loaded around this load.
    FEPackageLoader(FEngine* engine, bool library, int depth)
        : mEngine(engine), mLibrary(library), mDepth(depth) {}
    // The new package, or null (nothing of it left behind).
    FEPackage* Load(const unsigned char* image, uint32_t size);

private:
    struct Span {
        const unsigned char* p;
        uint32_t n;
    };
    bool Header(Span chunk);
    bool Libraries(Span area);
    bool Resources(Span area);
    bool Objects(Span area);
    bool ObjectChunk(Span chunk);
    bool ObjectRecords(Span data);
    bool InstanceOf(uint32_t guid, uint32_t nameHash, uint32_t flags, int16_t resourceIndex);
    bool ResponseRecords(Span data, FEMinList* list, FEObject* owner);
    bool ScriptRecords(Span data);
    bool Targets(Span data);
    bool TypeSize(uint32_t kind, uint32_t* size) const;
    // Deletes the object of a chunk that failed.
    void DropCurrent();

    FEngine* mEngine;
    bool mLibrary;
    int mDepth;
    FEPackage* mPackage = nullptr;
    Span mTypes = {nullptr, 0};
    uint32_t mButtonsFilled = 0;
    FEObject* mObject = nullptr;
    FEGroup* mParent = nullptr;
    bool mInstance = false;
};
