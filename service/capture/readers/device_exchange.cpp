#include "service/capture/readers/device_exchange.h"

#include <algorithm>

#include "platform/fs/file_ops.h"
#include "platform/mutex/named_mutex.h"

namespace qvservice::readers {

namespace fs = std::filesystem;
namespace ftdi = qv::platform::ftdi;

fs::path DeviceAnswerFilePath(const fs::path& dataFolder, std::string_view deviceId) {
    return dataFolder / std::string(deviceId);
}

std::string Ipv4Text(const qv::Ipv4& ip) {
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string(ip[3]);
}

ExchangeRequests::ExchangeRequests(bool readAtStart) : read_(readAtStart), pending_(readAtStart) {}

void ExchangeRequests::RequestWrite(const UsbSettingsBlock& block) {
    std::lock_guard lock(mutex_);
    write_ = block;
    pending_.store(true, std::memory_order_release);
}

void ExchangeRequests::RequestRead() {
    std::lock_guard lock(mutex_);
    read_ = true;
    pending_.store(true, std::memory_order_release);
}

ExchangeRequests::Taken ExchangeRequests::Take() {
    std::lock_guard lock(mutex_);
    Taken taken{write_, read_};
    write_.reset();
    read_ = false;
    pending_.store(false, std::memory_order_release);
    return taken;
}

DeviceExchange::DeviceExchange(ExchangeSpec spec, fs::path answerFile, qv::platform::Clock& clock, LogFn log)
    : spec_(spec), answerFile_(std::move(answerFile)), clock_(clock), log_(std::move(log)), buffer_(spec.readLimit) {
    spec_.answerSize = std::min(spec_.answerSize, qv::kDeviceAnswerFileSize);
}

ExchangeOutcome DeviceExchange::Run(ftdi::FtdiDevice& device, std::span<const std::uint8_t> block,
                                    const StreamFn& stream) {
    ExchangeOutcome out;
    out.ran = true;
    if (!block.empty()) {
        device.Write(block);
        out.wrote = true;
        clock_.SleepMs(spec_.afterWritePauseMs);
    }
    device.Write(qv::kDeviceQuery);
    // The answer comes after whatever stream was already waiting to be read
    // (after a write's pause, more than one buffer of it): full reads without
    // the answer are stream, and reading goes on, the last bytes carried over
    // so an answer cut by a read is still found, until a read comes back
    // short or every byte that can have been waiting has passed.
    static constexpr std::uint8_t kAns[3] = {'A', 'N', 'S'};
    const std::size_t carry = 3 + spec_.answerSize - 1;
    const std::size_t searchLimit = ftdi::kDefaultRingBytes + spec_.readLimit;
    auto feed = [&](std::span<const std::uint8_t> bytes) {
        if (stream && !bytes.empty()) stream(bytes);
    };
    qv::ScannedAnswer answer;
    std::size_t carried = 0;
    for (std::size_t passed = 0;;) {
        const std::span<std::uint8_t> room = std::span(buffer_).subspan(carried);
        const ftdi::ReadResult r = device.Read(room);
        const std::size_t bytes = std::min(r.bytes, room.size());
        const std::span<const std::uint8_t> got(buffer_.data(), carried + bytes);
        answer = qv::ScanDeviceAnswer(got, spec_.answerSize);
        const bool full = bytes == room.size();
        passed += bytes;
        const bool more = full && passed < searchLimit && got.size() > carry;
        if (answer.found && (answer.Complete(spec_.answerSize) || !more)) {
            // The stream around the answer is line audio like any other.
            const auto at = std::search(got.begin(), got.end(), std::begin(kAns), std::end(kAns));
            const std::size_t start = static_cast<std::size_t>(at - got.begin());
            const std::size_t end = std::min(got.size(), start + 3 + spec_.answerSize);
            feed(got.first(start));
            feed(got.subspan(end));
            break;
        }
        if (!more) {
            feed(got);
            break;
        }
        feed(got.first(got.size() - carry));
        std::copy(got.end() - static_cast<std::ptrdiff_t>(carry), got.end(), buffer_.begin());
        carried = carry;
    }

    if (!answer.Complete(spec_.answerSize)) {
        if (log_)
            log_(std::string("Устройство не ответило на запрос параметров") +
                 (out.wrote ? " после записи параметров" : "") + ": файл ответа не записан");
        return out;
    }
    out.answered = true;
    std::copy_n(answer.bytes.begin(), spec_.answerSize, out.answer.begin());
    out.mode = out.answer[26];
    std::copy_n(out.answer.begin() + 6, 4, out.ipv4.begin());
    if (auto written = qv::platform::WriteFileAtomically(
            answerFile_, std::string_view(reinterpret_cast<const char*>(out.answer.data()), out.answer.size()));
        !written && log_) {
        log_("Не удалось записать файл ответа устройства " + answerFile_.string() + ": " + written.error().message);
    }
    return out;
}

ExchangeOutcome DeviceExchange::Serve(ExchangeRequests& requests, ftdi::FtdiDevice& device, const StreamFn& stream,
                                      const BlockAdjust& adjust) {
    if (!requests.Pending()) return {};
    qv::platform::NamedMutex mutex(kExchangeMutexName);
    qv::platform::NamedMutexGuard guard(mutex);
    ExchangeRequests::Taken taken = requests.Take();
    if (!taken.Any()) return {};
    std::span<const std::uint8_t> block;
    if (taken.write && (!adjust || adjust(*taken.write))) block = *taken.write;
    return Run(device, block, stream);
}

}  // namespace qvservice::readers
