#include "OzLang.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <windows.h>

TEST(OzLang, OnlyTheExactKoreanLocaleSelectsKorean)
{
    struct Case {
        unsigned long localeId;
        int32_t expected;
    };
    const Case cases[] = {
        {1042, 0}, // Korean, default sort order
        {1033, 1}, // English (United States)
        {66578, 1}, // Korean with an alternative sort order
        {1041, 1}, // Japanese
        {0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageIndexFor(c.localeId), c.expected) << "locale " << c.localeId;
}

// Run once under LANG=en_US.UTF-8 and once under LANG=ko_KR.UTF-8 (see CMakeLists.txt):
// the bank follows the user's default locale as Wine reports it.
TEST(OzLang, InitMessagesFollowsTheUserLocale)
{
    const char* expected = std::getenv("OZVIK_EXPECT_LANGUAGE");
    ASSERT_NE(expected, nullptr);
    InitMessages();
    EXPECT_EQ(LanguageIndex, std::atoi(expected)) << "user locale " << GetUserDefaultLCID();
    if (LanguageIndex == 0) {
        EXPECT_EQ(GetUserDefaultLCID(), 1042u);
        EXPECT_EQ(Message(9), "시작");
    } else {
        EXPECT_EQ(Message(9), "Start");
    }
}

TEST(OzLang, BanksHoldTheTextsExactly)
{
    InitMessages();
    EXPECT_EQ(MessageTable[0], "가 설치되어있지않습니다.");
    EXPECT_EQ(MessageTable[23], "is not installed.");
    EXPECT_EQ(MessageTable[3 + 23], "new version is now available for download.");
    EXPECT_EQ(MessageTable[7 + 23], "Ozvik uninstalled. ");
    EXPECT_EQ(MessageTable[13 + 23], "Cure Without dialog");
    EXPECT_EQ(MessageTable[14], "파일(&F)");
    EXPECT_EQ(MessageTable[22], "제거");
    EXPECT_EQ(MessageTable[22 + 23], "Uninstall");
    // The notice: three blanks before it in English, two in Korean.
    EXPECT_EQ(MessageTable[18 + 23].substr(0, 4), "   (");
    EXPECT_EQ(MessageTable[18].substr(0, 3), "  (");
    EXPECT_NE(MessageTable[18 + 23].find("Dorvex"), std::string::npos);
    for (int n = 0; n < 2 * kMessageCount; ++n)
        EXPECT_FALSE(MessageTable[n].empty()) << "entry " << n;
}
