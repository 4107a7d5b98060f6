#include "platform/gfx/ShaderProgram.h"

#include <map>
#include <memory>
#include <mutex>

namespace platform::gfx {
namespace {

// The halves are never destroyed, not even at exit, when another thread may
// still be creating an effect.
template <typename T> T* Named(std::string_view name) {
    static auto* mutex = new std::mutex;
    static auto* halves = new std::map<std::string, std::unique_ptr<T>, std::less<>>;
    if (name.empty()) return nullptr;
    std::lock_guard<std::mutex> lock(*mutex);
    auto it = halves->find(name);
    if (it == halves->end()) it = halves->emplace(std::string(name), std::make_unique<T>(name)).first;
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
