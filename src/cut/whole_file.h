#pragma once

#include "cut/byte_buffer.h"
#include "cut/byte_range.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

// Which bytes of a file of the given length to keep.
using RangeOfLength = std::function<ByteRange(std::int64_t length)>;

// Reads the whole file once, in order, and keeps the bytes of the range that
// keep(L) names for its length L (clamped to the file); the rest passes
// through a small window and is never held. Any length fits (64-bit). Empty
// when the path is empty; the file cannot be opened, is not a regular file or
// is empty; any read fails or the file ends early (part of a file is never
// passed off as the whole of it); the memory to read it into cannot be had;
// or the range is empty. Nothing is reported.
[[nodiscard]] ByteBuffer ReadWholeFile(const std::filesystem::path& path, const RangeOfLength& keep);

// Every byte of the file.
[[nodiscard]] ByteBuffer ReadWholeFile(const std::filesystem::path& path);

// Replaces the file at path with bytes, atomically: the bytes go to a temporary
// file beside it, reach the disk, and only then take the file's place. False
// (and the old file untouched, no temporary left) on any failure.
[[nodiscard]] bool WriteBytesToFile(const std::filesystem::path& path, std::span<const std::byte> bytes);
