// The recorder parameter requests. The server never talks to a recorder: it
// hands the request to the capture service as a DeviceControlFile in the
// service's folder (written whole under a temporary name, then renamed), waits
// a fixed time and answers from what the service wrote back into the
// DataFolder.
//
//   y WriteDeviceParams  DeviceId 30, then the raw block: 49 bytes for ZS/ZSX,
//                        ZK/ZKX, ZM/ZM4; 245 bytes for ZWN and Z1W.
//                        "stoprec"<DeviceId> holds the 49 bytes as received;
//                        for a ZWN 00..07 and the 245 bytes (253); for a Z1W
//                        the first 45 bytes and 7 zeros (52), after deleting
//                        "writedone". Waits 3000 ms (Z1W 6000 ms); replies
//                        01 00 when the recorder answered, else 00 00.
//   x ReadDeviceParams   DeviceId 30; "stoprer"<DeviceId> (the DeviceId as
//                        its content), after deleting "readdone" for a Z1W;
//                        waits 3000 ms (Z1W 5000 ms); replies the 45-byte
//                        parameter block:
//                          ZWN, or Z1W with a fresh "readdone": "ZWN-" 00 01,
//                            then bytes 6..44 of the answer file;
//                          ZS/ZSX, ZK/ZKX, ZM/ZM4: 01, then bytes 6..31 of
//                            the answer file, zeros after;
//                          no fresh answer: 45 zeros.
//
// Only what the service wrote after the request counts: the answer file (or
// "writedone"/"readdone") must have changed since the request was handed
// over. An answer file left from an earlier exchange is not a reply.
#include <array>

#include "platform/fs/file_ops.h"
#include "server/console/requests/device_request.h"
#include "server/console/requests/handlers.h"
#include "server/console/server_state.h"

namespace qvhttp {

namespace {

namespace fs = std::filesystem;
using qv::DeviceKind;

constexpr std::size_t kUsbBlockSize = 49;
constexpr std::size_t kNetworkBlockSize = 245;
constexpr std::size_t kZ1wKeptBytes = 45;
constexpr std::size_t kZ1wZeroTail = 7;
constexpr std::size_t kParamReplySize = 45;

constexpr auto kUsualWait = std::chrono::milliseconds(3000);
constexpr auto kZ1wWriteWait = std::chrono::milliseconds(6000);
constexpr auto kZ1wReadWait = std::chrono::milliseconds(5000);

constexpr std::string_view kWriteControlPrefix = "stoprec";
constexpr std::string_view kReadControlPrefix = "stoprer";
constexpr std::string_view kWriteDoneName = "writedone";
constexpr std::string_view kReadDoneName = "readdone";

bool UsbKind(DeviceKind kind) { return kind != DeviceKind::ZWN && kind != DeviceKind::Z1W; }

// The DeviceControlFile's content for a write to a recorder of `kind`.
std::string WriteControlContent(DeviceKind kind, const std::string& block) {
    if (kind == DeviceKind::ZWN) return std::string("\x00\x01\x02\x03\x04\x05\x06\x07", 8) + block;
    if (kind == DeviceKind::Z1W) return block.substr(0, kZ1wKeptBytes) + std::string(kZ1wZeroTail, '\0');
    return block;
}

// Hands a control file to the service. One that cannot be written is
// skipped: the request still waits and answers, and the answer then says
// that the recorder did not reply.
void HandOver(RequestContext& request, const fs::path& file, std::string_view content) {
    if (auto written = WriteWholeFile(file, content); !written)
        request.state.log.Write(" Файл управления устройством " + file.filename().string() +
                                " не записан: " + written.error().message);
}

void Forget(const fs::path& file) { (void)qv::platform::RemoveRetried(file, {1, {}}); }

std::array<char, kParamReplySize> ParamReply(const qv::DeviceId& id, const std::string& answer, bool zwnForm) {
    std::array<char, kParamReplySize> reply{};
    if (zwnForm) {
        const char head[6] = {'Z', 'W', 'N', '-', 0x00, 0x01};
        std::copy(std::begin(head), std::end(head), reply.begin());
        for (std::size_t i = 6; i < kParamReplySize && i < answer.size(); ++i) reply[i] = answer[i];
    } else if (UsbKind(id.kind)) {
        reply[0] = 0x01;
        for (std::size_t i = 1; i <= 26 && i + 5 < answer.size(); ++i) reply[i] = answer[i + 5];
    }
    return reply;
}

}  // namespace

qv::Status WriteDeviceParams(RequestContext& request) {
    auto id = ReadDeviceIdField(request.connection);
    if (!id) return tl::unexpected(id.error());
    std::string block(UsbKind(id->kind) ? kUsbBlockSize : kNetworkBlockSize, '\0');
    if (auto read = request.connection.ReadExact(block); !read)
        return qv::Fail("parameter block of " + std::to_string(block.size()) + " bytes for " + id->text +
                        " not received whole: " + read.error().message + "; nothing written");

    const fs::path data = request.state.dataFolder;
    const bool z1w = id->kind == DeviceKind::Z1W;
    if (z1w) Forget(data / kWriteDoneName);
    const auto handedOver = fs::file_time_type::clock::now();
    HandOver(request, ServiceFolder(request.state) / (std::string(kWriteControlPrefix) + id->text),
             WriteControlContent(id->kind, block));
    request.state.clock.SleepMs((z1w ? kZ1wWriteWait : kUsualWait).count());

    const fs::path reported = z1w ? data / kWriteDoneName : data / id->text;
    const char reply[2] = {ChangedSince(reported, handedOver) ? '\x01' : '\x00', '\x00'};
    return request.connection.WriteAll(std::string_view(reply, 2));
}

qv::Status ReadDeviceParams(RequestContext& request) {
    auto id = ReadDeviceIdField(request.connection);
    if (!id) return tl::unexpected(id.error());
    const fs::path data = request.state.dataFolder;
    const bool z1w = id->kind == DeviceKind::Z1W;
    if (z1w) Forget(data / kReadDoneName);
    const auto handedOver = fs::file_time_type::clock::now();
    HandOver(request, ServiceFolder(request.state) / (std::string(kReadControlPrefix) + id->text), id->text);
    request.state.clock.SleepMs((z1w ? kZ1wReadWait : kUsualWait).count());

    const fs::path answerFile = data / id->text;
    std::string answer;
    bool answered = false;
    if (z1w) answered = ChangedSince(data / kReadDoneName, handedOver) && fs::exists(answerFile);
    else answered = ChangedSince(answerFile, handedOver);
    if (answered) {
        auto read = qv::platform::ReadWholeFile(answerFile);
        answered = read.has_value();
        if (read) answer = std::move(*read);
    }
    const auto reply = answered ? ParamReply(*id, answer, id->kind == DeviceKind::ZWN || z1w)
                                : std::array<char, kParamReplySize>{};
    return request.connection.WriteAll(std::string_view(reply.data(), reply.size()));
}

}  // namespace qvhttp
