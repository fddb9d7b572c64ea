#include "common/settings_data_file.h"

#include <cstring>
#include <limits>

#include "common/byte_order.h"
#include "common/text.h"
#include "platform/fs/file_ops.h"

namespace qv {

namespace {

// Smallest user record: four empty strings and four flags.
constexpr std::size_t kMinUserBytes = 4 * 4 + 4;

// Walks the layout over a buffer; every read is checked against the bytes left.
class Decoder {
public:
    explicit Decoder(std::string_view bytes) : bytes_(bytes) {}

    std::size_t left() const { return bytes_.size() - pos_; }

    Result<std::int32_t> Int(std::string_view field) {
        if (left() < 4) return Truncated(field);
        const auto v = std::int32_t(LoadLe32(bytes_, pos_));
        pos_ += 4;
        return v;
    }

    Result<std::uint8_t> Flag(std::string_view field) {
        if (left() < 1) return Truncated(field);
        return std::uint8_t(bytes_[pos_++]);
    }

    // A scrambled string: length, bytes; the text ends at its first zero byte.
    Result<std::string> String(std::string_view field) {
        auto length = Length(field, 0);
        if (!length) return tl::unexpected(length.error());
        std::string raw(bytes_.substr(pos_, *length));
        pos_ += *length;
        ScrambleSettingsBytes(raw);
        raw.resize(std::strlen(raw.c_str()));
        return Cp1251ToUtf8(raw);
    }

    Result<TargetFormat> Format(std::string_view field) {
        auto extra = Length(field, audio::kWaveFormatSize);
        if (!extra) return tl::unexpected(extra.error());
        auto format = TargetFormat::Decode(bytes_.substr(pos_, audio::kWaveFormatSize + *extra));
        pos_ += audio::kWaveFormatSize + *extra;
        return format;
    }

    // A length prefix L, checked so that L + `fixed` bytes follow it.
    Result<std::size_t> Length(std::string_view field, std::size_t fixed) {
        auto length = Int(field);
        if (!length) return tl::unexpected(length.error());
        if (*length < 0 || std::size_t(*length) + fixed > left())
            return Fail("settings file: " + std::string(field) + " has the length " + std::to_string(*length) +
                        " but " + std::to_string(left()) + " bytes are left");
        return std::size_t(*length);
    }

