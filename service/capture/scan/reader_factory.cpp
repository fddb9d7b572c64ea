#include "service/capture/scan/reader_factory.h"

namespace qvservice {

namespace ftdi = qv::platform::ftdi;

recording::LossContext ReaderContext::Loss(int logAttempts) const {
    recording::LossContext loss;
    loss.deviceId = deviceId;
    loss.kind = kind;
    loss.dataFolder = dataFolder;
    loss.slot = slot;
    loss.generation = generation;
    loss.host = host;
    loss.clock = clock;
    loss.logAttempts = logAttempts;
    return loss;
}

UsbOpenParameters UsbOpenParametersFor(qv::DeviceKind kind) {
    UsbOpenParameters p;
    switch (kind) {
        case qv::DeviceKind::ZWN:
            p.readTimeoutMs = 3000;
            break;
        case qv::DeviceKind::ZSX:
            p.inTransfer = p.outTransfer = 64000;
            p.setCharacteristics = false;
            p.baud.reset();
            break;
        case qv::DeviceKind::ZM4:
            p.inTransfer = p.outTransfer = 8192;
            p.setCharacteristics = false;
            p.baud.reset();
            break;
        default:
            break;
    }
    return p;
}

qv::Result<std::unique_ptr<ftdi::FtdiDevice>> OpenRecorder(ftdi::FtdiBus& bus, const std::string& serial,
                                                           qv::DeviceKind kind) {
    auto opened = bus.OpenBySerial(serial);
    if (!opened) return qv::Fail(opened.error().message);
    std::unique_ptr<ftdi::FtdiDevice> device = std::move(*opened);
    const UsbOpenParameters p = UsbOpenParametersFor(kind);
    auto failed = [&](const char* step, ftdi::FtStatus status) -> qv::Result<std::unique_ptr<ftdi::FtdiDevice>> {
        device->Close();
        return qv::Fail(std::string(step) + ": " + ftdi::FtStatusName(status));
    };
    ftdi::FtStatus s = ftdi::FtStatus::Ok;
    if (p.inTransfer && (s = device->SetUsbParameters(*p.inTransfer, *p.outTransfer)) != ftdi::FtStatus::Ok)
        return failed("USB transfer sizes", s);
    if ((s = device->SetTimeouts(p.readTimeoutMs, p.writeTimeoutMs)) != ftdi::FtStatus::Ok)
        return failed("time-outs", s);
    if (p.setCharacteristics &&
        (s = device->SetDataCharacteristics(ftdi::WordLength::Bits8, ftdi::StopBits::One, ftdi::Parity::None)) !=
            ftdi::FtStatus::Ok)
        return failed("data characteristics", s);
    if (p.baud && (s = device->SetBaudRate(*p.baud)) != ftdi::FtStatus::Ok) return failed("baud rate", s);
    return device;
}

void ReaderFactory::Register(qv::DeviceKind kind, std::string threadName, ReaderBody body) {
    entries_[kind] = Entry{std::move(threadName), std::move(body)};
}

const ReaderFactory::Entry* ReaderFactory::Find(qv::DeviceKind kind) const {
    auto it = entries_.find(kind);
    return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace qvservice
