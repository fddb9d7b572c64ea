// Talk-off: ten minutes of synthetic speech (espeak-ng, several voices,
// converted by sox to the recorder's 8-bit format at full scale, and the same
// overdriven by 10 dB) and ten
// minutes of music-like tones give no DTMF digit and no caller ID, run the
// way the owners run the decoders: whole buffers for the tone-burst search,
// 2000-sample chunks for dialled digits (a new call whenever the decoder
// gives up), and 7-second post-ring buffers for FSK.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "service/capture/decoders/dtmf_decoder.h"
#include "service/capture/decoders/fsk_caller_id.h"

namespace qv::capture {
namespace {

namespace fs = std::filesystem;
using Samples = std::vector<uint8_t>;

constexpr size_t kTenMinutes = 10 * 60 * 8000;

const char* const kText =
    "Good morning, and thank you for calling the customer service line. Your call is important to us, "
    "so please stay on the line and the next available agent will answer shortly. "
    "Yesterday the weather over the northern hills turned cold, with strong winds and heavy rain "
    "that flooded several roads near the old railway station. Engineers worked through the night. "
    "If you would like to speak to someone about your account, press one; for billing questions, "
    "press two; to hear these options again, press nine. "
    "She sells sea shells by the sea shore, and the shells she sells are surely sea shells. "
    "Peter Piper picked a peck of pickled peppers; how many pickled peppers did Peter Piper pick? "
    "The meeting has been moved to Thursday at half past three, in the small conference room on the "
    "fourth floor. Please bring the quarterly figures, the draft contract and your laptop. "
    "Hello? Hello, can you hear me? The line is very bad today. I will call you back in five minutes, "
    "or you can reach me on my mobile number, which is zero seven nine, four four one, two eight six. "
    "Music, laughter, whistling and singing all reach the line now and then, and none of it should "
    "ever be taken for a dialled digit or for the number of the person who is calling. "
    "Oh really? Wow, that is amazing! No, no, absolutely not. Well, maybe tomorrow, we will see. "
    "Numbers such as one hundred and twenty three thousand, four hundred and fifty six are read aloud "
    "in accounts, addresses and prices every single day without any trouble at all.";

struct Voice {
    const char* name;
    int words_per_minute;
    int pitch;
};
constexpr Voice kVoices[] = {
    {"en-us", 175, 50},      {"en-us+f3", 165, 75},       {"en-gb", 160, 35},
    {"en-gb-scotland+f2", 185, 60}, {"en+m3", 150, 25},   {"en-us+f5", 195, 90},
    {"en-gb-x-rp+f4", 170, 70},     {"en-029+m2", 155, 45},
};

bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

Samples ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Samples((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Speech in the recorder's format, normalised to 1 dB below full scale;
// empty when a voice could not be made.
Samples MakeSpeech(const fs::path& folder) {
    std::ofstream(folder / "text.txt") << kText;
    Samples all;
    for (int round = 0; all.size() < kTenMinutes && round < 4; ++round) {
        for (const Voice& v : kVoices) {
            if (all.size() >= kTenMinutes) break;
            const fs::path wav = folder / "speech.wav";
            const fs::path raw = folder / "speech.raw";
            const std::string cmd = "espeak-ng -v " + std::string(v.name) + " -s " +
                                    std::to_string(v.words_per_minute + 10 * round) + " -p " +
                                    std::to_string(v.pitch) + " -w '" + wav.string() + "' -f '" +
                                    (folder / "text.txt").string() + "' >/dev/null 2>&1 && sox '" +
                                    wav.string() + "' -t raw -r 8000 -e unsigned-integer -b 8 -c 1 '" +
                                    raw.string() + "' gain -n -1 >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0) return {};
            const Samples part = ReadBytes(raw);
            all.insert(all.end(), part.begin(), part.end());
        }
    }
    // The recorder never sends the frame marker 0xFE as a sample.
    for (auto& s : all) s = std::min<uint8_t>(s, 0xFD);
    return all;
}

// Melodies and chords of notes of a major scale (C4..C7) with four
// harmonics and a plucked envelope, at full scale.
Samples MakeMusic(size_t length) {
    std::mt19937 rng(20240601);
    const int scale[] = {0, 2, 4, 5, 7, 9, 11};
    std::vector<double> mix(length, 0.0);
    size_t at = 0;
    while (at < length) {
        const size_t note_len = 800 + rng() % 4000;  // 100..600 ms
        const int voices = 1 + static_cast<int>(rng() % 3);
        for (int v = 0; v < voices; ++v) {
            const int degree = static_cast<int>(rng() % 21);
            const int semitone = 12 * (degree / 7) + scale[degree % 7];
            const double f0 = 261.63 * std::pow(2.0, semitone / 12.0);
            const double vibrato = 0.003 * (rng() % 3);
            for (size_t i = 0; i < note_len && at + i < length; ++i) {
                const double t = static_cast<double>(i) / 8000.0;
                const double env = std::min(1.0, t / 0.01) * std::exp(-3.0 * t);
                const double f = f0 * (1.0 + vibrato * std::sin(2 * M_PI * 5.0 * t));
                double s = 0.0;
                for (int h = 1; h <= 4; ++h) s += std::sin(2 * M_PI * f * h * t) / h;
                mix[at + i] += env * s;
            }
        }
        at += note_len;
    }
    double peak = 0.0;
    for (double s : mix) peak = std::max(peak, std::abs(s));
    Samples out(length);
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(std::clamp(std::lround(128.0 + 125.0 * mix[i] / peak), 0L, 0xFDL));
    return out;
}

// Everything the decoders report on the audio, as an owner would run them.
std::string DecodeEverything(const Samples& audio) {
    std::string found;
    for (const DtmfTable table : {DtmfTable::Zm, DtmfTable::Zm4}) {
        const DtmfDecoder decoder(table);
        for (size_t at = 0; at < audio.size(); at += kFskMaxBlock) {
            const size_t n = std::min<size_t>(kFskMaxBlock, audio.size() - at);
            const std::string digits = decoder.FindToneBursts({audio.data() + at, n});
            if (!digits.empty()) found += " bursts@" + std::to_string(at) + ":" + digits;
        }
        DtmfChunkState state;
        std::string dialled;
        for (size_t at = 0; at + kDtmfChunkLength <= audio.size(); at += kDtmfChunkLength) {
            if (decoder.DecodeChunk({audio.data() + at, kDtmfChunkLength}, state, dialled).gave_up) state.Reset();
        }
        if (!dialled.empty()) found += " dialled:" + dialled;
    }
    for (size_t at = 0; at < audio.size(); at += kFskMaxBlock / 2) {
        const size_t n = std::min<size_t>(kFskMaxBlock, audio.size() - at);
        const auto r = FskCallerIdDecoder::Decode({audio.data() + at, n});
        if (!r.number.empty()) found += " fsk@" + std::to_string(at) + ":" + r.number;
    }
    return found;
}

TEST(TalkOffTest, TenMinutesOfSpeech) {
    ASSERT_TRUE(HaveTool("espeak-ng") && HaveTool("sox"))
        << "espeak-ng and sox are needed to make the speech (scripts/install-deps installs them)";
    std::string pattern = (fs::temp_directory_path() / "qv-talkoff-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const Samples speech = MakeSpeech(folder);
    fs::remove_all(folder);
    ASSERT_GE(speech.size(), kTenMinutes) << "espeak-ng or sox failed";
    // The speech reaches the level of a tone burst, so the detector is tried.
    EXPECT_GT(std::count_if(speech.begin(), speech.end(), [](uint8_t s) { return s > 205; }), 1000);
    EXPECT_EQ(DecodeEverything(speech), "");

    // The same speech 10 dB hotter, clipped as an overdriven line would be.
    Samples hot(speech.size());
    for (size_t i = 0; i < speech.size(); ++i)
        hot[i] = static_cast<uint8_t>(std::clamp(std::lround(128.0 + 3.16 * (speech[i] - 128)), 0L, 0xFDL));
    EXPECT_EQ(DecodeEverything(hot), "");
}

TEST(TalkOffTest, TenMinutesOfMusicLikeTones) {
    const Samples music = MakeMusic(kTenMinutes);
    // Loud enough to open tone bursts all along.
    EXPECT_GT(std::count_if(music.begin(), music.end(), [](uint8_t s) { return s > 205; }), 5000);
    EXPECT_EQ(DecodeEverything(music), "");
}

}  // namespace
}  // namespace qv::capture
