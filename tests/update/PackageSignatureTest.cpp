// The authenticity check on packages made and signed by tools/ozvik-publish
// (tests/update/make-signed-packages.sh runs before this test), verified with
// the system's cryptography under Wine.
#include "PackageSignature.h"
#include "DemoKey.h"
#include "Handles.h"
#include "OzLang.h"
#include "Text.h"
#include "UpdateTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The packages' folder, as Wine shows the build machine's root: drive Z:.
std::string PackageDir()
{
    // The macro has to expand to a string literal, which the compiler joins to "Z:"; the slashes
    // are then turned into Windows separators.
    std::string path = "Z:" OZVIK_SIGNED_PACKAGES;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The package file at a path verified, open as the updater holds it.
PackageCheck VerifyFile(const std::string& statement, const std::string& path, const PackageKind& kind,
    const std::string& name, uint64_t lastSequence, const PublicKeyPoint& key = PublisherKey())
{
    // A file that cannot be opened is not caught here: the invalid handle goes on to
    // VerifyPackage, and the "no file" row expects its refusal.
    const KernelHandle file(
        CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    // The path is not passed on, so the name rule compares the statement with the name given by
    // the caller, not with that of the opened file.
    return VerifyPackage(statement, file.Get(), kind, name, lastSequence, key);
}

// A file that cannot be opened gives an empty string, so the first test asserts that the package
// bytes are there.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(std::filesystem::path(Widen(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller opens it again.
    std::ofstream(std::filesystem::path(Widen(path)), std::ios::binary | std::ios::trunc) << bytes;
}

// Only the first match is replaced. A missing one fails the test, since the row would otherwise
// run with an unchanged statement.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

class PackageSignatureTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so the folder must stay ahead of the
    // paths, and the paths ahead of what is read from them.
    const std::string m_dir = PackageDir();
    const std::string m_engine = m_dir + "\\z6v26121.zip";
    const std::string m_program = m_dir + "\\ozvik2612.zip";
    const std::string m_engineStatement = ReadAll(m_engine + kStatementSuffix);
    const std::string m_programStatement = ReadAll(m_program + kStatementSuffix);
    const std::string m_engineBytes = ReadAll(m_engine);
};

struct Case {
    const char* what;
    std::string statement;
    std::string path;
    const PackageKind* kind;
    std::string name;
    // The last sequence accepted before; the statement's must be greater, so 4 lets sequence 5
    // through and 5 refuses it.
    uint64_t lastSequence;
    const char* why; // nullptr: accepted; otherwise the start of the reason
};

} // namespace

TEST_F(PackageSignatureTest, StatementsAsThePublishingToolWritesThem)
{
    ASSERT_FALSE(m_engineBytes.empty()) << "no packages in " << m_dir;
    EXPECT_EQ(m_engineStatement.rfind("Ozvik package statement 1\nkind: engine\nname: z6v26121.zip\nsize: ", 0), 0u);
    EXPECT_NE(m_engineStatement.find("\nsequence: 5\nsignature: "), std::string::npos);
}

