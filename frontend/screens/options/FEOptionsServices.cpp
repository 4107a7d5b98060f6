/*
 * Answers two device questions: it counts shader levels up from 0 to at most 3 and asks the root
 * hooks about wheels.
 */
#include "frontend/screens/options/FEOptionsServices.h"

#include "frontend/engine/framework/FERootServices.h"
#include "render/view/DeviceServices.h"

int FEOptionsServices::ShaderLevel() {
    int level = 0;
    while (level < 3 && render::IsShaderLevelAtLeast(level + 1))
        ++level;
    return level;
}

bool FEOptionsServices::WheelConnected(int port) {
    return FERootHooksService::Get().DeviceOffersWheel(port);
}
