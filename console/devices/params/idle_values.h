// The idle values of a ZS or ZSX block (edits "МСК1:" and "МСК2:"):
// "АВТООПРЕДЕЛЕНИЕ МСК" asks the server to learn them (p) and shows them,
// "СОХРАНИТЬ МСК" stores the two edited values (k).
//
// Rules: nothing without the settings right. Detect needs at least one named
// line of the recorder (else text 133, nothing sent); an answer whose first
// value is "256" (nothing learnt) shows text 132 and leaves the edits; a
// failed exchange goes to the general error box. Save takes two whole
// numbers 0..255 (else text 134, nothing sent), sends them trimmed and
// joined by one blank; a failed exchange shows text 134.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "console/devices/params/device_requests.h"
#include "console/devices/params/page_host.h"

namespace qvconsole::devices {

struct IdleValueTexts {
    std::string first;   // edit e
    std::string second;  // edit f

    friend bool operator==(const IdleValueTexts&, const IdleValueTexts&) = default;
};

class IdleValues {
public:
    IdleValues(PageHost& host, DeviceRequests& requests) : host_(host), requests_(requests) {}

    // ZsMskDetectClick; `lineNames` are the recorder's rows' names (column 1).
    void Detect(std::string_view deviceId, std::span<const std::string> lineNames, IdleValueTexts& texts);
    // ZsMskSaveClick.
    void Save(std::string_view deviceId, const IdleValueTexts& texts);

private:
    PageHost& host_;
    DeviceRequests& requests_;
};

}  // namespace qvconsole::devices
