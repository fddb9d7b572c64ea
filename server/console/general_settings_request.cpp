#include "server/console/general_settings_request.h"

#include <charconv>
#include <optional>

namespace qvhttp {

namespace {

constexpr std::array<std::size_t, kGeneralSettingsFieldCount> kWidths = {
    1, 1, 500, 1, 500, 10, 10, 10, 1, 1, 1, 500, 500, 1, 500, 500,  // 1-16
    10, 10, 10, 10, 10, 10,                                        // 17-22 ZM target format
    10, 10, 10, 10, 10, 10,                                        // 23-28 the other target format
    1, 30, 1, 50, 1, 50, 50};                                      // 29-35

std::optional<std::int32_t> DecimalInteger(const std::string& text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || at != end) return std::nullopt;
    return value;
}

// Reads the number fields one by one; the first failure is kept.
class Numbers {
public:
    explicit Numbers(const std::array<std::string, kGeneralSettingsFieldCount>& fields) : fields_(fields) {}

    // Field `number` (1-based) within [low, high].
    std::int32_t Get(int number, std::int64_t low = INT32_MIN, std::int64_t high = INT32_MAX) {
        if (!error_.empty()) return 0;
        const std::string& text = fields_[number - 1];
        auto value = DecimalInteger(text);
        if (!value) {
            error_ = "поле " + std::to_string(number) + " \"" + text + "\" не целое число";
            return 0;
        }
        if (*value < low || *value > high) {
            error_ = "поле " + std::to_string(number) + " " + std::to_string(*value) + " вне " +
                     std::to_string(low) + ".." + (high == INT32_MAX ? std::string() : std::to_string(high));
            return 0;
        }
        return *value;
    }
    qv::audio::WaveFormat Format(int first) {
        qv::audio::WaveFormat f;
        f.formatTag = static_cast<std::uint16_t>(Get(first));
        f.avgBytesPerSec = static_cast<std::uint32_t>(Get(first + 1));
        f.channels = static_cast<std::uint16_t>(Get(first + 2));
        f.bitsPerSample = static_cast<std::uint16_t>(Get(first + 3));
        f.blockAlign = static_cast<std::uint16_t>(Get(first + 4));
        f.samplesPerSec = static_cast<std::uint32_t>(Get(first + 5));
        return f;
    }
    const std::string& error() const { return error_; }

private:
    const std::array<std::string, kGeneralSettingsFieldCount>& fields_;
    std::string error_;
};

}  // namespace

const std::array<std::size_t, kGeneralSettingsFieldCount>& GeneralSettingsFieldWidths() { return kWidths; }

qv::Result<GeneralSettingsChange> ParseGeneralSettings(
    const std::array<std::string, kGeneralSettingsFieldCount>& fields) {
    auto text = [&](int number) -> const std::string& { return fields[number - 1]; };
    Numbers numbers(fields);
    GeneralSettingsChange c;
    c.startWithConsole = text(1) == "1";
    c.trayIcon = text(2) == "1";
    c.storageRoot = text(3);
    c.databaseInUse = static_cast<std::uint8_t>(numbers.Get(4));
    c.databaseFolder = text(5);
    c.minimumLength = numbers.Get(6);
    c.retentionDays = numbers.Get(7, 0);
    c.quotaPercent = numbers.Get(8, 1, 100);
    c.numberSource = numbers.Get(9, 0, 3);
    c.transferSplit = static_cast<std::uint8_t>(numbers.Get(10));
    c.logging = static_cast<std::uint8_t>(numbers.Get(11));
    c.hideList = text(12);
    c.billingFolder = text(13);
    c.recordRule = numbers.Get(14, 0, 1);
    c.exclusionList = text(15);
    c.inclusionList = text(16);
    c.zmFormat = numbers.Format(17);
    c.otherFormat = numbers.Format(23);
    c.serviceAutostart = text(29);
    c.syncDeviceId = text(30);
    c.syncByExtension = text(31) == "1";
    c.sql.serverName = text(32);
    c.sql.windowsAuthorization = numbers.Get(33) != 0;
    c.sql.user = text(34);
    c.sql.password = text(35);
    if (!numbers.error().empty()) return qv::Fail(numbers.error());
    // Refused here rather than when `sql server.ini` is written, so that the
    // ini and `data` never disagree.
    if (auto ini = qv::FormatSqlServerIni(c.sql); !ini) return qv::Fail("поля 32-35: " + ini.error().message);
    return c;
}

void ApplyGeneralSettings(const GeneralSettingsChange& c, qv::SettingsData& s) {
    s.storageRoot = c.storageRoot;
    s.databaseInUse = c.databaseInUse;
    s.databaseFolder = c.databaseFolder;
    s.minimumLength = c.minimumLength;
    s.retentionDays = c.retentionDays;
    s.quotaPercent = c.quotaPercent;
    s.numberSource = c.numberSource;
    s.transferSplit = c.transferSplit;
    s.logging = c.logging;
    s.hideList = c.hideList;
    s.billingFolder = c.billingFolder;
    s.recordRule = c.recordRule;
    s.exclusionList = c.exclusionList;
    s.inclusionList = c.inclusionList;
    s.zmTargetFormat.SetSixValues(c.zmFormat);
    s.otherTargetFormat.SetSixValues(c.otherFormat);
}

}  // namespace qvhttp
