// Real FTDI devices through libftdi1 (vendor 0403, product 6001).
//
// libftdi reads only when asked and returns whatever one USB transfer brought;
// the chip's small FIFO overflows while a reader is busy elsewhere. So each
// open device has a pump thread that reads continuously into an RxRing, and
// Read() takes from the ring with the driver's wait-for-N-or-time-out rule.
// One mutex serialises the calls on the libftdi context (it is not
// thread-safe); the pump lets a waiting caller in between its transfers.
#include <ftdi.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/ftdi/ftdi.h"
#include "platform/ftdi/rx_ring.h"

namespace qv::platform::ftdi {
namespace {

constexpr int kVendor = 0x0403;
constexpr int kProduct = 0x6001;
constexpr int kPumpTransferTimeoutMs = 200;  // bounds how long Close() waits for the pump
constexpr std::size_t kMaxPumpChunk = 64 * 1024;

struct ContextDeleter {
    void operator()(ftdi_context* c) const { ftdi_free(c); }
};
using Context = std::unique_ptr<ftdi_context, ContextDeleter>;

class LibftdiDevice final : public FtdiDevice {
public:
    LibftdiDevice(std::string serial, Context ctx, std::size_t ringBytes)
        : serial_(std::move(serial)), ctx_(std::move(ctx)), ring_(ringBytes) {
        ctx_->usb_read_timeout = kPumpTransferTimeoutMs;
        pump_ = std::jthread([this](std::stop_token stop) { Pump(stop); });
        pthread_setname_np(pump_.native_handle(), "ftdi-pump");
    }
    ~LibftdiDevice() override { Close(); }

    FtStatus SetBaudRate(std::uint32_t baud) override {
        if (baud == 0) return FtStatus::InvalidBaudRate;
        return Call([&] { return ftdi_set_baudrate(ctx_.get(), static_cast<int>(baud)); },
                    FtStatus::InvalidBaudRate);
    }
    FtStatus SetDataCharacteristics(WordLength bits, StopBits stop, Parity parity) override {
        auto b = bits == WordLength::Bits7 ? BITS_7 : BITS_8;
        auto s = stop == StopBits::Two ? STOP_BIT_2 : STOP_BIT_1;
        auto p = static_cast<ftdi_parity_type>(static_cast<int>(parity));
        return Call([&] { return ftdi_set_line_property(ctx_.get(), b, s, p); });
    }
    FtStatus SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override {
        if (closed_) return FtStatus::InvalidHandle;
        readTimeoutMs_ = readMs;
        std::lock_guard lock(usb_);
        ctx_->usb_write_timeout = static_cast<int>(writeMs);  // libusb: 0 waits without limit
        return FtStatus::Ok;
    }
    FtStatus SetUsbParameters(std::uint32_t inBytes, std::uint32_t outBytes) override {
        if (inBytes == 0 || outBytes == 0) return FtStatus::InvalidParameter;
        pumpChunk_ = std::min<std::size_t>(inBytes, kMaxPumpChunk);
        return Call([&] {
            int r = ftdi_read_data_set_chunksize(ctx_.get(), inBytes);
            return r < 0 ? r : ftdi_write_data_set_chunksize(ctx_.get(), outBytes);
        });
    }

