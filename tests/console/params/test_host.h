// A PageHost that records what the actions showed, with the built-in texts,
// and a request client that notes ParamExchangeFlag at every exchange.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "common/protocol_field.h"
#include "console/devices/params/device_requests.h"
#include "console/devices/params/page_host.h"

namespace qvconsole::devices::test {

class RecordingHost final : public PageHost {
public:
    bool mayChange = true;
    bool answerYes = true;
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::vector<std::pair<std::string, std::string>> questions;

    bool MayChangeSettings() const override { return mayChange; }
    std::string Text(std::size_t n) const override { return std::string(qv::kBuiltInTexts.at(n)); }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    bool Confirm(const std::string& message, const std::string& caption) override {
        questions.emplace_back(message, caption);
        return answerYes;
    }
};

// Passes every exchange on and notes the flag as it stood meanwhile.
class FlagProbeClient final : public RequestClient {
public:
    FlagProbeClient(RequestClient& inner, const PageHost& host) : inner_(inner), host_(host) {}
    std::vector<bool> flagDuringExchange;
    std::vector<std::chrono::milliseconds> timeouts;

    qv::Result<std::string> Exchange(std::string_view request, std::size_t replyBytes,
                                     std::chrono::milliseconds readTimeout) override {
        flagDuringExchange.push_back(host_.ParamExchangeFlag.load());
        timeouts.push_back(readTimeout);
        return inner_.Exchange(request, replyBytes, readTimeout);
    }

private:
    RequestClient& inner_;
    const PageHost& host_;
};

// The command field and the DeviceId field every device request starts with.
inline std::string Head(char letter, const std::string& id) { return std::string{letter, '\0'} + qv::FieldBytes(id, 30); }

// "06 05 A0" -> the bytes.
inline std::string Bytes(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

template <class Range>
std::string Hex(const Range& bytes) {
    std::string out;
    for (auto c : bytes) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X ", static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += h;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

}  // namespace qvconsole::devices::test
