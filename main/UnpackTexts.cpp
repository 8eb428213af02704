#include "UnpackTexts.h"

#include "OzLang.h"

namespace {

// Why an entry was not unpacked, in Korean; the English words are the ZIP
// core's (EntryFailureText). The "%s" of a method's text is its number, of
// another code's the code.
const char* KoreanReason(int32_t code)
{
    switch (code) {
    case ZipCrcError:
        return "손상되었습니다: CRC-32가 맞지 않습니다";
    case ZipReadError:
        return "손상되었습니다: 데이터가 중간에 끊겼습니다";
    case ZipBadData:
        return "손상되었습니다: 데이터나 로컬 헤더가 잘못되었습니다";
    case ZipUnsupported:
        return "압축 방식 %s은(는) 지원하지 않습니다";
    case ZipEncrypted:
        return "암호가 필요합니다";
    case ZipWriteError:
        return "쓸 수 없습니다";
    case ZipMemoryLimit:
        return "풀려면 허용된 것보다 많은 메모리가 필요합니다";
    default:
        return "풀 수 없습니다(코드 %s)";
    }
}

// Why a run ended before its end.
constexpr BilingualText kNotArchive = {"it is not a ZIP archive", "ZIP 압축 파일이 아닙니다"};
constexpr BilingualText kNoDirectory = {"its list of entries cannot be read", "항목 목록을 읽을 수 없습니다"};
constexpr BilingualText kUnreadable = {"it cannot be read", "파일을 읽을 수 없습니다"};
constexpr BilingualText kRunDamaged = {"it is damaged", "파일이 손상되었습니다"};
constexpr BilingualText kAborted = {"the Escape key was pressed", "Esc 키를 눌렀습니다"};
constexpr BilingualText kOtherRunning = {"another unpacking was running", "다른 압축 풀기가 진행 중이었습니다"};
constexpr BilingualText kRunOther = {"it could not be unpacked (code %s)", "풀 수 없습니다(코드 %s)"};

// The box.
constexpr BilingualText kNothingOut
    = {"Nothing could be unpacked from the archive %s", "압축 파일 %s에서 아무것도 풀지 못했습니다"};
constexpr BilingualText kNotWhole
    = {"The archive %s did not unpack whole.", "압축 파일 %s을(를) 모두 풀지 못했습니다."};
constexpr BilingualText kOneLeftOut
    = {"The archive %s did not unpack whole: 1 entry was not unpacked, so it is not in the folder that is scanned:",
        "압축 파일 %s을(를) 모두 풀지 못했습니다. 항목 1개를 풀지 못해 검사할 폴더에 없습니다:"};
constexpr BilingualText kManyLeftOut
    = {"The archive %s did not unpack whole: %s entries were not unpacked, so they are not in the folder that is "
       "scanned:",
        "압축 파일 %s을(를) 모두 풀지 못했습니다. 항목 %s개를 풀지 못해 검사할 폴더에 없습니다:"};
constexpr BilingualText kUnpackedWhole = {"The archive %s was unpacked whole.", "압축 파일 %s을(를) 모두 풀었습니다."};
constexpr BilingualText kAndMore = {"and %s more", "외 %s개"};
constexpr BilingualText kStoppedAt = {"The unpacking stopped at %s (%s); the entries after it were not unpacked.",
    "%s에서 압축 풀기가 멈췄습니다(%s). 그 뒤의 항목은 풀지 못했습니다."};
constexpr BilingualText kEndedEarly = {"The unpacking ended early: %s.", "압축 풀기가 일찍 끝났습니다: %s."};
constexpr BilingualText kOneRenamed
    = {"1 entry was unpacked under another name, as its own cannot be created on Windows or leads out of the folder:",
        "항목 1개는 원래 이름을 Windows에서 만들 수 없거나 폴더 밖을 가리켜 다른 이름으로 풀었습니다:"};
constexpr BilingualText kManyRenamed
    = {"%s entries were unpacked under other names, as their own cannot be created on Windows or lead out of the "
       "folder:",
        "항목 %s개는 원래 이름을 Windows에서 만들 수 없거나 폴더 밖을 가리켜 다른 이름으로 풀었습니다:"};
constexpr BilingualText kRenamedAs = {"%s as %s", "%s → %s"};
constexpr BilingualText kScansArchive
    = {"The engine scans the archive file itself.", "엔진이 압축 파일 자체를 검사합니다."};
constexpr BilingualText kAskArchive
    = {"Should the archive file itself be scanned as well?", "압축 파일 자체도 검사하시겠습니까?"};

constexpr char kIndent[] = "    ";

std::string Count(size_t n)
{
    return std::to_string(n);
}

// Lines of a list, at most limit of them, then "and N more".
template <typename Item, typename Line>
void AddList(std::string& text, const std::vector<Item>& items, size_t limit, Line line)
{
    for (size_t i = 0; i < items.size() && i < limit; ++i)
        text += "\n" + std::string(kIndent) + line(items[i]);
    if (items.size() > limit)
        text += "\n" + std::string(kIndent) + Say(kAndMore, {Count(items.size() - limit)});
}

std::string Heading(const std::string& archive, const UnpackFindings& findings)
{
    if (NothingCameOut(findings)) {
        const bool listed = !findings.failed.empty() || !findings.stoppedAt.empty();
        return Say(kNothingOut, {archive}) + (listed ? ":" : ": " + RunFailureText(findings.runFailure) + ".");
    }
    if (findings.failed.size() == 1)
        return Say(kOneLeftOut, {archive});
    if (!findings.failed.empty())
        return Say(kManyLeftOut, {archive, Count(findings.failed.size())});
    return Say(findings.runFailure != ZipOk ? kNotWhole : kUnpackedWhole, {archive});
}

// Where the run ended before its end, unless the heading said it already.
std::string Ending(const UnpackFindings& findings)
{
    if (findings.runFailure == ZipOk)
        return {};
    const std::string why = RunFailureText(findings.runFailure);
    if (!findings.stoppedAt.empty())
        return Say(kStoppedAt, {findings.stoppedAt, why});
    return NothingCameOut(findings) && findings.failed.empty() ? std::string() : Say(kEndedEarly, {why});
}

} // namespace

