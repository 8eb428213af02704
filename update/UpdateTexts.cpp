/*
 * Builds the updater's messages in the language in use: each function hands an English and Korean
 * pair to Say, with the values for its %s places. The texts are of two sorts: whole sentences for
 * a box or a thrown error, and lower-case fragments that the updater passes on as the reason
 * inside DownloadFailedText. No state is kept between calls. The %s places carry no numbers, so
 * both languages must name the values in the order in which the function lists them.
 */
#include "UpdateTexts.h"

#include "OzLang.h"

namespace {

// Carries its own full stop because the updater shows it straight in a message box instead of
// throwing it.
constexpr BilingualText kNotVerified = {"The downloaded package could not be verified and was not installed.",
    "내려받은 패키지를 확인할 수 없어 설치하지 않았습니다."};
// Ends in a colon and a space because the reason is joined on behind it.
constexpr BilingualText kDownloadFailed
    = {"The package %s could not be downloaded: ", "패키지 %s을(를) 내려받지 못했습니다: "};
constexpr BilingualText kServerAnswer = {"the server answered %s", "서버 응답 %s"};
constexpr BilingualText kUnacceptableSize
    = {"its announced size of %s bytes is not accepted", "알려진 크기 %s바이트는 받을 수 없습니다"};
constexpr BilingualText kMissingHeader = {"the server sent no %s header", "서버가 %s 헤더를 보내지 않았습니다"};
// No closing punctuation: the updater may add the connection's error in brackets after it.
constexpr BilingualText kIncomplete = {"it did not arrive whole", "모두 도착하지 않았습니다"};
constexpr BilingualText kUnexpectedRange = {"the server sent another part of it than the one asked for (%s)",
    "서버가 요청한 부분이 아닌 다른 부분을 보냈습니다(%s)"};
constexpr BilingualText kLeadsElsewhere = {"%s leads elsewhere through a link (%s); nothing was written there",
    "%s은(는) 링크를 거쳐 다른 곳(%s)으로 이어지므로 그곳에 아무것도 쓰지 않았습니다"};
// The promise holds because a package is recorded as installed only after it has been unpacked.
constexpr BilingualText kNotUnpacked
    = {"The package %s could not be unpacked; it was not installed and will be offered again",
        "패키지 %s의 압축을 풀지 못해 설치하지 않았습니다. 다음 확인 때 다시 제공됩니다"};

constexpr BilingualText kEngineNotSwapped
    = {"The engine package %s could not be put in place (%s); the previous engine is kept "
       "and the package will be offered again",
        "엔진 패키지 %s을(를) 설치하지 못했습니다(%s). 이전 엔진을 그대로 두며 다음 확인 때 다시 제공됩니다"};
// The next start keeps this promise by running the engine recovery before its update checks.
constexpr BilingualText kEngineUpdateStuck
    = {"An engine update could not be finished or undone (%s); it will be tried again at the next start",
        "엔진 업데이트를 마치거나 되돌리지 못했습니다(%s). 다음 시작 때 다시 시도합니다"};
constexpr BilingualText kUpdateFolderNotMade
    = {"The program update could not be installed: the folder %s could not be made (%s). Start Ozvik as an "
       "administrator to install it",
        "프로그램 업데이트를 설치하지 못했습니다. 폴더 %s을(를) 만들 수 없습니다(%s). 관리자 권한으로 Ozvik을 "
        "실행하여 설치하십시오"};

constexpr BilingualText kUpdateLocked
    = {"No update was started: another Ozvik is updating this installation, or its update "
       "lock is taken (the update log says which).",
        "업데이트를 시작하지 않았습니다. 다른 Ozvik이 이 설치를 업데이트하고 있거나 업데이트 잠금을 다른 프로그램이 "
        "차지하고 있습니다(업데이트 기록에 이유가 있습니다)."};

} // namespace

std::string PackageNotVerifiedText()
{
    return Say(kNotVerified);
}

std::string DownloadFailedText(const std::string& name, const std::string& reason)
{
    // The name z6v26121.zip with the reason from status 404 gives "The package z6v26121.zip could
    // not be downloaded: the server answered 404".
    return Say(kDownloadFailed, {name}) + reason;
}

std::string ServerAnswerText(uint32_t status)
{
    return Say(kServerAnswer, {std::to_string(status)});
}

std::string UnacceptableSizeText(int32_t announced)
{
    // The number is signed, so a negative announced length is shown with its minus sign.
    return Say(kUnacceptableSize, {std::to_string(announced)});
}

std::string MissingHeaderText(const std::string& header)
{
    return Say(kMissingHeader, {header});
}

std::string IncompleteText()
{
    return Say(kIncomplete);
}

std::string UnexpectedRangeText(const std::string& contentRange)
{
    return Say(kUnexpectedRange, {contentRange});
}

std::string LeadsElsewhereText(const std::string& path, const std::string& finalPath)
{
    return Say(kLeadsElsewhere, {path, finalPath});
}

std::string PackageNotUnpackedText(const std::string& name)
{
    return Say(kNotUnpacked, {name});
}

std::string EngineNotSwappedText(const std::string& name, const std::string& reason)
{
    return Say(kEngineNotSwapped, {name, reason});
}

std::string EngineUpdateStuckText(const std::string& reason)
{
    return Say(kEngineUpdateStuck, {reason});
}

std::string UpdateFolderNotMadeText(const std::string& folder, const std::string& reason)
{
    return Say(kUpdateFolderNotMade, {folder, reason});
}

std::string UpdateLockedText()
{
    return Say(kUpdateLocked);
}
