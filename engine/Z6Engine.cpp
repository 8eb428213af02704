// A demonstration stand-in for the outside scanner engine Z6.exe. It takes
// the launcher's command line
//     <engine path> "<target>" [/S] [/A] [/U] /L:E | /L:K2
// opens one top-level window at the default place and size (so the place
// the launcher asked for applies), walks the target (sub-folders with /S;
// with /A every file, otherwise program and document types only), and
// recognises the anti-virus test file (EICAR). A found test file is deleted
// without asking with /U; otherwise the user is asked.
//
// When the environment variable OZVIK_ENGINE_REPORT names a file, the engine
// appends to it, one item a line (UTF-8):
//     command: <the exact command line received>
//     window: <left> <top> <width> <height>
//     found: <path>                  one per test file
//     scanned: <files> files, <found> found
//     deleted: <path> | kept: <path> one per test file, after the scan
#include "Handles.h"
#include "Text.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kWindowClass[] = L"OzvikZ6Engine";
// Posted by Run once the window is shown; WindowProc answers it by starting the scan.
constexpr UINT kStartScan = WM_APP + 1;

// The anti-virus test file: these 68 characters at the start, then at most
// 60 bytes of white space.
constexpr char kEicarHead[] = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$";
// Kept apart from the head, so the full signature does not stand as one literal. IsTestFile joins
// the two: 28 + 40 = 68 characters.
constexpr char kEicarTail[] = "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
// 68 characters of signature plus 60 of white space.
constexpr size_t kEicarMaxSize = 128;

// Program and document types, scanned without /A.
constexpr const wchar_t* kScannedTypes[]
    = {L"exe", L"com", L"dll", L"sys", L"scr", L"ocx", L"cpl", L"drv", L"bat", L"cmd", L"pif", L"vbs", L"js", L"wsf",
        L"hta", L"doc", L"dot", L"xls", L"xlt", L"ppt", L"rtf", L"htm", L"html", L"docx", L"xlsx", L"pptx", L"pdf"};

// The defaults hold when a switch is absent: one folder level, listed types, ask before deleting,
// English texts.
struct EngineOptions {
    std::wstring target;
    bool subdirectories = false;
    bool allFiles = false;
    bool cureWithoutAsking = false;
    bool korean = false;
};

// The target is the first stretch in double quotes; the switches follow it.
// The engine's own path before it is not quoted and may hold blanks.
EngineOptions ParseCommandLine(const std::wstring& line)
{
    // For C:\Z6\Z6.exe "c:\docs" /S /L:K2 the target is c:\docs and the rest is " /S /L:K2".
    // Without any quote the target stays empty, which Scan shows as not found. Without a closing
    // quote everything after the opening one is the target, and no switches are read.
    EngineOptions options;
    const size_t open = line.find(L'"');
    if (open == std::wstring::npos)
        return options;
    const size_t close = line.find(L'"', open + 1);
    options.target = line.substr(open + 1, close == std::wstring::npos ? std::wstring::npos : close - open - 1);
    std::wstring rest = close == std::wstring::npos ? L"" : line.substr(close + 1);
    std::transform(rest.begin(), rest.end(), rest.begin(), [](wchar_t c) { return std::towupper(c); });
    size_t at = 0;
    while (at < rest.size()) {
        const size_t start = rest.find_first_not_of(L' ', at);
        if (start == std::wstring::npos)
            break;
        // After the last word find returns npos; min turns that into the end of the text.
        const size_t end = std::min(rest.find(L' ', start), rest.size());
        const std::wstring word = rest.substr(start, end - start);
        // Or-assignment keeps a switch set when later words differ from it. Words that match
        // nothing are passed over, /L:E among them, since English is the default.
        options.subdirectories |= word == L"/S";
        options.allFiles |= word == L"/A";
        options.cureWithoutAsking |= word == L"/U";
        options.korean |= word == L"/L:K2";
        at = end;
    }
    return options;
}

// Both tables below are filled by position, so a new field must go into each at the same place.
// Fill replaces the %s patterns; summary goes to snprintf and must take two ints, files first and
// infected second.
struct Texts {
    const char* title;
    const char* scanning;
    const char* infected;
    const char* summary;
    const char* question;
    const char* deleted;
    const char* kept;
    const char* missing;
};
constexpr Texts kEnglish
    = {"Z6 Scanner", "Scanning %s", "Infected: %s (EICAR-Test-File)", "Scanned %d files, %d infected",
        "%s is the EICAR-Test-File.\r\nDelete it?", "Deleted: %s", "Kept: %s", "Target not found: %s"};
constexpr Texts kKorean = {"Z6 바이러스 검사기", "%s 검사 중", "감염: %s (EICAR-Test-File)",
    "파일 %d개 검사, %d개 감염", "%s 파일은 EICAR-Test-File입니다.\r\n삭제하시겠습니까?", "삭제함: %s", "남겨둠: %s",
    "검사 대상을 찾을 수 없습니다: %s"};

