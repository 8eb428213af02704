#include "UpdateTexts.h"

#include "OzLang.h"

namespace {

// Both wordings need the same "%s" places in the same order, since the values are filled in by
// position whichever language is chosen.
struct Text {
    const char* english;
    const char* korean;
};

std::string Say(const Text& text)
{
    // Only index 0 gives Korean; every other value falls back to English.
    return LanguageIndex == 0 ? text.korean : text.english;
}

std::string Replaced(std::string pattern, const std::string& value)
{
    const size_t at = pattern.find("%s");
    if (at != std::string::npos)
        pattern.replace(at, 2, value);
    return pattern;
}

constexpr Text kNotVerified = {"The downloaded package could not be verified and was not installed.",
    "내려받은 패키지를 확인할 수 없어 설치하지 않았습니다."};
// Ends in a colon and a space because the reason is appended, not filled in; the reasons below
// therefore start in lower case and have no full stop.
constexpr Text kDownloadFailed = {"The package %s could not be downloaded: ", "패키지 %s을(를) 내려받지 못했습니다: "};
constexpr Text kServerAnswer = {"the server answered %s", "서버 응답 %s"};
constexpr Text kUnacceptableSize
    = {"its announced size of %s bytes is not accepted", "알려진 크기 %s바이트는 받을 수 없습니다"};
constexpr Text kMissingHeader = {"the server sent no %s header", "서버가 %s 헤더를 보내지 않았습니다"};
constexpr Text kIncomplete = {"it did not arrive whole", "모두 도착하지 않았습니다"};
constexpr Text kNotUnpacked = {"The package %s could not be unpacked; it was not installed and will be offered again",
    "패키지 %s의 압축을 풀지 못해 설치하지 않았습니다. 다음 확인 때 다시 제공됩니다"};

} // namespace

std::string PackageNotVerifiedText()
{
    return Say(kNotVerified);
}

std::string DownloadFailedText(const std::string& name, const std::string& reason)
{
    return Replaced(Say(kDownloadFailed), name) + reason;
}

std::string ServerAnswerText(uint32_t status)
{
    return Replaced(Say(kServerAnswer), std::to_string(status));
}

std::string UnacceptableSizeText(int32_t announced)
{
    return Replaced(Say(kUnacceptableSize), std::to_string(announced));
}

std::string MissingHeaderText(const std::string& header)
{
    return Replaced(Say(kMissingHeader), header);
}

std::string IncompleteText()
{
    return Say(kIncomplete);
}

std::string PackageNotUnpackedText(const std::string& name)
{
    return Replaced(Say(kNotUnpacked), name);
}
