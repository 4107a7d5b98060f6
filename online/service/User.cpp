/*
 * Overwrites both owner fields, so a reused record keeps nothing stale.
 */
#include "online/service/User.h"

namespace Zorv {

void Owner::InitFromUser(Owner& owner, const User* user) {
    owner.ownerType = 1;
    owner.id = user != nullptr ? user->id : 0;
}

} // namespace Zorv