// Replaces the first "%s" by plain text substitution, so percent signs in a path are not read as
// format codes.
std::string Fill(const char* pattern, const std::string& subject)
{
    std::string text = pattern;
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, subject);
    return text;
}

// A file that cannot be opened or read counts as no test file. Sharing is for reading alone, so a
// file that another program holds open for writing is not opened.
bool IsTestFile(const std::wstring& path)
{
    const KernelHandle file(CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    // One byte more than the limit: reading 129 bytes proves the file too long without reading the
    // rest.
    char data[kEicarMaxSize + 1];
    DWORD size = 0;
    if (!ReadFile(file.Get(), data, sizeof(data), &size, nullptr) || size > kEicarMaxSize)
        return false;
    const std::string content(data, size);
    const std::string signature = std::string(kEicarHead) + kEicarTail;
    if (content.compare(0, signature.size(), signature) != 0 || content.size() < signature.size())
        return false;
    // npos means that nothing but white space follows, or nothing at all. 0x1A is the old DOS
    // end-of-file mark.
    return content.find_first_not_of(" \t\r\n\x1a", signature.size()) == std::string::npos;
}

// Decides by the text after the last dot, in lower case: "a.b.DOCX" gives "docx" and is scanned. A
// name without a dot is not.
bool IsScannedType(const std::wstring& name)
{
    const size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos)
        return false;
    std::wstring type = name.substr(dot + 1);
    std::transform(type.begin(), type.end(), type.begin(), [](wchar_t c) { return std::towlower(c); });
    return std::find(std::begin(kScannedTypes), std::end(kScannedTypes), type) != std::end(kScannedTypes);
}

// One scan and its window. Run creates the window and pumps messages; the posted kStartScan leads
// to Scan, which collects test files through Walk and Check and then hands them to Cure. The
// window keeps a plain pointer to this object, so the object must outlive it.
class Engine {
public:
    // m_options is declared before m_texts and so is initialised first; the choice of language
    // relies on that order.
    explicit Engine(EngineOptions options)
        : m_options(std::move(options))
        , m_texts(m_options.korean ? kKorean : kEnglish)
    {
        wchar_t report[MAX_PATH] = {};
        if (GetEnvironmentVariableW(L"OZVIK_ENGINE_REPORT", report, MAX_PATH) > 0)
            m_reportPath = report;
    }

    int Run(int show);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Scan();
    void Walk(const std::wstring& folder);
    void Check(const std::wstring& path);
    void Cure();
    void Show(const std::string& line);
    void Report(const std::string& line) const;

    EngineOptions m_options;
    const Texts& m_texts;
    // Empty when no report is wanted; Report then does nothing.
    std::wstring m_reportPath;
    HWND m_window = nullptr;
    HWND m_list = nullptr;
    // The list box uses this font without owning it, so it must live as long as the list.
    FontHandle m_font;
    // Files passed to Check, including those that could not be opened.
    int m_scanned = 0;
    // Test files in the order found. Deletion waits until the walk is over.
    std::vector<std::wstring> m_found;
};