    ReadResult Read(std::span<std::uint8_t> buffer) override {
        if (closed_) return {FtStatus::InvalidHandle, 0, 0};
        return ring_.Read(buffer, readTimeoutMs_);
    }
    WriteResult Write(std::span<const std::uint8_t> bytes) override {
        if (closed_) return {FtStatus::InvalidHandle, 0};
        if (ring_.Gone()) return {FtStatus::IoError, 0};
        int n = 0;
        {
            Turn turn(*this);
            n = ftdi_write_data(ctx_.get(), bytes.data(), static_cast<int>(bytes.size()));
        }
        if (n < 0) return {FtStatus::IoError, 0};
        return {FtStatus::Ok, static_cast<std::size_t>(n)};
    }
    FtStatus ResetDevice() override {
        FtStatus s = Call([&] { return ftdi_usb_reset(ctx_.get()); });
        if (s == FtStatus::Ok) ring_.Clear();
        return s;
    }
    FtStatus Purge(bool receive, bool transmit) override {
        FtStatus s = Call([&] {
            if (receive && transmit) return ftdi_tcioflush(ctx_.get());
            if (receive) return ftdi_tciflush(ctx_.get());
            if (transmit) return ftdi_tcoflush(ctx_.get());
            return 0;
        });
        if (s == FtStatus::Ok && receive) ring_.Clear();
        return s;
    }
    FtStatus Close() override {
        if (closed_.exchange(true)) return FtStatus::InvalidHandle;
        pump_.request_stop();
        if (pump_.joinable()) pump_.join();
        ftdi_usb_close(ctx_.get());
        return FtStatus::Ok;
    }
    const std::string& serial() const override { return serial_; }

private:
    // Holds the context lock; tells the pump someone waits for it.
    struct Turn {
        explicit Turn(LibftdiDevice& d) : d_(d) {
            ++d_.waiting_;
            d_.usb_.lock();
            --d_.waiting_;
        }
        ~Turn() { d_.usb_.unlock(); }
        LibftdiDevice& d_;
    };

    template <class F>
    FtStatus Call(F&& f, FtStatus failure = FtStatus::IoError) {
        if (closed_) return FtStatus::InvalidHandle;
        if (ring_.Gone()) return FtStatus::IoError;
        Turn turn(*this);
        return f() < 0 ? failure : FtStatus::Ok;
    }

    void Pump(std::stop_token stop) {
        std::vector<std::uint8_t> chunk(kMaxPumpChunk);
        while (!stop.stop_requested()) {
            while (waiting_ > 0 && !stop.stop_requested()) std::this_thread::yield();
            int n;
            {
                std::lock_guard lock(usb_);
                n = ftdi_read_data(ctx_.get(), chunk.data(), static_cast<int>(pumpChunk_.load()));
            }
            if (n < 0) break;  // the device is gone (unplugged, USB error)
            if (n > 0)
                ring_.Push(std::span(chunk.data(), static_cast<std::size_t>(n)));
            else
                ring_.NoteQuiet();  // a whole transfer brought nothing
        }
        ring_.MarkGone();
    }

    std::string serial_;
    Context ctx_;
    RxRing ring_;
    RankedMutex usb_{"FtdiContext", kPlatformLeafRank};
    std::atomic<int> waiting_{0};
    std::atomic<bool> closed_{false};
    std::atomic<std::size_t> pumpChunk_{4096};
    std::uint32_t readTimeoutMs_ = 0;
    std::jthread pump_;
};

class LibftdiBus final : public FtdiBus {
public:
    explicit LibftdiBus(std::size_t ringBytes) : ringBytes_(ringBytes) {}

    std::vector<std::string> ListSerials() override {
        std::vector<std::string> serials;
        Context ctx(ftdi_new());
        if (!ctx) return serials;  // no USB support here: nothing attached
        ftdi_device_list* list = nullptr;
        if (ftdi_usb_find_all(ctx.get(), &list, kVendor, kProduct) > 0) {
            for (ftdi_device_list* node = list; node != nullptr; node = node->next) {
                char serial[64] = {};
                if (ftdi_usb_get_strings(ctx.get(), node->dev, nullptr, 0, nullptr, 0, serial, sizeof serial) == 0)
                    serials.emplace_back(serial);
            }
        }
        if (list != nullptr) ftdi_list_free(&list);
        return serials;
    }

    Result<std::unique_ptr<FtdiDevice>> OpenBySerial(const std::string& serial) override {
        Context ctx(ftdi_new());
        if (!ctx) return Fail("FTDI open " + serial + ": libftdi/libusb could not be initialised");
        if (ftdi_usb_open_desc(ctx.get(), kVendor, kProduct, nullptr, serial.c_str()) < 0)
            return Fail("FTDI open " + serial + ": " + ftdi_get_error_string(ctx.get()));
        return std::unique_ptr<FtdiDevice>(std::make_unique<LibftdiDevice>(serial, std::move(ctx), ringBytes_));
    }

private:
    std::size_t ringBytes_;
};

}  // namespace

std::unique_ptr<FtdiBus> MakeLibftdiBus(std::size_t ringBytes) { return std::make_unique<LibftdiBus>(ringBytes); }

}  // namespace qv::platform::ftdi
