/*
 * Turns the bytes of a text manifest into a Manifest in one forward pass. ParseManifest runs a
 * Parser over the buffer; each line is cut into tokens and handled by keyword, and the result is
 * appended to the manifest being built. Lines depend on earlier ones: references are looked up
 * among the parameters declared so far, and states, passes and constants attach to the latest
 * sampler, technique or pass. The first failed check records a message with the line number and
 * sends false up through every caller. The caller's manifest receives the result only after the
 * last line has passed.
 */
#include "platform/gfx/fx/EffectManifest.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform::gfx::fx {
namespace {

// Maps the type word of a param line to its shape. The shape drives two sizes: rows * columns
// components of 4 bytes in the value, and rows constant registers per element.
struct TypeInfo {
    const char* word;
    ParameterType type;
    ParameterClass cls;
    uint32_t rows;
    uint32_t columns;
};

// No word here yields Sampler or String, so a param line cannot declare either. Samplers come from
// their own keyword and strings exist only as annotations.
constexpr TypeInfo kTypes[] = {
    {"bool", ParameterType::Bool, ParameterClass::Scalar, 1, 1},
    {"int", ParameterType::Int, ParameterClass::Scalar, 1, 1},
    {"float", ParameterType::Float, ParameterClass::Scalar, 1, 1},
    {"float2", ParameterType::Float, ParameterClass::Vector, 1, 2},
    {"float3", ParameterType::Float, ParameterClass::Vector, 1, 3},
    {"float4", ParameterType::Float, ParameterClass::Vector, 1, 4},
    {"float4x4", ParameterType::Float, ParameterClass::Matrix, 4, 4},
    {"texture", ParameterType::Texture, ParameterClass::Object, 1, 1},
};

// Holds the state of a single parse. Position, line count and value total are never reset, so each
// manifest needs a new Parser.
class Parser {
public:
    Parser(const char* data, size_t size) : data_(data), size_(size) {}

    // Fills `out` as it goes and may leave it half built on failure, so the caller must discard it
    // when this returns false.
    bool Run(Manifest* out) {
        bool headerSeen = false;
        while (pos_ < size_) {
            ++line_;
            size_t end = pos_;
            while (end < size_ && data_[end] != '\n')
                ++end;
            std::string_view text(data_ + pos_, end - pos_);
            // Steps over the newline. A last line without one puts pos_ at size_, which ends the
            // loop, and a final newline does not count as an extra empty line.
            pos_ = end < size_ ? end + 1 : end;
            // Removes one carriage return, so files with CRLF endings parse alike. It comes before
            // the length check and does not count towards the limit.
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            // These two checks run before the line is known to be a comment, so an overlong
            // comment or one with a NUL byte also fails the manifest.
            if (text.size() > kManifestMaxLine) return Fail("line too long");
            if (text.find('\0') != std::string_view::npos) return Fail("NUL byte");
            Split(text);
            // Split never stores an empty token, so tokens_[0][0] exists once the list is not
            // empty.
            if (tokens_.empty() || tokens_[0][0] == '#') continue;
            // The first line that is neither blank nor a comment must be the header. A second
            // header line would go to Line and fail there as an unknown keyword.
            if (!headerSeen) {
                if (tokens_.size() != 2 || tokens_[0] != "fxmanifest")
                    return Fail("missing 'fxmanifest 1' header");
                if (tokens_[1] != "1") return Fail("unsupported manifest version");
                headerSeen = true;
                continue;
            }
            if (!Line(out)) return false;
        }
        if (!headerSeen) return Fail("empty manifest");
        return true;
    }

    const std::string& Error() const { return error_; }

private:
    // Returns false so that a check can fail with a single return statement. Only the short prefix
    // goes through the fixed buffer; `what` is appended to the string and cannot be cut off.
    bool Fail(const char* what) {
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "manifest line %u: ", line_);
        error_ = buffer;
        error_ += what;
        return false;
    }

