#include "world/props/Props.h"

namespace Props {

void DisableAll() {}

} // namespace Props
