#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Sets an environment variable for this process (and SDL, which reads it).
void SetEnvironment(const char* name, const std::string& value);

// The songs that make_songs.sh wrote; the directory comes from ZEMBROT_SONGS_DIR.
[[nodiscard]] std::filesystem::path SongPath(const std::string& name); // name in UTF-8

// A song decoded straight through libmpg123, without the device: the
// reference for lengths and for the sound the device hands to SDL.
struct DecodedSong {
    long rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples; // interleaved

    [[nodiscard]] std::int64_t Frames() const { return static_cast<std::int64_t>(samples.size()) / channels; }
    [[nodiscard]] std::int32_t LengthMs() const { return static_cast<std::int32_t>(Frames() * 1000 / rate); }
};
[[nodiscard]] DecodedSong DecodeDirectly(const std::filesystem::path& path);

// The number of sample frames a full decode gives, each frame of the file
// counted first (no info frame trusted), as the device decodes: the truth
// that a song's info frame may or may not tell.
[[nodiscard]] std::int64_t CountDecodedFrames(const std::filesystem::path& path);

// libmpg123's estimate of the length from the song's first frames and the
// file's size, in milliseconds: nothing counted.
[[nodiscard]] std::int32_t EstimatedLengthMs(const std::filesystem::path& path);

// Polls condition until it holds or the deadline passes; its last answer.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

// A fresh directory, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};
