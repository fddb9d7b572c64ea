#include "console/records/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "common/device_id.h"
#include "common/protocol_field.h"
#include "console/records/about_box.h"
#include "console/records/connect_dialog.h"
#include "console/records/console_files.h"
#include "console/records/local_server.h"
#include "console/records/menu_link.h"
#include "console/records/message_box.h"
#include "console/records/progress_window.h"
#include "console/records/records_page.h"
#include "platform/net/host_info.h"

namespace qvconsole {

namespace fs = std::filesystem;

namespace {

constexpr int kLeftColumn = 261;
constexpr const char* kManualName = "Quorvox6 Инструкция.pdf";
constexpr std::size_t kTextOutgoing = 21, kTextIncoming = 22, kTextConnectError = 145,
                      kTextError = 166;
constexpr int kCallDataAttempts = 8;
constexpr std::chrono::milliseconds kCallDataPause{500};

std::string Command(char letter) { return qv::FieldBytes(std::string(1, letter), 2); }

QString Q(const std::string& text) { return QString::fromStdString(text); }

QFont LetteringFont() {
    QFont f;
    f.setFamilies({"Times New Roman", "DejaVu Serif"});
    f.setBold(true);
    f.setPixelSize(19);
    return f;
}

}  // namespace

struct MainWindow::LoginAttempt {
    std::string host, user;
    std::string password;  // as typed (trimmed); never logged
    std::string error;  // the connection or the reply failed
    LoginReply reply;
    bool isLocal = false;
    std::vector<std::string> serverAddresses;
    std::vector<std::string> localAddresses;
};

MainWindow::MainWindow(DevicePageFactory devicePage, fs::path folder, fs::path installRoot, qv::ConsolePorts ports)
    : folder_(std::move(folder)), installRoot_(std::move(installRoot)), ports_(ports) {
    setObjectName("TForm1");
    setWindowTitle("QVConsole");
    setWindowIcon(QIcon(":/qvconsole.png"));
    setMinimumWidth(800);
    resize(977, 627);
    move(87, 93);
    QFont base = font();
    base.setFamilies({"Tahoma", "DejaVu Sans"});
    setFont(base);

    client_ = std::make_unique<ConsoleClient>(ports_.request);
    devicePage_ = devicePage(DevicePageContext{lines_, texts_, rights_, devicePageBusy_, *client_, serverHost_,
                                                     [this](const std::string& line) { Log(line); },
                                                     [this](const std::string& id) { AddSyncDevice(id); },
                                                     [this](const std::string& id) { DropSyncDevice(id); }});
    // The console's one live-audio player, for the lines the device page
    // listens to; a sink that cannot open is said on the window.
    live_ = std::make_shared<LiveListening>();
    connect(live_.get(), &LiveListening::sinkFailed, this, [this](const QString& why) {
        Log("live listening: " + why.toStdString());
        ShowMessage(this, Q(languages_.Text(kTextError)));
    }, Qt::QueuedConnection);
    livePlayer_ = std::make_unique<QueuedLivePlayer>(*client_, live_);
    devicePage_->SetLivePlayer(livePlayer_.get());

    auto* central = new QWidget(this);
    central->setObjectName("Central");
    central->setAutoFillBackground(true);
    QPalette white = central->palette();
    white.setColor(QPalette::Window, Qt::white);
    central->setPalette(white);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* column = new QWidget(central);
    column->setObjectName("LeftMenu");
    column->setFixedWidth(kLeftColumn);
    column->setMinimumHeight(600);
    row->addWidget(column);

    auto* right = new QWidget(central);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    auto* band = new QWidget(right);  // PaintBox1: the header band
    band_ = band;
    band->setObjectName("PaintBox1");
    band->setFixedHeight(50);
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->addStretch(1);
    auto* label10 = new QLabel("НАСТРОЙКИ УСТРОЙСТВ", band);
    label10->setObjectName("Label10");
    QFont bandFont = label10->font();
    bandFont.setBold(true);
    bandFont.setPixelSize(15);
    label10->setFont(bandFont);
    label10->setStyleSheet("color: rgb(0,0,128);");
    bandLayout->addWidget(label10);
    texts_.JoinText(label10, 16, [label10](const QString& t) { label10->setText(t); });
    rightLayout->addWidget(band);

    pages_ = new QStackedWidget(right);
    pages_->addWidget(devicePage_->widget());
    records_ = new RecordsPage(*this);
    pages_->addWidget(records_);
    connect(records_, &RecordsPage::showRequested, this, [this] { ShowPage(records_, menuItem("Label1")); });
    SetCallInfoHook([this](const CallInfoEvent& record) { records_->AddPushedRecord(record); });
    SetRecordsStreamHook([this](qv::platform::Connection& connection) { records_->ReadResult(connection); });
    BuildAdminPages();
    rightLayout->addWidget(pages_, 1);
    row->addWidget(right, 1);
    setCentralWidget(central);
    BuildLeftMenu(column);

    progress_ = new ProgressWindow(this);
    dialog_ = new ConnectDialog(folder_, this);
    // Qt's standard buttons speak the language last used (`conlan`) until
    // the login, then the language in use, switching with it.
    FollowQtTexts(dialog_->languageName().toStdString());
    texts_.Join(this, [this](const LanguageState& state) { FollowQtTexts(state.name()); });
    dialog_->setWindowModality(Qt::NonModal);
    connect(dialog_, &ConnectDialog::connectRequested, this, &MainWindow::Connect);
    connect(dialog_, &ConnectDialog::closedBeforeLogin, this, [this] {
        // Before a login the console ends with the dialog, also while a
        // login is pending; nothing is sent and `conlan` stays.
        dialog_->hide();
        close();
        QApplication::quit();
    });
}

MainWindow::~MainWindow() {
    devicePage_->SetLivePlayer(nullptr);
    Shutdown();
    listener_.reset();
    client_.reset();
}

void MainWindow::BuildLeftMenu(QWidget* column) {
    auto* logo = new QPushButton(column);  // Image1: the logo opens the maker's web page
    logo->setObjectName("Image1");
    logo->setFlat(true);
    logo->setCursor(Qt::PointingHandCursor);
    logo->setIcon(QIcon(":/qvconsole.png"));
    logo->setIconSize(QSize(40, 40));
    logo->setText("Quorvox");
    logo->setAccessibleName("Quorvox");
    QFont logoFont = logo->font();
    logoFont.setBold(true);
    logoFont.setPixelSize(24);
    logo->setFont(logoFont);
    logo->setStyleSheet("QPushButton { border: none; color: rgb(208,5,0); text-align: left; }"
                        " QPushButton:focus { border: 1px dotted rgb(0,0,128); }");
    logo->setGeometry(48, 0, 190, 48);
    connect(logo, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QStringLiteral(QVCONSOLE_WEB_PAGE))); });

    int y = 60;
    for (auto [name, index] : {std::pair{"Label11", 0}, {"Label12", 108}, {"Label14", 109}}) {
        auto* label = new QLabel(column);
        label->setObjectName(name);
        label->setFont(LetteringFont());
        label->setStyleSheet("color: rgb(0,0,128);");
        label->setGeometry(12, y, kLeftColumn - 14, 24);
        auto caption = [label](const QString& t) {
            FitFont(label, t, kLeftColumn - 16, 19);
            label->setText(t);
        };
        texts_.JoinText(label, static_cast<std::size_t>(index), caption);
        caption(Q(languages_.Text(static_cast<std::size_t>(index))));
        y += 24;
    }

    struct Item {
        const char* name;
        int top;
        const char* caption;
        int text;  // -1: fixed caption
        bool clickable;
    };
    const Item items[] = {
        {"Label4", 159, "УСТРОЙСТВА/ЛИНИИ", 1, true},   {"Label13", 183, "ОБЩИЕ ПАРАМЕТРЫ", 2, true},
        {"Label5", 207, "ПОЛЬЗОВАТЕЛИ", 3, true},       {"Label1", 280, "ЗАПИСИ:", 4, false},
        {"Label6", 304, "НОВЫЙ ЗАПРОС", 5, true},       {"Label7", 328, "ПРЕДЫДУЩИЙ ЗАПРОС", 6, true},
        {"Label3", 352, "ОТЧЕТ", 152, true},            {"Label8", 422, "ИНСТРУКЦИЯ", 7, true},
        {"Label9", 446, "О ПРОГРАММЕ", 8, true},        {"Label17", 521, "ПОИСК ZWN-K УСТРОЙСТВ", -1, true},
        {"Label18", 545, "ПЕРЕЗАПУСК МОДУЛЕЙ", -1, true}, {"Label2", 569, "ЯЗЫК:", 9, false},
    };
    for (const Item& item : items) {
        auto* link = new MenuLink(item.name, item.caption, item.clickable, kLeftColumn - 39, column);
        link->move(39, item.top);
        if (item.text >= 0)
            texts_.JoinText(link, static_cast<std::size_t>(item.text), [link](const QString& t) { link->SetCaption(t); });
        menu_.push_back(link);
        if (item.clickable) connect(link, &QPushButton::clicked, this, [this, name = QString(item.name)] {
            devicePage_->HideSettingsPanels();
            if (name == "Label4") ShowPage(devicePage_->widget(), menuItem(name));
            else if (name == "Label5") ShowUsersPage();
            else if (name == "Label13") ShowSettingsPage();
            else if (name == "Label6") records_->NewQuery();
            else if (name == "Label7") records_->ShowOpenResult();
            else if (name == "Label3") records_->OpenReport();
            else if (name == "Label8") OpenManual();
            else if (name == "Label9") ShowAbout();
            else if (name == "Label18") RestartModules();
            else if (name == "Label17") devicePage_->SearchNetworkRecorders(*progress_);
            else emit menuActivated(name);
        });
    }
    for (const char* name : {"Label4", "Label5", "Label13", "Label1", "Label8", "Label9"}) pageItems_.push_back(menuItem(name));

    languageBox_ = new QComboBox(column);
    languageBox_->setObjectName("cxComboBox1");
    languageBox_->setGeometry(144, 565, 94, 24);
    QFont comboFont = languageBox_->font();
    comboFont.setBold(true);
    comboFont.setPixelSize(15);
    languageBox_->setFont(comboFont);
    languageBox_->setAccessibleName(Q(languages_.Text(9)));
    if (MenuLink* label2 = menuItem("Label2")) label2->setFocusProxy(languageBox_);
    texts_.JoinText(languageBox_, 9, [this](const QString& t) { languageBox_->setAccessibleName(t); });
    connect(languageBox_, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        if (!name.isEmpty()) ApplyLanguage(name);
    });
    // Tab walks the menu from top to bottom, then the language box.
    QWidget* previous = logo;
    for (MenuLink* link : menu_) {
        if (link->focusPolicy() == Qt::NoFocus) continue;
        setTabOrder(previous, link);
        previous = link;
    }
    setTabOrder(previous, languageBox_);
}

