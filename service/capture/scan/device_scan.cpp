#include "service/capture/scan/device_scan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "common/device_slot_file.h"
#include "common/service_log.h"
#include "common/settings_data_file.h"
#include "service/capture/service_form.h"

namespace qvservice {

namespace fs = std::filesystem;
using qv::DeviceSlotFile;
using qv::SlotField;
using qv::SlotFileKind;

namespace {

constexpr qv::platform::RetryPolicy kSlotRetry{20, std::chrono::milliseconds(10)};
constexpr qv::platform::RetryPolicy kOnce{1, std::chrono::milliseconds(10)};

qv::platform::RetryPolicy RetryFor(SlotFileKind kind) { return kind == SlotFileKind::ZWN ? kOnce : kSlotRetry; }

std::string Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

bool Contains(const std::vector<std::string>& list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// The first `size` bytes of a DeviceAnswerFile; nothing when it is missing
// or shorter (a short answer is no answer).
std::optional<std::string> ReadAnswer(const fs::path& dataFolder, const std::string& deviceId, std::size_t size) {
    if (deviceId.empty() || deviceId.find('/') != std::string::npos) return std::nullopt;
    std::ifstream in(dataFolder / deviceId, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (static_cast<std::size_t>(in.gcount()) < size) return std::nullopt;
    return bytes;
}

bool IsNetworkModeByte(char b) { return b == 2 || b == 3; }

template <class F, class... Args>
void Call(const F& f, Args&&... args) {
    if (f) f(std::forward<Args>(args)...);
}

}  // namespace

DeviceScanner::DeviceScanner(DeviceScanConfig config) : config_(std::move(config)) {}

void DeviceScanner::Log(TForm1& form, const std::string& deviceId, const std::string& message) {
    qv::ServiceLog log(fs::path(form.DataFolder) / "QVService.log");
    auto written = deviceId.empty() ? log.Write(" " + message) : log.Write(deviceId, message);
    (void)written;
    std::string line = deviceId.empty() ? qv::FormatLogLine(std::time(nullptr), " " + message)
                                        : qv::FormatLogLine(std::time(nullptr), deviceId, message);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void DeviceScanner::ScanDevices(TForm1& form) {
    const bool startup = form.Devices.StartupScan.load();
    if (startup) ResetPresence(form);
    RebuildDeviceList(form);
    if (startup) RestoreNetworkMode(form);

    const std::vector<std::string> current = form.Devices.Current();
    std::vector<std::string> again;
    const fs::path data = form.DataFolder;
    bool allOpen = true;
    for (SlotFileKind kind : {SlotFileKind::ZM, SlotFileKind::ZS, SlotFileKind::ZK, SlotFileKind::ZWN})
        if (!DeviceSlotFile::Open(data, kind, DeviceSlotFile::Access::Read)) allOpen = false;
    for (const std::string& serial : current) {
        if (Contains(form.Devices.PreviousDevices, serial)) continue;
        if (!allOpen) {
            // A slot file held or missing for a moment must not cost the
            // recorder its reader until it is plugged in again.
            if (retrying_.insert(serial).second)
                Log(form, serial, "Файлы слотов (ZM, ZS, ZK, ZWN) недоступны; устройство будет подключено позже");
            again.push_back(serial);
            continue;
        }
        if (!HandleNewDevice(form, serial)) again.push_back(serial);
    }
    // Recorders that must be tried again are left out, so the next scan sees
    // them as new.
    std::vector<std::string> seen;
    for (const std::string& serial : current)
        if (!Contains(again, serial)) seen.push_back(serial);
    form.Devices.PreviousDevices = std::move(seen);
    for (auto it = retrying_.begin(); it != retrying_.end();)
        it = Contains(again, *it) ? std::next(it) : retrying_.erase(it);
}

void DeviceScanner::ResetPresence(TForm1& form) {
    for (SlotFileKind kind : {SlotFileKind::ZWN, SlotFileKind::ZS, SlotFileKind::ZM, SlotFileKind::ZK}) {
        auto file = DeviceSlotFile::Open(form.DataFolder, kind, DeviceSlotFile::Access::Update, RetryFor(kind));
        if (!file) continue;
        for (std::uint32_t r = 0; r < file->layout().records; ++r) {
            (void)file->WriteByte(r, SlotField::Presence, 0, '-');
            if (kind == SlotFileKind::ZS) (void)file->WriteByte(r, SlotField::LineSignal, 0, '-');
        }
    }
}

void DeviceScanner::RebuildDeviceList(TForm1& form) {
    const std::vector<std::string> serials = config_.bus->ListSerials();
    std::vector<std::string> recorders;
    for (const std::string& serial : serials) {
        if (Trim(serial).size() != qv::kDeviceIdLength) continue;
        if (serial.compare(0, qv::kDeviceIdPrefix.size(), qv::kDeviceIdPrefix) != 0) continue;
        recorders.push_back(serial);
    }
    form.Devices.Replace(std::move(recorders));
}

void DeviceScanner::RestoreNetworkMode(TForm1& form) {
    const fs::path data = form.DataFolder;
    const NetworkRestoreHooks& net = config_.network;
    auto attached = [&form](const std::string& id) { return form.Devices.Contains(id); };
    // ZWN and Z1W recorders.
    if (auto zwn = DeviceSlotFile::Open(data, SlotFileKind::ZWN, DeviceSlotFile::Access::Read)) {
        for (std::uint32_t r = 0; r < zwn->layout().records; ++r) {
            auto raw = zwn->Read(r, SlotField::DeviceId);
            if (!raw || raw->empty() || (*raw)[0] != 'K') continue;
            const std::string id = Trim(*raw);
            Call(net.AppendZwnDevice, *raw);
            if (raw->size() > 8 && (*raw)[8] == '1') {
                Call(net.AddZWNDevice, id, std::nullopt);
                Call(net.WatchZWNDevice, id);
                Call(net.StartSniffer);
                Call(net.StartStopZWNThread);
            } else if (!attached(id)) {
                auto answer = ReadAnswer(data, id, 29);
                if (!answer || !IsNetworkModeByte((*answer)[20])) continue;
                std::array<std::uint8_t, 4> prefix{};
                for (int i = 0; i < 4; ++i) prefix[i] = static_cast<std::uint8_t>((*answer)[i]);
                Call(net.AddZWNDevice, id, prefix);
                Call(net.WatchZWNDevice, id);
                Call(net.StartSniffer);
                Call(net.StartStopZWNThread);
            }
        }
    }
    // Line recorders with an Ethernet mode; every record is searched.
    const std::pair<SlotFileKind, std::size_t> lineFiles[] = {
        {SlotFileKind::ZM, 27}, {SlotFileKind::ZS, 30}, {SlotFileKind::ZK, 30}};
    for (auto [kind, answerSize] : lineFiles) {
        auto file = DeviceSlotFile::Open(data, kind, DeviceSlotFile::Access::Read);
        if (!file) continue;
        for (std::uint32_t r = 0; r < file->layout().records; ++r) {
            auto raw = file->Read(r, SlotField::DeviceId);
            if (!raw) continue;
            const std::string id = Trim(*raw);
            if (id.empty() || raw->size() < 11 || (*raw)[10] != 'X' || attached(id)) continue;
            auto answer = ReadAnswer(data, id, answerSize);
            if (!answer || !IsNetworkModeByte((*answer)[26])) continue;
            std::array<std::uint8_t, 4> ip{};
            for (int i = 0; i < 4; ++i) ip[i] = static_cast<std::uint8_t>((*answer)[6 + i]);
            Call(net.AddLineDevice, id, ip);
            Call(net.WatchLineDevice, id);
            Call(net.StartSniffer);
        }
    }
}

bool DeviceScanner::HandleNewDevice(TForm1& form, const std::string& serial) {
    const fs::path data = form.DataFolder;
    const std::string id = Trim(serial);
    Call(config_.network.UnwatchDevice, id);

    auto parsed = qv::ParseDeviceId(id);
    if (!parsed || parsed->kind == qv::DeviceKind::Z1W) return true;  // no slot file, no reader
    const qv::DeviceKind kind = parsed->kind;
    const ReaderFactory::Entry* reader = config_.factory->Find(kind);
    if (!reader) {
        if (reportedNoReader_.insert(serial).second)
            Log(form, serial,
                "Устройство " + std::string(qv::DeviceKindName(kind)) +
                    " найдено, но программа чтения для него отсутствует; слот не занимается");
        return true;
    }

    const SlotFileKind fileKind = qv::SlotFileFor(kind);
    const qv::SlotFileLayout& layout = qv::SlotLayout(fileKind);
    std::optional<std::uint32_t> slot;
    bool known = false;
    {
        auto file = DeviceSlotFile::Open(data, fileKind, DeviceSlotFile::Access::Read);
        auto lookup = file ? file->Lookup(id) : qv::Result<qv::SlotLookup>(qv::Fail(file.error().message));
        if (!lookup) {
            if (retrying_.insert(serial).second)
                Log(form, serial, "Не удалось прочитать файл " + std::string(layout.fileName) + ": " + lookup.error().message);
            return false;
        }
        known = lookup->known.has_value();
        slot = known ? lookup->known : lookup->lowestFree;
    }
    if (!slot) {
        if (retrying_.insert(serial).second)
            Log(form, serial,
                "Нет свободного слота в файле " + std::string(layout.fileName) + "; устройство не подключено");
        return false;
    }

    auto device = OpenRecorder(*config_.bus, serial, kind);
    if (!device) {
        if (retrying_.insert(serial).second)
            Log(form, serial, "Не удалось открыть устройство: " + device.error().message + "; повтор при следующем поиске");
        return false;
    }

    // The slot's fields, then the reader (started also when the write fails).
    auto file = DeviceSlotFile::Open(data, fileKind, DeviceSlotFile::Access::Update, RetryFor(fileKind));
    if (file) {
        const std::uint32_t r = *slot;
        const std::string blanks(qv::kSlotLineNameWidth, ' ');
        qv::Status s = file->WriteByte(r, SlotField::Presence, 0, '+');
        auto also = [&s](qv::Status next) {
            if (s && !next) s = next;
        };
        if (fileKind == SlotFileKind::ZS) {
            if (!known) {
                also(file->Write(r, SlotField::DeviceId, 0, qv::PadSlotText(id, qv::kDeviceIdLength)));
                also(file->WriteByte(r, SlotField::IdleByte1, 0, 0));
                also(file->WriteByte(r, SlotField::IdleByte2, 0, 0));
            }
            also(file->WriteByte(r, SlotField::LearnRequest, 0, '-'));
            if (!known) {
                also(file->WriteByte(r, SlotField::ExtensionLines, 0, '-'));
                for (std::uint32_t k = 0; k < 30; ++k) also(file->Write(r, SlotField::LineName, k, blanks));
            }
            also(file->WriteByte(r, SlotField::SyncQuality, 0, 100));
        } else {
            if (!known) {
                also(file->Write(r, SlotField::DeviceId, 0, qv::PadSlotText(id, qv::kDeviceIdLength)));
                // Every line of the record: four of a ZM, eight of a ZK.
                for (std::uint32_t k = 0; k < layout.lines; ++k) {
                    if (fileKind == SlotFileKind::ZM) also(file->WriteByte(r, SlotField::LineFlag, k, '-'));
                    also(file->Write(r, SlotField::LineName, k, blanks));
                }
                also(file->WriteByte(r, SlotField::ExtensionLines, 0, '-'));
            }
            also(file->WriteByte(r, SlotField::SyncQuality, 0, 100));
        }
        if (!s) Log(form, serial, "Ошибка записи слота в файл " + std::string(layout.fileName) + ": " + s.error().message);
        Log(form, serial,
            "Регистратор " + std::string(qv::DeviceKindName(kind)) + " подключён: запись " + std::to_string(r) +
                " файла " + std::string(layout.fileName) + (known ? " (известный регистратор)" : " (новая запись)"));
    } else {
        Log(form, serial, "Не удалось открыть файл " + std::string(layout.fileName) + " для записи: " + file.error().message);
    }

    ReaderContext context;
    context.deviceId = serial;
    context.kind = kind;
    context.dataFolder = data;
    context.httpFolder = form.HttpFolder;
    context.serviceFolder = form.ServiceFolder;
    context.slot = slot;
    context.clock = config_.clock ? config_.clock : &qv::platform::RealClock();
    context.handOver = &form.RenFile;
    context.form = &form;
    if (kind == qv::DeviceKind::ZM) {
        auto source = qv::ReadNumberSource(data / "data");
        if (source) {
            context.numberSource = *source;
        } else {
            context.numberSource = 0;
            Log(form, serial, "Не удалось прочитать источник номеров из файла data: " + source.error().message +
                                  "; используется 0");
        }
    }
    form.Readers.Start(*reader, std::move(context), std::move(*device));
    return true;
}

}  // namespace qvservice
