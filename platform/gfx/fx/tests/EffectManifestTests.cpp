/*
 * Checks the manifest parser through its public entry point. Two tests parse valid manifests and
 * compare the resulting tables, including the indices that link samplers, states and constants to
 * parameters. One runs a table of faulty texts and looks for a telling part of each message, and
 * the last checks that parsing stops at the given size. Expected indices follow the order of
 * declaration in the text, so adding or moving a param line changes them.
 */
#include "platform/gfx/fx/EffectManifest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

namespace platform::gfx::fx {
namespace {

// Passes the string's size explicitly, so a NUL byte inside the text reaches the parser instead of
// ending it.
bool Parse(const std::string& text, Manifest* m, std::string* error) {
    return ParseManifest(text.data(), text.size(), m, error);
}

// Covers a comment before the header, both kinds of line ending, blank lines, values and
// references in one text.
TEST(EffectManifest, ReadsParametersSamplersTechniquesAndPasses) {
    const std::string text = "# comment before the header\r\n"
                             "fxmanifest 1\r\n"
                             "param int Cull_Mode = 3\n"
                             "param float4 cvColour = 1 0.5 -2\n"
                             "param float4x4 cmWorld\n"
                             "param float4 cavArray[8]\n"
                             "param bool cbFlag = true\n"
                             "param texture DIFFUSE_TEXTURE\n"
                             "\n"
                             "sampler Diffuse 3 DIFFUSE_TEXTURE\n"
                             "samplerstate 6 $Cull_Mode\n"
                             "samplerstate 4 0xFF102030\n"
                             "technique world\n"
                             "annotation int shader 3\n"
                             "annotation string label hello\n"
                             "pass p0\n"
                             "renderstate 22 $Cull_Mode\n"
                             "renderstate 7 1\n"
                             "use Diffuse\n"
                             "technique world\n";
    Manifest m;
    std::string error;
    // Later checks index into the tables, so a failed parse must stop the test here; the parser's
    // message is printed with it.
    ASSERT_TRUE(Parse(text, &m, &error)) << error;
    // Six param lines and one sampler, which is stored in the same list.
    ASSERT_EQ(m.parameters.size(), 7u);
    EXPECT_EQ(m.parameters[1].value.size(), 16u);
    // The value is raw bytes, so it is copied into floats before the comparison.
    float f[4];
    std::memcpy(f, m.parameters[1].value.data(), 16);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], 0.5f);
    EXPECT_EQ(f[2], -2.0f);
    // Only three of the four components are given in the text; the last keeps its zero.
    EXPECT_EQ(f[3], 0.0f);
    // A float4x4 has 16 components of 4 bytes, so 64 bytes exist even without initial values.
    EXPECT_EQ(m.parameters[2].value.size(), 64u);
    EXPECT_EQ(m.parameters[3].elements, 8u);
    // 8 elements * 4 components * 4 bytes.
    EXPECT_EQ(m.parameters[3].value.size(), 128u);
    // The sampler follows parameters 0 to 5, so its index is 6.
    const ManifestParameter& sampler = m.parameters[6];
    EXPECT_EQ(sampler.type, ParameterType::Sampler);
    EXPECT_EQ(sampler.samplerRegister, 3u);
    // DIFFUSE_TEXTURE is the sixth parameter, index 5. The 3 on the sampler line is the register
    // and is unrelated to this index.
    EXPECT_EQ(sampler.textureParameter, 5);
    ASSERT_EQ(sampler.samplerStates.size(), 2u);
    // The state refers to Cull_Mode by its index 0, not by its value 3.
    EXPECT_EQ(sampler.samplerStates[0].parameter, 0);
    // The constant is signed, so 0xFF102030 is held as -15720400; the cast back shows that no bit
    // was lost.
    EXPECT_EQ(uint32_t(sampler.samplerStates[1].constant), 0xFF102030u);
    ASSERT_EQ(m.techniques.size(), 2u); // a name may repeat
    const ManifestTechnique& t = m.techniques[0];
    ASSERT_EQ(t.annotations.size(), 2u);
    EXPECT_EQ(t.annotations[1].text, "hello");
    ASSERT_EQ(t.passes.size(), 1u);
    ASSERT_EQ(t.passes[0].renderStates.size(), 2u);
    EXPECT_EQ(t.passes[0].renderStates[0].parameter, 0);
    EXPECT_EQ(t.passes[0].renderStates[1].constant, 1);
    // The use line is stored as the sampler's parameter index 6, not its register 3.
    EXPECT_EQ(t.passes[0].samplers, std::vector<uint32_t>{6});
    // The second technique starts without passes, although it shares its name with the first.
    EXPECT_TRUE(m.techniques[1].passes.empty());
}

