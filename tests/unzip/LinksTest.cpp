// Links planted in a target folder: whoever can write below the folder an
// archive is unpacked into must not be able to aim a file or folder of the
// extraction elsewhere. Each case plants a link (a symbolic link; under Wine a
// Unix one, which Windows programs see as a junction) or a hard link, and the
// victim folder it points at must stay as it was.
#include "Unzip.h"
#include "UnzipTestSupport.h"
#include "ZipSystem.h"

#include <gtest/gtest.h>

#include <algorithm>

#ifdef _WIN32
#include "FolderWalk.h"
#include "UnixLinks.h"
#endif

namespace {

enum class Plant { FolderLink, FileLink, HardLink };

// A link at link to target; false when none could be made.
bool MakeLink(Plant kind, const fs::path& link, const fs::path& target)
{
    std::error_code error;
    if (kind == Plant::HardLink) {
        fs::create_hard_link(target, link, error);
        return !error;
    }
#ifdef _WIN32
    return MakeUnixLink(link.string(), target.string());
#else
    if (kind == Plant::FolderLink)
        fs::create_directory_symlink(target, link, error);
    else
        fs::create_symlink(target, link, error);
    return !error;
#endif
}

class LinksTest : public ::testing::Test {
protected:
#ifdef _WIN32
    // The library's removal follows a Unix link under Wine; the Unix rm does not.
    void TearDown() override
    {
        RemoveTestTree(m_scratch.Path().string());
    }
#endif

    int32_t Extract(const std::vector<ZipItem>& items, const fs::path& target)
    {
        WriteFile(m_scratch.Path() / "a.zip", BuildZip(items));
        return ExtractArchive(
            m_scratch.Sub("a.zip").c_str(), target.string().c_str(), "*.*", ReportLog::Routine, nullptr);
    }

    // A folder outside the target with a file of its own.
    fs::path MakeVictim(const std::string& name) const
    {
        const fs::path victim = m_scratch.Path() / name;
        fs::create_directories(victim);
        WriteFile(victim / "keep.txt", "the victim's");
        return victim;
    }

    // What the victim folder holds, with the content of each file.
    static std::vector<std::string> Contents(const fs::path& victim)
    {
        std::vector<std::string> found;
#ifdef _WIN32
        // Paths past 259 characters are reached in the "\\?\" form alone.
        const std::string base = "\\\\?\\" + fs::absolute(victim).string();
        WalkFolder(base, [&](const std::string& path, const WIN32_FIND_DATAW& entry) {
            std::string name = path.substr(base.size() + 1);
            std::replace(name.begin(), name.end(), '\\', '/');
            const bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            found.push_back(name + (folder ? "" : ": " + ReadFile(path)));
            return true;
        });
#else
        for (const auto& item : fs::recursive_directory_iterator(victim))
            found.push_back(fs::relative(item.path(), victim).generic_u8string()
                + (item.is_regular_file() ? ": " + ReadFile(item.path()) : ""));
#endif
        std::sort(found.begin(), found.end());
        return found;
    }

