/*
 * Checks the script reader: how text becomes upper-case keys ending in a colon and the values
 * after them, how values are read as numbers, and how errors and included files are handled. A
 * script is read forward through a cursor, by stepping, peeking or searching for a key. Texts from
 * memory go through TextScript, which collects errors in a list. Scripts from files go through a
 * fixture that serves them from a map and captures the console, where their errors are printed.
 */
#include "core/CommandScript.h"
#include "core/Console.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Every token of a script in order: "k:" before commands, "v:" before values.
std::vector<std::string> Dump(CommandScript& s) {
    std::vector<std::string> out;
    for (;;) {
        while (const char* v = s.GetNextArgumentIfAny())
            out.push_back(std::string("v:") + v);
        const char* k = s.GetNextCommand();
        if (k == nullptr) return out;
        out.push_back(std::string("k:") + k);
    }
}

void Collect(void* context, const char* message) {
    static_cast<std::vector<std::string>*>(context)->push_back(message);
}

// A script from an exact-size heap copy of the text, so a read past its end
// is caught; errors are collected through the strict callback.
struct TextScript {
    // The callback is set before the text is handed over, because an unclosed quote is reported
    // during that call. The script is given the address of this object's error list, so the object
    // has to stay where it is.
    explicit TextScript(const std::string& text, const char* name = "T") {
        exact = std::vector<char>(text.begin(), text.end());
        script.SetErrorCallback(&Collect, &errors);
        ok = script.CommandScriptFromText(name, exact.empty() ? nullptr : exact.data(),
                                          static_cast<uint32_t>(exact.size()), true);
    }
    std::vector<char> exact;
    CommandScript script;
    std::vector<std::string> errors;
    bool ok = false;
};

TEST(CommandScript, TokenisesSeparatorsCommentsQuotesAndKeys) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    // Space, tab, line ends, comma, '=' and a zero byte all separate tokens. Inside quotes they
    // are kept, a doubled quote stands for one quote, and a trailing colon does not make a key. A
    // comment may follow a token directly or end the text, but a single '/' is an ordinary value.
    // The text with the zero byte is given a length of 4, since the string would otherwise end at
    // that byte.
    const Case cases[] = {
        {"", {}},
        {"a: 1,2=3\tb:\r\nC:", {"k:A:", "v:1", "v:2", "v:3", "k:B:", "k:C:"}},
        {"x: 1 // y: 2\nz: 3", {"k:X:", "v:1", "k:Z:", "v:3"}},
        {"x: 5//comment\n6 //", {"k:X:", "v:5", "v:6"}},
        {"name: \"Hello, World\" \"say \"\"hi\"\"\" \"\"",
         {"k:NAME:", "v:Hello, World", "v:say \"hi\"", "v:"}},
        {"k: \"v:\" \"a // b\"", {"k:K:", "v:v:", "v:a // b"}},
        {"lead mixedCase: 1", {"v:lead", "k:MIXEDCASE:", "v:1"}},
        {std::string("a:\0b", 4), {"k:A:", "v:b"}},
        {"key:", {"k:KEY:"}},
        {"/", {"v:/"}},
    };
    for (const Case& c : cases) {
        TextScript t(c.text);
        EXPECT_TRUE(t.ok) << c.text;
        EXPECT_EQ(Dump(t.script), c.tokens) << c.text;
        EXPECT_TRUE(t.errors.empty()) << c.text;
    }
}

TEST(CommandScript, FindsCommandsWithoutRegardToCaseAndReadsTheirValues) {
    TextScript t("BOOBOO: r1 0 SET 0 1 2.5 -3\nother: 1\nbooboo: r2 0 CLR 0 4 5 6e1 extra");
    CommandScript& s = t.script;
    ASSERT_STREQ(s.FindCommand("booboo:"), "BOOBOO:");
    EXPECT_STREQ(s.GetNextArgument(), "r1");
    EXPECT_EQ(s.GetNextArgumentInt(), 0);
    EXPECT_STREQ(s.PeekNextArgument(), "SET");
    EXPECT_STREQ(s.GetNextArgument(), "SET");
    // Drops the 0 after SET, so the vector starts at 1.
    s.GetNextArgument();
    float v[3];
    s.GetNextArgumentVector3(v);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 2.5f);
    EXPECT_EQ(v[2], -3.0f);
    // Peeking or asking for an optional value at a key gives null without an error, unlike
    // GetNextArgument.
    EXPECT_EQ(s.PeekNextArgument(), nullptr); // at the next key
    EXPECT_EQ(s.GetNextArgumentIfAny(), nullptr);

    // The search goes on from the cursor, so the same name now finds the second command.
    ASSERT_STREQ(s.FindCommand("BooBoo:"), "BOOBOO:");
    EXPECT_STREQ(s.GetNextArgument(), "r2");
    // The search does not start over from the top. When it fails the cursor is left at the end,
    // and the unread values are gone too.
    EXPECT_EQ(s.FindCommand("BOOBOO:"), nullptr);
    EXPECT_EQ(s.GetNextCommand(), nullptr);
    EXPECT_EQ(s.PeekNextArgument(), nullptr);
    EXPECT_TRUE(t.errors.empty());
}