TEST_F(PackageSignatureTest, EveryRuleOfTheCheck)
{
    // These two lie in folders of their own so that they can keep the package's name.
    const std::string changed = m_dir + "\\changed\\z6v26121.zip";
    const std::string longer = m_dir + "\\longer\\z6v26121.zip";
    const std::string renamed = m_dir + "\\z6v26122.zip";
    // create_directory does not fail on a folder that is already there, so the test can run again.
    for (const char* folder : {"\\changed", "\\longer"})
        std::filesystem::create_directory(std::filesystem::path(Widen(m_dir + folder)));
    std::string flipped = m_engineBytes;
    // Flipping one bit keeps the length, so the size rule passes and the SHA-256 rule has to find
    // the change.
    flipped[flipped.size() / 2] ^= 0x01;
    WriteAll(changed, flipped);
    WriteAll(longer, m_engineBytes + '\0');
    WriteAll(renamed, m_engineBytes);

    // Runs to the end of the statement with its line feed, so taking it out leaves six complete
    // lines.
    const std::string signatureLine = m_engineStatement.substr(m_engineStatement.find("signature: "));
    const std::string otherKey = ReadAll(m_dir + "\\other\\z6v26121.zip.sig");
    std::string badSignature = m_engineStatement;
    // The last character is the line feed, so this is the ninth signature digit from the end. The
    // replacement is again a valid hex digit and always a different one, which brings the
    // statement past the format rules to the signature check.
    badSignature[badSignature.size() - 10] = badSignature[badSignature.size() - 10] == '0' ? '1' : '0';
    std::string crlf;
    for (const char c : m_engineStatement)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    const Case cases[] = {
        {"engine package", m_engineStatement, m_engine, &kEnginePackage, "z6v26121.zip", 0, nullptr},
        {"program package", m_programStatement, m_program, &kProgramPackage, "ozvik2612.zip", 8, nullptr},
        {"sequence just above the last", m_engineStatement, m_engine, &kEnginePackage, "z6v26121.zip", 4, nullptr},
        {"same sequence again", m_engineStatement, m_engine, &kEnginePackage, "z6v26121.zip", 5,
            "sequence 5 is not above the last accepted 5"},
        {"older sequence", m_engineStatement, m_engine, &kEnginePackage, "z6v26121.zip", 6,
            "sequence 5 is not above the last accepted 6"},
        {"bad signature", badSignature, m_engine, &kEnginePackage, "z6v26121.zip", 0, "the signature does not verify"},
        {"signed text changed: sequence raised", Replaced(m_engineStatement, "sequence: 5", "sequence: 7"), m_engine,
            &kEnginePackage, "z6v26121.zip", 6, "the signature does not verify"},
        {"signed by another key", otherKey, m_engine, &kEnginePackage, "z6v26121.zip", 0,
            "the signature does not verify"},
        {"program statement for an engine request", m_programStatement, m_program, &kEnginePackage, "ozvik2612.zip", 0,
            "the statement's kind is program, not engine"},
        {"engine statement for a program request", m_engineStatement, m_engine, &kProgramPackage, "z6v26121.zip", 0,
            "the statement's kind is engine, not program"},
        {"renamed package", m_engineStatement, renamed, &kEnginePackage, "z6v26122.zip", 0,
            "the statement names z6v26121.zip, not z6v26122.zip"},
        {"one byte changed", m_engineStatement, changed, &kEnginePackage, "z6v26121.zip", 0,
            "the package file's SHA-256 differs"},
        {"one byte more", m_engineStatement, longer, &kEnginePackage, "z6v26121.zip", 0,
            "the package file's size differs"},
        {"other package's bytes", m_engineStatement, m_program, &kEnginePackage, "z6v26121.zip", 0,
            "the package file's size differs"},
        {"no file", m_engineStatement, m_dir + "\\missing.zip", &kEnginePackage, "z6v26121.zip", 0,
            "the package file cannot be read"},
        {"empty statement", "", m_engine, &kEnginePackage, "z6v26121.zip", 0,
            "statement: does not end with a line feed"},
        {"garbage", "<html>404 Not Found</html>\n", m_engine, &kEnginePackage, "z6v26121.zip", 0,
            "statement: the first line"},
        {"binary garbage", std::string("\x89PNG\r\n\x1a\n", 8), m_engine, &kEnginePackage, "z6v26121.zip", 0,
            "statement: a character"},
        {"field missing", Replaced(m_engineStatement, "kind: engine\n", ""), m_engine, &kEnginePackage, "z6v26121.zip",
            0, "statement: 6 lines, not 7"},
        {"field twice", Replaced(m_engineStatement, "kind: engine\n", "kind: engine\nkind: engine\n"), m_engine,
            &kEnginePackage, "z6v26121.zip", 0, "statement: 8 lines, not 7"},
        {"field twice in place of another", Replaced(m_engineStatement, "name: z6v26121.zip", "kind: engine"), m_engine,
            &kEnginePackage, "z6v26121.zip", 0, "statement: line 3 is not the name field"},
        {"signature missing", Replaced(m_engineStatement, signatureLine, ""), m_engine, &kEnginePackage, "z6v26121.zip",
            0, "statement: 6 lines, not 7"},
        {"signature in capitals",
            Replaced(m_engineStatement, signatureLine, "signature: " + std::string(128, 'A') + "\n"), m_engine,
            &kEnginePackage, "z6v26121.zip", 0, "statement: the signature field"},
        {"sequence 0", Replaced(m_engineStatement, "sequence: 5", "sequence: 0"), m_engine, &kEnginePackage,
            "z6v26121.zip", 0, "statement: the sequence field"},
        {"size with a sign", Replaced(m_engineStatement, "size: ", "size: +"), m_engine, &kEnginePackage,
            "z6v26121.zip", 0, "statement: the size field"},
        {"a line after the signature", m_engineStatement + "x: y\n", m_engine, &kEnginePackage, "z6v26121.zip", 0,
            "statement: 8 lines, not 7"},
        {"Windows line ends", crlf, m_engine, &kEnginePackage, "z6v26121.zip", 0, "statement: a character"},
        {"overlong", m_engineStatement + std::string(kMaxStatementSize, '#'), m_engine, &kEnginePackage, "z6v26121.zip",
            0, "statement: longer than 4096 bytes"},
    };
    for (const Case& c : cases) {
        // The demo key is given outright, because the accepted rows are signed with it and the
        // compiled-in publisher key may be another.
        const PackageCheck check = VerifyFile(c.statement, c.path, *c.kind, c.name, c.lastSequence, kDemoKey);
        if (!c.why) {
            EXPECT_TRUE(check.ok) << c.what << ": " << check.why;
            continue;
        }
        EXPECT_FALSE(check.ok) << c.what;
        EXPECT_EQ(check.why.substr(0, std::string(c.why).size()), c.why) << c.what << ": " << check.why;
    }
}