QWidget* MainWindow::recordsPage() const { return records_; }

MenuLink* MainWindow::menuItem(const QString& name) const {
    for (MenuLink* link : menu_)
        if (link->objectName() == name) return link;
    return nullptr;
}

void MainWindow::BuildAdminPages() {
    const QueueLink link{*client_, [this] { return serverHost_; }, this};
    adminSender_ = std::make_unique<QueueSender>(link);
    renewal_ = std::make_unique<QueueLoginRenewal>(link);

    usersPage_ = new admin::UsersPage(*adminSender_, adminTexts_, prompts_, renewal_.get());
    pages_->addWidget(usersPage_);
    texts_.Join(usersPage_, [page = usersPage_](const LanguageState&) { page->ApplyLanguage(); });

    // The settings page is a fixed frame in the top left corner of the page
    // area; a window made smaller than the frame scrolls it rather than
    // growing the window to hold it.
    auto* settingsArea = new QScrollArea;
    settingsArea->setObjectName("SettingsArea");
    settingsArea->setFrameShape(QFrame::NoFrame);
    settingsArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    settingsArea->setBackgroundRole(QPalette::Base);
    settingsPage_ = new admin::SettingsPage(*adminSender_, adminTexts_, prompts_);
    settingsArea->setWidget(settingsPage_);
    pages_->addWidget(settingsArea);
    texts_.Join(settingsPage_, [page = settingsPage_](const LanguageState&) { page->ApplyLanguage(); });
    connect(settingsPage_, &admin::SettingsPage::saved, this, &MainWindow::SettingsSaved);
}

