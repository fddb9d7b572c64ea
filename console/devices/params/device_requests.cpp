#include "console/devices/params/device_requests.h"

#include "common/protocol_field.h"
#include "platform/net/connection.h"

namespace qvconsole::devices {

namespace {

constexpr std::size_t kDeviceIdField = 30;
constexpr std::size_t kIdleValueField = 3;
constexpr std::size_t kIdleValuesField = 10;
constexpr std::size_t kDelayField = 2;
constexpr std::size_t kPathField = 500;
constexpr std::size_t kWriteReplySize = 2;

std::string Command(char letter) { return std::string{letter, '\0'}; }

std::string WithDeviceId(char letter, std::string_view deviceId) {
    return Command(letter) + qv::FieldBytes(deviceId, kDeviceIdField);
}

qv::Status NoReply(const qv::Result<std::string>& sent) {
    if (!sent) return tl::unexpected(sent.error());
    return {};
}

}  // namespace

TcpRequestClient::TcpRequestClient(std::string host, std::uint16_t port, std::string localAddress,
                                   milliseconds connectTimeout)
    : host_(std::move(host)), port_(port), localAddress_(std::move(localAddress)), connectTimeout_(connectTimeout) {}

qv::Result<std::string> TcpRequestClient::Exchange(std::string_view request, std::size_t replyBytes,
                                                   milliseconds readTimeout) {
    auto connection = qv::platform::Connection::Connect(host_, port_, connectTimeout_, localAddress_);
    if (!connection) return qv::Fail("no connection to the server " + host_ + ": " + connection.error().message);
    if (auto set = connection->SetTimeouts(readTimeout, readTimeout); !set) return tl::unexpected(set.error());
    if (auto sent = connection->WriteAll(request); !sent)
        return qv::Fail("request not sent to the server " + host_ + ": " + sent.error().message);
    std::string reply(replyBytes, '\0');
    if (replyBytes > 0)
        if (auto read = connection->ReadExact(reply); !read)
            return qv::Fail("no reply of " + std::to_string(replyBytes) + " bytes from the server " + host_ + ": " +
                            read.error().message);
    return reply;
}

std::string ReadParamsRequest(std::string_view deviceId) { return WithDeviceId('x', deviceId); }

std::string WriteParamsRequest(std::string_view deviceId, std::span<const std::uint8_t> block) {
    std::string out = WithDeviceId('y', deviceId);
    out.append(block.begin(), block.end());
    return out;
}

std::string ReadIdleValuesRequest(std::string_view deviceId) { return WithDeviceId('p', deviceId); }

std::string SetIdleValuesRequest(std::string_view deviceId, std::string_view values) {
    return WithDeviceId('k', deviceId) + qv::FieldBytes(values, kIdleValuesField);
}

std::string ForgetDeviceRequest(std::string_view deviceId) { return WithDeviceId('q', deviceId); }

std::string AnnouncementRequest(std::string_view deviceId,
                                const std::array<AnnouncementEntry, kAnnouncementEntries>& entries) {
    std::string out = WithDeviceId('4', deviceId);
    for (const AnnouncementEntry& e : entries) out += qv::FieldBytes(e.delay, kDelayField) + qv::FieldBytes(e.path, kPathField);
    return out;
}

std::string SearchRequest() { return Command('3'); }

qv::Result<std::array<std::uint8_t, kDeviceParamBlockSize>> DeviceRequests::ReadDeviceParams(std::string_view deviceId) {
    auto reply = client_.Exchange(ReadParamsRequest(deviceId), kDeviceParamBlockSize, kReadParamsTimeout);
    if (!reply) return tl::unexpected(reply.error());
    if (reply->size() != kDeviceParamBlockSize) return qv::Fail("parameter reply of the wrong size");
    std::array<std::uint8_t, kDeviceParamBlockSize> block{};
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>((*reply)[i]);
    return block;
}

qv::Result<bool> DeviceRequests::WriteDeviceParams(std::string_view deviceId, std::span<const std::uint8_t> block) {
    auto reply = client_.Exchange(WriteParamsRequest(deviceId, block), kWriteReplySize, kWriteParamsTimeout);
    if (!reply) return tl::unexpected(reply.error());
    if (reply->size() != kWriteReplySize) return qv::Fail("write reply of the wrong size");
    return (*reply)[0] != '\0';
}

qv::Result<std::pair<std::string, std::string>> DeviceRequests::ReadZsLineValues(std::string_view deviceId) {
    auto reply = client_.Exchange(ReadIdleValuesRequest(deviceId), 2 * kIdleValueField, kReadIdleValuesTimeout);
    if (!reply) return tl::unexpected(reply.error());
    if (reply->size() != 2 * kIdleValueField) return qv::Fail("idle value reply of the wrong size");
    return std::pair{qv::FieldText(std::string_view(*reply).substr(0, kIdleValueField)),
                     qv::FieldText(std::string_view(*reply).substr(kIdleValueField, kIdleValueField))};
}

qv::Status DeviceRequests::SetZsDeviceValues(std::string_view deviceId, std::string_view values) {
    return NoReply(client_.Exchange(SetIdleValuesRequest(deviceId, values), 0, kSetIdleValuesTimeout));
}

qv::Status DeviceRequests::ForgetDevice(std::string_view deviceId) {
    return NoReply(client_.Exchange(ForgetDeviceRequest(deviceId), 0, kForgetDeviceTimeout));
}

qv::Status DeviceRequests::ReplaceAnnouncement(std::string_view deviceId,
                                               const std::array<AnnouncementEntry, kAnnouncementEntries>& entries) {
    return NoReply(client_.Exchange(AnnouncementRequest(deviceId, entries), 0, kAnnouncementTimeout));
}

qv::Status DeviceRequests::SearchNetworkRecorders() {
    return NoReply(client_.Exchange(SearchRequest(), 0, kSearchTimeout));
}

}  // namespace qvconsole::devices
