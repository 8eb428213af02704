#include "OzLang.h"

#include <iterator>
#include <vector>

int32_t LanguageIndex = 0;
std::string MessageTable[2 * kMessageCount];

namespace {

struct MessagePair {
    const char* korean;
    const char* english;
};

// In the order of MessageId.
constexpr MessagePair kMessages[] = {
    // Follows the name of what is missing with nothing between: the Korean
    // particle joins the name, the English text begins with its blank.
    {"가 설치되어있지않습니다.", " is not installed."},
    {"지금 설치하시겠습니까?", "Would you like to install that now?"},
    {"오류", "Error"},
    {"새 버전이 나왔습니다.", "new version is now available for download."},
    {"지금 업그레이드하시겠습니까?", "Would you like to upgrade now?"},
    {"Ozvik로 바이러스 검사", "Scan viruses with Ozvik"},
    {"Ozvik를 실행시킬 수 없습니다.", "Can not execute Ozvik."},
    {"Ozvik를 성공적으로 삭제하였읍니다.", "Ozvik uninstalled. "},
    {"경로 설정", "Select Folder"},
    {"시작", "Start"},
    {"닫기", "Close"},
    {"서브디렉토리도 검사", "Scan Subdirectories"},
    {"모든 파일 검사", "Scan All Files"},
    {"묻지않고 치료", "Cure Without dialog"},
    {"파일(&F)", "&File"},
    {"닫기(&C)", "&Close"},
    {"취소", "Cancel"},
    {"Ozvik 실행", "Start Ozvik"},
    // The maker's notice: two blanks before it in Korean, three in English.
    {"  (C) Dorvex. 모든 권리 보유.", "   (C) Dorvex. All rights reserved."},
    {"설치", "Setup"},
    {"종료", "Finish"},
    {"설치 완료", "Setup complete"},
    {"제거", "Uninstall"},
};

static_assert(std::size(kMessages) == kMessageCount, "a text for every MessageId");

} // namespace

int32_t LanguageIndexFor(unsigned long localeId)
{
    return localeId == kKoreanLocale ? 0 : 1;
}

void InitMessagesFor(unsigned long localeId)
{
    // The language is chosen once per run: a later call writes nothing, so
    // threads started after the first call read LanguageIndex without a race.
    static const bool chosen = [localeId] {
        LanguageIndex = LanguageIndexFor(localeId);
        for (int n = 0; n < kMessageCount; ++n) {
            MessageTable[n] = kMessages[n].korean;
            MessageTable[n + kMessageCount] = kMessages[n].english;
        }
        return true;
    }();
    (void)chosen;
}

const std::string& Message(MessageId id)
{
    // A constant copy of the table, made once under the static's own lock:
    // safe to read from any thread, whatever the program does to MessageTable.
    static const std::vector<std::string> table = [] {
        std::vector<std::string> texts;
        for (const MessagePair& pair : kMessages)
            texts.emplace_back(pair.korean);
        for (const MessagePair& pair : kMessages)
            texts.emplace_back(pair.english);
        return texts;
    }();
    return table[static_cast<size_t>(static_cast<int>(id) + kMessageCount * LanguageIndex)];
}

std::string Say(const BilingualText& text, std::initializer_list<std::string> values)
{
    std::string said = LanguageIndex == 0 ? text.korean : text.english;
    size_t from = 0;
    for (const std::string& value : values) {
        const size_t at = said.find("%s", from);
        if (at == std::string::npos)
            break;
        said.replace(at, 2, value);
        from = at + value.size();
    }
    return said;
}
