// Live listening: the audio of a line's growing recording in TempData,
// streamed to one console as ListenAudioPush ("e", then raw blocks).
//
// A block is one second of audio, B bytes: 8000 for recorders of kind M (ZM,
// ZM4: 8-bit PCM), 16000 for every other kind (two-channel A-law). At each
// write of the recording the stream sends one block: the first is the last B
// bytes of the file; later ones the growth since the block before (at most
// B, the newest bytes when it grew by more), padded to B with silence of the
// recording's format (0xD5 for A-law, 0x80 for 8-bit PCM), never with zero
// bytes, which are loud in both. Mu-law recordings (network calls) go out as
// A-law, the one format the console plays besides PCM; G.729A and any other
// format is never streamed. Nothing goes out while the file is not longer
// than B + 43 bytes or its size has not changed.
//
// This file holds the pure rules (key, block size, name match, block
// composition) and ReadListenTail, which reads a recording's tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/audio/wave_format.h"

namespace qvhttp {

inline constexpr std::size_t kListenKeyWidth = 30;

// The key of StartListening: DeviceId (characters 1-15) and the line part
// (the rest, as the recording's name carries it; ZK: port and pair digits).
struct ListenKey {
    std::string deviceId;
    std::string linePart;
};
ListenKey SplitListenKey(std::string_view key);

// 8000 when character 9 of the DeviceId is 'M', else 16000.
std::size_t ListenBlockSize(std::string_view deviceId);

// True for a recording under way ("3…", longer than 43 characters) whose
// DeviceId (characters 22-36) and line part (from character 40 to the end
// less ".wav") are the key's.
bool MatchesListenKey(std::string_view name, const ListenKey& key);

// What a stream remembers between two blocks.
struct ListenTailState {
    bool firstBlock = true;
    std::uint64_t sizeSeenLast = 0;
};

// The silence byte of a streamed format: 0x80 for 8-bit PCM, 0x00 for 16-bit
// PCM, 0xD5 for A-law (and mu-law, sent as A-law); nullopt for a format that
// is never streamed.
std::optional<std::uint8_t> ListenSilence(const qv::audio::WaveFormat& format);

// How many bytes from the end of a file of `fileSize` bytes the next block
// takes: B on the first block or when the file shrank (a new call), else the
// growth since the block before, at most B. The recordings grow by whole
// frames, so two-channel audio keeps its byte pairs.
std::size_t ListenTailWanted(const ListenTailState& state, std::uint64_t fileSize, std::size_t blockSize);
// The block for a file of `fileSize` bytes whose last bytes are `tail` (at
// least ListenTailWanted bytes): nullopt when nothing is sent. Updates
// `state` as the stream does (the size is remembered also when nothing is sent).
std::optional<std::string> ComposeListenBlock(ListenTailState& state, std::uint64_t fileSize, std::size_t blockSize,
                                              const qv::audio::WaveFormat& format, std::string_view tail);

// Reads the recording at `path` and composes its next block (nullopt: the
// file cannot be opened, is too short, unchanged, or not streamed).
std::optional<std::string> ReadListenTail(const std::filesystem::path& path, std::size_t blockSize,
                                          ListenTailState& state);

}  // namespace qvhttp
