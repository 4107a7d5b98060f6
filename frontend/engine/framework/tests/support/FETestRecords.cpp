/*
 * Serves package images from a map by name, finds loaded packages through the engine wrapper and
 * builds a one-object screen. A name missing from the map gives null and size 0. Otherwise the
 * pointer belongs to the map's entry, so it holds only while that entry stays unchanged.
 */
#include "frontend/engine/framework/tests/support/FETestRecords.h"

#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/cFEng.h"

namespace fetest {

const unsigned char* ImageRecords::GetImage(const char* name, uint32_t* size) {
    auto it = images.find(name);
    *size = it != images.end() ? static_cast<uint32_t>(it->second.size()) : 0;
    return it != images.end() ? it->second.data() : nullptr;
}

FEPackage* ImageRecords::FindLoaded(const char* name) {
    // Without an engine wrapper the answer is null, as there is no engine to search.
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

} // namespace fetest
