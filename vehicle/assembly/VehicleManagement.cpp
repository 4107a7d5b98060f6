#include "vehicle/assembly/VehicleManagement.h"

#include "attrib/Database.h"
#include "vehicle/assembly/VehicleServices.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cstring>

namespace VehicleManagement {

namespace {

struct MemoryClass {
    const char* name;
    uint32_t kilobytes;
};
constexpr MemoryClass kMemoryClasses[] = {
    {"Player", 6397}, {"Racing", 6397}, {"RacingLite", 1600}, {"Cop", 1023}, {"SplitScreen", 6397},
};

// Whether the collection that the discipline's element of the attributes'
// discipline list names has its flag byte set.
bool DisciplineFlag(const Attrib::Instance& attributes, int discipline) {
    constexpr uint32_t kMaxDisciplines = 8;
    if (discipline < 0 || static_cast<uint32_t>(discipline) >= kMaxDisciplines) return false;
    Attrib::RefSpec refs[kMaxDisciplines];
    const uint32_t n =
        Physics::ReadElements(attributes, kDisciplineListKey, refs, sizeof(Attrib::RefSpec), kMaxDisciplines);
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

bool LayoutWord(const Attrib::Instance& instance, unsigned index, uint32_t& out) {
    const Attrib::Collection* c = instance.GetCollection();
    if (c == nullptr || c->GetClass() == nullptr || instance.GetLayoutPointer() == nullptr) return false;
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
    const char* memoryClass = isHuman ? "Player"
                              : flag5 ? "RacingLite"
                                      : types.GetMemoryClass(request.carType);
    request.memory = MemoryClassSize(memoryClass) * 1024u;
    if (flag0) request.flags |= CarMemoryRequest::kCreateFlag0;
    if (flag5) request.flags |= CarMemoryRequest::kCreateFlag5;
    if (request.memory != 0) request.flags |= CarMemoryRequest::kSized;
    return request;
}

bool ManageVehicles(IVehicleCache*, const CarMemoryRequest* requests, unsigned count) {
    // Choosing vehicles to delete for room is not done yet: a request that
    // needs room is refused.
    return FindRoomNeeded(requests, count).None();
}

} // namespace VehicleManagement