    ScratchDir m_scratch;
    FakeUi m_ui;
    ReportLog m_log;
};

TEST_F(LinksTest, NothingLandsThroughALinkBelowTheTarget)
{
    // Folders that take the output path past the 259 characters of a plain Windows path.
    const std::string level(64, 'd');
    const std::string deep = level + "/" + level + "/" + level + "/" + level + "/";
    const struct {
        const char* what;
        Plant kind;
        std::string link; // below the target
        std::string pointsAt; // below the victim folder
        std::string entry; // its content is the case's own text
    } cases[] = {
        {"a new file in a linked folder", Plant::FolderLink, "sub", "", "sub/version.dll"},
        {"a file of the victim's name in a linked folder", Plant::FolderLink, "sub", "", "sub/keep.txt"},
        {"a folder made in a linked folder", Plant::FolderLink, "sub", "", "sub/deeper/version.dll"},
        {"a folder entry in a linked folder", Plant::FolderLink, "sub", "", "sub/deeper/"},
        {"a linked folder below a real one", Plant::FolderLink, "real/sub", "", "real/sub/version.dll"},
        {"a link at the file's own name", Plant::FileLink, "keep.txt", "keep.txt", "keep.txt"},
        {"a hard link at the file's own name", Plant::HardLink, "keep.txt", "keep.txt", "keep.txt"},
        // The system tells no final path past 259 characters under Wine: a link from deep below to deep
        // below the victim is found out by the path of the handle on its volume.
        {"a linked folder deep below", Plant::FolderLink, deep + "sub", deep, deep + "sub/version.dll"},
        {"a link deep below at the file's own name", Plant::FileLink, deep + "keep.txt", deep + "keep.txt",
            deep + "keep.txt"},
    };
    int run = 0;
    for (const auto& c : cases) {
        const std::string number = std::to_string(++run);
        const fs::path target = m_scratch.Path() / ("out" + number);
        const fs::path victim = MakeVictim("victim" + number);
        fs::create_directories(victim / fs::path(deep).make_preferred());
        WriteFile(victim / fs::path(deep + "keep.txt").make_preferred(), "the victim's");
        const std::vector<std::string> before = Contents(victim);
        fs::create_directories(target / "real");
        fs::create_directories(target / fs::path(deep).make_preferred());
        ASSERT_TRUE(MakeLink(
            c.kind, target / fs::path(c.link).make_preferred(), victim / fs::path(c.pointsAt).make_preferred()))
            << c.what;
        const bool folder = c.entry.back() == '/';
        Extract({{c.entry, folder ? "" : c.what}}, target);
        EXPECT_EQ(Contents(victim), before) << c.what;
    }
}

// The target itself may be the caller's to check, but a link there is not
// followed either: nothing is unpacked.
TEST_F(LinksTest, ALinkedTargetTakesNothing)
{
    const fs::path target = m_scratch.Path() / "linked";
    const fs::path victim = MakeVictim("victim");
    ASSERT_TRUE(MakeLink(Plant::FolderLink, target, victim));
    EXPECT_EQ(Extract({{"version.dll", "planted"}}, target), 0);
    EXPECT_EQ(m_log.Sequence()[2], "-1003:-2") << "the entry failed as one that cannot be written";
    EXPECT_EQ(Contents(victim), (std::vector<std::string>{"keep.txt: the victim's"}));
}

// A caller that holds a target learns whether a link has taken its place.
TEST_F(LinksTest, AHeldTargetKnowsWhenALinkTookItsPlace)
{
    const fs::path folder = m_scratch.Path() / "held";
    fs::create_directories(folder);
    const ZipTarget target(folder.string().c_str());
    ASSERT_TRUE(target.IsOpen());
    EXPECT_TRUE(target.IsInPlace());
    std::error_code error;
    fs::rename(folder, m_scratch.Path() / "moved", error);
    if (error)
        GTEST_SKIP() << "the system keeps a held folder where it is";
    ASSERT_TRUE(MakeLink(Plant::FolderLink, folder, MakeVictim("victim")));
    EXPECT_FALSE(target.IsInPlace());
}

// The target refuses a path that climbs out of it, whoever asks.
TEST_F(LinksTest, TheTargetCreatesNothingThatClimbsOutOfIt)
{
    const fs::path folder = m_scratch.Path() / "around" / "target";
    fs::create_directories(folder);
    const ZipTarget target(folder.string().c_str());
    ASSERT_TRUE(target.IsOpen());
    const std::string inside = folder.string() + "/";
    for (const char* below : {"../up.txt", "d/../../up.txt", "d/..\\..\\up.txt"}) {
        ZipFile file = target.NewFile((inside + below).c_str());
        EXPECT_FALSE(file.IsOpen()) << below;
    }
    EXPECT_FALSE(target.MakeFolders((inside + "../up/x").c_str()));
    EXPECT_FALSE(target.MakeFolders((inside + "d/../../up/").c_str()));
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(m_scratch.Path() / "around"))
        found.push_back(fs::relative(item.path(), m_scratch.Path()).generic_u8string());
    EXPECT_EQ(found, (std::vector<std::string>{"around/target"}));
}

// What stored archives rely on stays: a file named twice is replaced by the
// second entry, and folders come from the names of the files.
TEST_F(LinksTest, AFileNamedTwiceAndImplicitFoldersStillComeOut)
{
    const fs::path target = m_scratch.Path() / "out";
    EXPECT_EQ(Extract({{"a/b/c.txt", "first"}, {"a/b/c.txt", "second"}, {"a/d.txt", "d"}}, target), 3);
    EXPECT_EQ(ReadFile(target / "a" / "b" / "c.txt"), "second");
    EXPECT_EQ(ReadFile(target / "a" / "d.txt"), "d");
}

} // namespace