QWidget* MainWindow::settingsArea() const {
    // The scroll area's viewport holds the page.
    return settingsPage_->parentWidget()->parentWidget();
}

void MainWindow::ShowUsersPage() {
    setWindowTitle("QVConsole");
    ShowPage(usersPage_, menuItem("Label5"));
    usersPage_->view()->setFocus();
}

void MainWindow::ShowSettingsPage() {
    setWindowTitle("QVConsole");
    settingsPage_->Open(settingsCopy_, serverIsLocal_, rights_.administrator || rights_.settings);
    ShowPage(settingsArea(), menuItem("Label13"));
}

void MainWindow::SettingsSaved() {
    settingsCopy_ = settingsPage_->Copy();
    ApplySettingsCopy(settingsCopy_, settings_, syncKeys_, sql_);
    Log("general settings saved");
}

void MainWindow::ShowPage(QWidget* page, MenuLink* item) {
    // The heading band names the device settings: the administration pages
    // and the records grid (which takes the whole right area) go without it.
    band_->setVisible(page != usersPage_ && page != settingsArea() && page != records_);
    pages_->setCurrentWidget(page);
    for (MenuLink* link : pageItems_) link->SetCurrent(link == item);
}

void MainWindow::Log(const std::string& line) const {
    const std::string stamp = QDateTime::currentDateTime().toString("dd.MM.yyyy hh:mm:ss").toStdString();
    std::fprintf(stderr, "%s %s\n", stamp.c_str(), line.c_str());
}

