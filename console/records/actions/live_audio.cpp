#include "console/records/actions/live_audio.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cstring>

#include "common/audio/g711.h"

namespace qvconsole {

void ListeningGate::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

void ListeningGate::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool ListeningGate::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool ListeningGate::WaitFor(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return set_; });
}

std::vector<std::int16_t> DecodeListenBlock(std::span<const std::uint8_t> block, bool zmLine) {
    if (zmLine) {
        // Unsigned 8-bit mono: centre at 128, widen to 16 bits, both channels.
        std::vector<std::int16_t> out(block.size() * 2);
        for (std::size_t i = 0; i < block.size(); ++i)
            out[2 * i] = out[2 * i + 1] = static_cast<std::int16_t>((static_cast<int>(block[i]) - 128) * 256);
        return out;
    }
    std::vector<std::int16_t> out(block.size());  // already interleaved stereo
    qv::audio::DecodeAlaw(block, out);
    return out;
}

bool ListenRing::Write(std::span<const char> bytes) {
    std::unique_lock lock(mutex_);
    const std::size_t need = std::min(bytes.size(), capacity_);
    room_.wait(lock, [&] { return closed_ || capacity_ - bytes_.size() >= need; });
    if (closed_) return false;
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
}

std::size_t ListenRing::Read(std::span<char> out) {
    std::size_t n;
    {
        std::lock_guard lock(mutex_);
        n = std::min(out.size(), bytes_.size());
        std::copy_n(bytes_.begin(), n, out.begin());
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (n) room_.notify_all();
    return n;
}

void ListenRing::Flush() {
    {
        std::lock_guard lock(mutex_);
        bytes_.clear();
    }
    room_.notify_all();
}

void ListenRing::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    room_.notify_all();
}

std::size_t ListenRing::size() const {
    std::lock_guard lock(mutex_);
    return bytes_.size();
}

namespace {

// What the sink pulls: the ring, and silence while the ring is empty, so the
// sink never stops for want of data between two blocks.
class RingSource : public QIODevice {
public:
    explicit RingSource(ListenRing& ring) : ring_(ring) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 4096 + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (maxSize <= 0) return 0;
        const std::size_t want = static_cast<std::size_t>(maxSize) & ~std::size_t{3};  // whole frames
        const std::size_t got = ring_.Read(std::span<char>(data, want));
        std::memset(data + got, 0, want - got);
        return static_cast<qint64>(want);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    ListenRing& ring_;
};

// The sink and its source, living on the audio thread.
struct SinkHost {
    std::unique_ptr<RingSource> source;
    std::unique_ptr<QAudioSink> sink;

    QString Open(ListenRing& ring) {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) return QStringLiteral("нет устройства вывода звука");
        QAudioFormat format;
        format.setSampleRate(static_cast<int>(kListenRate));
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) return QStringLiteral("устройство не принимает 16 бит стерео 8000 Гц");
        source = std::make_unique<RingSource>(ring);
        source->open(QIODevice::ReadOnly);
        sink = std::make_unique<QAudioSink>(device, format);
        sink->setBufferSize(static_cast<qsizetype>(kListenRate * 4 / 5));  // 200 ms
        sink->start(source.get());
        if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState)
            return QStringLiteral("вывод звука не открыт");
        return {};
    }
    void Close() {
        if (sink) sink->stop();
        sink.reset();
        source.reset();
    }
};

}  // namespace

LiveListening::LiveListening(QObject* parent) : QObject(parent) {}

LiveListening::~LiveListening() {
    active_ = false;
    {
        std::lock_guard lock(ringMutex_);
        if (ring_) ring_->Close();
    }
    ev_.WaitFor(std::chrono::milliseconds(3000));
}

void LiveListening::BeginLine(bool zmLine) {
    ev_.WaitFor(std::chrono::milliseconds(3000));
    zmLine_ = zmLine;
    active_ = true;
}

bool LiveListening::StartLineListening(const std::string& deviceId, const std::string& lineKey,
                                       RequestSender& sender) {
    BeginLine(deviceId.size() > 8 && deviceId[8] == 'M');
    if (sender.Send(StartListeningRequest(lineKey))) return true;
    active_ = false;
    return false;
}

void LiveListening::StopSound() {
    ev_.Reset();
    std::lock_guard lock(ringMutex_);
    if (ring_) ring_->Flush();
}

void LiveListening::LineStopped() {
    active_ = false;
    // No stream to end it: the gate is free again at once.
    if (!streaming_) ev_.Set();
}

void LiveListening::EndLine() {
    StopSound();
    LineStopped();
}

void LiveListening::StopLineListening(RequestSender& sender) {
    StopSound();
    sender.Send(StopListeningRequest(), 1);
    LineStopped();
}

void LiveListening::RunStream(qv::platform::Connection& connection) {
    bool expected = false;
    if (!streaming_.compare_exchange_strong(expected, true)) {
        connection.Close();  // one stream at a time
        return;
    }
    ev_.Reset();
    const bool zm = zmLine_;
    const std::size_t blockSize = zm ? kPcmListenBlock : kAlawListenBlock;

    ListenRing ring;
    QThread audioThread;
    audioThread.setObjectName(QStringLiteral("listen-audio"));
    QObject context;
    context.moveToThread(&audioThread);
    audioThread.start();
    SinkHost host;
    QString failure;
    QMetaObject::invokeMethod(&context, [&] { failure = host.Open(ring); }, Qt::BlockingQueuedConnection);

    if (failure.isEmpty()) {
        {
            std::lock_guard lock(ringMutex_);
            ring_ = &ring;
        }
        std::vector<char> block(blockSize);
        for (;;) {
            if (!connection.ReadExact(block)) break;
            if (!active_) break;  // after StopLineListening: not played
            const auto samples = DecodeListenBlock(
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()), zm);
            if (!ring.Write(std::span<const char>(reinterpret_cast<const char*>(samples.data()),
                                                  samples.size() * sizeof(std::int16_t))))
                break;
            ++blocksPlayed_;
        }
        {
            std::lock_guard lock(ringMutex_);
            ring_ = nullptr;
        }
    } else {
        emit sinkFailed(failure);
    }
    QMetaObject::invokeMethod(&context, [&] { host.Close(); }, Qt::BlockingQueuedConnection);
    audioThread.quit();
    audioThread.wait();
    connection.Close();
    streaming_ = false;
    ev_.Set();
    emit streamEnded();
}

}  // namespace qvconsole
