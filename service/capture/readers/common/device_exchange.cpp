#include "service/capture/readers/common/device_exchange.h"

#include <algorithm>

#include "platform/fs/file_ops.h"
#include "platform/mutex/named_mutex.h"

namespace qvservice::readers {

namespace fs = std::filesystem;
namespace ftdi = qv::platform::ftdi;

fs::path DeviceAnswerFilePath(const fs::path& dataFolder, std::string_view deviceId) {
    return dataFolder / std::string(deviceId);
}

ExchangeRequests::ExchangeRequests(bool readAtStart) : read_(readAtStart), pending_(readAtStart) {}

void ExchangeRequests::RequestWrite(std::span<const std::uint8_t> block) {
    std::lock_guard lock(mutex_);
    write_.emplace(block.begin(), block.end());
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

DeviceExchange::DeviceExchange(ExchangeSettings settings, fs::path answerFile, qv::platform::Clock& clock, LogFn log)
    : settings_(std::move(settings)), answerFile_(std::move(answerFile)), clock_(clock), log_(std::move(log)),
      buffer_(settings_.readLimit) {
    settings_.answerSize = std::max<std::size_t>(settings_.answerSize, 1);
}

namespace {

constexpr std::uint8_t kAns[3] = {'A', 'N', 'S'};

// The first "ANS" in `got` followed by a whole answer that `accept` takes
// (a stray "ANS" in the stream is passed over); npos when none. `partial`
// gets where an "ANS" stands so near the end that its answer is cut (npos: none).
std::size_t FindAnswer(std::span<const std::uint8_t> got, const ExchangeSettings& settings, std::size_t& partial) {
    partial = std::string::npos;
    for (auto at = got.begin();; ++at) {
        at = std::search(at, got.end(), std::begin(kAns), std::end(kAns));
        if (at == got.end()) return std::string::npos;
        const auto start = static_cast<std::size_t>(at - got.begin());
        if (got.size() - start - 3 < settings.answerSize) {
            partial = start;
            return std::string::npos;
        }
        const auto answer = got.subspan(start + 3, settings.answerSize);
        if (!settings.accept || settings.accept(answer)) return start;
    }
}

}  // namespace

ExchangeOutcome DeviceExchange::Run(ftdi::FtdiDevice& device, std::span<const std::uint8_t> block,
                                    const StreamFn& stream, bool readAsked) {
    ExchangeOutcome out;
    out.ran = true;
    if (!block.empty()) {
        device.Write(block);
        out.wrote = true;
        clock_.SleepMs(settings_.afterWritePauseMs);
    }
    device.Write(settings_.query);
    // The answer comes after whatever stream was already waiting to be read
    // (after a write's pause, more than one buffer of it): full reads without
    // the answer are stream, and reading goes on, the last bytes carried over
    // so an answer cut by a read is still found, until a read comes back
    // short or every byte that can have been waiting has passed.
    const std::size_t carry = 3 + settings_.answerSize - 1;
    const std::size_t searchLimit = ftdi::kDefaultRingBytes + settings_.readLimit;
    auto feed = [&](std::span<const std::uint8_t> bytes) {
        if (stream && !bytes.empty()) stream(bytes);
    };
    std::size_t carried = 0;
    for (std::size_t passed = 0;;) {
        const std::span<std::uint8_t> room = std::span(buffer_).subspan(carried);
        const ftdi::ReadResult r = device.Read(room);
        const std::size_t bytes = std::min(r.bytes, room.size());
        const std::span<const std::uint8_t> got(buffer_.data(), carried + bytes);
        std::size_t partial = std::string::npos;
        const std::size_t start = FindAnswer(got, settings_, partial);
        const bool full = bytes == room.size();
        passed += bytes;
        const bool more = full && passed < searchLimit && got.size() > carry;
        if (start != std::string::npos) {
            // The stream around the answer is line audio like any other.
            const std::size_t end = start + 3 + settings_.answerSize;
            out.found = true;
            out.answer.assign(got.begin() + static_cast<std::ptrdiff_t>(start + 3), got.begin() + static_cast<std::ptrdiff_t>(end));
            feed(got.first(start));
            feed(got.subspan(end));
            break;
        }
        if (!more) {
            // A cut answer at the end is no stream either.
            feed(partial == std::string::npos ? got : got.first(partial));
            break;
        }
        feed(got.first(got.size() - carry));
        std::copy(got.end() - static_cast<std::ptrdiff_t>(carry), got.end(), buffer_.begin());
        carried = carry;
    }

    if (!out.found) {
        if (log_)
            log_(std::string("Устройство не ответило на запрос параметров") +
                 (out.wrote ? " после записи параметров" : "") + ": файл ответа не записан");
        if (settings_.removeFileWithoutAnswer) {
            std::error_code ec;
            fs::remove(answerFile_, ec);
        }
        return out;
    }
    if (settings_.keep && !settings_.keep(out.answer, block, readAsked)) {
        if (log_) log_("Ответ устройства не подтвердил записанные параметры: файл ответа оставлен прежним");
        return out;
    }
    out.answered = true;
    if (settings_.modeOffset < out.answer.size()) out.mode = out.answer[settings_.modeOffset];
    if (settings_.ipv4Offset + 4 <= out.answer.size())
        std::copy_n(out.answer.begin() + static_cast<std::ptrdiff_t>(settings_.ipv4Offset), 4, out.ipv4.begin());
    std::string file(settings_.answerFileBytes, '\0');
    std::copy_n(out.answer.begin(), std::min(out.answer.size(), file.size()), file.begin());
    if (auto written = qv::platform::WriteFileAtomically(answerFile_, file); !written && log_)
        log_("Не удалось записать файл ответа устройства " + answerFile_.string() + ": " + written.error().message);
    return out;
}

ExchangeOutcome DeviceExchange::Serve(ExchangeRequests& requests, ftdi::FtdiDevice& device, const StreamFn& stream,
                                      const BlockAdjust& adjust) {
    if (!requests.Pending()) return {};
    qv::platform::NamedMutex mutex(kExchangeMutexName);
    mutex.SetRank(ServiceLock::Exchange);
    qv::platform::NamedMutexGuard guard(mutex);
    ExchangeRequests::Taken taken = requests.Take();
    if (!taken.Any()) return {};
    std::span<const std::uint8_t> block;
    if (taken.write && (!adjust || adjust(*taken.write))) block = *taken.write;
    return Run(device, block, stream, taken.read);
}

}  // namespace qvservice::readers
