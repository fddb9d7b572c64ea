// GetZWNThread: the reader of one ZWN recorder on USB. A ZWN sits on an IP
// telephony link and forwards the packets of the calls it sees, either over
// Ethernet (mode 2: the network capture receives them) or over its USB link
// (mode 1), separated by 0A FF 0A FF 0A.
//
// The loop, until told to stop:
//  - a pending request (a parameter read at start and on `stoprer`, a
//    parameter write on `stoprec`) makes one exchange through the shared
//    device exchange, under pjunh947237: the 53-byte write (the first 53
//    bytes of the parameter block: 00..07 and ZwnParamBlock bytes 0..44),
//    then "00 01 02 03 04 05 06 07 QUERY", and the 241 bytes after "ANS".
//    Only an answer with mode 1 or 2 and the recorder's device number in
//    its hardware-address bytes 4 and 5 is taken as one; any other bytes,
//    a stray "ANS" included, are stream. A write is confirmed when answer
//    bytes 0..40 equal parameter-block bytes 8..48; an unconfirmed write
//    leaves the DeviceAnswerFile (its first 206 bytes) as it was; no answer
//    removes it. Mode 2 registers the recorder with the network side.
//  - reads of up to 2000 bytes (3000 ms time-out): in mode 2 dropped,
//    otherwise cut into packets (zwn_stream.h) and handled under PacketLock:
//    signalling to the network capture's parsers, RTP to this reader's own
//    stream step, every stream named by the reader's DeviceId;
//  - an empty read in mode 1 logs "Ошибка.0 байт получено.Перезапуск
//    usb..." and resets the device; every empty read waits 10000 ms;
//  - a failed read ends the reader: "Ошибка передачи данных." is logged,
//    its slot gets '-', its calls are handed over, and in mode 2 the
//    presence supervisor takes the recorder over.
//
// Streams: the reader's StreamRecorder owns its StreamList records, which
// StopZWNThread closes like any other; the reader closes the rest when it
// ends. Locks in the service's order (service/capture/service_locks.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "common/service_log.h"
#include "platform/ftdi/ftdi.h"
#include "service/capture/readers/device_exchange.h"
#include "service/capture/scan/reader_factory.h"
#include "service/network/zwn_stream.h"

namespace qvservice::registry {
class NetworkRegistry;
}

namespace qvservice::network {

class NetworkCapture;

inline constexpr std::size_t kZwnReadBytes = 2000;
inline constexpr std::size_t kZwnAnswerBytes = 241;
inline constexpr std::size_t kZwnAnswerFileBytes = 206;
inline constexpr std::size_t kZwnWriteBytes = 53;
inline constexpr std::size_t kZwnParamBlockBytes = 253;
inline constexpr std::size_t kZwnConfirmBytes = 41;
inline constexpr std::int64_t kZwnBeforeLossMs = 500;
inline constexpr std::int64_t kZwnNoDataPauseMs = 10000;

using ZwnParamBlock = std::array<std::uint8_t, kZwnParamBlockBytes>;

// The ZWN's exchange: query, answer length and file, and its rules.
readers::ExchangeSettings ZwnExchangeSettings(std::uint8_t number4, std::uint8_t number5);

class GetZWNThread {
public:
    GetZWNThread(ReaderContext& context, std::unique_ptr<qv::platform::ftdi::FtdiDevice> device,
                 NetworkCapture& capture, registry::NetworkRegistry* registry);
    ~GetZWNThread();  // its streams handed over

    void Execute(std::stop_token stop);

    // Set by the control-file handler.
    void RequestWrite(const ZwnParamBlock& block);
    void RequestRead();
    const std::string& deviceId() const { return context_.deviceId; }
    std::uint8_t mode() const { return mode_.load(); }

    // One read's bytes in a mode other than 2 (public for tests).
    void HandleStream(std::span<const std::uint8_t> bytes);

private:
    void ServeRequests();
    void ProcessPacket(std::span<const std::uint8_t> packet);
    void CloseMyStreams();
    void Log(const std::string& message) const;

    ReaderContext& context_;
    std::unique_ptr<qv::platform::ftdi::FtdiDevice> device_;
    NetworkCapture& capture_;
    registry::NetworkRegistry* registry_;
    qv::ServiceLog log_;
    std::unique_ptr<StreamRecorder> recorder_;
    readers::DeviceExchange exchange_;
    readers::ExchangeRequests requests_;
    ZwnStreamSplitter splitter_;
    std::atomic<std::uint8_t> mode_{0};
    std::array<std::uint8_t, 6> hardware_{};
};

using ZwnReaderList = readers::ExchangeReaderList<GetZWNThread>;
ZwnReaderList& ZwnReaders();

// Registers the ZWN reader with the reader factory.
void RegisterZwnReader(ReaderFactory& factory, NetworkCapture& capture, registry::NetworkRegistry* registry);

}  // namespace qvservice::network