TEST_F(PackageSignatureTest, AcceptedStatementGivesItsSequence)
{
    EXPECT_EQ(VerifyFile(m_engineStatement, m_engine, kEnginePackage, "z6v26121.zip", 0, kDemoKey).sequence, 5u);
    EXPECT_EQ(VerifyFile(m_programStatement, m_program, kProgramPackage, "ozvik2612.zip", 0, kDemoKey).sequence, 9u);
#if OZVIK_DEMO_KEY_IS_PUBLISHER_KEY
    // The key is left to the default argument PublisherKey(), so this holds only in a build where
    // that key is the demo key.
    EXPECT_TRUE(VerifyFile(m_engineStatement, m_engine, kEnginePackage, "z6v26121.zip", 0).ok)
        << "the compiled-in key is the demo key";
#endif
}

TEST(PackageSignature, SequenceValues)
{
    // Text that is not a plain decimal number within 64 bits reads as 0: one above UINT64_MAX, a
    // leading zero, a sign or a trailing letter. 0 cannot be mistaken for an accepted sequence,
    // since a statement with sequence 0 is refused.
    const std::pair<const char*, uint64_t> stored[] = {
        {"", 0},
        {"17", 17},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", 0},
        {"017", 0},
        {"-1", 0},
        {"12a", 0},
    };
    for (const auto& [text, value] : stored)
        EXPECT_EQ(StoredSequence(text), value) << text;
}

TEST(PackageSignature, RefusalTextInBothLanguages)
{
    InitMessages();
    // LanguageIndex is global, so it is put back at the end for other tests; the EXPECT checks do
    // not return early and cannot skip that.
    const int32_t saved = LanguageIndex;
    LanguageIndex = 1;
    EXPECT_EQ(PackageNotVerifiedText(), "The downloaded package could not be verified and was not installed.");
    LanguageIndex = 0;
    EXPECT_EQ(PackageNotVerifiedText(), "내려받은 패키지를 확인할 수 없어 설치하지 않았습니다.");
    LanguageIndex = saved;
}