TEST(CommandScript, NumbersAndTheirErrors) {
    struct Case {
        const char* value;
        int asInt;
        bool intError;
        float asFloat;
        bool floatError;
    };
    // Integers accept yes, no, true, false and hex, and floats do not: 0x1F as a float stops at
    // the x and gives 0 without an error. Both keep a leading number and ignore what follows, as
    // in 12abc. A leading '+' or '.' is an error for integers alone, and a lone '-' for floats
    // alone. 4294967297 is 2^32 + 1 and wraps to 1 as an integer.
    const Case cases[] = {
        {"yes", 1, false, 0, true},
        {"TRUE", 1, false, 0, true},
        {"No", 0, false, 0, true},
        {"false", 0, false, 0, true},
        {"0x1F", 31, false, 0, false},
        {"0X1f", 31, false, 0, false},
        {"-7", -7, false, -7, false},
        {"12abc", 12, false, 12, false},
        {"4294967297", 1, false, 4294967297.0f, false},
        {"abc", 0, true, 0, true},
        {"+5", 0, true, 5, false},
        {".5", 0, true, 0.5f, false},
        {"-2.5e2x", -2, false, -250, false},
        {"1e", 1, false, 1, false},
        {"-", 0, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The value is written twice because each read consumes one: the first is read as an
        // integer, the second as a float.
        TextScript t(std::string("n: ") + c.value + " " + c.value);
        t.script.GetNextCommand();
        EXPECT_EQ(t.script.GetNextArgumentInt(), c.asInt);
        EXPECT_EQ(t.errors.size(), c.intError ? 1u : 0u);
        if (c.intError) {
            EXPECT_EQ(t.errors[0],
                      "Expected a number but found " + std::string(c.value) + " in line 1 in T\n");
        }
        // Empties the test's list but not the script's own flag, so HasError() below still reports
        // an integer error.
        t.errors.clear();
        EXPECT_EQ(t.script.GetNextArgumentFloat(), c.asFloat);
        EXPECT_EQ(t.errors.size(), c.floatError ? 1u : 0u);
        EXPECT_EQ(t.script.HasError(), c.intError || c.floatError);
    }
}

TEST(CommandScript, MalformedTextsAreRefusedWithTheirPlace) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"a: \"abc", "Unclosed quote in line 1 in T\n"},
        {"a: 1\n\nb: \"x\ny", "Unclosed quote in line 3 in T\n"},
        {"a: \"", "Unclosed quote in line 1 in T\n"},
    };
    for (const Case& c : cases) {
        TextScript t(c.text);
        EXPECT_FALSE(t.ok);
        EXPECT_TRUE(t.script.HasError());
        ASSERT_EQ(t.errors.size(), 1u) << c.text;
        EXPECT_EQ(t.errors[0], c.error);
    }

    // Reading past a command's values reports the command's place.
    TextScript t("x: 1\nn: 4\nm:");
    EXPECT_TRUE(t.ok);
    t.script.FindCommand("N:");
    EXPECT_EQ(t.script.GetNextArgumentInt(), 4);
    EXPECT_EQ(t.script.GetNextArgument(), nullptr);
    EXPECT_EQ(t.script.GetNextArgumentInt(), 0);
    EXPECT_EQ(t.errors, (std::vector<std::string>{"Not enough arguments in line 2 in T\n",
                                                  "Not enough arguments in line 2 in T\n"}));
    EXPECT_TRUE(t.script.HasError());
}

