// The configuration files the programs read, fed the same arbitrary bytes:
// the SettingsDataFile `data` (its users, lists and the format blocks),
// `sql server.ini`, `ipext.txt`, `registry.ini`, DeviceIds and stored
// password hashes. Where a writer exists, what parses must be written again
// and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/device_id.h"
#include "common/password.h"
#include "common/settings_data_file.h"
#include "common/sql_server_ini.h"
#include "platform/registry/ini_registry.h"
#include "service/capture/ipext_file.h"
#include "tests/fuzz/fuzz_support.h"

using qvfuzz::Check;

namespace {

void SettingsData(std::string_view bytes) {
    if (auto data = qv::DecodeSettingsData(bytes)) {
        const auto again = qv::DecodeSettingsData(qv::EncodeSettingsData(*data));
        Check(again.has_value() && *again == *data);
    }
    (void)qv::DecodeNumberSource(bytes);
    if (auto format = qv::TargetFormat::Decode(bytes)) {
        const auto again = qv::TargetFormat::Decode(format->Encode());
        Check(again.has_value() && *again == *format);
    }
}

void SqlServerIni(std::string_view bytes) {
    auto sql = qv::ParseSqlServerIni(bytes);
    if (!sql) return;
    if (auto text = qv::FormatSqlServerIni(*sql)) {
        const auto again = qv::ParseSqlServerIni(*text);
        Check(again.has_value() && *again == *sql);
    }
}

void IpExt(std::string_view bytes) {
    // Pairs are stretches of the file's bytes, kept as they are.
    std::size_t taken = 0;
    for (const auto& p : qvservice::ParseIpExt(bytes)) {
        Check(bytes.find(p.address) != std::string_view::npos && bytes.find(p.replacement) != std::string_view::npos);
        taken += p.address.size() + p.replacement.size();
    }
    Check(taken <= bytes.size());
}

// The input as registry.ini; its first three lines name a key, a value name
// and a value to write, which must then read back as written.
void Registry(std::string_view bytes) {
    const auto& folder = qvfuzz::Scratch("settings");
    const auto file = qv::platform::IniRegistry::PathIn(folder);
    qvfuzz::WriteFile(file, bytes);
    qv::platform::IniRegistry registry(file);
    qvfuzz::Input in(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const std::string section(in.Field()), name(in.Field()), value(in.Field());
    (void)registry.Read("QVService", "Path");
    (void)registry.ReadInt(section, name, -7);
    if (registry.WriteString(section, name, value)) {
        const auto read = registry.Read(section, name);
        Check(read.has_value() && *read == value);
    }
}

void DeviceId(std::string_view bytes) {
    if (auto id = qv::ParseDeviceId(bytes)) {
        Check(id->text.size() == qv::kDeviceIdLength);
        Check(qv::ParseDeviceId(id->text).has_value() && qv::ParseDeviceId(id->text)->kind == id->kind);
        (void)qv::DeviceKindName(id->kind);
    }
}

// The first line is the stored form, the rest the password given.
void Password(std::string_view bytes) {
    qvfuzz::Input in(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const std::string_view stored = in.Field();
    const std::string_view given = in.RestText();
    const bool hash = qv::IsPasswordHash(stored);
    const bool verified = qv::VerifyPassword(stored, given);
    if (!hash) Check(verified == (stored == given));
    if (!hash) Check(qv::NeedsRehash(stored));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    SettingsData(bytes);
    SqlServerIni(bytes);
    IpExt(bytes);
    Registry(bytes);
    DeviceId(bytes);
    Password(bytes);
    return 0;
}
