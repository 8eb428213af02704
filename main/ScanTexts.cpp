/*
 * Holds the launcher's messages as English and Korean pairs; Say picks the language and fills the
 * %s places. The reason functions return fragments without a full stop, which the caller passes to
 * ArchiveFolderRefusedText to finish its sentence.
 */
#include "ScanTexts.h"

#include "OzLang.h"

namespace {

constexpr BilingualText kBusy = {"Please wait until the download or unpacking in progress has finished.",
    "진행 중인 내려받기나 압축 풀기가 끝날 때까지 기다려 주십시오."};
// The %s places are filled in the order archive, folder, reason, so both languages must keep that
// order.
constexpr BilingualText kArchiveFolderRefused = {"The archive %s was not unpacked or scanned: the folder %s %s",
    "압축 파일 %s을(를) 풀거나 검사하지 않았습니다. 폴더 %s: %s"};
constexpr BilingualText kFolderExists = {"exists already", "이미 있습니다"};
constexpr BilingualText kFolderIsLink = {"is a link to another place", "다른 곳을 가리키는 링크입니다"};
constexpr BilingualText kFolderReplaced
    = {"was replaced while the archive was unpacked", "압축을 푸는 동안 다른 것으로 바뀌었습니다"};
// With the reason "access denied" this gives "could not be made (access denied)", itself the last
// %s of kArchiveFolderRefused.
constexpr BilingualText kFolderNotMade = {"could not be made (%s)", "만들 수 없습니다(%s)"};
constexpr BilingualText kEngineNotStarted
    = {"The engine %s could not be started: ", "엔진 %s을(를) 시작하지 못했습니다: "};

} // namespace

std::string BusyText()
{
    return Say(kBusy);
}

std::string ArchiveFolderRefusedText(const std::string& archive, const std::string& folder, const std::string& reason)
{
    return Say(kArchiveFolderRefused, {archive, folder, reason});
}

std::string FolderExistsText()
{
    return Say(kFolderExists);
}

std::string FolderIsLinkText()
{
    return Say(kFolderIsLink);
}

std::string FolderReplacedText()
{
    return Say(kFolderReplaced);
}

std::string FolderNotMadeText(const std::string& reason)
{
    return Say(kFolderNotMade, {reason});
}

std::string EngineNotStartedText(const std::string& engine, const std::string& reason)
{
    // The reason is appended after Say has finished, so a %s inside it stays as it is.
    return Say(kEngineNotStarted, {engine}) + reason;
}