void Engine::Report(const std::string& line) const
{
    if (m_reportPath.empty())
        return;
    // Opened and closed for each line, so no handle is held between reports. FILE_APPEND_DATA puts
    // the text at the file's end, and OPEN_ALWAYS creates a missing file. A failure drops the line
    // without disturbing the scan.
    const KernelHandle file(CreateFileW(m_reportPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void Engine::Show(const std::string& line)
{
    // The widened text lives until SendMessageW returns, which is enough because the list box
    // keeps its own copy.
    const LRESULT index = SendMessageW(m_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(line).c_str()));
    SendMessageW(m_list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    // The scan runs inside one message, so ordinary painting would wait for its end; this draws
    // the new line at once.
    UpdateWindow(m_list);
}

void Engine::Check(const std::wstring& path)
{
    ++m_scanned;
    if (!IsTestFile(path))
        return;
    m_found.push_back(path);
    Show(Fill(m_texts.infected, Narrow(path)));
    Report("found: " + Narrow(path));
}

void Engine::Walk(const std::wstring& folder)
{
    Show(Fill(m_texts.scanning, Narrow(folder)));
    WIN32_FIND_DATAW entry{};
    // A drive root such as "c:\" already ends in a backslash, while "c:\docs" needs one. Folder
    // must not be empty, which Scan ensures by walking only a path whose attributes it could read.
    const std::wstring base = folder.back() == L'\\' ? folder : folder + L'\\';
    const FindHandle search(FindFirstFileW((base + L"*").c_str(), &entry));
    if (!search)
        return;
    std::vector<std::wstring> folders;
    do {
        const std::wstring name = entry.cFileName;
        // Following these two entries would walk the same folder or its parent again without end.
        if (name == L"." || name == L"..")
            continue;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            folders.push_back(base + name);
        else if (m_options.allFiles || IsScannedType(name))
            Check(base + name);
    } while (FindNextFileW(search.Get(), &entry));
    // Sub-folders wait until this folder's own files are checked, so their lines come after its
    // files in the list and the report.
    if (m_options.subdirectories) {
        for (const std::wstring& sub : folders)
            Walk(sub);
    }
}

void Engine::Scan()
{
    // The launcher may pass a drive root as "c:\ " (with a trailing blank).
    std::wstring target = m_options.target;
    while (!target.empty() && target.back() == L' ')
        target.pop_back();
    // An empty target fails here too and is shown as missing. The summary and the report's figures
    // still follow, with zero files.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        Show(Fill(m_texts.missing, Narrow(m_options.target)));
    else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        Walk(target);
    else
        Check(target);
    char summary[160];
    // snprintf cuts a text that would not fit instead of writing past the buffer.
    std::snprintf(summary, sizeof(summary), m_texts.summary, m_scanned, static_cast<int>(m_found.size()));
    Show(summary);
    char figures[64];
    std::snprintf(figures, sizeof(figures), "scanned: %d files, %d found", m_scanned, static_cast<int>(m_found.size()));
    Report(figures);
    // Comes after the figures are reported, so the "deleted:" and "kept:" lines follow the
    // "scanned:" line.
    Cure();
}

void Engine::Cure()
{
    for (const std::wstring& path : m_found) {
        bool remove = m_options.cureWithoutAsking;
        if (!remove) {
            const std::wstring question = Widen(Fill(m_texts.question, Narrow(path)));
            remove = MessageBoxW(m_window, question.c_str(), Widen(m_texts.title).c_str(), MB_YESNO | MB_ICONWARNING)
                == IDYES;
        }
        if (remove) {
            // DeleteFileW refuses a read-only file, so its attributes are cleared first.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            // From here remove tells whether the file is really gone: a failed deletion is shown
            // and reported as kept.
            remove = DeleteFileW(path.c_str()) != FALSE;
        }
        Show(Fill(remove ? m_texts.deleted : m_texts.kept, Narrow(path)));
        Report((remove ? "deleted: " : "kept: ") + Narrow(path));
    }
}

LRESULT CALLBACK Engine::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The creation parameter is the Engine passed by Run. Storing it this early lets later
    // messages find the object; messages that come before it see a null pointer.
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* engine = reinterpret_cast<Engine*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_SIZE:
        // The first WM_SIZE can arrive before Run has created the list, hence both checks.
        if (engine != nullptr && engine->m_list != nullptr)
            MoveWindow(engine->m_list, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case kStartScan:
        // Needs no null check: Run posts this message only after the window, and with it the
        // pointer, exists.
        engine->Scan();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Returns 1 when the window cannot be created and otherwise 0 after the window closes, whatever
// the scan found.
int Engine::Run(int show)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    // Windows expects a system colour used as a class brush to be given as its index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);

    // Default place and size: the launcher's start-up placement applies here.
    m_window = CreateWindowExW(0, kWindowClass, Widen(m_texts.title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (m_window == nullptr)
        return 1;
    // A negative height asks for the characters' height rather than that of the whole cell.
    m_font.Reset(CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
        m_options.korean ? L"NanumGothic" : L"Tahoma"));
    RECT client{};
    GetClientRect(m_window, &client);
    // Created at the full client size, since earlier size messages had no list to move.
    // LBS_NOINTEGRALHEIGHT lets it fill the area exactly instead of shrinking to whole rows.
    m_list = CreateWindowExW(0, L"LISTBOX", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT,
        0, 0, client.right, client.bottom, m_window, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(m_list, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.Get()), FALSE);
    ShowWindow(m_window, show);
    UpdateWindow(m_window);

    RECT bounds{};
    // Measured after showing, so the report gives the place and size the window actually received.
    GetWindowRect(m_window, &bounds);
    Report("command: " + Narrow(GetCommandLineW()));
    char place[96];
    std::snprintf(place, sizeof(place), "window: %ld %ld %ld %ld", bounds.left, bounds.top, bounds.right - bounds.left,
        bounds.bottom - bounds.top);
    Report(place);

    // Posted rather than called, so the scan starts from the message loop.
    PostMessageW(m_window, kStartScan, 0, 0);
    MSG msg{};
    // Ends on WM_QUIT, which gives 0, and also on an error, which gives -1.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show)
{
    // The full wide command line is used because WinMain's own argument is in the ANSI code page
    // and leaves out the program's path.
    Engine engine(ParseCommandLine(GetCommandLineW()));
    return engine.Run(show);
}
