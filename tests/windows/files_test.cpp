// Where Windows itself differs from Linux: file names in any script as UTF-16,
// paths past the old limit of 260 characters, the file identity that guards
// the playing song, and files another program holds open. Each outcome is the
// program's usual one, and nothing is lost.
#include "core/file_handle.h"
#include "core/text_path.h"
#include "cut/song_cut.h"
#include "support/cut_bytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::byte> Bytes(const std::string& text)
{
    std::vector<std::byte> bytes;
    for (char c : text)
        bytes.push_back(static_cast<std::byte>(c));
    return bytes;
}

std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<fs::path> Entries(const fs::path& folder)
{
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder))
        entries.push_back(entry.path().filename());
    return entries;
}

// The names in a folder, asked of the system itself at any length.
std::vector<std::wstring> Names(const fs::path& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(SystemPath(folder / "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

// Removes a folder and everything in it at any depth: std::filesystem's
// remove_all stops at the old limit (seen under Wine as well).
void RemoveTree(const fs::path& folder)
{
    for (const std::wstring& name : Names(folder)) {
        const fs::path entry = SystemPath(folder / name);
        const DWORD attributes = ::GetFileAttributesW(entry.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            RemoveTree(folder / name);
        } else {
            ::SetFileAttributesW(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(entry.c_str());
        }
    }
    ::RemoveDirectoryW(SystemPath(folder).c_str());
}

// A handle of Windows' own, closed once.
class Held {
public:
    Held(const fs::path& path, DWORD share)
        : handle_(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~Held()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    [[nodiscard]] bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

class WindowsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / PathFromText(u"zembrot 剪切 テスト 😀");
        RemoveTree(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { RemoveTree(folder_); }
    fs::path folder_;
};

TEST_F(WindowsFiles, NamesInAnyScriptAreWrittenAndReadBack)
{
    for (const char16_t* name : {u"歌曲.mp3", u"Ελληνικά.mp3", u"😀 emoji.mp3", u"ä ö ü.mp3"}) {
        const fs::path path = folder_ / PathFromText(name);
        ASSERT_TRUE(WriteBytesToFile(path, Bytes("cut bytes"))) << path.u8string().size();
        EXPECT_EQ(Contents(path), "cut bytes");
        const auto read = CutBytes(SongCut::Take(path, [](std::int64_t length) { return ByteRange{0, length}; }));
        ASSERT_EQ(read.size(), 9u);
        EXPECT_EQ(static_cast<char>(read[0]), 'c');
    }
}

TEST_F(WindowsFiles, IdentityKnowsTheOpenFileUnderEveryNameAndNoOther)
{
    const fs::path song = folder_ / PathFromText(u"歌曲.mp3");
    const fs::path other = folder_ / "other.mp3";
    const fs::path link = folder_ / "link.mp3";
    Write(song, "song");
    Write(other, "song"); // the same bytes, another file
    ASSERT_TRUE(::CreateHardLinkW(link.c_str(), song.c_str(), nullptr));

    const FileHandle file = OpenForReading(song);
    ASSERT_TRUE(file.IsOpen());
    const auto identity = FileIdentity::Of(file);
    ASSERT_TRUE(identity.has_value());
    EXPECT_TRUE(identity->IsFile(song));
    EXPECT_TRUE(identity->IsFile(folder_ / PathFromText(u"./歌曲.mp3")));
    EXPECT_TRUE(identity->IsFile(link));
    EXPECT_FALSE(identity->IsFile(other));
    EXPECT_FALSE(identity->IsFile(folder_ / "missing.mp3"));
    EXPECT_FALSE(identity->IsFile(folder_));
}

TEST_F(WindowsFiles, AnOpenSongCanBeReadForACutAndItsCopySaved)
{
    const fs::path song = folder_ / "song.mp3";
    Write(song, "0123456789");
    const FileHandle playing = OpenForReading(song); // as the decoder holds it
    ASSERT_TRUE(playing.IsOpen());
    const SongCut cut = SongCut::Take(song, [](std::int64_t length) { return ByteRange{2, length - 4}; });
    ASSERT_EQ(cut.size(), 6);
    ASSERT_TRUE(WriteCutToFile(folder_ / "cut.mp3", cut));
    EXPECT_EQ(Contents(folder_ / "cut.mp3"), "234567");
}

// A target another program holds without letting it be replaced, or one that
// is read-only: the save fails, the old file stays and no temporary is left.
TEST_F(WindowsFiles, ATargetThatCannotBeReplacedKeepsItsBytes)
{
    const fs::path held = folder_ / "held.mp3";
    Write(held, "old bytes");
    {
        const Held other(held, FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_TRUE(other.IsOpen());
        EXPECT_FALSE(WriteBytesToFile(held, Bytes("new")));
    }
    EXPECT_EQ(Contents(held), "old bytes");

    const fs::path readOnly = folder_ / "ro.mp3";
    Write(readOnly, "old bytes");
    fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_FALSE(WriteBytesToFile(readOnly, Bytes("new")));
    EXPECT_EQ(Contents(readOnly), "old bytes");

    EXPECT_EQ(Entries(folder_).size(), 2u) << "a temporary file was left beside the targets";
}

// The system's form of a path: from 248 characters on (the folder limit)
// absolute, normalised as the system itself would and prefixed, since the
// prefix turns the system's own normalisation off; shorter ones, relative ones
// whose whole path is shorter, and those already in that form as they were.
TEST(SystemPath, TakesTheLongFormOnlyPastTheLimit)
{
    const std::wstring a(120, L'a'), b(120, L'b');
    // An absolute path of exactly n characters.
    const auto absolute = [&a](std::size_t n) { return LR"(C:\)" + a + L"\\" + std::wstring(n - 124, L'c'); };
    // A relative path whose whole path, from the current folder, has exactly n characters.
    const std::wstring here = fs::current_path().native();
    ASSERT_LT(here.size(), 120u) << "the current folder is too deep for these rows";
    const auto relative = [&a, &here](std::size_t n) { return a + L"\\" + std::wstring(n - here.size() - 122, L'r'); };
    const std::wstring drive = fs::current_path().root_name().native();
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {LR"(C:\songs\song.mp3)", LR"(C:\songs\song.mp3)"},
        {LR"(C:/songs/../songs/./song.mp3)", LR"(C:/songs/../songs/./song.mp3)"},
        {absolute(247), absolute(247)},
        {absolute(248), LR"(\\?\)" + absolute(248)},
        {L"C:/" + a + L"/" + b + L"/x/../song.mp3", LR"(\\?\C:\)" + a + L"\\" + b + L"\\song.mp3"},
        // The dots and blanks that the system drops from the end of a name
        // without the prefix go here too: kept, a long name would name
        // another file than the same name short.
        {L"C:/" + a + L"/" + b + L"/song.mp3. .", LR"(\\?\C:\)" + a + L"\\" + b + L"\\song.mp3"},
        {LR"(\\server\share\)" + a + L"\\" + b + L"\\song.mp3",
         LR"(\\?\UNC\server\share\)" + a + L"\\" + b + L"\\song.mp3"},
        {LR"(\\?\C:\)" + a + L"\\" + b + L"\\x\\..\\song.mp3", LR"(\\?\C:\)" + a + L"\\" + b + L"\\x\\..\\song.mp3"},
        // Relative ones, from the current folder as the system would take them.
        {L"song.mp3", L"song.mp3"},
        {relative(247), relative(247)},
        {relative(248), LR"(\\?\)" + here + L"\\" + relative(248)},
        {L"./x/../" + relative(300), LR"(\\?\)" + here + L"\\" + relative(300)},
        {L"\\" + a + L"\\" + b + L"\\song.mp3", LR"(\\?\)" + drive + L"\\" + a + L"\\" + b + L"\\song.mp3"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(SystemPath(given).native(), expected) << "given " << given.size() << " characters";
}

// A song and a target about 300 characters deep: the song opens, is known as
// the playing file, and is read for a cut; the cut is saved there, a second
// time over the first, with no temporary file left; the folder itself is refused.
TEST_F(WindowsFiles, PathsPastTheOldLimitWork)
{
    fs::path deep = folder_;
    for (const char16_t* level : {u"很长的文件夹名称 一 abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz",
                                  u"很长的文件夹名称 二 abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz",
                                  u"很长的文件夹名称 三 abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz",
                                  u"很长的文件夹名称 四 abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz"}) {
        deep /= PathFromText(level);
        ASSERT_TRUE(::CreateDirectoryW(SystemPath(deep).c_str(), nullptr)) << ::GetLastError();
    }
    const fs::path song = deep / PathFromText(u"歌曲.mp3");
    const fs::path cut = deep / PathFromText(u"剪切.mp3");
    ASSERT_GT(fs::absolute(cut).native().size(), 290u);

    ASSERT_TRUE(WriteBytesToFile(song, Bytes("0123456789")));
    const FileHandle playing = OpenForReading(song);
    ASSERT_TRUE(playing.IsOpen()) << ErrnoText(errno);
    const auto identity = FileIdentity::Of(playing);
    ASSERT_TRUE(identity.has_value());
    EXPECT_TRUE(identity->IsFile(song));

    const SongCut range = SongCut::Take(song, [](std::int64_t length) { return ByteRange{2, length - 4}; });
    ASSERT_EQ(range.size(), 6);
    for (int time = 0; time < 2; ++time)
        ASSERT_TRUE(WriteCutToFile(cut, range)) << "save " << time + 1;
    const auto saved = CutBytes(SongCut::Take(cut, [](std::int64_t length) { return ByteRange{0, length}; }));
    ASSERT_EQ(saved.size(), 6u);
    EXPECT_EQ(static_cast<char>(saved[0]), '2');
    EXPECT_FALSE(identity->IsFile(cut));
    EXPECT_FALSE(WriteBytesToFile(deep, Bytes("new")));
    EXPECT_EQ(Names(deep).size(), 2u) << "a temporary file was left beside the cut";
}

// Wine takes a long path with the \\?\ prefix or without it alike, so whether
// the program's own calls give it shows only in Wine's trace of them, which
// long_form_trace.sh reads while this runs. Every path here is past the limit
// from its first folder on: the song is opened and known as the playing file,
// and a cut is saved beside it, once new and once over the old one.
TEST(LongForm, OpenIdentityAndTargetCheck)
{
    const fs::path folder = fs::temp_directory_path() / ("zembrot-long-form-" + std::string(212, 'x'));
    ASSERT_GE(fs::absolute(folder).native().size(), 248u);
    RemoveTree(folder);
    ASSERT_TRUE(::CreateDirectoryW(SystemPath(folder).c_str(), nullptr)) << ::GetLastError();
    const fs::path song = folder / "song.mp3";
    const fs::path cut = folder / "cut.mp3";
    ASSERT_TRUE(WriteBytesToFile(song, Bytes("0123456789")));
    {
        const FileHandle playing = OpenForReading(song);
        ASSERT_TRUE(playing.IsOpen()) << ErrnoText(errno);
        const auto identity = FileIdentity::Of(playing);
        ASSERT_TRUE(identity.has_value());
        EXPECT_TRUE(identity->IsFile(song));
        for (const char* bytes : {"first", "second"}) {
            EXPECT_FALSE(identity->IsFile(cut));
            EXPECT_TRUE(WriteBytesToFile(cut, Bytes(bytes)));
        }
    }
    EXPECT_EQ(Names(folder).size(), 2u);
    RemoveTree(folder);
}

} // namespace
