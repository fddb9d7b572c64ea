#include "service/capture/readers/zk/zkx_processor.h"

#include "common/service_log.h"
#include "service/capture/readers/zk/zk_count.h"
#include "service/capture/recording/device_loss.h"

namespace qvservice::readers {

namespace {

recording::RecorderSettings RecorderFor(const ZkxSettings& s) {
    recording::RecorderSettings r;
    r.deviceId = s.deviceId;
    r.dataFolder = s.dataFolder;
    for (int port = 1; port <= kZkPorts; ++port)
        for (int pair = 1; pair <= kZkPairs; ++pair) r.lines.push_back(ZkLineField(port, pair));
    r.format = recording::RecordingFormat::Alaw2ch;
    r.handOver = s.handOver;
    r.clock = s.clock;
    r.logAttempts = 100;
    return r;
}

}  // namespace

ZKX::ZKX(ZkxSettings settings)
    : settings_(std::move(settings)),
      clock_(settings_.clock ? *settings_.clock : qv::platform::RealClock()),
      recorder_(std::make_unique<recording::LineRecorder>(RecorderFor(settings_))),
      steps_(LoadZkSteps(settings_.dataFolder, [this](const std::string& line) { Log(line); })) {}

ZKX::~ZKX() { FinishAll(); }

void ZKX::FinishAll() {
    recorder_->FinishAll();
    for (auto& port : pairs_)
        for (auto& pair : port) pair.pending = 0;
}

void ZKX::Log(const std::string& message) const {
    qv::ServiceLog log(settings_.dataFolder / "QVService.log", 100, [this] { return clock_.WallNow(); });
    (void)log.Write(settings_.deviceId, message);
}

void ZKX::ProcessBlock(std::span<const std::uint8_t> data) {
    recording::WriteHeartbeat(settings_.dataFolder, settings_.deviceId,
                              recording::HeartbeatClockFor(settings_.heartbeatKind), clock_);
    FrameZkBytes(data, framing_, [this](const ZkGroup& group, int port) { ProcessSamples(group, port); });
}

void ZKX::ProcessSamples(const ZkGroup& samples, int port) {
    for (int p = 0; p < kZkPairs; ++p) {
        Pair& pair = pairs_[static_cast<std::size_t>(port - 1)][static_cast<std::size_t>(p)];
        const int line = ZkLineField(port, p + 1);
        const std::uint8_t c1 = samples[static_cast<std::size_t>(2 * p)];
        const std::uint8_t c2 = samples[static_cast<std::size_t>(2 * p + 1)];
        switch (DetectZkPair(pair.counters, c1, c2, recorder_->IsRecording(line), steps_)) {
            case ZkPairChange::End:
                recorder_->CallEnded(line);
                pair.pending = 0;
                break;
            case ZkPairChange::Start:
                recorder_->CallStarted(line, recording::RecordingFormat::Alaw2ch);
                pair.pending = 0;
                break;
            case ZkPairChange::None:
                break;
        }
        if (!recorder_->IsRecording(line)) continue;
        recorder_->AddFrame(line, c1, c2);
        pair.pending += 2;
        if (pair.pending == kZkFlushBytes) FlushRecordings(port);
    }
}

void ZKX::FlushRecordings(int port) {
    for (int p = 0; p < kZkPairs; ++p) {
        recorder_->FlushLine(ZkLineField(port, p + 1));
        pairs_[static_cast<std::size_t>(port - 1)][static_cast<std::size_t>(p)].pending = 0;
    }
}

}  // namespace qvservice::readers
