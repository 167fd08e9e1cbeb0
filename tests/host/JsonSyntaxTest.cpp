// The reports' JSON checker: the isolation tests lean on it to see that a
// library's output never broke the report, so it must refuse what is not JSON.

#include "host/JsonSyntax.h"

#include <gtest/gtest.h>

#include <string>

namespace zintrel::test {
namespace {

// One text and the expected answer; the name serves the failure message.
struct Text {
    const char* name;
    std::string text;
    bool json;
};

TEST(JsonSyntaxTest, TellsOneJsonValueFromAnythingElse) {
    // Raw literals hand their backslashes to the checker as written, while the ordinary ones
    // contain real line breaks. The last entry is well-formed, but its 300 levels exceed the depth
    // the checker accepts.
    const Text texts[] = {
        {"a report", R"({"checks": [{"name": "load.exports", "output": "a \"line\"\n"}], "passed": 1})", true},
        {"around white space", " \r\n\t[1, -0.5e+3, true, false, null, {}] \n", true},
        {"empty containers", R"({"a": [], "b": {}, "c": [[]]})", true},
        {"escapes", R"("\" \\ \/ \b \f \n \r \t \u00e9")", true},
        {"nothing", "", false},
        {"a library's line before the report", "fixture-line-at-load: \"loaded\" {not JSON}\n{\"passed\": 1}", false},
        {"a library's line after the report", "{\"passed\": 1}\nfixture-line-at-load: \"loaded\"", false},
        {"two values", "{} {}", false},
        {"unclosed object", R"({"a": 1)", false},
        {"unclosed array", "[1, 2", false},
        {"trailing comma", "[1, 2,]", false},
        {"key without quotes", "{a: 1}", false},
        {"key without a colon", R"({"a" 1})", false},
        {"array member with a key", R"(["a": 1])", false},
        {"raw line break in a string", "\"a\nb\"", false},
        {"unknown escape", R"("\x41")", false},
        {"short unicode escape", R"("\u00e")", false},
        {"unclosed string", R"("abc)", false},
        {"leading zero", "01", false},
        {"bare point", "1.", false},
        {"bare exponent", "1e", false},
        {"misspelt word", "tru", false},
        {"nested too deep", std::string(300, '[') + std::string(300, ']'), false},
    };
    for (const Text& text : texts) {
        // Fresh for each text, because isJson does not clear it on success and an earlier refusal
        // would otherwise still be there.
        std::string where;
        EXPECT_EQ(isJson(text.text, where), text.json) << text.name << ": " << where;
        // Holds in both directions: a refusal must give a place, and an accepted text must not.
        EXPECT_EQ(where.empty(), text.json) << text.name << ": a refusal says where";
    }
}

} // namespace
} // namespace zintrel::test
