#include "service/capture/readers/zsx_reader.h"

#include <algorithm>

#include "platform/fs/file_ops.h"
#include "platform/mutex/named_mutex.h"
#include "service/capture/readers/zs_reader.h"
#include "service/capture/recording/device_loss.h"

namespace qvservice::readers {

namespace ftdi = qv::platform::ftdi;
namespace fs = std::filesystem;

namespace {

ZsxSettings ProcessorFor(const ReaderContext& c) {
    return ZsxSettings{c.deviceId, c.dataFolder, c.serviceFolder, c.handOver, c.clock};
}

std::string IpText(const qv::Ipv4& ip) {
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string(ip[3]);
}

}  // namespace

fs::path DeviceAnswerFilePath(const fs::path& dataFolder, std::string_view deviceId) {
    return dataFolder / std::string(deviceId);
}

GetZSXThread::GetZSXThread(ReaderContext& context, std::unique_ptr<ftdi::FtdiDevice> device,
                           LineDeviceRegistry* registry)
    : context_(context),
      device_(std::move(device)),
      registry_(registry),
      log_(context.dataFolder / "QVService.log", 1, [&context] { return context.clock->WallNow(); }),
      processor_(ProcessorFor(context)),
      answerBuffer_(kAnswerBufferBytes) {
    ZsxReaders().Add(this);
}

GetZSXThread::~GetZSXThread() { ZsxReaders().Remove(this); }

void GetZSXThread::Log(const std::string& message) const { (void)log_.Write(context_.deviceId, message); }

void GetZSXThread::RequestWrite(const UsbSettingsBlock& block) {
    std::lock_guard lock(requestMutex_);
    writeRequest_ = block;
}

void GetZSXThread::RequestRead() {
    std::lock_guard lock(requestMutex_);
    readRequest_ = true;
}

void GetZSXThread::ServeRequests() {
    qv::platform::NamedMutex mutex("pjunh947237");
    qv::platform::NamedMutexGuard guard(mutex);
    std::optional<UsbSettingsBlock> write;
    bool read = false;
    {
        std::lock_guard lock(requestMutex_);
        write = writeRequest_;
        read = readRequest_;
        writeRequest_.reset();
        readRequest_ = false;
    }
    if (write || read) Exchange(write);
}

void GetZSXThread::Exchange(const std::optional<UsbSettingsBlock>& write) {
    if (write) {
        device_->Write(*write);
        context_.clock->SleepMs(kAfterWritePauseMs);
    }
    device_->Write(qv::kDeviceQuery);
    // The answer comes after whatever stream was already waiting to be read
    // (after the write's pause, more than one buffer of it): full reads
    // without the answer are stream, and reading goes on, the last bytes
    // carried over so an answer cut by a read is still found, until a read
    // comes back short or every byte that can have been waiting has passed.
    constexpr std::size_t kCarry = 3 + qv::kDeviceAnswerSize - 1;
    constexpr std::size_t kSearchLimit = ftdi::kDefaultRingBytes + kAnswerBufferBytes;
    qv::ScannedAnswer answer;
    std::size_t carried = 0;
    for (std::size_t passed = 0;;) {
        const std::span<std::uint8_t> room = std::span(answerBuffer_).subspan(carried);
        const ftdi::ReadResult r = device_->Read(room);
        const std::span<const std::uint8_t> got(answerBuffer_.data(), carried + r.bytes);
        answer = qv::ScanDeviceAnswer(got, qv::kDeviceAnswerSize);
        const bool full = r.bytes == room.size();
        passed += r.bytes;
        const bool more = full && passed < kSearchLimit && got.size() > kCarry;
        if (answer.found && (answer.Complete(qv::kDeviceAnswerSize) || !more)) {
            // The stream around the answer is line audio like any other.
            const auto at = std::search(got.begin(), got.end(), std::begin("ANS"), std::begin("ANS") + 3);
            const std::size_t start = static_cast<std::size_t>(at - got.begin());
            const std::size_t end = std::min(got.size(), start + 3 + qv::kDeviceAnswerSize);
            processor_.ProcessBlock(got.first(start));
            processor_.ProcessBlock(got.subspan(end));
            break;
        }
        if (!more) {
            processor_.ProcessBlock(got);
            break;
        }
        processor_.ProcessBlock(got.first(got.size() - kCarry));
        std::copy(got.end() - kCarry, got.end(), answerBuffer_.begin());
        carried = kCarry;
    }

    if (!answer.Complete(qv::kDeviceAnswerSize)) {
        Log(std::string("Устройство не ответило на запрос параметров") +
            (write ? " после записи параметров" : "") + ": файл ответа не записан");
        return;
    }
    std::array<std::uint8_t, qv::kDeviceAnswerFileSize> file{};
    std::copy_n(answer.bytes.begin(), qv::kDeviceAnswerSize, file.begin());
    const std::uint8_t mode = file[26];
    mode_ = mode;
    std::copy_n(file.begin() + 6, 4, ipv4_.begin());
    const fs::path path = DeviceAnswerFilePath(context_.dataFolder, context_.deviceId);
    if (auto written = qv::platform::WriteFileAtomically(
            path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
        !written) {
        Log("Не удалось записать файл ответа устройства " + path.string() + ": " + written.error().message);
    }
    if (mode == 2) {
        if (registry_) {
            registry_->StartSniffer();
            registry_->AddLineDevice(context_.deviceId, ipv4_);
        } else {
            Log("Устройство работает через Ethernet (" + IpText(ipv4_) +
                "), но сетевой захват в этой сборке не подключён");
        }
    }
}

void GetZSXThread::Execute(std::stop_token stop) {
    std::array<std::uint8_t, kZsxReadBytes> block{};
    bool losing = false;  // the last read reported stream bytes lost
    while (!stop.stop_requested()) {
        ServeRequests();
        const ftdi::ReadResult r = device_->Read(block);
        if (r.lostBytes > 0 && !losing)
            Log("Потеряно " + std::to_string(r.lostBytes) + " байт потока: приём не успевал за устройством");
        losing = r.lostBytes > 0;
        if (r.status != ftdi::FtStatus::Ok) {
            context_.clock->SleepMs(kBeforeLossMs);
            Log("Ошибка передачи данных.");
            device_->Close();
            recording::CloseAllRecordings(context_.Loss(1), processor_.recorder());
            if (mode_ == 2 && registry_) registry_->WatchLineDevice(context_.deviceId, ipv4_);
            return;
        }
        if (r.bytes > 0) {
            processor_.ProcessBlock(std::span<const std::uint8_t>(block.data(), r.bytes));
            continue;
        }
        if (mode_ == 1) {
            Log("Ошибка.0 байт получено.Перезапуск usb...");
            device_->ResetDevice();
        }
        SleepUnlessStopped(*context_.clock, kNoDataPauseMs, stop);
    }
    processor_.FinishAll();
    device_->Close();
}

void ZsxReaderList::Add(GetZSXThread* reader) {
    std::lock_guard lock(mutex_);
    readers_.push_back(reader);
}

void ZsxReaderList::Remove(GetZSXThread* reader) {
    std::lock_guard lock(mutex_);
    std::erase(readers_, reader);
}

bool ZsxReaderList::With(std::string_view deviceId, const std::function<void(GetZSXThread&)>& action) {
    std::lock_guard lock(mutex_);
    for (GetZSXThread* reader : readers_) {
        if (reader->deviceId() == deviceId) {
            action(*reader);
            return true;
        }
    }
    return false;
}

bool ZsxReaderList::RequestWrite(std::string_view deviceId, const UsbSettingsBlock& block) {
    return With(deviceId, [&](GetZSXThread& r) { r.RequestWrite(block); });
}

bool ZsxReaderList::RequestRead(std::string_view deviceId) {
    return With(deviceId, [](GetZSXThread& r) { r.RequestRead(); });
}

ZsxReaderList& ZsxReaders() {
    static ZsxReaderList list;
    return list;
}

void RunZsxReader(ReaderContext& context, std::unique_ptr<ftdi::FtdiDevice> device, std::stop_token stop,
                  LineDeviceRegistry* registry) {
    GetZSXThread thread(context, std::move(device), registry);
    thread.Execute(stop);
}

}  // namespace qvservice::readers