std::string LeftOutReasonText(int32_t code, uint16_t method)
{
    const std::string english = EntryFailureText(code, method);
    return Say({english.c_str(), KoreanReason(code)}, {std::to_string(code == ZipUnsupported ? method : code)});
}

std::string RunFailureText(int32_t code)
{
    switch (code) {
    case ZipNotArchive:
        return Say(kNotArchive);
    case ZipNoDirectory:
    case ZipNoMoreEntries:
        return Say(kNoDirectory);
    case ZipFileError:
    case ZipReadError:
    case ZipOpenFailed:
        return Say(kUnreadable);
    case ZipBadData:
        return Say(kRunDamaged);
    case ZipAborted:
        return Say(kAborted);
    case ZipBusy:
        return Say(kOtherRunning);
    default:
        return Say(kRunOther, {std::to_string(code)});
    }
}

std::string UnpackBoxText(const std::string& archive, const UnpackFindings& findings)
{
    if (IsWhole(findings))
        return {};
    std::string text = Heading(archive, findings);
    AddList(text, findings.failed, kListedFailures,
        [](const FailedEntry& entry) { return entry.name + ": " + LeftOutReasonText(entry.code, entry.method); });
    if (const std::string ending = Ending(findings); !ending.empty())
        text += "\n" + ending;
    if (!findings.renamed.empty()) {
        const size_t renamed = findings.renamed.size();
        text += "\n\n" + (renamed == 1 ? Say(kOneRenamed) : Say(kManyRenamed, {Count(renamed)}));
        AddList(text, findings.renamed, kListedRenames, [](const RenamedEntry& entry) {
            return Say(kRenamedAs, {entry.name, entry.createdAs});
        });
    }
    if (NothingCameOut(findings))
        text += "\n\n" + Say(kScansArchive);
    else if (SomethingLeftOut(findings))
        text += "\n\n" + Say(kAskArchive);
    return text;
}
