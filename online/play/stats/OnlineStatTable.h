#pragma once
// The online statistics by index: 0-163 are stored on the online service,
// 164-178 are derived there and can only be read. Each has a name, an id
// (the StringHash of the name, which keys it on the service), a default
// value and whether the service keeps it per period.
#include <cstdint>

namespace OnlineStats {

constexpr int kFirstDerived = 164;
constexpr int kLastDerived = 178;
constexpr int kCount = 179;

// Null outside 0-178 (index 159 has no name: an empty one).
const char* StatName(int index);
// The id of a stored statistic (0-163); 0 otherwise.
uint32_t StatId(int index);
// The id of a derived statistic (164-178); 0 otherwise.
uint32_t DerivedStatId(int index);
// The default of a stored statistic; 0 for any other index.
float StatDefault(int index);
// Stored per period: 73-80, 93 and 149-163.
bool IsPerPeriod(int index);

} // namespace OnlineStats
