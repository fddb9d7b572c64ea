#include "console/devices/params/device_removal.h"

#include <algorithm>

namespace qvconsole::devices {

namespace {

constexpr std::size_t kKindLetterAt = 8;  // position 9, counted from 1

// A mark list after rows [first, first + n) left: marks of those rows go,
// marks below them move up by n.
void Renumber(std::vector<int>& rows, int first, int n) {
    std::vector<int> kept;
    for (int r : rows) {
        if (r >= first && r < first + n) continue;
        kept.push_back(r >= first + n ? r - n : r);
    }
    rows = std::move(kept);
}

// One row index after the removal: -1 when its row left.
int Follow(int row, int first, int n) {
    if (row < first) return row;
    if (row < first + n) return -1;
    return row - n;
}

}  // namespace

int LineRowsOf(std::string_view deviceId) {
    if (deviceId.size() <= kKindLetterAt) return 0;
    switch (deviceId[kKindLetterAt]) {
        case 'S': return 30;
        case 'M': return 4;
        case 'K': return 8;
        case 'W': return 40;
        case '1': return 1;
        default: return 0;
    }
}

RemovalStep RemoveFromPage(DevicePageModel& page, std::string_view deviceId) {
    RemovalStep step;
    const auto block = std::find_if(page.blocks.begin(), page.blocks.end(),
                                    [&](const DeviceBlock& b) { return b.deviceId == deviceId; });
    if (block != page.blocks.end()) {
        step.found = true;
        step.blockTop = block->top;
        step.freedHeight = block->pictureHeight - 1;
        page.blocks.erase(block);
        for (DeviceBlock& b : page.blocks)
            if (b.top > step.blockTop) b.top -= step.freedHeight;
        page.nextBlockTop -= step.freedHeight;
    }

    // The recorder's rows follow each other; the table keeps its other rows in order.
    const auto first = std::find(page.rowDevices.begin(), page.rowDevices.end(), deviceId);
    if (first != page.rowDevices.end()) {
        const auto end = std::find_if(first, page.rowDevices.end(), [&](const std::string& d) { return d != deviceId; });
        step.firstRow = static_cast<int>(first - page.rowDevices.begin());
        step.rowCount = static_cast<int>(end - first);
        page.rowDevices.erase(first, end);
        const auto cellsFirst = page.cells.begin() + std::min<std::ptrdiff_t>(step.firstRow, page.cells.size());
        page.cells.erase(cellsFirst, cellsFirst + std::min<std::ptrdiff_t>(step.rowCount, page.cells.end() - cellsFirst));
        Renumber(page.enabledRows, step.firstRow, step.rowCount);
        Renumber(page.busyRows, step.firstRow, step.rowCount);
        const int listened = Follow(page.listeningRow, step.firstRow, step.rowCount);
        step.stopListening = page.listeningRow >= 0 && listened < 0;
        page.listeningRow = listened;
        page.editedRow = Follow(page.editedRow, step.firstRow, step.rowCount);
    }

    std::erase_if(page.syncDevices, [&](const auto& entry) { return entry.first == deviceId; });
    if (page.blocks.empty()) {
        step.noDevicesLeft = true;
        page.linesPresent = false;
    }
    return step;
}

std::optional<RemovalStep> DeviceRemoval::Remove(std::string_view deviceId, DevicePageModel& page, const Hooks& hooks) {
    if (!host_.MayChangeSettings()) return std::nullopt;
    if (!host_.Confirm(host_.Text(kTextConfirmRemoval), host_.Text(kTextRemovalCaption))) return std::nullopt;
    // Names typed into the recorder's rows (or rows below it) belong to rows
    // that are about to move: they go out while the indices still hold.
    if (hooks.sendPendingNames) hooks.sendPendingNames();
    if (auto forgotten = requests_.ForgetDevice(deviceId); !forgotten) {
        host_.ShowError(forgotten.error().message);
        return std::nullopt;
    }
    if (hooks.readPage) page = hooks.readPage();
    const RemovalStep step = RemoveFromPage(page, deviceId);
    if (step.stopListening && hooks.stopListening) hooks.stopListening();
    return step;
}

}  // namespace qvconsole::devices