void MainWindow::FollowQtTexts(const std::string& language) {
    if (auto problem = qtTexts_.Follow(language)) Log(*problem);
}

void MainWindow::SetRecordsStreamHook(std::function<void(qv::platform::Connection&)> hook) {
    recordsStreamHook_ = std::move(hook);
}

// --- Login -----------------------------------------------------------------

// The addresses pushes may come from: the server's and, for a server on this
// computer, the loopback and the computer's own. They are known only once
// the server's name has been resolved, on the client's thread, before the
// login goes out.
struct MainWindow::PushPeers {
    std::mutex mutex;
    bool local = false;
    std::vector<std::string> allowed;

    void Set(bool isLocal, std::vector<std::string> addresses) {
        std::lock_guard lock(mutex);
        local = isLocal;
        allowed = std::move(addresses);
    }
    bool Allows(const std::string& peer) {
        std::lock_guard lock(mutex);
        if (local && peer.starts_with("127.")) return true;
        return std::find(allowed.begin(), allowed.end(), peer) != allowed.end();
    }
};

// The listener is open before the login goes out: the server registers the
// console as it answers, and a push sent while the answer is on its way (a
// recorder's first answer, a device state) must not meet a closed port.
// Such pushes wait in heldPushes_ until the dump has been applied.
qv::Status MainWindow::OpenPushListener(const std::shared_ptr<PushPeers>& peers) {
    PushHandlers handlers;
    handlers.deliver = [this](PushMessage&& message) {
        PostToObject(this, [this, message = std::move(message)] { ApplyPush(message); });
    };
    handlers.records = [this](qv::platform::Connection& connection) {
        if (recordsStreamHook_) recordsStreamHook_(connection);
        else Log("records result from " + connection.PeerAddress() + " dropped: no records grid");
    };
    handlers.audio = [live = live_](qv::platform::Connection& connection) { live->RunStream(connection); };
    handlers.log = [this](const std::string& line) { Log(line); };
    listener_.reset();
    listener_ = std::make_unique<PushListener>(std::move(handlers),
                                               [peers](const std::string& peer) { return peers->Allows(peer); });
    if (auto opened = listener_->Open(ports_.push); !opened) {
        listener_.reset();
        Log("push listener on port " + std::to_string(ports_.push) + ": " + opened.error().message);
        return opened;
    }
    return {};
}

