// Live listening: the console's one live-audio player, for the audio stream
// (ListenAudioPush, e) that StartListening opens, and the device page's
// Start/StopLineListening around it.
//
// The stream brings blocks of one second: 8000 bytes of 8-bit unsigned PCM
// mono for ZM and ZM4 lines, 16000 bytes of two-channel A-law for every other
// line. Each block is decoded (G.711 from common/audio) to 16-bit stereo at
// 8000 Hz and queued in a ring of at most 2 s in front of a QAudioSink, which
// pulls from it on a thread of its own and plays silence while the ring is
// empty. A reader that finds the ring full waits for room, so a stream never
// gets ahead of the sound by more than the ring.
//
// The stream ends when a read fails (the server closes it after
// StopListening), when a block arrives after StopLineListening has cleared
// ListeningActive (that block is not played), or when the sink cannot be
// opened (text 166 is shown). Whatever ends it, the sink is closed first and
// then the gate `ev` is set: StartLineListening waits for it (at most 3 s)
// before another stream may begin. Only one stream plays at a time; a second
// one arriving while the first runs is closed at once.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "console/records/actions/record_requests.h"
#include "platform/net/connection.h"

namespace qvconsole {

// The event "ev": manual reset, created signalled.
class ListeningGate {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    // True when set within `limit`.
    bool WaitFor(std::chrono::milliseconds limit) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = true;
};

inline constexpr std::size_t kPcmListenBlock = 8000;
inline constexpr std::size_t kAlawListenBlock = 16000;
inline constexpr std::uint32_t kListenRate = 8000;
inline constexpr std::size_t kListenRingBytes = 2 * kListenRate * 2 * 2;  // 2 s of 16-bit stereo

// One received block as 16-bit stereo samples (interleaved).
std::vector<std::int16_t> DecodeListenBlock(std::span<const std::uint8_t> block, bool zmLine);

// The bytes between the stream reader and the sink: at most `capacity`.
class ListenRing {
public:
    explicit ListenRing(std::size_t capacity = kListenRingBytes) : capacity_(capacity) {}
    // Waits for room for all of `bytes` (a block larger than the ring waits
    // for an empty ring); false when Close was called.
    bool Write(std::span<const char> bytes);
    // Up to out.size() bytes, what there is (never waits).
    std::size_t Read(std::span<char> out);
    // Drops what is queued and wakes a waiting writer.
    void Flush();
    // Every later Write fails.
    void Close();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::vector<char> bytes_;
    std::size_t capacity_;
    bool closed_ = false;
};

class LiveListening : public QObject {
    Q_OBJECT
public:
    explicit LiveListening(QObject* parent = nullptr);
    ~LiveListening() override;

    // StartLineListening: waits at most 3 s for `ev`, takes the line's audio
    // kind from position 9 of `deviceId` ("M": 8-bit PCM), sets
    // ListeningActive and sends StartListening with `lineKey` (30 bytes:
    // DeviceId then the line part). False when the request was not sent.
    bool StartLineListening(const std::string& deviceId, const std::string& lineKey, RequestSender& sender);
    // StopLineListening: resets `ev`, drops the queued audio, sends
    // StopListening and awaits its 1-byte answer, clears ListeningActive.
    void StopLineListening(RequestSender& sender);

    // The local halves of the two, for a caller that sends StartListening
    // and StopListening itself (the device page, through the ordered
    // queue): BeginLine waits at most 3 s for `ev` and sets the line's kind
    // and ListeningActive; EndLine resets `ev`, drops the queued audio and
    // clears ListeningActive, so a block still coming ends the stream.
    void BeginLine(bool zmLine);
    void EndLine();
    // Plays the stream whose code "e" has just been read from `connection`,
    // until it ends; runs on the caller's (a connection) thread.
    void RunStream(qv::platform::Connection& connection);

    ListeningGate& ev() { return ev_; }
    bool listeningActive() const { return active_.load(); }
    bool zmLine() const { return zmLine_.load(); }
    bool streaming() const { return streaming_.load(); }
    // Blocks played since start (for the device page and the tests).
    std::uint64_t blocksPlayed() const { return blocksPlayed_.load(); }

signals:
    // The sink could not be opened: the main window shows text 166.
    void sinkFailed(const QString& why);
    void streamEnded();

private:
    void StopSound();
    void LineStopped();

    ListeningGate ev_;
    std::atomic<bool> active_{false};
    std::atomic<bool> zmLine_{false};
    std::atomic<bool> streaming_{false};
    std::atomic<std::uint64_t> blocksPlayed_{0};
    std::mutex ringMutex_;
    ListenRing* ring_ = nullptr;  // the running stream's, under ringMutex_
};

}  // namespace qvconsole
