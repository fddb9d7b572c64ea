#include "service/network/stream_recorder.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/audio/g729_silence.h"
#include "service/capture/service_form.h"

namespace qvservice::network {

namespace {

constexpr int kMaxByteRate = 8000;
constexpr int kLogAttempts = 100;  // ServiceLog appends tried before a line is dropped

recording::RecordingFormat FormatOf(std::uint8_t codec) {
    switch (static_cast<Codec>(codec)) {
        case Codec::Alaw: return recording::RecordingFormat::Alaw2ch;
        case Codec::G729a: return recording::RecordingFormat::G729a2ch;
        case Codec::Mulaw: return recording::RecordingFormat::Mulaw2ch;
    }
    return recording::RecordingFormat::Alaw2ch;
}

// Silence at position `i` of one direction's bytes.
std::uint8_t SilenceAt(std::uint8_t codec, std::size_t i) {
    switch (static_cast<Codec>(codec)) {
        case Codec::Alaw: return 0xD5;
        case Codec::Mulaw: return 0xFF;
        case Codec::G729a: return qv::audio::G729SilentFrame()[i % 10];
    }
    return 0xD5;
}

// Direction 0 to the even bytes of `out`, direction 1 to the odd ones, the
// shorter side padded with silence up to the longer one. The common stretch
// is one loop over both sides, which the compiler turns into vector unpacks.
void Interleave(std::span<const std::uint8_t> d0, std::span<const std::uint8_t> d1, std::uint8_t codec,
                std::uint8_t* __restrict out) {
    const std::uint8_t* __restrict a = d0.data();
    const std::uint8_t* __restrict b = d1.data();
    const std::size_t both = std::min(d0.size(), d1.size()), n = std::max(d0.size(), d1.size());
    for (std::size_t k = 0; k < both; ++k) {
        out[2 * k] = a[k];
        out[2 * k + 1] = b[k];
    }
    for (std::size_t k = both; k < n; ++k) {
        out[2 * k] = k < d0.size() ? a[k] : SilenceAt(codec, k);
        out[2 * k + 1] = k < d1.size() ? b[k] : SilenceAt(codec, k);
    }
}

// Asks the processor for the cache lines of bytes [from, to) of `buffer`,
// to be written.
void PrefetchForWrite(const std::uint8_t* buffer, std::size_t from, std::size_t to) {
    constexpr std::size_t kCacheLine = 64;
    for (std::size_t i = from & ~(kCacheLine - 1); i < to; i += kCacheLine) __builtin_prefetch(buffer + i, 1);
}

}  // namespace

StreamRecorder::StreamRecorder(TForm1& form, StreamList& streams, qv::platform::Clock* clock, LogFn log)
    : form_(form), streams_(streams), clock_(clock ? *clock : qv::platform::RealClock()), log_(std::move(log)) {
    for (auto& line : lines_) {
        for (auto& s : line.staged) s.assign(kMaxByteRate, 0);
        for (auto& q : line.queue) q.assign(kMaxByteRate, 0);
    }
    interleave_.reserve(2 * kMaxByteRate);
    keys_.reserve(kStreamLines);
}

StreamRecorder::~StreamRecorder() = default;

std::uint32_t StreamRecorder::Tick() { return static_cast<std::uint32_t>(clock_.NowMs()); }

recording::LineRecorder& StreamRecorder::RecorderFor(const std::string& deviceId) {
    auto it = recorders_.find(deviceId);
    if (it != recorders_.end()) return *it->second;
    auto recorder = std::make_unique<recording::LineRecorder>(
        recording::SettingsForLines(deviceId, form_.DataFolder, kStreamLines, recording::RecordingFormat::Alaw2ch,
                                    &form_.RenFile, &clock_, kLogAttempts));
    return *recorders_.emplace(deviceId, std::move(recorder)).first->second;
}

ipinfo* StreamRecorder::Find(const RtpPacket& p, int& direction) const {
    if (p.sourcePort != p.destinationPort) {
        // Records keyed by ports have distinct port pairs: the only match is the first.
        for (std::size_t i = PortSlotOf(p.sourcePort, p.destinationPort);; i = (i + 1) % kPortSlots) {
            if (portIndex_[i].key == 0) return nullptr;
            const StreamKey& k = keys_[portIndex_[i].key - 1u];
            if (k.portA == p.sourcePort && k.portB == p.destinationPort) direction = 0;
            else if (k.portA == p.destinationPort && k.portB == p.sourcePort) direction = 1;
            else continue;
            return k.record;
        }
    }
    // Equal ports say nothing about the call (8000 to 8000 is common): the
    // call's own addresses, carried in the trailer, tell streams apart; the
    // first record with them in list order takes the packet.
    for (const StreamKey& k : keys_) {
        if (k.addressA == p.trailerA && k.addressB == p.trailerB) direction = 0;
        else if (k.addressA == p.trailerB && k.addressB == p.trailerA) direction = 1;
        else continue;
        return k.record;
    }
    return nullptr;
}

std::size_t StreamRecorder::PortSlotOf(std::uint16_t a, std::uint16_t b) {
    const std::uint32_t pair = a < b ? std::uint32_t{a} << 16 | b : std::uint32_t{b} << 16 | a;
    return ((pair * 2654435761u) >> 16) % kPortSlots;  // multiplicative hashing
}

void StreamRecorder::IndexPorts(std::size_t place) {
    const StreamKey& key = keys_[place];
    if (key.portA == key.portB) return;  // found by its trailer
    std::size_t i = PortSlotOf(key.portA, key.portB);
    while (portIndex_[i].key != 0) i = (i + 1) % kPortSlots;
    portIndex_[i].key = static_cast<std::uint8_t>(place + 1);
}

void StreamRecorder::RebuildPortIndex() {
    portIndex_.fill({});
    for (std::size_t place = 0; place < keys_.size(); ++place) IndexPorts(place);
}

ipinfo* StreamRecorder::FindOrCreate(const RtpPacket& p, int& direction) {
    // The keys change only under PacketLock, which the caller holds: the
    // search needs no StreamLock.
    if (ipinfo* found = Find(p, direction)) return found;
    std::lock_guard lock(form_.Network.StreamLock);
    const int line = streams_.FreeLine();
    if (line < 0) {
        // A 41st stream would mix two calls into one line: it is refused.
        if (!refusalLogged_ && log_)
            log_("Все " + std::to_string(kStreamLines) + " линий записи сетевых разговоров заняты: разговор " +
                 std::to_string(p.sourcePort) + " -> " + std::to_string(p.destinationPort) + " не записывается");
        refusalLogged_ = true;
        return nullptr;
    }
    refusalLogged_ = false;
    auto stream = std::make_unique<ipinfo>(line, p.sourcePort, p.destinationPort, p.trailerA, p.trailerB,
                                           std::string(), Tick());
    stream->owner = this;
    stream->codec = static_cast<std::uint8_t>(p.codec);
    auto& fill = form_.Network.StreamFill[static_cast<std::size_t>(line)];
    fill = {0, 0};
    lines_[static_cast<std::size_t>(line)].queued = {0, 0};
    keys_.push_back({p.sourcePort, p.destinationPort, p.trailerA, p.trailerB, stream.get()});
    IndexPorts(keys_.size() - 1);
    streams_.records.push_back(std::move(stream));
    direction = 0;
    return streams_.records.back().get();
}

void StreamRecorder::Step(const RtpPacket& packet) {
    int direction = 0;
    ipinfo* stream = FindOrCreate(packet, direction);
    if (!stream) return;
    stream->forwarder = packet.source;
    // Every packet keeps the stream alive, not only a second written: with
    // silence suppression, early media or one side on hold the packets come
    // too rarely to fill a second within the idle time. The tick is written
    // under PacketLock, which its only reader, the idle pass, holds too. It
    // is read for every packet, so from the cheap clock: a stamp up to one
    // system tick early against a 3000 ms idle time.
    stream->tick = static_cast<std::uint32_t>(clock_.CoarseNowMs());
    const int rate = ByteRate(packet.codec);
    const auto L = static_cast<std::size_t>(stream->line);
    LineState& line = lines_[L];
    auto& count = form_.Network.StreamFill[L];
    std::span<const std::uint8_t> rest = packet.payload;
    for (;;) {
        // A count already beyond the rate (the codec changed) counts as reached.
        if (count[0] >= static_cast<std::uint32_t>(rate) || count[1] >= static_cast<std::uint32_t>(rate))
            SecondComplete(*stream, rate, packet);
        if (rest.empty()) break;
        auto& at = count[static_cast<std::size_t>(direction)];
        const std::size_t n = std::min<std::size_t>(rest.size(), static_cast<std::size_t>(rate) - at);
        std::memcpy(line.staged[static_cast<std::size_t>(direction)].data() + at, rest.data(), n);
        at += static_cast<std::uint32_t>(n);
        rest = rest.subspan(n);
    }
    // The direction's next packet, some 80 frames on with 40 calls, goes
    // right behind this one, into bytes untouched for a second and so far
    // from the processor: the release of PacketLock would wait for that
    // copy. Asked for now, they are at hand by then.
    const auto d = static_cast<std::size_t>(direction);
    PrefetchForWrite(line.staged[d].data(), count[d],
                     std::min<std::size_t>(count[d] + packet.payload.size(), static_cast<std::size_t>(rate)));
}

void StreamRecorder::SecondComplete(ipinfo& stream, int rate, const RtpPacket& packet) {
    const auto L = static_cast<std::size_t>(stream.line);
    LineState& line = lines_[L];
    auto& count = form_.Network.StreamFill[L];
    const auto R = static_cast<std::size_t>(rate);
    for (std::size_t d = 0; d < 2; ++d) {
        if (count[d] < R) continue;
        const std::size_t o = 1 - d;
        if (line.queued[d] >= R) {
            // The other direction sent less than a second meanwhile (one-way
            // audio, silence suppression): the waiting second is written
            // with what the other side has, padded with silence.
            const std::size_t k = std::min<std::size_t>(count[o], line.staged[o].size());
            std::span<const std::uint8_t> other(line.staged[o].data(), k);
            if (d == 0) WriteStretch(stream, line.Queued(d), other, &packet, false);
            else WriteStretch(stream, other, line.Queued(d), &packet, false);
            count[o] = 0;
            line.queued[d] = 0;
        }
        // The other side's second is waiting and it has nothing more to
        // queue now: the pair is written straight from the staged bytes.
        if (line.queued[o] >= R && (d == 1 || count[o] < R)) {
            count[d] = 0;
            std::span<const std::uint8_t> mine(line.staged[d].data(), R);
            if (d == 0) WriteStretch(stream, mine, line.Queued(o), &packet, false);
            else WriteStretch(stream, line.Queued(o), mine, &packet, false);
            line.queued[o] = 0;
            continue;
        }
        // Queued by exchanging buffers: the staged second becomes the
        // queued one, the emptied queue buffer takes the next second.
        std::swap(line.staged[d], line.queue[d]);
        line.queued[d] = R;
        count[d] = 0;
    }
    if (line.queued[0] >= R && line.queued[1] >= R) {
        WriteStretch(stream, line.Queued(0), line.Queued(1), &packet, false);
        line.queued = {0, 0};
    }
}

void StreamRecorder::WriteStretch(ipinfo& stream, std::span<const std::uint8_t> d0, std::span<const std::uint8_t> d1,
                                  const RtpPacket* packet, bool streamLockHeld) {
    const std::size_t n = std::max(d0.size(), d1.size());
    if (n == 0) return;
    {
        std::unique_lock lock(form_.Network.StreamLock, std::defer_lock);
        if (!streamLockHeld) lock.lock();
        if (stream.file.empty()) {
            // Named at the first second written from a known recorder.
            auto deviceId = fixedDeviceId_.empty() ? form_.Network.Registry.FindByAddress(stream.forwarder)
                                                   : std::optional<std::string>(fixedDeviceId_);
            if (deviceId) {
                if (packet) stream.codec = static_cast<std::uint8_t>(packet->codec);
                recording::LineRecorder& recorder = RecorderFor(*deviceId);
                recorder.CallStarted(stream.line + 1, FormatOf(stream.codec));
                stream.recorder = &recorder;
                stream.file = recorder.FilePath(stream.line + 1).string();
            }
        }
        stream.tick = Tick();
    }
    if (!stream.recorder) return;  // no recorder known by this address: nothing is written
    interleave_.resize(2 * n);
    Interleave(d0, d1, stream.codec, interleave_.data());
    stream.recorder->WriteNow(stream.line + 1, interleave_);
    if (packet && OnSecondWritten) OnSecondWritten(SecondWritten{stream, *packet});
}

void StreamRecorder::CloseStream(ipinfo& stream) {
    if (std::erase_if(keys_, [&](const StreamKey& k) { return k.record == &stream; }) > 0) RebuildPortIndex();
    const auto L = static_cast<std::size_t>(stream.line);
    if (L >= lines_.size()) return;
    LineState& line = lines_[L];
    auto& count = form_.Network.StreamFill[L];
    auto staged = [&](std::size_t d) {
        return std::span<const std::uint8_t>(line.staged[d].data(), std::min<std::size_t>(count[d], line.staged[d].size()));
    };
    // A queued second goes with the other side's staged bytes; what is left
    // staged afterwards follows as a last, shorter stretch.
    const bool queued0 = line.queued[0] > 0, queued1 = line.queued[1] > 0;
    WriteStretch(stream, queued0 ? line.Queued(0) : staged(0), queued1 ? line.Queued(1) : staged(1), nullptr, true);
    if (queued0 || queued1)
        WriteStretch(stream, queued0 ? staged(0) : std::span<const std::uint8_t>(),
                     queued1 ? staged(1) : std::span<const std::uint8_t>(), nullptr, true);
    line.queued = {0, 0};
    count = {0, 0};
    if (!stream.recorder) return;
    // The call-data report runs at the close too, before the hand-over: a
    // recording written only now (a call shorter than a second, the rest of
    // a call after a long hold) gets its numbers as well. The stream's first
    // packet stands for the packet that would have completed the second.
    if (OnSecondWritten) {
        RtpPacket first;
        first.codec = static_cast<Codec>(stream.codec);
        first.sourcePort = stream.portA;
        first.destinationPort = stream.portB;
        first.source = stream.forwarder;
        first.trailerA = stream.addressA;
        first.trailerB = stream.addressB;
        OnSecondWritten(SecondWritten{stream, first});
    }
    stream.recorder->CallEnded(stream.line + 1);
}

}  // namespace qvservice::network