void MainWindow::Connect() {
    dialog_->Remember();
    auto peers = std::make_shared<PushPeers>();
    if (auto opened = OpenPushListener(peers); !opened) {
        ShowMessage(dialog_, dialog_->connectErrorText() + "\n" + Q(opened.error().message));
        return;
    }
    holdPushes_ = true;
    heldPushes_.clear();
    auto attempt = std::make_shared<LoginAttempt>();
    attempt->host = dialog_->server().toStdString();
    attempt->user = dialog_->userName().toStdString();
    attempt->password = dialog_->password().toStdString();
    ConsoleRequest request;
    request.host = attempt->host;
    request.bytes = LoginRequestBytes(attempt->user, attempt->password);
    request.readReply = true;
    request.readTimeout = kLoginReadTimeout;
    dialog_->SetPending(true);
    const std::uint16_t port = ports_.request;
    client_->Post([this, attempt, peers, request = std::move(request), port, post = client_->poster(),
                   cancel = client_->cancel()] {
        attempt->isLocal = IsLocalServer(attempt->host);
        if (auto addresses = qv::platform::ResolveIpv4(attempt->host)) attempt->serverAddresses = *addresses;
        if (attempt->isLocal) attempt->localAddresses = qv::platform::LocalIpv4Addresses();
        std::vector<std::string> allowed = attempt->serverAddresses;
        allowed.insert(allowed.end(), attempt->localAddresses.begin(), attempt->localAddresses.end());
        peers->Set(attempt->isLocal, std::move(allowed));
        auto bytes = Exchange(request, port, cancel);
        if (!bytes) {
            attempt->error = bytes.error().message;
        } else if (auto reply = ParseLoginReply(*bytes); !reply) {
            attempt->error = reply.error().message;
        } else {
            attempt->reply = std::move(*reply);
        }
        post(this, [this, attempt] { FinishLogin(attempt); });
    });
}

void MainWindow::FinishLogin(const std::shared_ptr<LoginAttempt>& attempt) {
    dialog_->SetPending(false);
    if (!attempt->error.empty() || !attempt->reply.accepted) {
        // No session: nothing may push to this console.
        listener_.reset();
        holdPushes_ = false;
        heldPushes_.clear();
    }
    if (!attempt->error.empty()) {
        Log("login to " + attempt->host + " failed: " + attempt->error);
        dialog_->Load();
        ShowMessage(dialog_, dialog_->connectErrorText() + "\n" + Q(attempt->error));
        return;
    }
    if (!attempt->reply.accepted) {
        Log("login of " + attempt->user + " at " + attempt->host + " refused");
        dialog_->Load();
        ShowMessage(dialog_, dialog_->loginErrorText());
        return;
    }
    serverHost_ = attempt->host;
    loggedIn_ = true;
    serverIsLocal_ = attempt->isLocal;

    Log("logged in as " + attempt->user + " at " + attempt->host);
    ApplyDump(attempt->reply.dump, attempt->password);
    // What was pushed while the dump was on its way is newer than the dump.
    holdPushes_ = false;
    std::vector<PushMessage> held;
    held.swap(heldPushes_);
    for (const PushMessage& message : held) ApplyPush(message);
    dialog_->SetLoggedIn();
    dialog_->hide();
    ShowPage(devicePage_->widget(), menuItem("Label4"));
    show();
    activateWindow();
    emit loggedInShown();
}

void MainWindow::ApplyDump(const ConfigurationDump& dump, const std::string& password) {
    devicePage_->CreateDeviceControlPools();
    previousAddresses_.clear();
    syncKeys_.clear();

    languages_.Reset(dump.languages);
    languages_.Apply(dialog_->languageName().toStdString());
    {
        const QSignalBlocker block(languageBox_);
        languageBox_->clear();
        for (const DumpLanguage& l : languages_.languages()) languageBox_->addItem(Q(l.name));
        languageBox_->setCurrentIndex(languages_.index());
    }
    texts_.Apply();

    users_ = dump.users;
    rights_ = {};
    const std::string me = dialog_->userName().toStdString();
    // The server sends no passwords: the console keeps the one typed.
    loginPassword_ = password;
    for (DumpUser& u : users_)
        if (u.name == me) u.password = password;
    for (std::size_t i = 1; i < users_.size(); ++i) {
        if (users_[i].name != me) continue;
        rights_.listening = users_[i].listening;
        rights_.settings = users_[i].settings;
        rights_.deletion = users_[i].deletion;
        break;
    }
    rights_.administrator = !users_.empty() && users_.front().name == me;
    const bool mayChange = rights_.administrator || rights_.settings;
    menuItem("Label13")->setEnabled(mayChange);
    menuItem("Label5")->setEnabled(mayChange);

    ApplyLines(dump);
    settings_ = dump.settings;
    codecs1_ = dump.codecs1;
    codecs2_ = dump.codecs2;
    for (const NetworkRecorder& r : dump.networkRecorders)
        previousAddresses_.push_back({r.addresses.ip, r.addresses.deviceId});
    devicePage_->ApplyRecorderSettings(dump);
    syncKeys_ = dump.syncKeys;
    sql_ = dump.sql;
    menuItem("Label3")->setEnabled(settings_.numberSource == 3);

    // The administration pages: the users with the login's user and
    // password (the popup's items for the administrator only), the settings
    // page's copy.
    usersPage_->Load(AdminUsersOf(users_), me, password);
    settingsCopy_ = SettingsCopyOf(settings_, codecs1_, codecs2_, syncKeys_, sql_);
}

