#pragma once
// The logged-in user's record and the owner record of ranking requests.
#include <cstdint>

namespace Zorv {

struct User {
    uint64_t id = 0;
    char name[33] = {}; // up to 32 characters
};

// The one owner record of every service that names owners (ranking,
// achievements, blobs): the owner type (1 for a user) and the 64-bit id.
struct Owner {
    int32_t ownerType = 0;
    uint64_t id = 0;

    // Owner type 1 and the user's id (0 without a user).
    static void InitFromUser(Owner& owner, const User* user);
};

} // namespace Zorv
