#include "console/devices/line_table_page.h"

#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QTableView>
#include <QVBoxLayout>

namespace qvconsole {

namespace {
// Header boundaries of the line table: 328, 436, 485, 583, 710 from the
// window's left edge, whose right area starts at 261.
constexpr int kColumnWidths[kLineTableColumns] = {67, 108, 49, 98, 240};
}  // namespace

LineTablePage::LineTablePage(DevicePageContext context) : context_(context) {
    page_ = new QWidget;
    page_->setObjectName("Frame11");
    auto* layout = new QVBoxLayout(page_);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new QTableView(page_);
    table_->setObjectName("Conf");
    model_ = new LineTableModel(context_.lines, context_.texts, table_);
    table_->setModel(model_);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < kLineTableColumns; ++c) table_->setColumnWidth(c, kColumnWidths[c]);
    QPalette palette = table_->palette();
    palette.setColor(QPalette::Base, QColor(222, 232, 232));
    table_->setPalette(palette);
    table_->setTabKeyNavigation(false);
    layout->addWidget(table_, 1);
    noDevices_ = new QLabel(page_);
    noDevices_->setObjectName("NoDevices");
    noDevices_->setAlignment(Qt::AlignCenter);
    noDevices_->setPixmap(QIcon(":/qvconsole.png").pixmap(96, 96));
    noDevices_->hide();
    layout->addWidget(noDevices_);
    context_.texts.Join(table_, [this](const LanguageState&) {
        model_->Retext();
        table_->setAccessibleName(context_.texts.Text(1));
        noDevices_->setAccessibleName(context_.texts.Text(132));
    });
}

LineTablePage::~LineTablePage() { delete page_; }

QWidget* LineTablePage::widget() { return page_; }

void LineTablePage::CreateDeviceControlPools() {
    noDevices_->hide();
    model_->SetNoDevices(false);
}

void LineTablePage::BuildDevicePanels(const std::string&, bool, bool) { model_->Reload(); }

void LineTablePage::ShowNoDevicesPicture() {
    model_->SetNoDevices(true);
    noDevices_->show();
}

void LineTablePage::ApplyRecorderSettings(const ConfigurationDump&) {}

void LineTablePage::UpdateDeviceState(const DeviceStateEvent&) {}

void LineTablePage::ApplyDeviceSearchResult(const DeviceSearchEvent&) {}

void LineTablePage::RowsChanged(const std::vector<int>& rows) { model_->RowsChanged(rows); }

void LineTablePage::Reload() { model_->Reload(); }

void LineTablePage::HideSettingsPanels() {}

}  // namespace qvconsole