    tl::unexpected<Error> Truncated(std::string_view field) const {
        return Fail("settings file: ends at byte " + std::to_string(pos_) + " before " + std::string(field));
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

#define QV_TAKE(target, expr)                                 \
    do {                                                      \
        auto taken_ = (expr);                                 \
        if (!taken_) return tl::unexpected(taken_.error());   \
        target = std::move(*taken_);                          \
    } while (0)

enum class Stop { AfterNumberSource, AtEnd };

Status Decode(std::string_view bytes, SettingsData& out, Stop stop) {
    Decoder in(bytes);
    std::int32_t userCount = 0;
    QV_TAKE(userCount, in.Int("the user count"));
    if (userCount < 0 || std::size_t(userCount) > in.left() / kMinUserBytes)
        return Fail("settings file: the user count " + std::to_string(userCount) + " does not fit the " +
                    std::to_string(in.left()) + " bytes left");
    out.users.assign(std::size_t(userCount), UserData{});
    for (std::size_t i = 0; i < out.users.size(); ++i) {
        UserData& user = out.users[i];
        const std::string which = "user " + std::to_string(i + 1);
        QV_TAKE(user.name, in.String(which + " name"));
        QV_TAKE(user.password, in.String(which + " password"));
        QV_TAKE(user.allowedLines, in.String(which + " allowed numbers"));
        QV_TAKE(user.description, in.String(which + " description"));
        QV_TAKE(user.active, in.Flag(which + " active flag"));
        QV_TAKE(user.listening, in.Flag(which + " listening flag"));
        QV_TAKE(user.settings, in.Flag(which + " settings flag"));
        QV_TAKE(user.deletion, in.Flag(which + " deletion flag"));
    }
    QV_TAKE(out.storageRoot, in.String("the storage root"));
    QV_TAKE(out.minimumLength, in.Int("the minimum length"));
    QV_TAKE(out.numberSource, in.Int("the number source"));
    if (stop == Stop::AfterNumberSource) return {};
    QV_TAKE(out.billingFolder, in.String("the billing folder"));
    QV_TAKE(out.recordRule, in.Int("the record rule"));
    QV_TAKE(out.exclusionList, in.String("the exclusion list"));
    QV_TAKE(out.inclusionList, in.String("the inclusion list"));
    QV_TAKE(out.zmTargetFormat, in.Format("the ZM target format"));
    QV_TAKE(out.otherTargetFormat, in.Format("the other target format"));
    QV_TAKE(out.retentionDays, in.Int("the retention days"));
    QV_TAKE(out.quotaPercent, in.Int("the quota percent"));
    QV_TAKE(out.transferSplit, in.Flag("the transfer split switch"));
    QV_TAKE(out.hideList, in.String("the hide list"));
    QV_TAKE(out.logging, in.Flag("the logging switch"));
    QV_TAKE(out.databaseInUse, in.Flag("the database switch"));
    QV_TAKE(out.databaseFolder, in.String("the database folder"));
    return {};
}

#undef QV_TAKE

void PutString(std::string& out, std::string_view utf8) {
    std::string bytes = Utf8ToCp1251(utf8);
    AppendLe32(out, std::uint32_t(bytes.size()));
    ScrambleSettingsBytes(bytes);
    out += bytes;
}

void PutFormat(std::string& out, const TargetFormat& format) {
    AppendLe32(out, std::uint32_t(format.extra.size()));
    out += format.Encode();
}

}  // namespace

void ScrambleSettingsBytes(std::span<char> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(bytes[i] ^ kSettingsScramble[i % kSettingsScramble.size()]);
}

TargetFormat TargetFormat::ZmRecorderFormat() { return TargetFormat{audio::PcmFormat(1, 8), 0}; }

TargetFormat TargetFormat::OtherRecorderFormat() { return TargetFormat{audio::G711Format(audio::kTagAlaw, 2), 0}; }

std::string TargetFormat::Encode() const { return SerializeWithExtraSize(cbSize); }

Result<TargetFormat> TargetFormat::Decode(std::string_view block) {
    if (block.size() < audio::kWaveFormatSize)
        return Fail("format block of " + std::to_string(block.size()) + " bytes, shorter than 18");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());
    auto six = audio::ParseWaveFormat(std::span(bytes, 16));
    if (!six) return tl::unexpected(six.error());
    TargetFormat f{std::move(*six), LoadLe16(block, 16)};
    f.extra.assign(bytes + audio::kWaveFormatSize, bytes + block.size());
    return f;
}

Result<SettingsData> DecodeSettingsData(std::string_view bytes) {
    SettingsData data;
    if (auto status = Decode(bytes, data, Stop::AtEnd); !status) return tl::unexpected(status.error());
    return data;
}

Result<std::int32_t> DecodeNumberSource(std::string_view bytes) {
    SettingsData data;
    if (auto status = Decode(bytes, data, Stop::AfterNumberSource); !status) return tl::unexpected(status.error());
    return data.numberSource;
}

std::string EncodeSettingsData(const SettingsData& data) {
    std::string out;
    AppendLe32(out, std::uint32_t(data.users.size()));
    for (const UserData& user : data.users) {
        PutString(out, user.name);
        PutString(out, user.password);
        PutString(out, user.allowedLines);
        PutString(out, user.description);
        out.push_back(char(user.active));
        out.push_back(char(user.listening));
        out.push_back(char(user.settings));
        out.push_back(char(user.deletion));
    }
    PutString(out, data.storageRoot);
    AppendLe32(out, std::uint32_t(data.minimumLength));
    AppendLe32(out, std::uint32_t(data.numberSource));
    PutString(out, data.billingFolder);
    AppendLe32(out, std::uint32_t(data.recordRule));
    PutString(out, data.exclusionList);
    PutString(out, data.inclusionList);
    PutFormat(out, data.zmTargetFormat);
    PutFormat(out, data.otherTargetFormat);
    AppendLe32(out, std::uint32_t(data.retentionDays));
    AppendLe32(out, std::uint32_t(data.quotaPercent));
    out.push_back(char(data.transferSplit));
    PutString(out, data.hideList);
    out.push_back(char(data.logging));
    out.push_back(char(data.databaseInUse));
    PutString(out, data.databaseFolder);
    return out;
}

Result<SettingsData> ReadSettingsDataFile(const std::filesystem::path& file) {
    auto bytes = platform::ReadWholeFile(file);
    if (!bytes) return tl::unexpected(bytes.error());
    auto data = DecodeSettingsData(*bytes);
    if (!data) return Fail(file.string() + ": " + data.error().message);
    return data;
}

Result<std::int32_t> ReadNumberSource(const std::filesystem::path& file) {
    auto bytes = platform::ReadWholeFile(file);
    if (!bytes) return tl::unexpected(bytes.error());
    auto source = DecodeNumberSource(*bytes);
    if (!source) return Fail(file.string() + ": " + source.error().message);
    return source;
}

Status WriteSettingsDataFile(const std::filesystem::path& file, const SettingsData& data) {
    return platform::WriteFileAtomically(file, EncodeSettingsData(data), 0600);
}

}  // namespace qv
