#pragma once
// The bilingual message table shared by the three programs: 23 texts in a
// Korean and an English bank, chosen once per run from the user's locale.
// Texts are UTF-8; the window layer turns them into UTF-16.
#include <cstdint>
#include <initializer_list>
#include <string>

// The entries by name, in the table's order: the value is the entry's number
// in its bank (Start is entry 9).
enum class MessageId : int {
    NotInstalled,
    InstallNow,
    Error,
    NewVersion,
    UpgradeNow,
    ScanWithOzvik,
    CannotExecute,
    Uninstalled,
    SelectFolder,
    Start,
    Close,
    ScanSubdirectories,
    ScanAllFiles,
    CureWithoutDialog,
    MenuFile,
    MenuClose,
    Cancel,
    StartOzvik,
    Copyright,
    Setup,
    Finish,
    SetupComplete,
    Uninstall,
    Count
};
inline constexpr int kMessageCount = static_cast<int>(MessageId::Count);
static_assert(kMessageCount == 23, "the banks hold 23 entries each");
inline constexpr unsigned long kKoreanLocale = 1042;

// 0 = Korean, 1 = English. 0 until InitMessages has run.
extern int32_t LanguageIndex;
// Entries 0-22 are the Korean bank, 23-45 the English bank; entry n of the
// bank in use is MessageTable[n + kMessageCount * LanguageIndex].
extern std::string MessageTable[2 * kMessageCount];

// Only the exact identifier 1042 (Korean, default sort order) selects Korean.
int32_t LanguageIndexFor(unsigned long localeId);

// Decides the language from the user's default locale and fills the table,
// on the first call of the run; later calls change nothing.
void InitMessages();
// The same for the locale given (InitMessages passes the user's).
void InitMessagesFor(unsigned long localeId);

// The entry of the bank in use. Safe from any thread once the language is chosen.
const std::string& Message(MessageId id);

// A text of a program's own beyond the table, in both languages.
struct BilingualText {
    const char* english;
    const char* korean;
};

// The text in the language of the run, its "%s" places filled with the
// values in order; a value's own text is not searched.
std::string Say(const BilingualText& text, std::initializer_list<std::string> values = {});
