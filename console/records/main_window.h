// The main window (TForm1): the console's frame and the owner of its state.
// Hidden until a login succeeds; the connect dialog comes first.
//
// Left, a fixed column of 261 pixels with the menu at its fixed positions;
// right, the pages (device page with the line table, the records page, the
// users page and the general settings page).
// The users page and the settings page are enabled by the login's rights
// and filled from its dump; their requests go through the ordered queue.
//
// The login: the dialog's texts are remembered, one LoginRequest goes out
// through the ConsoleClient (off the GUI thread), the reply is read until
// the server closes and parsed whole there; only a whole dump is applied,
// after the push listener has opened. A refused login shows text 144, a
// failed one text 145 and the reason; the dialog is ready again at once.
//
// Qt's own texts (the standard buttons of the message boxes) follow the
// console's language: the one `conlan` names until the login, then the one
// in use (QtTranslations).
//
// Pushes arrive on the listener's threads and are applied here by queued
// calls on the main thread. Closing (the window, the restart item, SIGTERM):
// the fetched files are deleted; after a login `conlan` is written, then
// Logout is sent.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>

#include "common/console_ports.h"
#include "console/records/admin/settings_page.h"
#include "console/records/admin/users_page.h"
#include "console/records/admin_binding.h"
#include "console/records/configuration_dump_reader.h"
#include "console/records/console_client.h"
#include "console/records/device_page.h"
#include "console/records/languages.h"
#include "console/records/line_table.h"
#include "console/records/push_listener.h"
#include "console/records/qt_translations.h"
#include "console/records/record_actions_binding.h"
#include "console/records/text_registry.h"

class QComboBox;
class QLabel;
class QStackedWidget;

namespace qvconsole {

class ConnectDialog;
class MenuLink;
class ProgressWindow;
class RecordsPage;

// Address text and DeviceId of a network recorder (section 8 of the dump).
struct PreviousAddress {
    std::string ip, deviceId;
};

using DevicePageFactory = std::function<std::unique_ptr<DevicePage>(DevicePageContext)>;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `folder`: the per-user folder of `user`, `host` and `conlan`;
    // `installRoot`: where the manual lies.
    MainWindow(DevicePageFactory devicePage, std::filesystem::path folder, std::filesystem::path installRoot,
               qv::ConsolePorts ports);
    ~MainWindow() override;

    ConnectDialog* connectDialog() const { return dialog_; }
    // TForm8, for the records query and the network recorder search.
    ProgressWindow* progressWindow() const { return progress_; }
    DevicePage& devicePage() const { return *devicePage_; }
    QWidget* recordsPage() const;
    // The records grid, its query and its intake.
    RecordsPage* records() const { return records_; }
    // The ordered request queue every request to the server goes through.
    ConsoleClient& client() const { return *client_; }
    admin::UsersPage* usersPage() const { return usersPage_; }
    admin::SettingsPage* settingsPage() const { return settingsPage_; }
    // The general settings as the login gave them and this console's saves
    // changed them: what the settings page shows when it opens.
    const admin::ConsoleGeneralSettings& settingsCopy() const { return settingsCopy_; }
    QComboBox* languageBox() const { return languageBox_; }
    MenuLink* menuItem(const QString& name) const;

    // FormDestroy's work, once: fetched files, `conlan`, Logout.
    void Shutdown();

    // The login's state.
    bool loggedIn() const { return loggedIn_; }
    bool serverIsLocal() const { return serverIsLocal_; }
    const std::string& serverHost() const { return serverHost_; }
    const UserRights& rights() const { return rights_; }
    const LineTable& lines() const { return lines_; }
    const LanguageState& languages() const { return languages_; }
    TextRegistry& texts() { return texts_; }
    // The users of the dump; the logged-in user's entry holds the password
    // typed at the login (the server sends none).
    const std::vector<DumpUser>& users() const { return users_; }
    const std::string& loginPassword() const { return loginPassword_; }
    const GeneralSettings& settings() const { return settings_; }
    const std::vector<SyncKey>& syncKeys() const { return syncKeys_; }
    const SqlServerSettings& sql() const { return sql_; }
    const std::vector<PreviousAddress>& previousAddresses() const { return previousAddresses_; }
    const QString& downloadFolder() const { return downloadFolder_; }
    std::atomic<bool>& devicePageBusy() { return devicePageBusy_; }
    const PushListener* pushListener() const { return listener_.get(); }
    LiveListening& live() const { return *live_; }

