// ConvertWavToMp3: a stored recording as an MP3 file for the browser's
// player, written into a file of its own in the `res` folder of the
// DataFolder (so two listeners never share or delete each other's file).
//
// The file is the fixed 138-byte ID3v2.3 tag Id3Header, then:
//  - for A-law, mu-law, PCM (8 or 16 bits) and G.729A recordings: the frames
//    LAME gives for all the audio of the data chunk decoded to 16-bit PCM,
//    8000 Hz, the source's channels (joint stereo for two), 16 kbit/s CBR,
//    flushed at the end; every byte LAME returns is written, nothing is cut
//    or padded, and no intermediate file is made;
//  - for an MP3 recording (format tag 85): the data chunk copied unchanged.
// The source is read with the fixed layout of stored recordings: "RIFF",
// size, "WAVE", "fmt ", n, n bytes of format, "data", size, the audio, and
// then the 200-byte RecordTrailer, which is not audio. A data size that
// claims more than the file holds is cut to the file (less the trailer when
// one ends it).
//
// Outcomes: a source that cannot be opened gives an empty path and no file;
// a source whose header cannot be read or whose format cannot be decoded (or
// not encoded at 8000 Hz) gives a file with Id3Header alone, and the log says
// why. The conversion takes no lock and keeps nothing between calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

namespace qvhttp {

inline constexpr std::size_t kId3HeaderSize = 138;

// Fills `header` with Id3Header.
void WriteId3Header(std::span<std::uint8_t, kId3HeaderSize> header);
std::array<std::uint8_t, kId3HeaderSize> Id3Header();

// The MP3 of the stored recording `source`, written into a new file in
// `resFolder` named after the recording (its name without ".wav", a number
// that makes it unique, ".mp3"); the path of that file, or an empty path
// when the source cannot be opened or no file could be created there.
// The caller deletes the file once it has been sent.
std::filesystem::path ConvertWavToMp3(const std::filesystem::path& source, const std::filesystem::path& resFolder,
                                      const std::function<void(std::string_view)>& log = {});

}  // namespace qvhttp