TEST(CommandScript, ErrorsWithoutTheStrictFlagGoToTheConsole) {
    SetConsolePrintEnabled(true);
    testing::internal::CaptureStdout();
    CommandScript s;
    // Without the last argument set, no callback is needed and the message is printed, so printing
    // has to be enabled first.
    EXPECT_TRUE(s.CommandScriptFromText("MetaData", "K: v", 4, false));
    s.GetNextCommand();
    EXPECT_EQ(s.GetNextArgumentInt(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    SetConsolePrintEnabled(false);
    EXPECT_EQ(out, "Expected a number but found v in line 1 in MetaData\n");
}

std::map<std::string, std::string> gFiles;
// Stands in for the disk. Returning false makes the file count as missing.
bool ReadTestFile(const char* name, std::vector<char>* contents) {
    auto it = gFiles.find(name);
    if (it == gFiles.end()) return false;
    contents->assign(it->second.begin(), it->second.end());
    return true;
}

// The file hook, the print switch and the output capture are global state, so each test sets them
// up and puts them back.
class CommandScriptFiles : public testing::Test {
protected:
    void SetUp() override {
        CommandScript::SetFileReadHook(&ReadTestFile);
        SetConsolePrintEnabled(true);
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        // A capture that was not collected has to be ended here, because googletest allows one
        // stdout capture at a time.
        if (!mCaptured) testing::internal::GetCapturedStdout();
        SetConsolePrintEnabled(false);
        CommandScript::SetFileReadHook(nullptr);
        gFiles.clear();
    }
    // Ends the capture, so a test can call it once.
    std::string Output() {
        mCaptured = true;
        return testing::internal::GetCapturedStdout();
    }
    bool mCaptured = false;
};

TEST_F(CommandScriptFiles, IncludesNestUpToFourFiles) {
    // The files main, f1, f2 and f3 make four open levels. The include in f3 is refused, but its
    // file name is still consumed, so reading goes on at G: and then returns through f2 to main.
    // The key in f2 that starts with "include" is an ordinary key.
    gFiles["main"] = "a: 1\nINCLUDESCRIPT: f1\nb: 2";
    gFiles["f1"] = "c: 3 INCLUDESCRIPT: f2";
    gFiles["f2"] = "d: 4\ninclude\\f3.txt: INCLUDESCRIPT: \"f3\" e: 5";
    gFiles["f3"] = "f: 6\n\nINCLUDESCRIPT: f1 g: 7"; // would open a fifth file
    CommandScript s("main");
    EXPECT_FALSE(s.FailedToOpen());
    // Already true before a token is read, so includes are followed while the script is
    // constructed.
    EXPECT_TRUE(s.HasError());
    EXPECT_EQ(Dump(s), (std::vector<std::string>{"k:A:", "v:1", "k:C:", "v:3", "k:D:", "v:4",
                                                 "k:INCLUDE\\F3.TXT:", "k:F:", "v:6", "k:G:", "v:7",
                                                 "k:E:", "v:5", "k:B:", "v:2"}));
    EXPECT_EQ(Output(), "Too many nested INCLUDESCRIPT commands at line 3 in f3\n");
}

TEST_F(CommandScriptFiles, BadIncludesAndMissingFiles) {
    gFiles["self"] = "x: INCLUDESCRIPT: self";
    gFiles["noname"] = "x: 1 INCLUDESCRIPT:";
    gFiles["keyname"] = "INCLUDESCRIPT: y: 2";
    gFiles["missing"] = "INCLUDESCRIPT: nowhere z: 1";

    CommandScript self("self");
    EXPECT_TRUE(self.HasError());
    // Four copies of the file are opened before the fifth is refused, which gives four X: keys.
    EXPECT_EQ(Dump(self), (std::vector<std::string>{"k:X:", "k:X:", "k:X:", "k:X:"}));

    CommandScript noname("noname");
    EXPECT_TRUE(noname.HasError());
    CommandScript keyname("keyname");
    EXPECT_TRUE(keyname.HasError());
    // The key found where a file name was expected is not consumed, so Y: is still read.
    EXPECT_EQ(Dump(keyname), (std::vector<std::string>{"k:Y:", "v:2"}));
    CommandScript missing("missing");
    EXPECT_TRUE(missing.HasError());
    // The name of the missing file is dropped and the rest of the script is read as usual.
    EXPECT_EQ(Dump(missing), (std::vector<std::string>{"k:Z:", "v:1"}));

    CommandScript absent("absent");
    EXPECT_TRUE(absent.FailedToOpen());
    EXPECT_EQ(absent.GetNextCommand(), nullptr);

    const std::string out = Output();
    EXPECT_NE(out.find("Too many nested INCLUDESCRIPT commands at line 1 in self\n"), std::string::npos);
    EXPECT_NE(out.find("Not enough arguments in line 1 in noname\n"), std::string::npos);
    EXPECT_NE(out.find("Not enough arguments in line 1 in keyname\n"), std::string::npos);
}

TEST_F(CommandScriptFiles, TextsFromMemoryIncludeNothing) {
    // The file exists, so an include that was followed would show up as C: and 3 in the tokens.
    gFiles["f1"] = "c: 3";
    TextScript t("INCLUDESCRIPT: f1");
    EXPECT_EQ(Dump(t.script), (std::vector<std::string>{"k:INCLUDESCRIPT:", "v:f1"}));
    EXPECT_TRUE(t.errors.empty());
}

} // namespace
