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
        EXPECT_EQ(Message(MessageId::Start), "시작");
    } else {
        EXPECT_EQ(Message(MessageId::Start), "Start");
    }
}

// The texts as Message() gives them from each bank, and the same in the
// program's table that InitMessages fills.
TEST(OzLang, BanksHoldTheTextsExactly)
{
    InitMessages();
    const int32_t saved = LanguageIndex;
    const struct {
        MessageId id;
        const char* korean;
        const char* english;
    } cases[] = {
        {MessageId::NotInstalled, "가 설치되어있지않습니다.", " is not installed."},
        {MessageId::NewVersion, "새 버전이 나왔습니다.", "new version is now available for download."},
        {MessageId::Uninstalled, "Ozvik를 성공적으로 삭제하였읍니다.", "Ozvik uninstalled. "},
        {MessageId::CureWithoutDialog, "묻지않고 치료", "Cure Without dialog"},
        {MessageId::MenuFile, "파일(&F)", "&File"},
        // The maker's notice: two blanks before it in Korean, three in English.
        {MessageId::Copyright, "  (C) Dorvex. 모든 권리 보유.", "   (C) Dorvex. All rights reserved."},
        {MessageId::Uninstall, "제거", "Uninstall"},
    };
    for (const auto& c : cases) {
        LanguageIndex = 0;
        EXPECT_EQ(Message(c.id), c.korean) << "entry " << static_cast<int>(c.id);
        LanguageIndex = 1;
        EXPECT_EQ(Message(c.id), c.english) << "entry " << static_cast<int>(c.id);
    }
    for (int32_t language : {0, 1}) {
        LanguageIndex = language;
        for (int n = 0; n < kMessageCount; ++n) {
            const MessageId id = static_cast<MessageId>(n);
            EXPECT_FALSE(Message(id).empty()) << "entry " << n;
            EXPECT_EQ(MessageTable[n + kMessageCount * language], Message(id)) << "entry " << n;
        }
    }
    LanguageIndex = saved;
}
