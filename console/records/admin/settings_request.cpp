#include "console/records/admin/settings_request.h"

#include "common/protocol_field.h"
#include "common/text.h"
#include "console/records/admin/user_requests.h"

namespace qvconsole::admin {

namespace {

class Request {
public:
    Request() : bytes_(CommandField('b')) {}
    Request& Text(std::string_view text, std::size_t width) {
        bytes_ += qv::FieldBytes(text, width);
        return *this;
    }
    Request& Trimmed(std::string_view text, std::size_t width) { return Text(qv::TrimBlanks(text), width); }
    Request& Flag(bool on) { return Text(on ? "1" : "0", 1); }
    Request& Number(int value, std::size_t width = 10) { return Text(std::to_string(value), width); }
    Request& List(std::string_view list) {
        const std::string_view trimmed = qv::TrimBlanks(list);
        return Text(trimmed.empty() ? std::string_view(";") : trimmed, 500);
    }
    Request& Format(const qv::audio::WaveFormat& f) {
        for (std::uint32_t n : {std::uint32_t{f.formatTag}, f.avgBytesPerSec, std::uint32_t{f.channels},
                                std::uint32_t{f.bitsPerSample}, std::uint32_t{f.blockAlign}, f.samplesPerSec})
            Text(std::to_string(n), 10);
        return *this;
    }
    std::string bytes() { return std::move(bytes_); }

private:
    std::string bytes_;
};

}  // namespace

std::string BillingFolderField(std::string_view folder, int numberSource) {
    std::string_view text = qv::TrimBlanks(folder);
    if (numberSource == 1 && !text.empty() && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
    return std::string(text);
}

std::string SaveGeneralSettingsRequest(const ConsoleGeneralSettings& s, std::string_view syncDevice, Side syncSide) {
    const int source = s.numberSource >= 0 && s.numberSource <= 3 ? s.numberSource : 0;
    return Request()
        .Flag(s.startWithConsole)                                // 2
        .Flag(s.trayIcon)                                        // 3
        .Trimmed(s.storageRoot, 500)                             // 4
        .Flag(s.useDatabase)                                     // 5
        .Trimmed(s.databaseFolder, 500)                          // 6
        .Number(s.minLength)                                     // 7
        .Number(s.retentionDays)                                 // 8
        .Number(s.quotaPercent)                                  // 9
        .Number(source, 1)                                       // 10
        .Flag(s.transferSplit)                                   // 11
        .Flag(s.logging)                                         // 12
        .Trimmed(s.hiddenExtensions, 500)                        // 13
        .Text(BillingFolderField(s.billingFolder, source), 500)  // 14
        .Number(s.recordRule == 1 ? 1 : 0, 1)                    // 15
        .List(s.ruleList1)                                       // 16
        .List(s.ruleList2)                                       // 17
        .Format(s.zmFormat)                                      // 18-23
        .Format(s.otherFormat)                                   // 24-29
        .Flag(s.serviceAutostart)                                // 30
        .Text(syncDevice, 30)                                    // 31
        .Number(static_cast<int>(syncSide), 1)                   // 32
        .Text(s.sqlServer, 50)                                   // 33
        .Flag(s.sqlWindowsAuth)                                  // 34
        .Text(s.sqlUser, 50)                                     // 35
        .Text(s.sqlPassword, 50)                                 // 36
        .bytes();
}

}  // namespace qvconsole::admin
