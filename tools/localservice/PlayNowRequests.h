#pragma once
// The play-now requests the local service refuses to read: a Start whose
// partition, player count, session type or pool time-out cannot be used
// ends its session at once with an "ERROR" status naming why.
#include "tools/localservice/Body.h"

#include <cstdint>
#include <string>
#include <vector>

namespace localservice {

// A whole decimal number, sign allowed, nothing else.
bool IsNumber(const std::string& text);
// The pieces of a list separated by one character, empty ones skipped.
std::vector<std::string> SplitList(const std::string& text, char separator);
// Why the Start cannot be read; empty when it can.
std::string UnreadableStart(const Body& request);
// The "Status" push that ends a session in error.
Body ErrorStatus(int64_t id, const std::string& partition, const std::string& reason);

} // namespace localservice