    // Splits at runs of spaces and tabs, without quoting or escapes. The tokens are views into the
    // manifest's bytes, not copies, and the next call replaces them.
    void Split(std::string_view text) {
        tokens_.clear();
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                ++i;
            size_t start = i;
            while (i < text.size() && text[i] != ' ' && text[i] != '\t')
                ++i;
            // After trailing blanks start equals i, so nothing is stored.
            if (i > start) tokens_.push_back(text.substr(start, i - start));
        }
    }

    // Leaves `out` untouched on failure. No stored name is empty, which lets an empty pass.program
    // mean that none was given.
    bool Name(std::string_view token, std::string* out) {
        if (token.empty() || token.size() > kManifestMaxName) return Fail("bad name length");
        for (char c : token) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            if (!ok) return Fail("name with a character other than letters, digits and '_'");
        }
        *out = std::string(token);
        return true;
    }

    bool Int(std::string_view token, int32_t* out) {
        // The limit of 32 leaves room for the terminator in the 40-byte buffer. The copy is needed
        // because strtoll wants a terminated string and a token is followed directly by the rest
        // of the manifest.
        if (token.empty() || token.size() > 32) return Fail("bad integer");
        char buffer[40];
        std::memcpy(buffer, token.data(), token.size());
        buffer[token.size()] = '\0';
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old value would
        // look like a failure.
        errno = 0;
        // Base 0 takes the base from the prefix: 0x10 is 16 and 010 is octal 8. The comparison
        // with `end` refuses leftovers, as in 12abc.
        long long v = std::strtoll(buffer, &end, 0);
        if (errno != 0 || end != buffer + token.size()) return Fail("bad integer");
        // Unsigned 32-bit spellings (colour words) are kept as their bit pattern.
        if (v < INT32_MIN || v > int64_t(UINT32_MAX)) return Fail("integer out of range");
        *out = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }

    // Accepts 0 to `limit` inclusive. Int turns spellings from 2147483648 up into negative values,
    // so the sign check refuses them together with real negatives.
    bool Unsigned(std::string_view token, uint32_t limit, uint32_t* out) {
        int32_t v = 0;
        if (!Int(token, &v)) return false;
        if (v < 0 || uint32_t(v) > limit) return Fail("number out of range");
        *out = uint32_t(v);
        return true;
    }

    bool Float(std::string_view token, float* out) {
        if (token.empty() || token.size() > 32) return Fail("bad float");
        char buffer[40];
        std::memcpy(buffer, token.data(), token.size());
        buffer[token.size()] = '\0';
        char* end = nullptr;
        errno = 0;
        float v = std::strtof(buffer, &end);
        // strtof accepts inf and nan without an error, hence the isfinite check. Overflow, as in
        // 1e99, is caught through errno.
        if (errno != 0 || end != buffer + token.size() || !std::isfinite(v)) return Fail("bad float");
        *out = v;
        return true;
    }

    // Only these four spellings pass; 2 or True is refused. The result is normalised to 1 or 0.
    bool Bool(std::string_view token, int32_t* out) {
        if (token == "true" || token == "1") {
            *out = 1;
        } else if (token == "false" || token == "0") {
            *out = 0;
        } else {
            return Fail("bad bool");
        }
        return true;
    }

    // A component of a numeric value, stored as 4 bytes.
    bool Component(ParameterType type, std::string_view token, uint8_t* out) {
        if (type == ParameterType::Float) {
            float f = 0.0f;
            if (!Float(token, &f)) return false;
            // The bytes are copied in the host's own representation, so a reader gets the number
            // back by copying 4 bytes into a float or int32_t.
            std::memcpy(out, &f, 4);
        } else {
            int32_t v = 0;
            if (!(type == ParameterType::Bool ? Bool(token, &v) : Int(token, &v))) return false;
            std::memcpy(out, &v, 4);
        }
        return true;
    }

    // Returns an index rather than a pointer because the vector may move its elements as it grows.
    // Parameters are only appended, so an index stays right for the whole parse. Samplers sit in
    // the same list and share its names.
    int32_t FindParameter(const Manifest& m, std::string_view name) const {
        for (size_t i = 0; i < m.parameters.size(); ++i) {
            if (m.parameters[i].name == name) return int32_t(i);
        }
        return -1;
    }

    // "<value>" or "$parameter" (an int or bool parameter).
    bool StateValue(const Manifest& m, std::string_view token, ManifestState* out) {
        if (token[0] == '$') {
            // A lone '$' gives an empty name, which no parameter has, so it fails as undeclared.
            int32_t index = FindParameter(m, token.substr(1));
            if (index < 0) return Fail("state refers to an undeclared parameter");
            const ManifestParameter& p = m.parameters[size_t(index)];
            // An array is refused even with one element, since elements is 0 only for a plain
            // parameter. The type table has no int or bool vectors, so what remains is a single
            // value.
            if ((p.type != ParameterType::Int && p.type != ParameterType::Bool) || p.elements != 0) {
                return Fail("state refers to a parameter that is not an int or bool");
            }
            out->parameter = index;
            return true;
        }
        return Int(token, &out->constant);
    }

    // Handles one line after the header. The count n includes the keyword, so a sampler line with
    // three arguments has n equal to 4.
    bool Line(Manifest* m) {
        std::string_view word = tokens_[0];
        size_t n = tokens_.size();
        if (word == "param") return Param(m);
        if (word == "sampler") {
            if (n != 4) return Fail("sampler takes a name, a register and a texture parameter");
            ManifestParameter p;
            if (!Name(tokens_[1], &p.name)) return false;
            if (FindParameter(*m, p.name) >= 0) return Fail("parameter declared twice");
            p.type = ParameterType::Sampler;
            p.cls = ParameterClass::Object;
            if (!Unsigned(tokens_[2], kManifestMaxSamplerRegister, &p.samplerRegister)) return false;
            // The texture must be declared on an earlier line, since the lookup sees only what has
            // been stored so far.
            p.textureParameter = FindParameter(*m, tokens_[3]);
            if (p.textureParameter < 0 ||
                m->parameters[size_t(p.textureParameter)].type != ParameterType::Texture) {
                return Fail("sampler refers to something that is not a declared texture");
            }
            m->parameters.push_back(std::move(p));
            // Stays set until the next sampler, so samplerstate lines still reach this one after
            // param or technique lines in between.
            lastSampler_ = int32_t(m->parameters.size() - 1);
            return true;
        }
        if (word == "samplerstate") {
            if (n != 3) return Fail("samplerstate takes a type and a value");
            if (lastSampler_ < 0) return Fail("samplerstate before any sampler");
            ManifestState s;
            if (!Unsigned(tokens_[1], 13, &s.state)) return false;
            // Unsigned checks only the upper bound, so the unused type 0 needs its own test.
            if (s.state == 0) return Fail("sampler-state type 0");
            if (!StateValue(*m, tokens_[2], &s)) return false;
            m->parameters[size_t(lastSampler_)].samplerStates.push_back(s);
            return true;
        }
        if (word == "technique") {
            if (n != 2) return Fail("technique takes a name");
            ManifestTechnique t;
            if (!Name(tokens_[1], &t.name)) return false;
            // Names are not compared with earlier techniques, so the same name may appear more
            // than once.
            m->techniques.push_back(std::move(t));
            return true;
        }
        if (word == "annotation") return Annotation(m);
        if (word == "pass") {
            if (n != 2) return Fail("pass takes a name");
            if (m->techniques.empty()) return Fail("pass before any technique");
            ManifestPass p;
            if (!Name(tokens_[1], &p.name)) return false;
            m->techniques.back().passes.push_back(std::move(p));
            return true;
        }
        if (word == "program" || word == "vsconst" || word == "psconst") return Program(m);
        if (word == "renderstate" || word == "use") {
            if (m->techniques.empty() || m->techniques.back().passes.empty()) {
                return Fail("pass state before any pass");
            }
            // The reference holds because nothing below adds a technique or a pass, which could
            // move this one.
            ManifestPass& pass = m->techniques.back().passes.back();
            if (word == "use") {
                if (n != 2) return Fail("use takes a sampler name");
                int32_t index = FindParameter(*m, tokens_[1]);
                if (index < 0 || m->parameters[size_t(index)].type != ParameterType::Sampler) {
                    return Fail("use refers to something that is not a declared sampler");
                }
                // Stores the index into parameters, not the register; the register is found in the
                // sampler's own entry.
                pass.samplers.push_back(uint32_t(index));
                return true;
            }
            if (n != 3) return Fail("renderstate takes a state number and a value");
            ManifestState s;
            if (!Unsigned(tokens_[1], kManifestMaxRenderState, &s.state)) return false;
            if (!StateValue(*m, tokens_[2], &s)) return false;
            pass.renderStates.push_back(s);
            return true;
        }
        return Fail("unknown keyword");
    }

    // Handles program, vsconst and psconst. The constants need the program line first, and a pass
    // takes at most one program.
    bool Program(Manifest* m) {
        if (m->techniques.empty() || m->techniques.back().passes.empty()) {
            return Fail("program line before any pass");
        }
        ManifestPass& pass = m->techniques.back().passes.back();
        size_t n = tokens_.size();
        if (tokens_[0] == "program") {
            if (n != 2) return Fail("program takes a name");
            if (!pass.program.empty()) return Fail("pass names a second program");
            return Name(tokens_[1], &pass.program);
        }
        if (n != 3 && n != 4)
            return Fail("a constant line takes a register, a parameter and a register count");
        if (pass.program.empty()) return Fail("constant before the pass's program");
        ManifestConstant c;
        c.pixel = tokens_[0] == "psconst";
        const uint32_t limit = c.pixel ? kManifestPixelRegisters : kManifestVertexRegisters;
        if (!Unsigned(tokens_[1], limit - 1, &c.reg)) return false;
        int32_t index = FindParameter(*m, tokens_[2]);
        if (index < 0) return Fail("constant refers to an undeclared parameter");
        const ManifestParameter& p = m->parameters[size_t(index)];
        if (p.type != ParameterType::Float && p.type != ParameterType::Int && p.type != ParameterType::Bool) {
            return Fail("constant refers to a parameter that is not numeric");
        }
        c.parameter = uint32_t(index);
        // The default is the whole parameter: a float3 takes 1 register, a float4[8] takes 8 and a
        // float4x4[2] takes 4 * 2 = 8.
        c.registers = p.rows * (p.elements ? p.elements : 1);
        // A count uploads only the parameter's first registers.
        if (n == 4 && !Unsigned(tokens_[3], c.registers, &c.registers)) return false;
        // Only an explicit count can be 0 here, as the default is at least 1.
        if (c.registers == 0) return Fail("a constant of no registers");
        // Written as a subtraction that cannot wrap, because c.reg is at most limit - 1. A
        // float4x4 at pixel register 221 needs 4, but 224 - 221 leaves 3, so it is refused.
        if (c.registers > limit - c.reg) return Fail("constant runs past the last register");
        for (const ManifestConstant& other : pass.constants) {
            // Two ranges overlap when each starts before the other ends. Registers 4 to 7 and
            // register 7 clash, since 7 < 8 and 4 < 8; 4 to 7 and 8 do not. The vertex and pixel
            // stages are numbered separately.
            if (other.pixel == c.pixel && c.reg < other.reg + other.registers &&
                other.reg < c.reg + c.registers)
                return Fail("constant overlaps another one's registers");
        }
        pass.constants.push_back(c);
        return true;
    }

    // Builds the parameter locally and stores it last, after every check has passed.
    bool Param(Manifest* m) {
        size_t n = tokens_.size();
        if (n < 3) return Fail("param takes a type and a name");
        const TypeInfo* info = nullptr;
        for (const TypeInfo& t : kTypes) {
            if (tokens_[1] == t.word) info = &t;
        }
        if (info == nullptr) return Fail("unknown parameter type");
        ManifestParameter p;
        p.type = info->type;
        p.cls = info->cls;
        p.rows = info->rows;
        p.columns = info->columns;
        std::string_view name = tokens_[2];
        size_t bracket = name.find('[');
        if (bracket != std::string_view::npos) {
            // Demands a closing bracket at the end and at least one character inside. For a[] the
            // size is 3 and the bracket is at 1, so 3 > 2 fails; for a[3] it is 3 > 3, which
            // passes.
            if (name.back() != ']' || bracket + 2 > name.size() - 1) return Fail("bad array count");
            if (!Unsigned(name.substr(bracket + 1, name.size() - bracket - 2), kManifestMaxElements,
                          &p.elements)) {
                return false;
            }
            // A count of 0 would otherwise be stored as the mark for "not an array".
            if (p.elements == 0) return Fail("array of no elements");
            if (p.type == ParameterType::Texture) return Fail("texture arrays are not supported");
            name = name.substr(0, bracket);
        }
        if (!Name(name, &p.name)) return false;
        if (FindParameter(*m, p.name) >= 0) return Fail("parameter declared twice");
        size_t components = size_t(p.rows) * p.columns * (p.elements ? p.elements : 1);
        if (p.type != ParameterType::Texture) {
            // valueBytes_ never exceeds the limit, so the subtraction cannot wrap. The largest
            // parameter, float4x4[4096], takes 16 * 4096 * 4 = 262144 bytes, and the total allowed
            // is 4194304.
            if (components * 4 > kManifestMaxValueBytes - valueBytes_)
                return Fail("parameter values too large");
            valueBytes_ += components * 4;
            // Components without an initial value stay zero, whether some or all of them are
            // missing.
            p.value.assign(components * 4, 0);
        }
        if (n > 3) {
            // The '=' must stand alone between blanks, because Split does not separate it from its
            // neighbours.
            if (tokens_[3] != "=" || n == 4) return Fail("expected '=' and values");
            if (p.type == ParameterType::Texture) return Fail("a texture takes no initial value");
            if (n - 4 > components) return Fail("more initial values than components");
            for (size_t i = 4; i < n; ++i) {
                // Values start at token 4 and take 4 bytes each, so token 6 goes to byte 8. An
                // array is filled as one flat run of components.
                if (!Component(p.type, tokens_[i], &p.value[(i - 4) * 4])) return false;
            }
        }
        m->parameters.push_back(std::move(p));
        return true;
    }

    bool Annotation(Manifest* m) {
        // Exactly four tokens means that a string annotation is a single word without blanks.
        if (tokens_.size() != 4) return Fail("annotation takes a type, a name and a value");
        if (m->techniques.empty()) return Fail("annotation before any technique");
        ManifestTechnique& t = m->techniques.back();
        ManifestParameter a;
        if (!Name(tokens_[2], &a.name)) return false;
        // Names need to be unique only within their technique; parameters and other techniques may
        // use them too.
        for (const ManifestParameter& other : t.annotations) {
            if (other.name == a.name) return Fail("annotation declared twice");
        }
        std::string_view type = tokens_[1];
        if (type == "string") {
            a.type = ParameterType::String;
            a.cls = ParameterClass::Object;
            a.text = std::string(tokens_[3]);
        } else {
            if (type == "int") {
                a.type = ParameterType::Int;
            } else if (type == "float") {
                a.type = ParameterType::Float;
            } else if (type == "bool") {
                a.type = ParameterType::Bool;
            } else {
                return Fail("unknown annotation type");
            }
            // One 4-byte component; the class keeps its default, Scalar. These bytes are not
            // counted in valueBytes_.
            a.value.assign(4, 0);
            if (!Component(a.type, tokens_[3], a.value.data())) return false;
        }
        t.annotations.push_back(std::move(a));
        return true;
    }

    // Not owned: the bytes must outlive the parser, as tokens_ points into them. The manifest
    // itself holds copies.
    const char* data_;
    size_t size_;
    size_t pos_ = 0;
    // Raised before a line is read, so messages count from 1.
    uint32_t line_ = 0;
    // Index of the latest sampler in parameters, -1 before the first one.
    int32_t lastSampler_ = -1;
    size_t valueBytes_ = 0;
    std::vector<std::string_view> tokens_;
    std::string error_;
};

} // namespace

// `out` is cleared before anything is parsed, so old content never survives a failure. `error` is
// written only on failure. Null data with size 0 is allowed through and then fails as an empty
// manifest.
bool ParseManifest(const void* data, size_t size, Manifest* out, std::string* error) {
    if (out == nullptr) return false;
    *out = Manifest{};
    if (data == nullptr && size != 0) {
        if (error) *error = "manifest without data";
        return false;
    }
    Manifest m;
    Parser parser(static_cast<const char*>(data), size);
    if (!parser.Run(&m)) {
        if (error) *error = parser.Error();
        return false;
    }
    *out = std::move(m);
    return true;
}

} // namespace platform::gfx::fx
