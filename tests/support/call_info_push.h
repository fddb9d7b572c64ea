// A new record's CallInfoPush as the console server sends it: a sample
// record and the bytes of the push's fields (after the code), made by the
// server's own encoder and field table.
#pragma once

#include <string>
#include <vector>

#include "common/call_info_file.h"
#include "server/console/push_delivery.h"
#include "server/console/thread_scan.h"

namespace qv::test {

// A ZS line's recording of 02.01.2024 10:15:30 with two internal numbers.
inline qv::CallInfo SampleCallInfo() {
    qv::CallInfo info;
    info.deviceId = "KOLVEN_ZS100300";
    info.line = "05";
    info.lineName = "Приёмная";
    info.startText = "02.01.2024 10 15 30";
    info.duration = "00 01 05";
    info.number = "84951234567";
    info.callerId = "101";
    info.extensions = "201,202";
    return info;
}

inline std::string CallInfoPushFields(const qv::CallInfo& info) {
    const std::vector<std::string> texts = qvhttp::CallInfoPushTexts(info);
    const auto& widths = qvhttp::PushLayoutOf(qvhttp::PushCode::CallInfo).widths;
    std::vector<qvhttp::PushField> fields;
    for (std::size_t i = 0; i < texts.size() && i < widths.size(); ++i) fields.push_back({texts[i], widths[i]});
    return qvhttp::EncodePush(qvhttp::PushCode::CallInfo, fields).substr(qvhttp::kPushCodeWidth);
}

}  // namespace qv::test
