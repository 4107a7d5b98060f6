// Feeds vault directories and data to the vault loader. Input: a 32-bit
// little-endian size n, then n bytes of ".bin" data, then the ".vlt"
// directory. A vault that loads is read through every collection and
// definition it holds, made writable once, and released; all of its
// attribute memory must come back.
#include "attrib/Instance.h"
#include "attrib/Vault.h"
#include "attrib/VaultFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The entry point splits the input into data and directory, loads them as a vault under a counting
// allocator, and hands each class and collection pair from the directory's table to Exercise.
// Exercise reads the layout, attributes and iterator through Touch, which folds the bytes into a
// volatile sink so the reads cannot be optimised away. The allocator forwards to the default one
// and keeps a signed total, checked once the vault is released and garbage is collected.
class CountingAllocator : public Attrib::IAttribAllocator {
public:
    void* Allocate(uint32_t size) override {
        mOutstanding += size;
        return Attrib::GetDefaultAllocator()->Allocate(size);
    }
    void Free(void* block, uint32_t size) override {
        // The caller's size is subtracted, so freeing a block with another size than it was
        // allocated with unbalances the total just as a leak does.
        mOutstanding -= size;
        Attrib::GetDefaultAllocator()->Free(block, size);
    }
    uint32_t GetFreeBytes() override { return 0; }
    int64_t mOutstanding = 0;
};

volatile uint8_t gSink;

void Touch(const void* p, uint32_t size) {
    if (p == nullptr) return;
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (uint32_t i = 0; i < size; ++i)
        gSink = gSink ^ b[i];
}

void Exercise(const Attrib::Class* cls, const Attrib::Collection* collection) {
    Attrib::Instance instance(collection);
    Touch(instance.GetLayoutPointer(), cls->GetLayoutSize());
    for (uint32_t d = 0; d < cls->GetDefinitionCount(); ++d) {
        const Attrib::Definition* def = cls->GetDefinition(d);
        Attrib::Attribute a = instance.Get(def->GetKey());
        uint32_t length = a.GetLength();
        // The cap of 64 bounds the work per attribute however large a length the data gives.
        for (uint32_t i = 0; i < length && i < 64; ++i)
            Touch(a.GetElementPointer(i), def->GetElementSize());
        // Index length is one past the last element. Touch skips a null answer, but any pointer
        // returned must be readable for a whole element.
        Touch(instance.GetAttributePointer(def->GetKey(), length), def->GetElementSize());
        if (def->GetTypeKey() == Attrib::RefSpecTypeKey() && length > 0) {
            Attrib::Instance target(*static_cast<const Attrib::RefSpec*>(a.GetElementPointer(0)));
        }
    }
    Attrib::AttributeIterator it = instance.GetIterator();
    for (bool more = it.IsValid(); more; more = it.Next())
        gSink = gSink ^ uint8_t(it.GetKey());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t binSize;
    std::memcpy(&binSize, data, 4);
    // An oversized count is clamped: with 10 input bytes and a stated 100, binSize becomes 6 and
    // vltSize 0.
    if (binSize > size - 4) binSize = uint32_t(size - 4);
    uint32_t vltSize = uint32_t(size - 4 - binSize);
    std::unique_ptr<uint8_t[]> bin(new uint8_t[binSize ? binSize : 1]);
    std::unique_ptr<uint8_t[]> vlt(new uint8_t[vltSize ? vltSize : 1]);
    std::memcpy(bin.get(), data + 4, binSize);
    std::memcpy(vlt.get(), data + 4 + binSize, vltSize);

    bool registered = Attrib::RegisterVaultData("fuzz.bin", bin.get(), binSize);
    CountingAllocator allocator;
    // Installed before the load and replaced only after the last collection, so blocks are freed
    // through the allocator that counted them.
    Attrib::IAttribAllocator* previous = Attrib::SetAllocator(&allocator);
    Attrib::Vault* vault = Attrib::Vault::Load("fuzz.vlt", vlt.get(), vltSize);
    if (vault != nullptr) {
        // The directory was accepted, so its collection table can be walked.
        Attrib::VaultHeader header;
        std::memcpy(&header, vlt.get(), sizeof(header));
        for (uint32_t c = 0; c < header.mCollectionCount; ++c) {
            Attrib::VaultCollectionRecord rec;
            // Copied out because the record may sit at an unaligned offset in the byte buffer.
            std::memcpy(&rec, vlt.get() + header.mCollectionOffset + c * sizeof(rec), sizeof(rec));
            const Attrib::Class* cls = Attrib::Database::Get().GetClass(rec.mClassKey);
            const Attrib::Collection* collection = Attrib::FindCollection(rec.mClassKey, rec.mKey);
            if (cls == nullptr || collection == nullptr) std::abort();
            Exercise(cls, collection);
            if (c == 0) {
                Attrib::Instance writable(collection);
                if (!writable.Modify(rec.mClassKey, 0x7E57C0DEu)) continue;
                for (uint32_t d = 0; d < cls->GetDefinitionCount(); ++d) {
                    writable.AddAttribute(cls->GetDefinition(d)->GetKey(), 2);
                }
                // The collection is asked for again, since Modify may have moved the instance off
                // the one it started with.
                Exercise(cls, writable.GetCollection());
            }
        }
        Attrib::Database::Get().CollectGarbage();
        Attrib::Vault::Release(vault->GetKey());
    }
    Attrib::Database::Get().CollectGarbage();
    Attrib::SetAllocator(previous);
    if (registered) Attrib::UnregisterVaultData("fuzz.bin");
    if (allocator.mOutstanding != 0) std::abort(); // attribute memory lost
    return 0;
}
