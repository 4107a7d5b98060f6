#pragma once
// The vertex and pixel halves of a program of the project's own, as an
// effect pass names it. A backend finds each half's source by its name and
// links the two halves bound at a draw; the recording device logs the names.
//
// There is one half of each kind per name, made at its first request and
// kept for the life of the process, so a pointer that a device or a state
// cache holds never dangles and equal pointers mean equal programs.
#include <string>
#include <string_view>

namespace platform::gfx {

class IVertexShader {
public:
    explicit IVertexShader(std::string_view name) : name_(name) {}
    IVertexShader(const IVertexShader&) = delete;
    IVertexShader& operator=(const IVertexShader&) = delete;
    const std::string& Name() const { return name_; }

private:
    std::string name_;
};

class IPixelShader {
public:
    explicit IPixelShader(std::string_view name) : name_(name) {}
    IPixelShader(const IPixelShader&) = delete;
    IPixelShader& operator=(const IPixelShader&) = delete;
    const std::string& Name() const { return name_; }

private:
    std::string name_;
};

// The half of that name (null for an empty name), the one kept for it;
// safe on any thread.
IVertexShader* VertexShaderNamed(std::string_view name);
IPixelShader* PixelShaderNamed(std::string_view name);

} // namespace platform::gfx
