// The fonts the forms ask for, as the test session's prefix gives them: run
// once in an English session and once in a Korean one (see CMakeLists.txt).
// Each request is drawn into a bitmap and compared glyph by glyph, since a
// font that only stands in for another keeps the requested face name.
#include "DisplayScale.h"
#include "Paint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <windows.h>

namespace {

constexpr int kCell = 40;
constexpr wchar_t kBackslash = L'\\';
constexpr wchar_t kWonSign = L'\u20A9';
constexpr wchar_t kHangulSyllable = L'\uD55C';
constexpr wchar_t kPrivateUse = L'\uE000'; // no font here maps it: the missing-glyph picture

struct DcRelease {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
using MemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcRelease>;
using BitmapHandle = UniqueHandle<HBITMAP, GdiRelease>;

// A character drawn black on white in a font, as the pixels of one cell.
std::vector<uint32_t> Picture(const TFontSpec& spec, wchar_t character)
{
    const MemoryDc dc(CreateCompatibleDC(nullptr));
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kCell, -kCell, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const BitmapHandle bitmap(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    EXPECT_TRUE(bitmap) << "no bitmap to draw into";
    if (!bitmap)
        return {};
    const SelectedObject selectedBitmap(dc.get(), bitmap.Get());
    const FontHandle font = MakeFont(spec, kDesignDpi);
    const SelectedObject selectedFont(dc.get(), font.Get());
    PatBlt(dc.get(), 0, 0, kCell, kCell, WHITENESS);
    TextOutW(dc.get(), 4, 4, &character, 1);
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    return {pixels, pixels + kCell * kCell};
}

std::wstring FaceOf(const TFontSpec& spec)
{
    const MemoryDc dc(CreateCompatibleDC(nullptr));
    const FontHandle font = MakeFont(spec, kDesignDpi);
    const SelectedObject selected(dc.get(), font.Get());
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc.get(), LF_FACESIZE, face);
    return face;
}

bool KoreanSession()
{
    return GetACP() == 949;
}

std::string Describe(const TFontSpec& spec)
{
    const std::wstring face = spec.face;
    return std::string(face.begin(), face.end()) + ", character set " + std::to_string(spec.charset);
}

// What the programs' tables ask for: the Western faces, the Hangul character
// set, and the dialog font of the message boxes; and where Korean text is
// drawn in each.
enum class Hangul { NotDrawn, InKoreanSessions, Always };
struct Request {
    TFontSpec spec;
    Hangul hangul;
};
const Request kRequests[] = {
    {{L"MS Sans Serif", 12, DEFAULT_CHARSET, false, kWindowText}, Hangul::InKoreanSessions},
    {{L"MS Sans Serif", 12, HANGEUL_CHARSET, false, kWindowText}, Hangul::Always},
    {{L"\uAD74\uB9BC", 12, HANGEUL_CHARSET, false, kWindowText}, Hangul::Always}, // Gulim
    {{L"MS Shell Dlg", 12, DEFAULT_CHARSET, false, kWindowText}, Hangul::InKoreanSessions},
    {{L"Tahoma", 12, DEFAULT_CHARSET, false, kWindowText}, Hangul::NotDrawn},
    {{L"Times New Roman", 32, DEFAULT_CHARSET, false, kWindowText}, Hangul::NotDrawn},
    {{L"Georgia", 32, DEFAULT_CHARSET, false, kWindowText}, Hangul::NotDrawn},
};

} // namespace

TEST(PrefixFonts, BackslashesDrawAsBackslashesInEveryRequestedFont)
{
    for (const Request& request : kRequests)
        EXPECT_NE(Picture(request.spec, kBackslash), Picture(request.spec, kWonSign))
            << Describe(request.spec) << " draws the backslash as a Won sign";
}

TEST(PrefixFonts, HangulDrawsWhereKoreanTextIsShown)
{
    const bool korean = KoreanSession();
    for (const Request& request : kRequests) {
        if (request.hangul == Hangul::NotDrawn || (request.hangul == Hangul::InKoreanSessions && !korean))
            continue;
        EXPECT_NE(Picture(request.spec, kHangulSyllable), Picture(request.spec, kPrivateUse))
            << Describe(request.spec) << " has no Hangul";
    }
}

TEST(PrefixFonts, TheWindowFrameSymbolFontIsThere)
{
    const TFontSpec marlett = {L"Marlett", 16, SYMBOL_CHARSET, false, kWindowText};
    EXPECT_EQ(FaceOf(marlett), L"Marlett");
}
