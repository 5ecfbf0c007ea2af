// Whether a name reached the program whole: a system whose ANSI code page
// lacks a character puts '?' in its place, which no Windows name holds.
// This test program has no manifest, so under Windows it runs in the
// system's own ANSI code page, as the programs do on Windows before 1903.
#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"
#include "tests/support/CaseLabel.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kestavo::platform {
namespace {

struct NameCase {
    std::string label;
    std::string name;
    bool wholeInAnsiCodePage;  // what a Windows code page other than UTF-8 gives
};

const NameCase kNameCases[] = {
    {"Plain", R"(C:\rec\Film.mpg)", true},
    {"LongPathPrefix", R"(\\?\C:\rec\Film.mpg)", true},
    {"LostLetter", R"(C:\rec\?????.mpg)", false},
    {"LostLetterInTheFolder", R"(C:\???\Film.mpg)", false},
    {"LostLetterAfterThePrefix", R"(\\?\C:\rec\F?lm.mpg)", false},
};

class CodePageTest : public testing::TestWithParam<NameCase> {};

TEST_P(CodePageTest, AQuestionMarkIsALostLetterUnlessTheCodePageIsUtf8) {
#ifdef _WIN32
    const bool expected = GetACP() == CP_UTF8 || GetParam().wholeInAnsiCodePage;
#else
    const bool expected = true;  // names are bytes
#endif
    EXPECT_EQ(NameCameThroughWhole(GetParam().name), expected);
}

INSTANTIATE_TEST_SUITE_P(Names, CodePageTest, testing::ValuesIn(kNameCases),
                         test::CaseLabel<NameCase>);

}  // namespace
}  // namespace kestavo::platform
