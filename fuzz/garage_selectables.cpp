// Front-end records, kit lists, part attributes and blueprints reach the
// garage from vaults and saves. The input gives the front-end records of a
// part collection and a sequence of previews, cart additions, layer commands
// and purchases on a fixture car; afterwards the car database must still
// pass its block check and the cash must have fallen by exactly what the
// purchases wrote.
//
// Input: a record count r (low 3 bits) and r records of 56 bytes; then
// operations of eight bytes {op, kind, slot, number, flags low, flags high,
// a, b}.
#include "attrib/tests/support/VaultWriter.h"
#include "attrib/writers/VaultWriter.h"
#include "car/RideInfo.h"
#include "car/tests/support/CarTestVault.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/FECarDataSource.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/SelectableParts.h"
#include "fuzz/InputReader.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

using namespace Garage;

// Plays a short garage session on one car and balances the cash against the charges that the cart
// reports. Each input rebuilds the profile, career and car, which live in global state, then loads
// a vault whose one part collection holds the input's records. MakePart builds selectable parts
// over that collection, and the loop feeds them to the shared session and cart. A last commit and
// the session's end come before the checks.
constexpr uint32_t kClass = Attrib::StringToKey("garagefuzz.parts");
constexpr uint32_t kParts = Attrib::StringToKey("garagefuzz.records");

class Source final : public CarConfigDataSource {
public:
    uint32_t GetCarTypeKey(uint32_t) override { return CarTest::kCarType; }
};

