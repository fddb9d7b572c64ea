#include "console/devices/line_table_page.h"

#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "console/records/console_client.h"
#include "console/records/message_box.h"
#include "console/records/text_registry.h"

namespace qvconsole {

namespace {

constexpr int kRowHeight = 20;        // a line of the table, and of a block
constexpr int kBlocksColumn = 259;    // the blocks' room at the right of the table
constexpr int kWheelStep = 50;        // pixels the page scrolls per notch
constexpr int kDesignTableWidth = 449;
constexpr int kDesignWidths[kLineTableColumns] = {65, 106, 47, 96, 125};
constexpr int kBlankRows = 4;
constexpr std::size_t kConnectErrorText = 145;
constexpr auto kPendingCheck = std::chrono::milliseconds(100);

}  // namespace

LineTablePage::LineTablePage(DevicePageContext context) : context_(std::move(context)) {
    page_ = new QWidget;
    page_->setObjectName("Frame11");
    auto* layout = new QVBoxLayout(page_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    model_ = new LineTableModel(context_.lines, context_.texts, this);
    model_->mayEditName = [this] { return mayChange(); };
    model_->commitName = [this](int row, const QString& text) { return CommitName(row, text); };

    header_ = new QHeaderView(Qt::Horizontal, page_);
    header_->setObjectName("PaintBox1Header");
    header_->setModel(model_);
    header_->setSectionResizeMode(QHeaderView::Fixed);
    header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header_->setFixedHeight(24);
    layout->addWidget(header_);

    scroll_ = new QScrollArea(page_);
    scroll_->setObjectName("Frame11Scroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    content_->setObjectName("Frame11Content");
    content_->setAutoFillBackground(true);
    QPalette white = content_->palette();
    white.setColor(QPalette::Window, Qt::white);
    content_->setPalette(white);
    scroll_->setWidget(content_);
    scroll_->viewport()->installEventFilter(this);
    layout->addWidget(scroll_, 1);

    table_ = new QTableView(content_);
    table_->setObjectName("Conf");
    table_->setModel(model_);
    delegate_ = new LineTableDelegate(table_);
    delegate_->typed = [this] { namesPending_ = true; };
    table_->setItemDelegate(delegate_);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    table_->setTabKeyNavigation(false);
    table_->setGridStyle(Qt::SolidLine);
    QPalette grid = table_->palette();
    grid.setColor(QPalette::Base, Qt::white);
    grid.setColor(QPalette::Button, QColor(222, 232, 232));
    table_->setPalette(grid);
    table_->setStyleSheet("QTableView { gridline-color: rgb(222,232,232); }");
    table_->viewport()->installEventFilter(this);
    table_->installEventFilter(this);
    QObject::connect(table_, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) {
        if (namesPending_) SendLineNames(-1, {});
        if (index.column() == 0) SwitchListening(index.row());
    });

    spread_.widths.assign(std::begin(kDesignWidths), std::end(kDesignWidths));
    spread_.lastWidth = kDesignTableWidth;

    noDevices_ = new QLabel(content_);
    noDevices_->setObjectName("NoDevices");
    noDevices_->setAlignment(Qt::AlignCenter);
    noDevices_->setPixmap(QIcon(":/qvconsole.png").pixmap(64, 64));
    noDevices_->setStyleSheet("QLabel { border: 1px solid rgb(127,157,185); background: rgb(244,247,250); }");
    noDevices_->resize(242, 81);
    noDevices_->hide();

    blocks_ = std::make_unique<DeviceBlocks>(content_, context_.texts, context_.rights);
    actions_ = new DeviceActions(page_, context_.texts, context_.rights, context_.serverHost, context_.client.port(),
                                 context_.devicePageBusy, [this] { ApplyPendingStates(); }, clock_,
                                 [this](const std::string& deviceId) {
                                     std::vector<std::string> names;
                                     for (int r = 0; r < context_.lines.size(); ++r)
                                         if (context_.lines.row(r).deviceId == deviceId)
                                             names.push_back(context_.lines.row(r).name);
                                     return names;
                                 });
    removal_ = new DeviceRemovalBinding(
        {context_.lines, *blocks_, *model_, table_, *actions_},
        {[this] {
             if (namesPending_) SendLineNames(-1, {});
         },
         [this] { StopLineListening(); }, [this] { ShowNoDevicesPicture(); }, context_.forgetSyncDevice,
         [this](const std::string& id) {
             nameless_.erase(id);
             pending_.erase(id);
             FitContent();
         }},
        context_.client, context_.serverHost, page_);
    pendingTimer_ = new QTimer(this);
    pendingTimer_->setInterval(kPendingCheck);
    QObject::connect(pendingTimer_, &QTimer::timeout, this, [this] { ApplyPendingStates(); });

    context_.texts.Join(table_, [this](const LanguageState&) {
        model_->Retext();
        table_->setAccessibleName(context_.texts.Text(1));
        noDevices_->setAccessibleName(context_.texts.Text(132));
    });
    FitContent();
}

LineTablePage::~LineTablePage() {
    // The filters go first: the widgets send events while they are torn down.
    for (const DeviceBlocks::Block& b : blocks_->blocks())
        if (b.panel) b.panel->frame->removeEventFilter(this);
    scroll_->viewport()->removeEventFilter(this);
    table_->viewport()->removeEventFilter(this);
    table_->removeEventFilter(this);
    delete page_;
}

QWidget* LineTablePage::widget() { return page_; }

// --- Geometry --------------------------------------------------------------

void LineTablePage::FitContent() {
    const int width = std::max(scroll_->viewport()->width(), kBlocksColumn + 200);
    const int rows = model_->rowCount();
    const int tableHeight = rows * kRowHeight;
    const int blocksHeight = std::max(blocks_->nextBlockTop() + 1, PanelsBottom());
    content_->resize(width, std::max({tableHeight, blocksHeight, noDevices_->isVisible() ? 81 : 0}));
    spread_.Apply(width - kBlocksColumn);
    for (int c = 0; c < kLineTableColumns; ++c) {
        table_->setColumnWidth(c, spread_.widths[static_cast<std::size_t>(c)]);
        header_->resizeSection(c, spread_.widths[static_cast<std::size_t>(c)]);
    }
    table_->setGeometry(0, 0, width - kBlocksColumn, std::max(tableHeight, 0));
    noDevices_->move(width - kBlocksColumn, -1);
    blocks_->Relayout();
}

namespace {
// The panels are told by a property, not by the blocks: a block's widgets
// may be on their way out (their hide comes through here) while the list
// still names them.
constexpr const char* kPanelProperty = "qvParamPanel";
}  // namespace

void LineTablePage::Wire(const DeviceBlocks::Block& block) {
    actions_->Wire(block);
    removal_->Wire(block);
    if (!block.panel) return;
    block.panel->frame->setProperty(kPanelProperty, true);
    block.panel->frame->installEventFilter(this);
}

bool LineTablePage::IsPanel(const QObject* object) const { return object->property(kPanelProperty).toBool(); }

int LineTablePage::PanelsBottom() const {
    int bottom = 0;
    for (const QObject* child : content_->children())
        if (const auto* w = qobject_cast<const QWidget*>(child); w && IsPanel(w) && !w->isHidden())
            bottom = std::max(bottom, w->geometry().bottom() + 1);
    return bottom;
}

bool LineTablePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        FitContent();
    } else if (watched == table_->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const int notches = wheel->angleDelta().y() / 120;
        QScrollBar* bar = scroll_->verticalScrollBar();
        bar->setValue(bar->value() - notches * kWheelStep);
        return true;
    } else if (watched == table_ && event->type() == QEvent::FocusIn) {
        // The line table taking the focus closes the ZM4 panels over it.
        blocks_->HidePanels(true);
    } else if (event->type() == QEvent::Show && IsPanel(watched)) {
        // An open panel may reach below the last block: the page grows to it.
        FitContent();
    } else if (event->type() == QEvent::Hide && IsPanel(watched)) {
        // Later: the panel may be hiding because its block is being deleted.
        QTimer::singleShot(0, this, [this] { FitContent(); });
    } else if (watched == table_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = table_->currentIndex();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && current.isValid() &&
            current.column() == 0) {
            SwitchListening(current.row());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// --- The login's calls -----------------------------------------------------

void LineTablePage::CreateDeviceControlPools() {
    blocks_->Clear();
    nameless_.clear();
    pending_.clear();
    namesPending_ = false;
    noDevices_->hide();
    model_->SetNoDevices(false);
}

void LineTablePage::BuildDevicePanels(const std::string& deviceId, bool enabled, bool) {
    const auto id = qv::ParseDeviceId(deviceId);
    if (!id) {
        context_.log("recorder " + deviceId + " not shown: " + id.error().message);
        return;
    }
    if (blocks_->find(deviceId)) return;
    blocks_->Build(*id, enabled, true);
    Wire(*blocks_->find(deviceId));
    FitContent();
}

void LineTablePage::ShowNoDevicesPicture() {
    model_->SetNoDevices(true);
    noDevices_->show();
    noDevices_->raise();
    FitContent();
    table_->setGeometry(0, 0, table_->width(), kBlankRows * kRowHeight);
}

void LineTablePage::ApplyRecorderSettings(const ConfigurationDump& dump) {
    for (const ZsIdleValues& zs : dump.zs) blocks_->ApplyIdleValues(zs.deviceId, zs.idle1, zs.idle2);
    for (const NetworkRecorder& n : dump.networkRecorders) {
        const RecorderAddresses& a = n.addresses;
        blocks_->ApplyZwnSettings(a.deviceId, a.mac, a.ip, a.receiverMac, a.receiverIp, n.mode, n.values);
    }
    for (const ZsxRecorder& zsx : dump.zsx) {
        const RecorderAddresses& a = zsx.head.addresses;
        blocks_->ApplyZsxSettings(a.deviceId, a.mac, a.ip, a.receiverMac, a.receiverIp, zsx.head.sourcePort,
                                  zsx.head.destinationPort, zsx.head.mode, zsx.lineLengths);
    }
    for (const PortedRecorder& zkx : dump.zkx) blocks_->ApplyZkxSettings(zkx);
    for (const Zm4Recorder& zm4 : dump.zm4) blocks_->ApplyZm4Settings(zm4);
}

void LineTablePage::ApplyDeviceSearchResult(const DeviceSearchEvent& r) { blocks_->ApplyDevicePush(r); }

SearchWindow& LineTablePage::searchWindow(ProgressWindow& window) {
    if (!search_) search_ = new SearchWindow(window, *actions_, context_.client, context_.serverHost, this);
    return *search_;
}

void LineTablePage::SearchNetworkRecorders(ProgressWindow& window) { searchWindow(window).Start(); }

void LineTablePage::RowsChanged(const std::vector<int>& rows) { model_->RowsChanged(rows); }

void LineTablePage::Reload() {
    model_->Reload();
    FitContent();
    if (noDevices_->isVisible()) table_->setGeometry(0, 0, table_->width(), kBlankRows * kRowHeight);
}

void LineTablePage::HideSettingsPanels() { blocks_->HidePanels(false); }

// --- Device states ---------------------------------------------------------

void LineTablePage::UpdateDeviceState(const DeviceStateEvent& state) {
    if (context_.devicePageBusy.load()) {
        pending_[state.deviceId] = state;
        if (!pendingTimer_->isActive()) pendingTimer_->start();
        return;
    }
    ApplyState(state);
}

void LineTablePage::ApplyPendingStates() {
    if (context_.devicePageBusy.load()) return;
    pendingTimer_->stop();
    std::map<std::string, DeviceStateEvent> waiting;
    waiting.swap(pending_);
    for (const auto& [id, state] : waiting) ApplyState(state);
}

void LineTablePage::ApplyState(const DeviceStateEvent& state) {
    const auto id = qv::ParseDeviceId(state.deviceId);
    if (!id) {
        context_.log("state of recorder " + state.deviceId + " skipped: " + id.error().message);
        return;
    }
    std::vector<int> rows;
    for (int r = 0; r < context_.lines.size(); ++r) {
        if (context_.lines.row(r).deviceId != state.deviceId) continue;
        context_.lines.SetRowEnabled(r, state.present);
        rows.push_back(r);
    }
    if (rows.empty()) {
        AddLateRecorder(*id, state.present);
        return;
    }
    blocks_->ApplyState(state.deviceId, state.present, state.quality, state.signal);
    model_->RowsChanged(rows);
}

void LineTablePage::AddLateRecorder(const qv::DeviceId& id, bool connected) {
    if (context_.lines.size() == 0) {
        noDevices_->hide();
        model_->SetNoDevices(false);
    }
    scroll_->verticalScrollBar()->setValue(0);
    const int lines = LineCountOf(id.kind);
    for (int port = 1; port <= lines; ++port) {
        LineRow row;
        row.deviceId = id.text;
        row.port = std::to_string(port);
        row.enabled = connected;
        row.zmMode = id.text[8] == 'M' ? 1 : 0;
        context_.lines.AddRow(std::move(row));
    }
    context_.lines.SetLinesPresent(true);
    nameless_.insert(id.text);
    context_.log("recorder " + id.text + " joined; its line names stay on the server until one of them is edited");
    blocks_->Build(id, connected, false);
    Wire(*blocks_->find(id.text));
    model_->Reload();
    FitContent();
    // It joins the recorders the general settings offer for synchronisation.
    if (context_.recorderJoined) context_.recorderJoined(id.text);
}

// --- Line names ------------------------------------------------------------

bool LineTablePage::CommitName(int row, const QString& text) {
    const std::string typed = text.toStdString();
    const std::string before = context_.lines.row(row).name;
    if (auto problem = LineNameProblem(typed)) {
        context_.log("line name \"" + typed + "\" refused: " + *problem);
        return false;
    }
    if (auto other = DuplicateNameRow(context_.lines, row, typed)) {
        context_.log("line name \"" + StoredLineName(typed) + "\" refused: row " + std::to_string(*other + 1) +
                     " has it");
        return false;
    }
    // An unchanged name sends nothing now; a key typed into it still makes
    // the next press on the table send the names.
    const std::string stored = StoredLineName(typed);
    if (stored == before) return true;
    context_.lines.SetRowName(row, stored);
    nameless_.erase(context_.lines.row(row).deviceId);
    SendLineNames(row, before);
    return true;
}

void LineTablePage::SendLineNames(int row, const std::string& before) {
    namesPending_ = false;
    const std::string recorder = row >= 0 ? context_.lines.row(row).deviceId : std::string();
    Send('o', SaveLineNamesRequest(context_.lines, nameless_), false, [this, row, before, recorder] {
        // The server has not got the name: the cell shows what it holds.
        if (row >= 0 && row < context_.lines.size() && context_.lines.row(row).deviceId == recorder) {
            context_.lines.SetRowName(row, before);
            model_->RowsChanged({row});
        }
    });
}

// --- Listening -------------------------------------------------------------

void LineTablePage::SwitchListening(int row) {
    LineTable& lines = context_.lines;
    if (!lines.linesPresent() || row < 0 || row >= lines.size()) return;
    const int listened = lines.listeningRow();
    if (listened == row) {
        lines.SetListeningRow(-1);
        model_->RowsChanged({row});
        StopLineListening();
        return;
    }
    if (listened >= 0) {
        lines.SetListeningRow(-1);
        model_->RowsChanged({listened});
        StopLineListening();
    }
    if (context_.rights.administrator || context_.rights.listening) {
        lines.SetListeningRow(row);
        model_->RowsChanged({row});
        StartLineListening(row);
    }
}

void LineTablePage::StartLineListening(int row) {
    const LineRow& line = context_.lines.row(row);
    if (player_) player_->Begin(line.deviceId.size() >= 9 && line.deviceId[8] == 'M');
    Send('l', StartListeningRequest(line.deviceId, line.port), false);
}

void LineTablePage::StopLineListening() {
    // The local player stops first, so audio never goes on under "выкл"
    // when the server does not answer the stop.
    if (player_) player_->End();
    Send('s', StopListeningRequest(), true);
}

void LineTablePage::Send(char command, std::string bytes, bool readReply, std::function<void()> failed) {
    ConsoleRequest request;
    request.host = context_.serverHost;
    request.bytes = std::move(bytes);
    request.readReply = readReply;
    request.readTimeout = kRequestReadTimeout;
    context_.client.Send(std::move(request), page_, [this, command, failed](qv::Result<std::string> sent) {
        if (sent) {
            emit requestSent(command);
            return;
        }
        context_.log(std::string("request ") + command + " failed: " + sent.error().message);
        if (failed) failed();
        emit requestFailed(command);
        ShowMessage(page_, context_.texts.Text(kConnectErrorText) + "\n" + QString::fromStdString(sent.error().message));
    });
}

}  // namespace qvconsole
