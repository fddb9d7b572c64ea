#include "service/network/zwn_reader.h"

#include <algorithm>

#include "service/capture/registry/network_registry.h"
#include "service/capture/service_form.h"
#include "service/network/network_capture.h"
#include "service/network/presence_supervisor.h"

namespace qvservice::network {

namespace ftdi = qv::platform::ftdi;

namespace {

constexpr std::size_t kZwnModeOffset = 20;
constexpr std::size_t kZwnExchangeReadBytes = 40000;
constexpr std::size_t kNoOffset = 1u << 20;
const std::vector<std::uint8_t> kZwnQuery{0, 1, 2, 3, 4, 5, 6, 7, 'Q', 'U', 'E', 'R', 'Y'};

// Bytes 4 and 5 of the recorder's hardware address: its device number.
std::array<std::uint8_t, 2> NumberBytes(const std::string& deviceId) {
    auto hw = registry::ZwnHardwareAddress(deviceId, {});
    if (!hw) return {0xFF, 0xFF};
    return {(*hw)[4], (*hw)[5]};
}

}  // namespace

readers::ExchangeSettings ZwnExchangeSettings(std::uint8_t number4, std::uint8_t number5) {
    readers::ExchangeSettings s;
    s.answerSize = kZwnAnswerBytes;
    s.readLimit = kZwnExchangeReadBytes;
    s.query = kZwnQuery;
    s.answerFileBytes = kZwnAnswerFileBytes;
    s.modeOffset = kZwnModeOffset;
    s.ipv4Offset = kNoOffset;
    s.accept = [number4, number5](std::span<const std::uint8_t> a) {
        return a.size() > kZwnModeOffset && (a[kZwnModeOffset] == 1 || a[kZwnModeOffset] == 2) && a[4] == number4 &&
               a[5] == number5;
    };
    // A read is always answered; a write only by the parameters it wrote.
    s.keep = [](std::span<const std::uint8_t> a, std::span<const std::uint8_t> written, bool readAsked) {
        if (written.empty() || readAsked) return true;
        return written.size() >= 8 + kZwnConfirmBytes && a.size() >= kZwnConfirmBytes &&
               std::equal(a.begin(), a.begin() + kZwnConfirmBytes, written.begin() + 8);
    };
    s.removeFileWithoutAnswer = true;
    return s;
}

GetZWNThread::GetZWNThread(ReaderContext& context, std::unique_ptr<ftdi::FtdiDevice> device, NetworkCapture& capture,
                           registry::NetworkRegistry* registry)
    : context_(context),
      device_(std::move(device)),
      capture_(capture),
      registry_(registry),
      log_(context.dataFolder / "QVService.log", 100, [&context] { return context.clock->WallNow(); }),
      exchange_(ZwnExchangeSettings(NumberBytes(context.deviceId)[0], NumberBytes(context.deviceId)[1]),
                readers::DeviceAnswerFilePath(context.dataFolder, context.deviceId), *context.clock,
                [this](const std::string& line) { Log(line); }),
      listing_(context.readers, qv::DeviceKind::ZWN, context.deviceId, *this) {
    recorder_ = std::make_unique<StreamRecorder>(*context.form, capture.StreamRecords(), context.clock,
                                                 [this](const std::string& line) { Log(line); });
    recorder_->SetDeviceId(context.deviceId);
    recorder_->OnSecondWritten = capture.Streams().OnSecondWritten;
}

GetZWNThread::~GetZWNThread() { CloseMyStreams(); }

void GetZWNThread::Log(const std::string& message) const { (void)log_.Write(context_.deviceId, message); }

void GetZWNThread::RequestWrite(std::span<const std::uint8_t> block) {
    requests_.RequestWrite(block.first(std::min(block.size(), kZwnWriteBytes)));
}

void GetZWNThread::RequestRead() { requests_.RequestRead(); }

void GetZWNThread::CloseMyStreams() {
    TForm1& form = *context_.form;
    std::lock_guard packet(form.Network.PacketLock);
    std::lock_guard streams(form.Network.StreamLock);
    auto& records = capture_.StreamRecords().records;
    for (auto it = records.begin(); it != records.end();) {
        if ((*it)->owner == recorder_.get()) {
            recorder_->CloseStream(**it);
            it = records.erase(it);
        } else {
            ++it;
        }
    }
}

void GetZWNThread::ServeRequests() {
    const readers::ExchangeOutcome outcome = exchange_.Serve(requests_, *device_, [this](std::span<const std::uint8_t> b) {
        if (mode_ != 2) HandleStream(b);
    });
    if (!outcome.answered) return;
    mode_ = outcome.mode;
    std::copy_n(outcome.answer.begin(), 6, hardware_.begin());
    if (outcome.mode == 2 && registry_) {
        registry_->StartSniffer();
        if (auto added = registry_->AddZWNDevice(context_.deviceId, {hardware_[0], hardware_[1], hardware_[2], hardware_[3]});
            !added)
            Log(added.error().message);
    }
}

void GetZWNThread::HandleStream(std::span<const std::uint8_t> bytes) {
    splitter_.SplitStream(bytes, [this](std::span<const std::uint8_t> packet) { ProcessPacket(packet); });
}

void GetZWNThread::ProcessPacket(std::span<const std::uint8_t> packet) {
    std::lock_guard lock(context_.form->Network.PacketLock);
    const ZwnPacket p = ClassifyZwnPacket(packet);
    const DispatchHooks& hooks = capture_.Dispatcher().hooks;
    switch (p.kind) {
        case ZwnPacket::Kind::None: return;
        case ZwnPacket::Kind::Sip: if (hooks.ParseSip) hooks.ParseSip(p.signalling); return;
        case ZwnPacket::Kind::Mgcp: if (hooks.ParseMgcp) hooks.ParseMgcp(p.signalling); return;
        case ZwnPacket::Kind::H323: if (hooks.ParseH323) hooks.ParseH323(p.signalling); return;
        case ZwnPacket::Kind::Rtp: {
            RtpPacket rtp;
            rtp.codec = p.codec;
            rtp.sourcePort = p.sourcePort;
            rtp.destinationPort = p.destinationPort;
            rtp.payload = p.payload;
            rtp.trailerA = p.trailerA;
            rtp.trailerB = p.trailerB;
            recorder_->Step(rtp);
            return;
        }
    }
}

// Packets of up to 2000 bytes a read, any length taken (in mode 2 the stream
// is dropped: the network capture has the packets); no overrun line.
constexpr readers::ReadLoopSettings kZwnReads{.readBytes = kZwnReadBytes, .shortReadsAreData = true,
                                              .noteOverruns = false, .noDataPauseMs = kZwnNoDataPauseMs};

void GetZWNThread::Execute(std::stop_token stop) {
    if (registry_) {
        registry_->UnwatchDevice(context_.deviceId);
        registry_->StartStopZWNThread();
    }
    readers::ReadLoop(kZwnReads, *this, *device_, *context_.clock, stop);
}

void GetZWNThread::Lost(std::span<const std::uint8_t> bytes, bool) {
    // A failing read may still bring what the link held: it is audio like
    // any other, recorded before the recorder is given up.
    if (!bytes.empty() && mode_ != 2) HandleStream(bytes);
    context_.clock->SleepMs(kZwnBeforeLossMs);
    device_->Close();
    Log("Ошибка передачи данных.");
    if (auto marked = WriteSlotState(context_.dataFolder.string(), context_.deviceId, true); !marked)
        Log("Отметка отсутствия не записана: " + marked.error().message);
    CloseMyStreams();
    if (mode_ == 2 && registry_) {
        if (auto watched = registry_->WatchZWNDevice(context_.deviceId,
                                                     {hardware_[0], hardware_[1], hardware_[2], hardware_[3]});
            !watched)
            Log(watched.error().message);
    }
}

void RegisterZwnReader(ReaderFactory& factory, NetworkCapture& capture, registry::NetworkRegistry* registry) {
    factory.Register(qv::DeviceKind::ZWN, "GetZWNThread",
                     [&capture, registry](ReaderContext& context, std::unique_ptr<ftdi::FtdiDevice> device,
                                          std::stop_token stop) {
                         GetZWNThread reader(context, std::move(device), capture, registry);
                         reader.Execute(stop);
                     });
}

}  // namespace qvservice::network
