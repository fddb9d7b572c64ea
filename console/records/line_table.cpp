#include "console/records/line_table.h"

#include <algorithm>
#include <charconv>

#include "common/text.h"

namespace qvconsole {

std::optional<long long> AsNumber(std::string_view text) {
    text = qv::TrimBlanks(text);
    if (text.empty()) return std::nullopt;
    long long value = 0;
    auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || at != text.data() + text.size()) return std::nullopt;
    return value;
}

void LineTable::Clear() {
    rows_.clear();
    busyRows_.clear();
    listeningRow_ = -1;
    linesPresent_ = false;
}

int LineTable::AddRow(LineRow row) {
    rows_.push_back(std::move(row));
    return size() - 1;
}

bool LineTable::busy(int r) const { return std::find(busyRows_.begin(), busyRows_.end(), r) != busyRows_.end(); }

void LineTable::EraseRows(int first, int count, std::vector<int> busyRows) {
    first = std::clamp(first, 0, size());
    count = std::clamp(count, 0, size() - first);
    rows_.erase(rows_.begin() + first, rows_.begin() + first + count);
    std::erase_if(busyRows, [&](int r) { return r < 0 || r >= size(); });
    busyRows_ = std::move(busyRows);
}

void LineTable::MarkRowBusy(int r) {
    if (r >= 0 && r < size() && !busy(r)) busyRows_.push_back(r);
}

std::optional<int> LineTable::FindRow(std::string_view deviceId, std::string_view line) const {
    const std::optional<long long> wanted = AsNumber(line);
    if (!wanted) return std::nullopt;
    deviceId = qv::TrimBlanks(deviceId);
    for (int r = 0; r < size(); ++r) {
        const LineRow& row = rows_[static_cast<std::size_t>(r)];
        if (row.deviceId == deviceId && AsNumber(row.port) == wanted) return r;
    }
    return std::nullopt;
}

std::optional<int> LineTable::MarkBusy(std::string_view deviceId, std::string_view line) {
    const std::optional<int> r = FindRow(deviceId, line);
    if (r && !busy(*r)) busyRows_.push_back(*r);
    return r;
}

std::optional<int> LineTable::MarkFree(std::string_view deviceId, std::string_view line, std::string_view state) {
    const std::optional<int> r = FindRow(deviceId, line);
    if (!r) return r;
    busyRows_.erase(std::remove(busyRows_.begin(), busyRows_.end(), *r), busyRows_.end());
    if (qv::TrimBlanks(state) == "1") SetRowNumbers(*r, {}, {});
    return r;
}

std::optional<int> LineTable::SetNumbers(std::string_view deviceId, std::string_view line, std::string_view ext,
                                         std::string_view numberText) {
    const std::optional<int> r = FindRow(deviceId, line);
    if (r) SetRowNumbers(*r, std::string(ext), std::string(numberText));
    return r;
}

void LineTable::SetRowNumbers(int r, std::string ext, std::string numberText) {
    LineRow& row = rows_.at(static_cast<std::size_t>(r));
    row.ext = std::move(ext);
    row.number = std::move(numberText);
}

std::vector<int> LineTable::ApplyCallData(std::string_view ctiLine, std::string_view ext,
                                          std::string_view numberText,
                                          const std::function<bool(const std::string&)>& extKey) {
    std::vector<int> counted;
    const std::optional<long long> extNumber = AsNumber(ext);
    for (int r = 0; r < size(); ++r) {
        const LineRow& row = rows_[static_cast<std::size_t>(r)];
        bool matches;
        if (extKey(row.deviceId)) {
            const std::optional<long long> nameNumber = AsNumber(row.name);
            matches = (nameNumber && extNumber && *nameNumber == *extNumber) || row.name == ext;
        } else {
            matches = row.name == ctiLine;
        }
        if (matches && busy(r)) {
            SetRowNumbers(r, std::string(ext), std::string(numberText));
            counted.push_back(r);
        }
    }
    return counted;
}

std::string ZkLineNumber(std::string_view deviceId, std::string_view line) {
    if (deviceId.size() < 9 || deviceId[8] != 'K') return std::string(line);
    const std::string_view digits = qv::TrimBlanks(line);
    if (digits.size() != 2) return std::string(line);
    const int port = digits[0] - '0', channel = digits[1] - '0';
    if (port < 1 || port > 4 || channel < 1 || channel > 2) return std::string(line);
    return std::to_string(2 * port + channel - 2);
}

std::string NumberText(bool incoming, std::string_view other, std::string_view outgoingText,
                       std::string_view incomingText) {
    if (!incoming) return std::string(outgoingText) + " " + std::string(other);
    if (other.empty()) return std::string(incomingText) + " ...";
    return std::string(incomingText) + " " + std::string(other);
}

}  // namespace qvconsole
