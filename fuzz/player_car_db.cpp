// A loaded car database is outside data. The input patches a fresh block;
// the block check must refuse it or accept a block on which lookups,
// inventory walks and layer operations stay inside the tables, end, and
// leave a block the check still accepts. The input also feeds the GUID text
// parser of the blueprint slots.
//
// Input: a GUID text length n (low 5 bits) and n text bytes; a patch count p
// and p patches of {offset: 3 bytes, value}; then operations of four bytes.
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    uint8_t Byte() { return mAt < mSize ? mData[mAt++] : 0; }
    bool Done() const { return mAt >= mSize; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

void ParseGuid(Reader& in, FEPlayerCarDB& db) {
    const int n = in.Byte() & 31;
    char text[32] = {};
    for (int k = 0; k < n; ++k)
        text[k] = char(in.Byte());
    FECustomizationRecord& r = db.mCustomizations[0];
    char out[FEBlueprint::kGuidTextSize];
    const bool parsed = r.SetGuidFromText(0, text);
    // A parsed text reads back as its upper-case digits (or empty for zero).
    if (parsed && r.GetGuidText(0, out, sizeof(out)) && out[0] != '\0') {
        for (int k = 0; k < 20; ++k)
            if (out[k] != (text[k] >= 'a' && text[k] <= 'f' ? char(text[k] - 32) : text[k])) std::abort();
    }
}

void RunOperation(FEPlayerCarDB& db, uint8_t op, uint8_t a, uint8_t b, uint8_t c) {
    const int slot = a % 5 - 1; // -1..3
    const bool decal = b & 1;
    const int layer = int(int8_t(c)) % 24;
    FECustomizationRecord* r = db.GetCustomizationRecord(a);
    FEPlayerCarEntry* e = db.GetCarByIndex(a | (b & 1) << 8);
    char text[48];
    FEBlueprint bp;
    switch (op % 20) {
    case 0:
        db.FindCarByHandle(int8_t(b));
        db.FindCarByVehicleKey(c);
        db.FindCarBySecondKey(c);
        break;
    case 1:
        if (r) db.AddInventoryPart(*r, int16_t(b << 8 | c), c >> 7, b);
        break;
    case 2:
        if (r) {
            uint8_t flag;
            db.FindInventoryPart(*r, int16_t(b << 8 | c), 0, &flag);
            db.GetInventoryValue(*r, 0);
            db.CountInventoryNodes(r->mInventoryHead);
        }
        break;
    case 3:
        if (r) r->Clear(&db);
        break;
    case 4:
        if (r) r->SetLayerPart(slot, decal, layer, int16_t(c));
        break;
    case 5:
        if (r) r->DeleteLayer(slot, decal, layer);
        break;
    case 6:
        if (r) r->MoveLayer(slot, decal, c & 0x80, layer);
        break;
    case 7:
        if (r) r->SetLayerMirror(slot, decal, layer, c & 1);
        break;
    case 8:
        if (e) e->SetActiveBlueprint(slot);
        if (e) e->GetActiveBlueprint();
        break;
    case 9:
        if (e) e->FillRideInfo(&bp, slot);
        break;
    case 10:
        if (e) db.CreateCustomizableCar(e->mHandle);
        break;
    case 11:
        if (e) db.RemoveCar(e->mHandle, 0xFFFFFFFFu, b & 1);
        break;
    case 12:
        if (e) db.CloneCar(e->mHandle, 0x000F0002);
        break;
    case 13:
        db.CreateSharedCar(&db.mCustomizations[b % FEPlayerCarDB::kNumRecords].mBlueprints[c % 3], c);
        break;
    case 14:
        if (r) r->GetBlueprintName(slot, text, int(c % sizeof(text)));
        break;
    case 15:
        if (e) {
            e->SetCarMode(c & 3);
            e->GetCarMode();
            e->GetRideDrop(slot);
            e->ClearBlueprint(slot);
            e->ResetBlueprintToStock(slot);
        }
        break;
    case 16:
        if (r) r->SetBlueprint(slot, db.mCustomizations[b % FEPlayerCarDB::kNumRecords].mBlueprints[c % 3]);
        break;
    case 17:
        if (r) {
            r->SetPaintPosition(slot, b % 14, c, c >> 4);
            r->UnlockBodyKit(b, c);
            r->GetNameText(slot, text, int(c % sizeof(text)));
        }
        break;
    case 18:
        db.AddCareerRecordToTotals(a);
        db.GetBounty();
        db.CountPurchasedCars();
        db.CountCarsMatching(uint32_t(b) << 16 | c);
        break;
    default:
        db.ComputeChecksum();
        if (e) db.AllocateCareerRecord();
        if (e) db.AllocateCustomizationRecord();
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CreateUserProfiles();
    FEPlayerCarDB* db = GetPlayerCarDB();
    static std::vector<uint8_t> block;
    if (block.empty()) {
        new (db) FEPlayerCarDB();
        block.assign(reinterpret_cast<uint8_t*>(db), reinterpret_cast<uint8_t*>(db) + sizeof(FEPlayerCarDB));
    }
    std::vector<uint8_t> loaded = block;
    // Every input starts from the same database, whatever the previous one left.
    std::memcpy(static_cast<void*>(db), block.data(), block.size());

    Reader in(data, size);
    ParseGuid(in, *db);
    const int patches = in.Byte();
    for (int k = 0; k < patches && !in.Done(); ++k) {
        const uint32_t offset = uint32_t(in.Byte()) | uint32_t(in.Byte()) << 8 | uint32_t(in.Byte()) << 16;
        loaded[offset % loaded.size()] = in.Byte();
    }
    if (!FEPlayerCarDB::CheckBlock(loaded.data(), loaded.size())) return 0;
    std::memcpy(static_cast<void*>(db), loaded.data(), loaded.size());

    while (!in.Done()) {
        const uint8_t op = in.Byte(), a = in.Byte(), b = in.Byte(), c = in.Byte();
        RunOperation(*db, op, a, b, c);
    }
    // Operations keep an accepted block acceptable.
    if (!FEPlayerCarDB::CheckBlock(db, sizeof(*db))) std::abort();
    return 0;
}