// Takes seven bytes whichever kind is built. The caller owns the result, which is null when the
// allocation fails.
ISelectablePart* MakePart(InputReader& in, const CarPart& base) {
    const uint8_t kind = in.Byte();
    const int slot = in.Byte(); // 0-255: slots past 161 are refused where used
    CarPart part = base;
    part.mKitNumber = in.Byte();
    part.mPaintFlags = uint16_t(in.Byte() | in.Byte() << 8);
    const uint8_t a = in.Byte(), b = in.Byte();
    switch (kind % 5) {
    case 0:
        return new (std::nothrow) StandardSelectablePart(slot, &part);
    case 1: {
        auto* m = new (std::nothrow) MorphsmithSelectablePart(slot, &part);
        // a is split in two and b scaled to 0-1: a = 30, b = 51 gives 6, 0.2 and 2.
        if (m != nullptr) m->SetMorphValue(a % 12, float(b) / 255.0f, a / 12);
        return m;
    }
    case 2:
        return new (std::nothrow) PaintSelectablePart(slot, &part, a, &base, a % 20, b % 12);
    case 3: {
        // The first argument runs from -2 to 21, so negative numbers are tried too: a = 25 gives
        // -1. The same a picks the colour, 25 & 3 = 1, and sets its brightness.
        auto* v = new (std::nothrow) VinylSelectablePart(a % 24 - 2, &part, b & 1);
        if (v != nullptr) {
            v->mColours[a & 3].mSwatch = base;
            v->mColours[a & 3].mSaturation = b;
            v->mColours[a & 3].mBrightness = a;
        }
        return v;
    }
    default: {
        auto* g = new (std::nothrow) GroupSelectablePart(kBodyPaintGroupKey);
        StandardSelectablePart member(slot, &part);
        if (g != nullptr) g->AddOrReplace(&member);
        return g;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CarTest::World* cars = new CarTest::World();
    static Source source;
    if (!cars->Loaded()) std::abort();
    SetFECarDataSource(&source);
    DALManager::Get().Init();
    CreateUserProfiles();
    UserProfile* profile = GetUserProfile(0);
    // The profile is built again in the same storage, so the pointer stays usable and no purchase
    // of an earlier input carries over in it.
    profile->~UserProfile();
    new (profile) UserProfile();
    for (FECarCareerRecord& c : profile->mCarDB.mCareers)
        c.mIndex = FECarCareerRecord::kFree;
    DestroyFECareer();
    FECareer* career = CreateFECareer();
    constexpr int32_t kStartCash = 1000000;
    career->mCash = kStartCash;
    FEPlayerCarDB* db = GetPlayerCarDB();
    db->mEntries[0] = {0, 0x100, 77, 0, kCarFlagStock | kCarFlagAllRaceModes, 255, 255, 0, 0};
    FEPlayerCarEntry* car = db->CreateCustomizableCar(0);
    if (car == nullptr) std::abort();

    InputReader in(data, size);
    const int count = in.Byte() & 7;
    // With a count of 0 one blank record is kept here, but SetArray is skipped and the collection
    // holds none.
    std::vector<FEPartRecord> records(count > 0 ? count : 1);
    for (int i = 0; i < count; ++i)
        in.Bytes(&records[i], sizeof(FEPartRecord));
    Attrib::VaultWriter w("garagefuzz");
    w.AddClass(kClass, 0);
    w.Define(kClass, kFrontEndRecordKey, Attrib::StringToKey("FEPartRecord"), 56, true);
    w.AddCollection(kClass, kParts);
    if (count > 0) w.SetArray(kClass, kParts, kFrontEndRecordKey, 56, uint16_t(count), records.data());
    {
        // base.mCollection refers to a collection that exists only once this vault is loaded, so
        // the session begins and ends inside the block.
        Attrib::Test::LoadedVault vault("garagefuzz", w.Build());
        CarPart base;
        base.Clear();
        base.mPresent = 1;
        base.mCollection = Attrib::FindCollection(kClass, kParts);

        CustomizeSession& session = CustomizeSession::Get();
        ShoppingCart& cart = ShoppingCart::Get();
        cart.mPaidPurchases = true;
        session.Begin(car->mHandle, in.Byte() % 4);
        int64_t charged = 0;
        // The bytes used depend on the operation: with its op byte a preview takes 8, a layer move
        // 4, and a cart addition or commit just 1.
        for (int steps = 0; steps < 64 && !in.Done(); ++steps) {
            const uint8_t op = in.Byte();
            switch (op % 6) {
            case 0:
            case 1: {
                std::unique_ptr<ISelectablePart> part(MakePart(in, base));
                if (part != nullptr) part->Preview(op & 8);
                break;
            }
            case 2:
                cart.AddTopSelection();
                break;
            case 3: {
                std::unique_ptr<ISelectablePart> part(MakePart(in, base));
                // A null part fails the cast as well and so ends in a delete command, which reads
                // two more bytes.
                if (auto* v = dynamic_cast<VinylSelectablePart*>(part.get()))
                    session.AddVinylCommand(new (std::nothrow) EditLayerCommand(*v));
                else
                    session.AddVinylCommand(new (std::nothrow)
                                                DeleteLayerCommand(int8_t(in.Byte()), in.Byte()));
                break;
            }
            case 4:
                session.AddVinylCommand(new (std::nothrow)
                                            MoveLayerCommand(int8_t(in.Byte()), in.Byte(), in.Byte()));
                break;
            default:
                charged += cart.Commit().mCharged;
                break;
            }
            // As 6 is even, op % 6 keeps the parity of op: cases 1, 3 and 5 pass 1 here, cases 0,
            // 2 and 4 pass 0.
            session.CountNewVinylLayers(op & 1);
            session.Tick(true);
        }
        // Whatever is still in the cart is committed now, so that its charge is in the total
        // before the cash is compared.
        charged += cart.Commit().mCharged;
        session.End();
        cart.mPaidPurchases = false;
        // Charges of 300 and 200 must leave 999,500. The sum is kept in 64 bits, so a large total
        // does not wrap into a false match.
        if (int64_t(career->mCash) != int64_t(kStartCash) - charged) std::abort();
        if (!FEPlayerCarDB::CheckBlock(db, sizeof(*db))) std::abort();
    }
    DestroyFECareer();
    SetFECarDataSource(nullptr);
    return 0;
}
