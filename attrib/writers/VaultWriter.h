#pragma once
// Builds vaults in memory: classes with definitions and defaults, collections
// with layouts and keyed values, texts with their fix-ups. Tests build their
// fixtures with it and tarmac-mkdata its sample data.
#include "attrib/Vault.h"
#include "attrib/VaultFormat.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Attrib {

struct VaultImage {
    std::vector<uint8_t> mBin;
    std::vector<uint8_t> mVlt;

    VaultHeader Header() const;
    void SetHeader(const VaultHeader& header);
};

class VaultWriter {
public:
    // `name` is the vault's base name: its data registers as "<name>.bin"
    // and it loads as "<name>.vlt".
    explicit VaultWriter(const std::string& name);

    void AddClass(uint32_t key, uint32_t layoutSize);
    void Define(uint32_t classKey, uint32_t key, uint32_t typeKey, uint16_t elementSize, bool array = false,
                uint32_t layoutOffset = kVaultNone);
    // A collection of a class of this vault, or of a loaded class whose
    // layout size is given.
    void AddCollection(uint32_t classKey, uint32_t key, uint32_t parentKey = 0, uint32_t layoutSize = 0);

    // Values: collection key 0 stands for the class defaults.
    void SetBytes(uint32_t classKey, uint32_t collectionKey, uint32_t key, const void* bytes, uint32_t size);
    template <typename T> void Set(uint32_t classKey, uint32_t collectionKey, uint32_t key, const T& value) {
        SetBytes(classKey, collectionKey, key, &value, sizeof(T));
    }
    void SetArray(uint32_t classKey, uint32_t collectionKey, uint32_t key, uint16_t elementSize,
                  uint16_t count, const void* elements, uint16_t allocated = 0xFFFF);
    // A text value: a pointer slot fixed up to the text at load.
    void SetText(uint32_t classKey, uint32_t collectionKey, uint32_t key, const char* text);
    // A blob value {size, data pointer}: the bytes in the vault's data, the
    // pointer fixed up to them at load.
    void SetBlob(uint32_t classKey, uint32_t collectionKey, uint32_t key, const void* bytes, uint32_t size);
    // An array of "Attrib::StringKey" values {key of the text, text pointer},
    // each pointer fixed up to its text at load.
    void SetStringKeyArray(uint32_t classKey, uint32_t collectionKey, uint32_t key,
                           const std::vector<std::string>& texts);
    // An array of records that each hold a text pointer at `textOffset`:
    // record i's pointer is fixed up at load to texts[i].
    void SetArrayWithTexts(uint32_t classKey, uint32_t collectionKey, uint32_t key, uint16_t elementSize,
                           uint16_t count, const void* elements, uint32_t textOffset,
                           const std::vector<std::string>& texts);
    // Bytes at `offset` of a collection's layout.
    void SetLayoutBytes(uint32_t classKey, uint32_t collectionKey, uint32_t offset, const void* bytes,
                        uint32_t size);
    template <typename T>
    void SetLayout(uint32_t classKey, uint32_t collectionKey, uint32_t offset, const T& value) {
        SetLayoutBytes(classKey, collectionKey, offset, &value, sizeof(T));
    }
    // A text pointer inside a collection's layout.
    void SetLayoutText(uint32_t classKey, uint32_t collectionKey, uint32_t offset, const char* text);
    // Bytes appended to the data for pointers to refer to; their data offset.
    uint32_t AppendData(const void* bytes, uint32_t size, uint32_t align = 4) {
        return Append(bytes, size, align);
    }
    // A data pointer inside a collection's layout, fixed up at load to the
    // data at `dataOffset`.
    void SetLayoutPointer(uint32_t classKey, uint32_t collectionKey, uint32_t offset, uint32_t dataOffset);

    VaultImage Build() const;
    const std::string& GetName() const { return mName; }

private:
    struct Owner {
        uint32_t mClassKey;
        uint32_t mKey; // 0: class defaults
        uint32_t mParentKey;
        uint32_t mLayoutOffset;
        uint32_t mLayoutSize;
        std::vector<VaultNodeRecord> mNodes;
    };
    struct ClassEntry {
        uint32_t mKey;
        uint32_t mLayoutSize;
        std::vector<VaultDefinitionRecord> mDefinitions;
    };
    Owner& FindOwner(uint32_t classKey, uint32_t collectionKey);
    uint32_t Append(const void* bytes, uint32_t size, uint32_t align);
    uint32_t AppendText(const char* text);

    std::string mName;
    std::vector<ClassEntry> mClasses;
    std::vector<Owner> mOwners;
    std::vector<uint8_t> mBin;
    std::vector<VaultFixupRecord> mFixups;
};

} // namespace Attrib