void MainWindow::AddSyncDevice(const std::string& deviceId) {
    for (const SyncKey& k : syncKeys_)
        if (k.device == deviceId) return;
    // A recorder the login did not list starts on the CO side (flag 0).
    syncKeys_.push_back({deviceId, 0});
    settingsCopy_.syncDevices.push_back(deviceId);
    settingsCopy_.syncSides.push_back(admin::Side::CO);
}

void MainWindow::ApplyLines(const ConfigurationDump& dump) {
    lines_.Clear();
    std::string previous;
    int port = 0;
    bool first = true;
    for (const DumpLine& line : dump.lines) {
        // A recorder of a kind the console does not know gets no block and
        // no rows: its place in the table would stand beside no block.
        if (!qv::ParseDeviceId(line.deviceId)) {
            if (first || line.deviceId != previous) Log("recorder " + line.deviceId + " skipped: not a known kind");
            first = false;
            previous = line.deviceId;
            continue;
        }
        if (first || line.deviceId != previous) port = 1;
        LineRow row;
        row.deviceId = line.deviceId;
        row.name = line.name;
        row.port = std::to_string(port);
        row.enabled = line.enabled;
        const bool zm = line.deviceId.size() >= 9 && line.deviceId[8] == 'M';
        row.zmMode = zm ? (line.mode == "1" ? 1 : 2) : 0;
        if (line.busy && line.callInfo) {
            row.ext = line.numberB;
            row.number = NumberText(line.direction != 0, line.numberA, languages_.Text(kTextOutgoing),
                                    languages_.Text(kTextIncoming));
        }
        const int r = lines_.AddRow(std::move(row));
        if (line.busy) lines_.MarkRowBusy(r);
        const bool newRecorder = first || line.deviceId != previous;
        first = false;
        previous = line.deviceId;
        if (newRecorder) devicePage_->BuildDevicePanels(line.deviceId, line.enabled, line.recorderFlag);
        ++port;
    }
    lines_.SetLinesPresent(lines_.size() > 0);
    if (lines_.size() == 0) devicePage_->ShowNoDevicesPicture();
    devicePage_->Reload();
}

void MainWindow::ApplyLanguage(const QString& name) {
    languages_.Apply(name.toStdString());
    {
        const QSignalBlocker block(languageBox_);
        languageBox_->setCurrentIndex(languages_.index());
    }
    texts_.Apply();
}

// --- Pushes ----------------------------------------------------------------

bool MainWindow::ExtKey(const std::string& deviceId) const {
    if (deviceId.size() >= 9 && deviceId[8] == 'K') return true;
    for (const SyncKey& k : syncKeys_)
        if (k.device == deviceId) return k.side == 1;
    return false;
}

