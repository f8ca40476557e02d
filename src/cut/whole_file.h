#pragma once

#include "cut/byte_buffer.h"
#include "cut/byte_range.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

class WorkProgress;

// Which bytes of a file of the given length to keep.
using RangeOfLength = std::function<ByteRange(std::int64_t length)>;

// Takes the file's length L and reads only the bytes of the range that keep(L)
// names (clamped to the file): the same bytes as reading the whole file and
// keeping the range, and a fault outside the range cannot spoil them. Any
// length fits (64-bit). Empty when the path is empty; the file cannot be
// opened, is not a regular file or is empty; any read of the range fails or
// the file ends before the range does (part of a range is never passed off as
// the whole of it); the memory to read it into cannot be had; the range is
// empty; or progress is asked to stop. progress, when given, counts the
// range's bytes as they arrive. Nothing is reported.
[[nodiscard]] ByteBuffer ReadFileRange(const std::filesystem::path& path, const RangeOfLength& keep,
                                       WorkProgress* progress = nullptr);

// Every byte of the file.
[[nodiscard]] ByteBuffer ReadWholeFile(const std::filesystem::path& path);

// Replaces the file at path with bytes, atomically: the bytes go to a temporary
// file beside it, reach the disk, and only then take the file's place. False
// (and the old file untouched, no temporary left) on any failure, and when
// progress, which counts the bytes as they reach the disk, is asked to stop
// before the file takes the old one's place.
[[nodiscard]] bool WriteBytesToFile(const std::filesystem::path& path, std::span<const std::byte> bytes,
                                    WorkProgress* progress = nullptr);
