// The first device page: the line table of every recorder line (name, port,
// EXT, the number column), the busy rows marked, for the device page issue
// to grow with its recorder panels. It has no recorder panels yet, so the
// calls about panels (states, settings, search results) find no panel and
// change nothing, as for a recorder the page does not show.
#pragma once

#include <memory>

#include "console/devices/line_table_model.h"
#include "console/records/device_page.h"

class QLabel;
class QTableView;
class QWidget;

namespace qvconsole {

class LineTablePage : public DevicePage {
public:
    explicit LineTablePage(DevicePageContext context);
    ~LineTablePage() override;

    QWidget* widget() override;
    void CreateDeviceControlPools() override;
    void BuildDevicePanels(const std::string& deviceId, bool enabled, bool recorderFlag) override;
    void ShowNoDevicesPicture() override;
    void ApplyRecorderSettings(const ConfigurationDump& dump) override;
    void UpdateDeviceState(const DeviceStateEvent& state) override;
    void ApplyDeviceSearchResult(const DeviceSearchEvent& result) override;
    void RowsChanged(const std::vector<int>& rows) override;
    void Reload() override;
    void HideSettingsPanels() override;

    QTableView* table() const { return table_; }
    LineTableModel* model() const { return model_; }

private:
    DevicePageContext context_;
    QWidget* page_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* noDevices_ = nullptr;
    LineTableModel* model_ = nullptr;
};

}  // namespace qvconsole