    // Files fetched for playing, deleted when the console ends.
    void AddDownloadedTempFile(std::filesystem::path file) { downloadedTempFiles_.push_back(std::move(file)); }

    // Hooks for the records grid: new records (CallInfoPush) and query
    // results (the "f" stream, on the listener's thread). The records page
    // sets them; without one, both are logged and dropped.
    void SetCallInfoHook(std::function<void(const CallInfoEvent&)> hook) { callInfoHook_ = std::move(hook); }
    void SetRecordsStreamHook(std::function<void(qv::platform::Connection&)> hook);

    // ApplyLanguage: the language of that name (or the fall-back) on every form.
    void ApplyLanguage(const QString& name);

signals:
    // A menu item whose page comes with later work was pressed.
    void menuActivated(const QString& item);
    // The login has been applied and the window shown.
    void loggedInShown();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct LoginAttempt;
    struct PushPeers;
    void BuildLeftMenu(QWidget* column);
    void BuildAdminPages();
    QWidget* settingsArea() const;
    void ShowUsersPage();
    void ShowSettingsPage();
    void SettingsSaved();
    void ShowPage(QWidget* page, MenuLink* item);
    void Connect();
    qv::Status OpenPushListener(const std::shared_ptr<PushPeers>& peers);
    void FinishLogin(const std::shared_ptr<LoginAttempt>& attempt);
    void ApplyDump(const ConfigurationDump& dump, const std::string& password);
    // A recorder first seen in a push joins the synchronisation device list.
    void AddSyncDevice(const std::string& deviceId);
    void ApplyLines(const ConfigurationDump& dump);
    void ApplyPush(const PushMessage& message);
    void ShowCallerNumber(CallDataEvent event, int attempt);
    bool ExtKey(const std::string& deviceId) const;
    void DropSyncDevice(const std::string& deviceId);
    void FirstActivation();
    void OpenManual();
    void ShowAbout();
    void RestartModules();
    void Log(const std::string& line) const;
    // Qt's own texts (the message boxes' standard buttons) in `language`.
    void FollowQtTexts(const std::string& language);

    std::filesystem::path folder_, installRoot_;
    qv::ConsolePorts ports_;

    LanguageState languages_;
    TextRegistry texts_{languages_};
    LineTable lines_;
    UserRights rights_;
    std::atomic<bool> devicePageBusy_{false};
    std::vector<DumpUser> users_;
    GeneralSettings settings_;
    std::vector<CodecEntry> codecs1_, codecs2_;
    std::vector<SyncKey> syncKeys_;
    SqlServerSettings sql_;
    std::vector<PreviousAddress> previousAddresses_;
    std::string serverHost_;
    std::string loginPassword_;  // typed at the login; the dump carries none
    bool loggedIn_ = false;
    bool serverIsLocal_ = false;
    bool activated_ = false;
    bool shutDown_ = false;
    QString downloadFolder_;
    std::vector<std::filesystem::path> downloadedTempFiles_;

    std::function<void(const CallInfoEvent&)> callInfoHook_;
    std::function<void(qv::platform::Connection&)> recordsStreamHook_;

    std::unique_ptr<DevicePage> devicePage_;
    std::unique_ptr<ConsoleClient> client_;
    std::shared_ptr<LiveListening> live_;  // shared with the queue's jobs and the listener's threads
    std::unique_ptr<QueuedLivePlayer> livePlayer_;
    std::unique_ptr<PushListener> listener_;
    // Pushes that came while the login's dump was on its way: applied after it.
    bool holdPushes_ = false;
    std::vector<PushMessage> heldPushes_;
    std::unique_ptr<QueueSender> adminSender_;
    std::unique_ptr<QueueLoginRenewal> renewal_;
    RegistryTexts adminTexts_{texts_};
    admin::WidgetPrompts prompts_;
    admin::ConsoleGeneralSettings settingsCopy_;
    ConnectDialog* dialog_ = nullptr;
    ProgressWindow* progress_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    RecordsPage* records_ = nullptr;
    QWidget* band_ = nullptr;  // PaintBox1 with Label10, the device page's heading
    admin::UsersPage* usersPage_ = nullptr;
    admin::SettingsPage* settingsPage_ = nullptr;
    QComboBox* languageBox_ = nullptr;
    std::vector<MenuLink*> menu_;
    std::vector<MenuLink*> pageItems_;  // the items whose colour shows the page on show
    // Last, so it goes first: its removal tells every widget of the
    // language change while the window's state is still whole.
    QtTranslations qtTexts_;
};

}  // namespace qvconsole
