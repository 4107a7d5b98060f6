#include "vehicle/performance/PerformanceMatching.h"

namespace Physics {
namespace Upgrades {

bool MatchPerformance(Attrib::Instance&, const MatchRequest&, int) {
    return false;
}

} // namespace Upgrades
} // namespace Physics
