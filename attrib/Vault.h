#pragma once
// Attribute vaults: a ".bin" data part, used in place and registered by name
// before the vault loads, and a ".vlt" directory part, read once at load.
#include "attrib/Database.h"

#include <cstdint>

namespace Attrib {

// Records a vault's ".bin" data under the key of its name. False when the
// name is already registered, or for null, empty or misaligned (not 4-byte)
// data. The data stays the caller's and must live while a vault uses it.
bool RegisterVaultData(const char* name, void* data, uint32_t size);
// Forgets a registered name; false when it is not registered or a loaded
// vault still uses the data.
bool UnregisterVaultData(const char* name);
bool IsVaultDataRegistered(const char* name);

class Vault {
public:
    // Loads the vault `name` (its key is the key of that name) from the
    // directory bytes with the current allocator. The data it names must be
    // registered. Loading a name that is already loaded takes another
    // reference on that vault. A directory that fails any check is refused
    // with null and nothing of it is registered or changed.
    static Vault* Load(const char* name, const void* directory, uint32_t size);
    // Drops a reference on the loaded vault of `key`, unloading it at zero;
    // false when no vault of that key is loaded.
    static bool Release(uint32_t key);
    static Vault* Find(uint32_t key);

    uint32_t GetKey() const { return mKey; }
    uint32_t GetCollectionCount() const { return mCollectionCount; }
    int32_t GetPackIndex() const { return mPackIndex; }
    void SetPackIndex(int32_t index) { mPackIndex = index; }
    int32_t GetRefCount() const { return mRefCount; }

    // Drops the vault's own reference on one of its collections (once); the
    // collection is freed by CollectGarbage when nothing else holds it.
    // False when the collection is not one of this vault's or was released.
    bool ReleaseCollection(const Collection* collection);

private:
    friend class VaultLoader;
    friend class Database;
    void Unload();

    uint32_t mKey = 0;
    uint32_t mBinNameKey = 0;
    uint32_t mCollectionCount = 0;
    int32_t mPackIndex = -1;
    int32_t mRefCount = 0;
    IAttribAllocator* mAllocator = nullptr;
    Collection* mCollections = nullptr; // linked through mNextInVault
    Class** mClasses = nullptr;         // classes this vault defines
    uint32_t mClassCount = 0;
    Vault* mNext = nullptr;
};

} // namespace Attrib