// Each case holds one fault that the parser must refuse, with a fragment of the message it must
// give.
TEST(EffectManifest, RefusesFaultyInputNamingTheLine) {
    const std::string head = "fxmanifest 1\nparam int i\nparam float4 v\nparam texture T\n";
    struct Case {
        const char* what;
        // A std::string because one case contains a NUL byte. That case passes its length, 13,
        // explicitly, since construction from a plain literal would stop at the NUL.
        std::string text;
        const char* line; // expected in the message
    } cases[] = {
        {"empty", "", "line 0"},
        {"only comments", "# nothing\n\n", "empty manifest"},
        {"no header", "param int i\n", "line 1"},
        {"other version", "fxmanifest 2\n", "version"},
        {"unknown keyword", head + "shader x\n", "line 5"},
        {"unknown type", head + "param double d\n", "line 5"},
        {"duplicate parameter", head + "param int i\n", "twice"},
        {"bad name", head + "param int a-b\n", "character"},
        {"name too long", head + "param int " + std::string(256, 'a') + "\n", "name length"},
        {"line too long", head + "# " + std::string(5000, 'x') + "\n", "too long"},
        {"NUL byte", head + std::string("param int z\0\n", 13), "NUL"},
        {"empty array", head + "param float4 a[0]\n", "no elements"},
        {"huge array", head + "param float4 a[4097]\n", "range"},
        {"open array", head + "param float4 a[3\n", "array"},
        {"texture array", head + "param texture t[2]\n", "texture arrays"},
        {"values too large",
         head +
             [] {
                 // Each array is within the element limit and takes 262144 bytes, so only the
                 // total can fail. Sixteen would fill the 4194304 bytes exactly, but i and v in
                 // the head already use 20, so the sixteenth is refused.
                 std::string s;
                 for (int i = 0; i < 20; ++i)
                     s += "param float4x4 m" + std::to_string(i) + "[4096]\n";
                 return s;
             }(),
         "too large"},
        {"too many values", head + "param float2 f = 1 2 3\n", "more initial values"},
        {"missing values", head + "param float2 f =\n", "expected"},
        {"no equals", head + "param float2 f 1 2\n", "expected"},
        {"bad float", head + "param float f = 1.5x\n", "bad float"},
        {"infinite float", head + "param float f = 1e99\n", "bad float"},
        {"bad int", head + "param int k = 12abc\n", "bad integer"},
        {"int out of range", head + "param int k = 0x1FFFFFFFF\n", "range"},
        {"bad bool", head + "param bool b = yes\n", "bad bool"},
        {"texture value", head + "param texture t2 = 1\n", "texture"},
        {"sampler without texture", head + "sampler s 0 v\n", "texture"},
        {"sampler register", head + "sampler s 16 T\n", "range"},
        {"samplerstate first", head + "samplerstate 1 1\n", "before any sampler"},
        {"samplerstate type 0", head + "sampler s 0 T\nsamplerstate 0 1\n", "type 0"},
        {"samplerstate type 14", head + "sampler s 0 T\nsamplerstate 14 1\n", "range"},
        {"state from float", head + "sampler s 0 T\nsamplerstate 1 $v\n", "not an int"},
        {"state from nothing", head + "sampler s 0 T\nsamplerstate 1 $w\n", "undeclared"},
        {"pass first", head + "pass p\n", "before any technique"},
        {"annotation first", head + "annotation int shader 2\n", "before any technique"},
        {"renderstate first", head + "technique t\nrenderstate 7 1\n", "before any pass"},
        {"render state number", head + "technique t\npass p\nrenderstate 256 1\n", "range"},
        {"negative state", head + "technique t\npass p\nrenderstate -1 1\n", "range"},
        {"use of a texture", head + "technique t\npass p\nuse T\n", "not a declared sampler"},
        {"duplicate annotation", head + "technique t\nannotation int a 1\nannotation int a 2\n", "twice"},
        {"annotation type", head + "technique t\nannotation matrix a 1\n", "annotation type"},
        {"annotation arity", head + "technique t\nannotation int a\n", "annotation takes"},
        {"technique arity", head + "technique a b\n", "technique takes"},
        {"program first", head + "technique t\nprogram p\n", "before any pass"},
        {"program arity", head + "technique t\npass p\nprogram\n", "program takes"},
        {"second program", head + "technique t\npass p\nprogram a\nprogram b\n", "second program"},
        {"program name", head + "technique t\npass p\nprogram a.b\n", "character"},
        {"constant first", head + "technique t\npass p\nvsconst 0 v\n", "before the pass's program"},
        {"constant arity", head + "technique t\npass p\nprogram a\npsconst 0\n", "takes a register"},
        {"constant of a texture", head + "technique t\npass p\nprogram a\nvsconst 0 T\n", "not numeric"},
        {"constant of nothing", head + "technique t\npass p\nprogram a\npsconst 0 w\n", "undeclared"},
        {"vertex register", head + "technique t\npass p\nprogram a\nvsconst 256 v\n", "range"},
        {"pixel register", head + "technique t\npass p\nprogram a\npsconst 224 v\n", "range"},
        {"constant past the end", head + "param float4x4 m\ntechnique t\npass p\nprogram a\npsconst 221 m\n",
         "past the last register"},
        {"constants overlap",
         head + "param float4x4 m\ntechnique t\npass p\nprogram a\nvsconst 4 m\nvsconst 7 v\n", "overlaps"},
        {"count past the parameter",
         head + "param float4 a[2]\ntechnique t\npass p\nprogram a\nvsconst 0 a 3\n", "range"},
        {"count of none", head + "technique t\npass p\nprogram a\nvsconst 0 v 0\n", "no registers"},
        {"count arity", head + "technique t\npass p\nprogram a\nvsconst 0 v 1 1\n", "takes a register"},
    };
    // The checks do not stop the loop, so one run reports every failing case; c.what tells them
    // apart.
    for (const Case& c : cases) {
        Manifest m;
        m.parameters.resize(3); // must come back empty
        std::string error;
        EXPECT_FALSE(Parse(c.text, &m, &error)) << c.what;
        // A substring match leaves the rest of the message free to change. The full message is
        // printed when the fragment is missing.
        EXPECT_NE(error.find(c.line), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(m.parameters.empty() && m.techniques.empty()) << c.what;
    }
}

// Covers default and explicit register counts, the last pixel register, and ranges that touch
// without overlapping.
TEST(EffectManifest, PassesNameTheirProgramAndTheRegistersOfWhatItReads) {
    const std::string text = "fxmanifest 1\n"
                             "param float4x4 WorldViewProj\n"
                             "param float4 cavTaps[16]\n"
                             "param float3 cvTint\n"
                             "param bool cbOn\n"
                             "technique screen\n"
                             "pass p0\n"
                             "program blur\n"
                             "vsconst 0 WorldViewProj\n"
                             "vsconst 4 cbOn\n"
                             "psconst 0 cavTaps\n"
                             "psconst 16 cvTint\n"
                             "psconst 223 cbOn\n"
                             "psconst 20 cavTaps 3\n"
                             "technique plain\n"
                             "pass p0\n";
    Manifest m;
    std::string error;
    // The vertex matrix fills registers 0 to 3 and cbOn follows at 4. In the pixel stage cavTaps
    // fills 0 to 15 and cvTint takes 16. Both stages use register 0 without a clash.
    ASSERT_TRUE(Parse(text, &m, &error)) << error;
    const ManifestPass& pass = m.techniques[0].passes[0];
    EXPECT_EQ(pass.program, "blur");
    // One row per constant line, in the order of the text. In the last row the count 3 replaces
    // the default 16 for cavTaps, giving registers 20 to 22; the same parameter may thus be listed
    // twice.
    struct Expected {
        bool pixel;
        uint32_t reg, registers, parameter;
    } expected[] = {{false, 0, 4, 0}, {false, 4, 1, 3},  {true, 0, 16, 1},
                    {true, 16, 1, 2}, {true, 223, 1, 3}, {true, 20, 3, 1}};
    // Must stop the test on a mismatch, as the loop below indexes both lists with the same i.
    ASSERT_EQ(pass.constants.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(pass.constants[i].pixel, expected[i].pixel) << i;
        EXPECT_EQ(pass.constants[i].reg, expected[i].reg) << i;
        EXPECT_EQ(pass.constants[i].registers, expected[i].registers) << i;
        EXPECT_EQ(pass.constants[i].parameter, expected[i].parameter) << i;
    }
    // A pass without a program line is valid and keeps an empty name and no constants.
    EXPECT_TRUE(m.techniques[1].passes[0].program.empty());
    EXPECT_TRUE(m.techniques[1].passes[0].constants.empty());
}

TEST(EffectManifest, NeverReadsPastTheGivenBytes) {
    // The text stops in the middle of a token; the byte after it must not count.
    const std::string text = "fxmanifest 1\nparam int abc";
    // A parser that ignored the size would read the name abcd and an initial value of 5.
    std::string buffer = text + "d = 5\n";
    Manifest m;
    // Also shows that `error` may be null, here on success and below on failure.
    ASSERT_TRUE(ParseManifest(buffer.data(), text.size(), &m, nullptr));
    ASSERT_EQ(m.parameters.size(), 1u);
    EXPECT_EQ(m.parameters[0].name, "abc");
    // Null data with a size other than 0 must be refused before any byte is read.
    EXPECT_FALSE(ParseManifest(nullptr, 4, &m, nullptr));
}

} // namespace
} // namespace platform::gfx::fx
