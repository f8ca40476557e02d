// The decoder's read-ahead against the file read directly: for any sequence of
// reads and seeks, the same bytes and the same positions.
#include "core/file_handle.h"
#include "playback/read_ahead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

constexpr std::int64_t kFileBytes = 5 * kReadAheadBytes / 2;

// Each byte tells its offset apart from any other within the file.
unsigned char ByteAt(std::int64_t offset)
{
    return static_cast<unsigned char>((offset * 7 + offset / 251) & 0xFF);
}

struct Step {
    enum { Read, Seek } kind;
    std::int64_t amount; // bytes to read, or the seek's offset
    int whence = SEEK_SET;
};

// The same steps through the read-ahead and through the descriptor alone; each
// read must give the same bytes and each seek reach the same position.
void ExpectSameAsTheFile(const std::vector<Step>& steps)
{
    ScratchDir dir;
    const auto path = dir / "bytes.bin";
    {
        std::ofstream out(path, std::ios::binary);
        for (std::int64_t i = 0; i < kFileBytes; ++i)
            out.put(static_cast<char>(ByteAt(i)));
    }
    const FileHandle viaBuffer = OpenForReading(path);
    const FileHandle direct = OpenForReading(path);
    ASSERT_TRUE(viaBuffer.IsOpen() && direct.IsOpen());
    auto reader = std::make_unique<ReadAhead>(viaBuffer.Get());
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        if (step.kind == Step::Seek) {
            const off_t reached = ReadAhead::Seek(reader.get(), static_cast<off_t>(step.amount), step.whence);
            EXPECT_EQ(reached, SeekTo(direct.Get(), step.amount, step.whence));
            continue;
        }
        // The read-ahead may give fewer bytes than asked, as read() may: read
        // until the count is met or the file ends.
        std::vector<unsigned char> got(static_cast<std::size_t>(step.amount));
        std::size_t filled = 0;
        while (filled < got.size()) {
            const mpg123_ssize_t n = ReadAhead::Read(reader.get(), got.data() + filled, got.size() - filled);
            ASSERT_GE(n, 0);
            if (n == 0)
                break;
            filled += static_cast<std::size_t>(n);
        }
        got.resize(filled);
        std::vector<unsigned char> want(static_cast<std::size_t>(step.amount));
        std::size_t wanted = 0;
        while (wanted < want.size()) {
            const std::int64_t n = ReadSome(direct.Get(), want.data() + wanted, want.size() - wanted);
            ASSERT_GE(n, 0);
            if (n == 0)
                break;
            wanted += static_cast<std::size_t>(n);
        }
        want.resize(wanted);
        EXPECT_TRUE(got == want) << "read " << step.amount << " bytes: " << got.size() << " against " << want.size()
                                 << (got.size() == want.size() ? ", different bytes" : "");
    }
}

constexpr auto kBuffer = static_cast<std::int64_t>(kReadAheadBytes);

TEST(ReadAhead, SmallReadsAndSeeksWithinAndOutsideTheBuffer)
{
    ExpectSameAsTheFile({
        {Step::Read, 10},
        {Step::Read, 4000},
        {Step::Seek, 5},                      // back, inside the buffer
        {Step::Read, 100},
        {Step::Seek, -50, SEEK_CUR},
        {Step::Read, 100},
        {Step::Seek, kBuffer + 1000},         // past the buffer
        {Step::Read, 64},
        {Step::Seek, -300, SEEK_END},
        {Step::Read, 1000},                   // across the end
    });
}

// A read as large as the buffer goes straight to the file. The buffer then
// holds nothing of the bytes before the new position: a seek back into them
// must read them from the file, not from what the buffer held before.
TEST(ReadAhead, SeekBackAfterAReadAsLargeAsTheBuffer)
{
    ExpectSameAsTheFile({
        {Step::Read, 10},                     // fills the buffer with [0, 128 KiB)
        {Step::Seek, kBuffer},                // its end, from the buffer
        {Step::Read, kBuffer},                // straight to the file: [128, 256 KiB)
        {Step::Seek, kBuffer + 4096},         // back into the bytes just read
        {Step::Read, 4096},
        {Step::Seek, -8192, SEEK_CUR},
        {Step::Read, 100},
    });
}

// A seek whose target cannot be represented or reached fails and leaves the
// reader where it was: the next read gives the bytes after the last one read,
// whether they are still in the buffer or must come from the file.
TEST(ReadAhead, SeekThatCannotBeMadeLeavesTheReaderWhereItWas)
{
    ScratchDir dir;
    const auto path = dir / "bytes.bin";
    {
        std::ofstream out(path, std::ios::binary);
        for (std::int64_t i = 0; i < kFileBytes; ++i)
            out.put(static_cast<char>(ByteAt(i)));
    }
    constexpr off_t kMax = std::numeric_limits<off_t>::max();
    constexpr off_t kMin = std::numeric_limits<off_t>::min();
    const struct {
        const char* name;
        off_t offset;
        int whence;
    } seeks[] = {
        {"before the start", -1, SEEK_SET},
        {"before the start, from here", -kFileBytes, SEEK_CUR},
        {"past the largest position, from here", kMax, SEEK_CUR},
        {"past the largest position, from the end", kMax, SEEK_END},
        {"the smallest offset, from the end", kMin, SEEK_END},
        {"no such origin", 0, 7},
    };
    // Where the reader stands: inside its buffer, at its end, and with the
    // buffer empty after a read as large as itself.
    const std::int64_t reads[] = {10, kBuffer, kBuffer + 10};
    for (const std::int64_t firstRead : reads) {
        const FileHandle file = OpenForReading(path);
        ASSERT_TRUE(file.IsOpen());
        auto owned = std::make_unique<ReadAhead>(file.Get());
        ReadAhead& reader = *owned;
        std::vector<unsigned char> bytes(static_cast<std::size_t>(firstRead));
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const mpg123_ssize_t n = ReadAhead::Read(&reader, bytes.data() + filled, bytes.size() - filled);
            ASSERT_GT(n, 0);
            filled += static_cast<std::size_t>(n);
        }
        for (const auto& seek : seeks) {
            SCOPED_TRACE(std::string(seek.name) + " after reading " + std::to_string(firstRead));
            EXPECT_EQ(ReadAhead::Seek(&reader, seek.offset, seek.whence), -1);
            unsigned char next = 0;
            ASSERT_EQ(ReadAhead::Read(&reader, &next, 1), 1);
            EXPECT_EQ(next, ByteAt(firstRead)) << "the read after the seek came from elsewhere";
            ASSERT_EQ(ReadAhead::Seek(&reader, -1, SEEK_CUR), firstRead);
        }
    }
}

} // namespace
