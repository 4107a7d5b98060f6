#include "frontend/engine/framework/tests/support/FETestRecords.h"

#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/cFEng.h"

#include <cstring>

namespace fetest {

const unsigned char* ImageRecords::GetImage(const char* name, uint32_t* size) {
    auto it = images.find(name);
    *size = it != images.end() ? static_cast<uint32_t>(it->second.size()) : 0;
    return it != images.end() ? it->second.data() : nullptr;
}

FEPackage* ImageRecords::FindLoaded(const char* name) {
    return cFEng::Get() != nullptr ? cFEng::Get()->GetEngine()->FindPackage(name) : nullptr;
}

Bytes PlainScreen(const std::string& name, bool outros) {
    PackageSpec spec;
    spec.name = name;
    ObjectSpec o;
    o.definition = ObjectHeader(1, 10, "Box");
    o.scripts.push_back(InitScript(0, 0));
    spec.objects.push_back(o);
    if (outros)
        for (uint32_t message : {FEStateMessages::kBackTransition, FEStateMessages::kForwardTransition}) {
            PutRecord(&spec.packageResponses, "Mi", U32s({message}));
            PutRecord(&spec.packageResponses, "Mc", U32s({1}));
            PutRecord(&spec.packageResponses, "Ri", U32s({2})); // a message to the game
            PutRecord(&spec.packageResponses, "Ru", U32s({FEStateMessages::kTransitionDone}));
        }
    return BuildPackage(spec);
}

Bytes PhotoScreen(const std::string& name, const std::string& texture) {
    Bytes block(84, 0);
    auto put = [&](size_t at, float v) { std::memcpy(&block[at], &v, 4); };
    for (size_t c = 0; c < 4; ++c) {
        const int32_t full = 255;
        std::memcpy(&block[4 * c], &full, 4);
    }
    put(52, 1);   // rotation w
    put(56, 100); // size
    put(60, 60);
    put(64, 1);
    put(76, 1); // source lower right
    put(80, 1);
    PackageSpec spec;
    spec.name = name;
    spec.resources = {"FRONTEND\\" + texture + ".TGA"};
    ObjectSpec o;
    o.definition = ObjectHeader(1, 10, "Photo", 0, 0);
    PutRecord(&o.definition, "SA", block);
    o.scripts.push_back(InitScript(0, 0));
    spec.objects.push_back(o);
    return BuildPackage(spec);
}

} // namespace fetest
