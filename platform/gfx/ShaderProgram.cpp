#include "platform/gfx/ShaderProgram.h"

#include <map>
#include <memory>
#include <mutex>

namespace platform::gfx {
namespace {

template <typename T> T* Named(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<T>, std::less<>> halves;
    if (name.empty()) return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = halves.find(name);
    if (it == halves.end()) it = halves.emplace(std::string(name), std::make_unique<T>(name)).first;
    return it->second.get();
}

} // namespace

IVertexShader* VertexShaderNamed(std::string_view name) {
    return Named<IVertexShader>(name);
}

IPixelShader* PixelShaderNamed(std::string_view name) {
    return Named<IPixelShader>(name);
}

} // namespace platform::gfx