void MainWindow::DropSyncDevice(const std::string& deviceId) {
    std::erase_if(syncKeys_, [&](const SyncKey& k) { return k.device == deviceId; });
    auto& devices = settingsCopy_.syncDevices;
    auto& sides = settingsCopy_.syncSides;
    for (std::size_t i = devices.size(); i-- > 0;) {
        if (devices[i] != deviceId) continue;
        devices.erase(devices.begin() + static_cast<std::ptrdiff_t>(i));
        if (i < sides.size()) sides.erase(sides.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void MainWindow::ApplyPush(const PushMessage& message) {
    if (holdPushes_) {
        heldPushes_.push_back(message);
        return;
    }
    const std::string outgoing = languages_.Text(kTextOutgoing), incoming = languages_.Text(kTextIncoming);
    for (const PushEvent& event : message.events) {
        std::vector<int> changed;
        if (auto* busy = std::get_if<LineBusyEvent>(&event)) {
            if (auto r = lines_.MarkBusy(busy->deviceId, busy->line)) changed.push_back(*r);
        } else if (auto* idle = std::get_if<LineFreeEvent>(&event)) {
            if (auto r = lines_.MarkFree(idle->deviceId, idle->line, idle->state)) changed.push_back(*r);
        } else if (auto* number = std::get_if<NumberEvent>(&event)) {
            const std::string text = NumberText(number->incoming, number->other, outgoing, incoming);
            if (auto r = lines_.SetNumbers(number->deviceId, number->line, number->ext, text)) changed.push_back(*r);
        } else if (auto* call = std::get_if<CallDataEvent>(&event)) {
            ShowCallerNumber(*call, 1);
        } else if (auto* record = std::get_if<CallInfoEvent>(&event)) {
            if (callInfoHook_) callInfoHook_(*record);
            else Log("new record of line " + record->lineName + " " + record->date + " " + record->time +
                     " not shown: no records grid");
        } else if (auto* state = std::get_if<DeviceStateEvent>(&event)) {
            devicePage_->UpdateDeviceState(*state);
        } else if (auto* search = std::get_if<DeviceSearchEvent>(&event)) {
            devicePage_->ApplyDeviceSearchResult(*search);
        } else if (std::holds_alternative<LinesPresentEvent>(event)) {
            lines_.SetLinesPresent(true);
        }
        if (!changed.empty()) devicePage_->RowsChanged(changed);
    }
}

void MainWindow::ShowCallerNumber(CallDataEvent event, int attempt) {
    const std::string text = NumberText(event.incoming, event.other, languages_.Text(kTextOutgoing),
                                        languages_.Text(kTextIncoming));
    const std::vector<int> rows =
        lines_.ApplyCallData(event.line, event.ext, text, [this](const std::string& id) { return ExtKey(id); });
    if (!rows.empty()) {
        devicePage_->RowsChanged(rows);
        return;
    }
    // The call data often comes before the line is marked busy: try again.
    if (attempt < kCallDataAttempts)
        QTimer::singleShot(kCallDataPause, this, [this, event, attempt] { ShowCallerNumber(event, attempt + 1); });
}

// --- Activation, menu actions, the end -------------------------------------

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!activated_) {
        activated_ = true;
        FirstActivation();
    }
}

void MainWindow::FirstActivation() {
    const QSettings registry("Quorvox4", "QVConsole");
    QString folder = registry.value("TempData").toString().trimmed();
    if (folder.endsWith('/') || folder.endsWith('\\')) folder.chop(1);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).trimmed();
    downloadFolder_ = folder;
    ShowPage(devicePage_->widget(), menuItem("Label4"));
}

void MainWindow::OpenManual() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString((installRoot_ / kManualName).string())));
}

void MainWindow::ShowAbout() {
    AboutBox about(texts_, this);
    about.exec();
}

void MainWindow::RestartModules() {
    ConsoleRequest request;
    request.host = serverHost_;
    request.bytes = Command('5');
    request.readTimeout = kRestartReadTimeout;
    client_->Send(std::move(request), this, [this](qv::Result<std::string> sent) {
        if (!sent) {
            ShowMessage(this, Q(languages_.Text(kTextConnectError)) + "\n" + Q(sent.error().message));
            return;
        }
        close();
    });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // Gone from the screen at once; the logout may take its time-out.
    hide();
    dialog_->hide();
    Shutdown();
    QApplication::quit();
}

void MainWindow::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    for (const fs::path& file : downloadedTempFiles_) {
        std::error_code ec;
        fs::remove(file, ec);
    }
    downloadedTempFiles_.clear();
    if (!loggedIn_) return;
    listener_.reset();
    // `conlan` first: a server that cannot be reached must not cost the
    // next start its language.
    if (languages_.chosen()) WriteWholeFile(folder_ / "conlan", ConlanBytes(ConlanTextsOf(languages_)));
    ConsoleRequest logout;
    logout.host = serverHost_;
    logout.bytes = Command('j');
    if (!client_->SendAndWait(std::move(logout), std::chrono::seconds(9)))
        Log("logout from " + serverHost_ + " could not be sent");
}

}  // namespace qvconsole
