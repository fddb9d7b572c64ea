// The device page: the line table (one row per recorder line) and one block
// per recorder (DeviceBlocks) beside its rows, in one scrolled content
// widget. Name changes ("o") and listening ("l"/"s") go through the window's
// ConsoleClient; a failed request shows text 145. LineTablePush entries
// change blocks and rows (held while a parameter exchange runs); a
// DevicePush fills its recorder's network fields (DeviceBlocks). The blocks'
// panels, removal (DeviceRemovalBinding) and the search (SearchWindow) are
// bound here. GUI thread only. The rules in full: docs/console.md.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "console/devices/device_actions.h"
#include "console/devices/device_blocks.h"
#include "console/devices/device_removal_binding.h"
#include "console/devices/line_requests.h"
#include "console/devices/line_table_model.h"
#include "console/devices/search_window.h"
#include "console/records/device_page.h"

class QHeaderView;
class QLabel;
class QScrollArea;
class QTableView;
class QTimer;
class QWidget;

namespace qvconsole {

class LineTablePage : public QObject, public DevicePage {
    Q_OBJECT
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
    void SetLivePlayer(LivePlayer* player) override { player_ = player; }
    void SearchNetworkRecorders(ProgressWindow& window) override;

    QTableView* table() const { return table_; }
    LineTableModel* model() const { return model_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* content() const { return content_; }
    const DeviceBlocks& blocks() const { return *blocks_; }
    DeviceActions& actions() { return *actions_; }
    const WidthSpread& widthSpread() const { return spread_; }
    DeviceRemovalBinding& removal() const { return *removal_; }
    // The search's binding, made by the first search (or for a test's ticks).
    SearchWindow& searchWindow(ProgressWindow& window);
    // Recorders whose names the page does not know (first seen in a push).
    const std::set<std::string>& namelessRecorders() const { return nameless_; }

signals:
    // A request of the table went out (its command letter) or failed.
    void requestSent(char command);
    void requestFailed(char command);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Binds a new block's actions; its panel resizes the page when shown.
    void Wire(const DeviceBlocks::Block& block);
    bool IsPanel(const QObject* object) const;
    int PanelsBottom() const;
    void ApplyState(const DeviceStateEvent& state);
    void AddLateRecorder(const qv::DeviceId& id, bool connected);
    void ApplyPendingStates();
    void FitContent();
    bool CommitName(int row, const QString& text);
    void SendLineNames(int row, const std::string& before);
    void SwitchListening(int row);
    void StartLineListening(int row);
    void StopLineListening();
    void Send(char command, std::string bytes, bool readReply, std::function<void()> failed = {});
    bool mayChange() const { return context_.rights.administrator || context_.rights.settings; }

    DevicePageContext context_;
    LivePlayer* player_ = nullptr;
    QWidget* page_ = nullptr;
    QHeaderView* header_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* noDevices_ = nullptr;
    LineTableModel* model_ = nullptr;
    LineTableDelegate* delegate_ = nullptr;
    std::unique_ptr<DeviceBlocks> blocks_;
    qv::platform::SteadyClock clock_;
    DeviceActions* actions_ = nullptr;
    DeviceRemovalBinding* removal_ = nullptr;
    SearchWindow* search_ = nullptr;
    WidthSpread spread_;
    std::set<std::string> nameless_;
    std::map<std::string, DeviceStateEvent> pending_;
    QTimer* pendingTimer_ = nullptr;
    bool namesPending_ = false;
};

}  // namespace qvconsole
