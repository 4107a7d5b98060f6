/*
 * Decides whether new vehicles fit into the car memory budget and the twelve vehicle places, and
 * deletes others to make room. BuildMemoryRequest turns a vehicle's attributes into a car type and
 * a size; ManageVehicles adds such requests to what MemoryInUse reports for the live vehicles and
 * works out the excess. It then narrows the live vehicles to those that no cache keeps, picks
 * victims first for memory and then for places, and deletes them only once both needs are met. The
 * shared state is the global vehicle list, which shrinks as vehicles are deleted.
 */
#include "vehicle/assembly/VehicleManagement.h"

#include "attrib/Database.h"
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/assembly/VehicleServices.h"
#include "vehicle/behavior/IVehicleCache.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <algorithm>
#include <cstring>

namespace VehicleManagement {

namespace {

struct MemoryClass {
    const char* name;
    uint32_t kilobytes;
};
// BuildMemoryRequest uses these names directly or receives them from the car type service; a name
// absent here gives size 0 and a request without kSized.
constexpr MemoryClass kMemoryClasses[] = {
    {"Player", 6397}, {"Racing", 6397}, {"RacingLite", 1600}, {"Cop", 1023}, {"SplitScreen", 6397},
};

// Whether the collection that the discipline's element of the attributes'
// discipline list names has its flag byte set.
bool DisciplineFlag(const Attrib::Instance& attributes, int discipline) {
    constexpr uint32_t kMaxDisciplines = 8;
    // Negative values are refused before the cast, which would turn them into large unsigned ones.
    if (discipline < 0 || static_cast<uint32_t>(discipline) >= kMaxDisciplines) return false;
    Attrib::RefSpec refs[kMaxDisciplines];
    const uint32_t n =
        Physics::ReadElements(attributes, kDisciplineListKey, refs, sizeof(Attrib::RefSpec), kMaxDisciplines);
    // The list may hold fewer elements than the index asks for; such a discipline counts as not
    // flagged.
    if (static_cast<uint32_t>(discipline) >= n) return false;
    const Attrib::Instance target(refs[discipline]);
    const void* flag = target.GetAttributePointer(kDisciplineFlagKey, 0);
    return flag != nullptr && *static_cast<const uint8_t*>(flag) != 0;
}

} // namespace

uint32_t MemoryClassSize(const char* memoryClass) {
    if (memoryClass == nullptr) return 0;
    for (const MemoryClass& c : kMemoryClasses)
        if (std::strcmp(c.name, memoryClass) == 0) return c.kilobytes;
    return 0;
}

// Fails without touching the output, so a caller can preset its own default.
bool LayoutWord(const Attrib::Instance& instance, unsigned index, uint32_t& out) {
    const Attrib::Collection* c = instance.GetCollection();
    if (c == nullptr || c->GetClass() == nullptr || instance.GetLayoutPointer() == nullptr) return false;
    // The whole word must lie inside the layout: index 1 needs at least 8 bytes.
    if (c->GetClass()->GetLayoutSize() < (index + 1) * 4u) return false;
    std::memcpy(&out, static_cast<const uint8_t*>(instance.GetLayoutPointer()) + index * 4u, sizeof out);
    return true;
}

const char* LayoutText(const Attrib::Instance& instance, unsigned index) {
    uint32_t word = 0;
    if (!LayoutWord(instance, index, word) || word == 0) return "";
    const char* text;
    std::memcpy(&text, static_cast<const uint8_t*>(instance.GetLayoutPointer()) + index * 4u, sizeof text);
    return text;
}

CarMemoryRequest BuildMemoryRequest(const Attrib::Instance& vehicleAttributes, bool flag0, bool isHuman,
                                    bool flag5, int discipline) {
    CarMemoryRequest request;
    VehicleCarTypes& types = VehicleCarTypesService::Get();
    request.carType = types.GetCarTypeKey(LayoutText(vehicleAttributes, 1));
    if (request.carType == 0) return request;
    if (DisciplineFlag(vehicleAttributes, discipline)) request.flags |= CarMemoryRequest::kDisciplineFlag;
    // A human driver takes precedence over flag5 in the choice of size, yet flag5 is still
    // recorded in the flags below.
    const char* memoryClass = isHuman ? "Player"
                              : flag5 ? "RacingLite"
                                      : types.GetMemoryClass(request.carType);
    // The table holds kilobytes while requests and the budget are in bytes: "RacingLite" gives
    // 1600 * 1024 = 1638400.
    request.memory = MemoryClassSize(memoryClass) * 1024u;
    if (flag0) request.flags |= CarMemoryRequest::kCreateFlag0;
    if (flag5) request.flags |= CarMemoryRequest::kCreateFlag5;
    if (request.memory != 0) request.flags |= CarMemoryRequest::kSized;
    return request;
}

namespace {

constexpr unsigned kMaxVehicles = 12;

// The physics vehicle behind an entry of the list of every vehicle.
PVehicle* VehicleAt(unsigned i) {
    // Entries that are not a PVehicle come back as null, so callers have to test the result.
    return dynamic_cast<PVehicle*>(IVehicle::Get(VEHICLE_ALL, i));
}

// Classes 1 and 2 are the car types whose vehicles count their memory once between them; any other
// class pays for each vehicle.
bool SharesModel(uint32_t carType) {
    const int c = VehicleCarMemoryService::Get().GetCarTypeClass(carType);
    return c == 1 || c == 2;
}

// A live vehicle with a car model of that car type.
bool PresentedCarTypeLive(uint32_t carType) {
    for (unsigned i = 0; i < IVehicle::Count(VEHICLE_ALL); ++i) {
        const PVehicle* v = VehicleAt(i);
        if (v != nullptr && !v->HasNoPresentation() && v->GetMemoryRequest().carType == carType) return true;
    }
    return false;
}

// One candidate for deletion, with its request copied out for sorting. sameTypeCount is filled in
// only after the kept vehicles have been dropped, so it counts removable vehicles alone.
struct ManageNode {
    PVehicle* vehicle;
    uint32_t carType;
    uint32_t memory;
    uint32_t flags;
    uint32_t removable;
    uint32_t sameTypeCount;
};

} // namespace

uint32_t MemoryInUse() {
    uint64_t total = 0;
    uint32_t counted[kMaxVehicles];
    unsigned numCounted = 0;
    for (unsigned i = 0; i < IVehicle::Count(VEHICLE_ALL); ++i) {
        const PVehicle* v = VehicleAt(i);
        if (v == nullptr || v->HasNoPresentation()) continue;
        const CarMemoryRequest& r = v->GetMemoryRequest();
        bool seen = false;
        for (unsigned k = 0; k < numCounted; ++k)
            seen = seen || counted[k] == r.carType;
        // Two vehicles of a sharing type at 1000 bytes each add 1000 in all; two of a type that
        // does not share add 2000.
        if (seen && SharesModel(r.carType)) continue;
        if (!seen && numCounted < kMaxVehicles) counted[numCounted++] = r.carType;
        total += r.memory;
    }
    // The sum is kept in 64 bits and capped, so that a large total cannot wrap round to a small
    // one.
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(total);
}

void DeleteDeadVehicles() {
    for (unsigned i = 0; i < IVehicle::Count(VEHICLE_ALL);) {
        PVehicle* v = VehicleAt(i);
        if (v != nullptr && v->IsDead()) {
            // Deleting takes the vehicle out of the list: the next one moves
            // into its place.
            delete v;
            continue;
        }
        ++i;
    }
}

// Returns true without deleting a live vehicle when everything fits. On failure no live vehicle
// has been deleted either, but the dead ones are already gone.
bool ManageVehicles(IVehicleCache* requester, const CarMemoryRequest* requests, unsigned count) {
    DeleteDeadVehicles();
    if (requests == nullptr) count = 0;

    uint64_t demand = 0;
    // A request whose shared model is already held by a live vehicle needs no further memory.
    for (unsigned r = 0; r < count; ++r)
        if (!(SharesModel(requests[r].carType) && PresentedCarTypeLive(requests[r].carType)))
            demand += requests[r].memory;
    const uint64_t budget = VehicleCarMemoryService::Get().GetMemoryBudget();
    const uint64_t inUse = MemoryInUse();
    const uint64_t toFree = demand + inUse > budget ? demand + inUse - budget : 0;
    const unsigned live = IVehicle::Count(VEHICLE_ALL);
    // With 11 live vehicles and 3 requested, 14 - 12 = 2 have to go.
    const unsigned toRemove = live + count > kMaxVehicles ? live + count - kMaxVehicles : 0;
    if (toFree == 0 && toRemove == 0) return true;
    // Without a requester there is no one to ask which vehicles may go, so a shortage is a
    // refusal.
    if (requester == nullptr) return false;

    // Candidates: every live vehicle, removable unless the requester or a
    // cache of another owner keeps it.
    ManageNode nodes[kMaxVehicles];
    unsigned n = 0;
    for (unsigned i = 0; i < live && n < kMaxVehicles; ++i) {
        PVehicle* v = VehicleAt(i);
        if (v == nullptr) continue;
        const CarMemoryRequest& r = v->GetMemoryRequest();
        ManageNode node{v, r.carType, r.memory, r.flags, 1, 0};
        node.removable = requester->CanRelease(*v, requester) ? 1 : 0;
        // The requester has answered for itself above; caches on its side are passed over, and one
        // refusal from any other is enough to keep the vehicle.
        for (IVehicleCache* cache : IVehicleCache::List) {
            if (node.removable == 0) break;
            if (cache->IsOnSideOf(requester)) continue;
            if (!cache->CanRelease(*v, requester)) node.removable = 0;
        }
        nodes[n++] = node;
    }
    // Groups the car types and puts kept vehicles first in each group. The two steps below rely on
    // this order, as they look only at the first entry of a type.
    std::stable_sort(nodes, nodes + n, [](const ManageNode& a, const ManageNode& b) {
        if (a.carType != b.carType) return a.carType < b.carType;
        return a.removable < b.removable;
    });
    // One vehicle of each requested type is kept. If the first of its group is kept already, the
    // mark costs no further candidate.
    for (unsigned r = 0; r < count; ++r)
        for (unsigned i = 0; i < n; ++i)
            if (nodes[i].carType == requests[r].carType) {
                nodes[i].removable = 0;
                break;
            }
    if (toFree > 0) {
        // A car type's memory goes only with all its vehicles.
        for (unsigned i = 0; i < n;) {
            unsigned end = i;
            while (end < n && nodes[end].carType == nodes[i].carType)
                ++end;
            // The first entry speaks for the group: if it is kept, so are all the others. When
            // only places are short this step is skipped, and single vehicles of a type may still
            // go.
            if (nodes[i].removable == 0)
                for (unsigned k = i; k < end; ++k)
                    nodes[k].removable = 0;
            i = end;
        }
    }
    unsigned m = 0;
    for (unsigned i = 0; i < n; ++i)
        if (nodes[i].removable != 0) nodes[m++] = nodes[i];
    n = m;
    if (n == 0) return false;
    for (unsigned i = 0; i < n; ++i) {
        nodes[i].sameTypeCount = 0;
        for (unsigned k = 0; k < n; ++k)
            if (nodes[k].carType == nodes[i].carType) ++nodes[i].sameTypeCount;
    }

    PVehicle* taken[kMaxVehicles];
    unsigned numTaken = 0;
    bool isTaken[kMaxVehicles] = {};
    if (toFree > 0) {
        // Types with the fewest removable vehicles go first, then the larger memory, so that few
        // vehicles are lost for the bytes gained. The car type settles ties and keeps vehicles of
        // one type together.
        std::stable_sort(nodes, nodes + n, [](const ManageNode& a, const ManageNode& b) {
            if (a.sameTypeCount != b.sameTypeCount) return a.sameTypeCount < b.sameTypeCount;
            if (a.memory != b.memory) return a.memory > b.memory;
            return a.carType < b.carType;
        });
        // Each car type counts the memory of the last of its vehicles taken.
        uint32_t typeOf[kMaxVehicles];
        uint32_t memoryOf[kMaxVehicles];
        unsigned types = 0;
        uint64_t freed = 0;
        for (unsigned i = 0; i < n && freed < toFree; ++i) {
            isTaken[i] = true;
            taken[numTaken++] = nodes[i].vehicle;
            unsigned t = 0;
            while (t < types && typeOf[t] != nodes[i].carType)
                ++t;
            if (t == types) {
                typeOf[types] = nodes[i].carType;
                memoryOf[types++] = 0;
            }
            // The type's earlier amount is replaced instead of added to: two vehicles of one type
            // at 1000 each bring the sum to 1000, then to 1000 + 1000 - 1000 = 1000.
            freed += nodes[i].memory;
            freed -= memoryOf[t];
            memoryOf[t] = nodes[i].memory;
        }
        // So far vehicles have only been listed in taken, so giving up here leaves them untouched.
        if (freed < toFree) return false;
    }
    // Vehicles taken for memory also free places, so only the remainder is chosen here.
    if (numTaken < toRemove) {
        ManageNode rest[kMaxVehicles];
        unsigned numRest = 0;
        for (unsigned i = 0; i < n; ++i)
            if (!isTaken[i]) rest[numRest++] = nodes[i];
        // Types with many removable vehicles now come first, the reverse of the memory pass, so
        // that thinning out duplicates is preferred to losing a type's only candidate.
        std::stable_sort(rest, rest + numRest, [](const ManageNode& a, const ManageNode& b) {
            if (a.sameTypeCount != b.sameTypeCount) return a.sameTypeCount > b.sameTypeCount;
            if (a.memory != b.memory) return a.memory > b.memory;
            return a.carType < b.carType;
        });
        for (unsigned i = 0; i < numRest && numTaken < toRemove; ++i)
            taken[numTaken++] = rest[i].vehicle;
        if (numTaken < toRemove) return false;
    }

    // The choice stands: every cache drops the vehicle, then it goes at once.
    for (unsigned i = 0; i < numTaken; ++i) {
        // Caches hold plain pointers, as RBTractor does with its trailer, so they must let go
        // before the vehicle is deleted.
        IVehicleCache::NotifyReleased(*taken[i]);
        delete taken[i];
    }
    return true;
}

} // namespace VehicleManagement
