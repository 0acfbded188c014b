// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProxiesWindow.h"

#include "ConnectionsDelegate.h"
#include "ConnectionsGrid.h"
#include "ConnectionsModel.h"
#include "ErrorBox.h"
#include "FetchLimits.h"
#include "GridPane.h"
#include "GridTools.h"
#include "PasswordPrompt.h"
#include "ProxiesModel.h"
#include "ProxyDialog.h"
#include "session/ProxyFleet.h"
#include "util/RegularFile.h"
#include "util/UserSettings.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The merged grid's columns as the main grid's design has them, the Proxy column after the peer.
QList<int> GridColumnWidths()
{
    return {129, 100, 231, 69, 72, 60, 73, 72};
}
constexpr int GridDesignWidth = 836;

constexpr char PeriodKey[] = "proxiesWindow/periodSeconds";

QString ChooseCachemgrConf(QWidget *parent)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Import cachemgr.conf"), {},
        QStringLiteral("cachemgr.conf (cachemgr.conf *.conf);;All files (*)"));
}

} // namespace

ProxiesWindow::ProxiesWindow(ErrorBox &errors, const WindowServices &services, QWidget *parent)
    : QWidget(parent, Qt::Window), m_errors(errors), m_list(ProxyList::load()),
      m_fleet(new ProxyFleet(this, AnalysisPool::shared(), services.clock)),
      m_passwords(new PasswordPrompt(
          this, errors, services.secretStore ? services.secretStore() : MakeDesktopSecretStore())),
      m_chooseFile(ChooseCachemgrConf)
{
    setObjectName(QStringLiteral("ProxiesWindow"));
    setWindowTitle(QStringLiteral("Proxies"));
    setAccessibleName(QStringLiteral("Proxies"));
    m_passwords->setObjectName(QStringLiteral("Passwords"));
    m_fleet->setPasswordSource(m_passwords);
    const FetchLimits limits = FetchLimits::proxiesWindow();
    m_fleet->setMaxAnswerSize(limits.maxAnswerBytes);
    m_fleet->setTimeLimit(limits.timeLimit);
    createControls(services);

    const int seconds = UserSettings().value(QLatin1String(PeriodKey), 5).toInt();
    m_period->setValue(seconds);
    m_fleet->setPeriod(std::chrono::seconds(m_period->value()));
    connect(m_period, &QSpinBox::valueChanged, this, &ProxiesWindow::periodChanged);
    listChanged();
    resize(1000, 680);
}

ProxiesWindow::~ProxiesWindow()
{
    // The pollers give up their questions while the prompt is still there to close them.
    m_fleet->setProxies({});
    m_passwords->dismissAll();
}

void ProxiesWindow::createControls(const WindowServices &services)
{
    auto *layout = new QVBoxLayout(this);
    auto *menuBar = new QMenuBar(this);
    layout->setMenuBar(menuBar);
    QMenu *menu = menuBar->addMenu(QStringLiteral("&Proxies"));
    menu->setObjectName(QStringLiteral("ProxiesMenu"));
    const auto item = [&](const QString &text, const QKeySequence &keys, auto handler) {
        QAction *action = menu->addAction(text);
        action->setShortcut(keys);
        ConnectHandler(m_errors, action, &QAction::triggered, this, handler);
        return action;
    };
    item(QStringLiteral("&Import cachemgr.conf…"), QKeySequence(Qt::CTRL | Qt::Key_I),
        &ProxiesWindow::chooseAndImport);
    menu->addSeparator();
    item(QStringLiteral("&Add…"), QKeySequence(Qt::Key_Insert), &ProxiesWindow::addProxy);
    item(QStringLiteral("&Edit…"), QKeySequence(Qt::Key_F2), &ProxiesWindow::editProxy);
    item(QStringLiteral("&Remove"), QKeySequence::Delete, &ProxiesWindow::removeProxy);
    menu->addSeparator();
    item(QStringLiteral("&Close"), QKeySequence::Close, &QWidget::close);

    auto *row = new QHBoxLayout;
    const auto button = [&](const QString &text, const char *name, auto handler) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        ConnectHandler(m_errors, b, &QPushButton::clicked, this, handler);
        row->addWidget(b);
        return b;
    };
    button(QStringLiteral("Add…"), "btn_add", &ProxiesWindow::addProxy);
    button(QStringLiteral("Edit…"), "btn_edit", &ProxiesWindow::editProxy);
    button(QStringLiteral("Remove"), "btn_remove", &ProxiesWindow::removeProxy);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("lbl_note"));
    m_note->setWordWrap(true);
    row->addWidget(m_note, 1);
    auto *every = new QLabel(QStringLiteral("Refresh e&very"), this);
    m_period = new QSpinBox(this);
    m_period->setObjectName(QStringLiteral("spn_period"));
    m_period->setRange(1, 3600);
    m_period->setSuffix(QStringLiteral(" s"));
    m_period->setAccessibleName(QStringLiteral("Refresh period in seconds"));
    every->setBuddy(m_period);
    row->addWidget(every);
    row->addWidget(m_period);
    layout->addLayout(row);

    auto *split = new QSplitter(Qt::Vertical, this);
    auto *top = new QSplitter(Qt::Horizontal, split);
    m_proxiesModel = new ProxiesModel(*m_fleet, this);
    m_table = new QTableView(top);
    m_table->setObjectName(QStringLiteral("ProxyTable"));
    m_table->setAccessibleName(QStringLiteral("Proxies"));
    m_table->setModel(m_proxiesModel);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    ConnectHandler(
        m_errors, m_table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &at) {
            const ProxyEntry &entry = m_fleet->entry(at.row());
            emit proxyOpened(entry.host, QString::number(entry.port));
        });
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &ProxiesWindow::showDetails);
    connect(m_fleet, &ProxyFleet::statusChanged, this, [this](int index) {
        if (index == selectedRow())
            showDetails();
    });

    auto *details = new QWidget(top);
    details->setObjectName(QStringLiteral("DetailsPane"));
    auto *detailsLayout = new QVBoxLayout(details);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    m_details = new QPlainTextEdit(details);
    m_details->setObjectName(QStringLiteral("DiagnosisText"));
    m_details->setAccessibleName(QStringLiteral("Diagnosis"));
    m_details->setReadOnly(true);
    m_copy = new QPushButton(QStringLiteral("&Copy the lines"), details);
    m_copy->setObjectName(QStringLiteral("btn_copy"));
    ConnectHandler(m_errors, m_copy, &QPushButton::clicked, this, &ProxiesWindow::copyLines);
    detailsLayout->addWidget(m_details, 1);
    detailsLayout->addWidget(m_copy, 0, Qt::AlignRight);
    top->setStretchFactor(0, 4);
    top->setStretchFactor(1, 1);
    top->setSizes({800, 200}); // the table's twelve columns first

    m_pane = new GridPane(split);
    m_pane->setObjectName(QStringLiteral("MergedGridPane"));
    ConnectionsGrid *grid = m_pane->grid();
    grid->setObjectName(QStringLiteral("MergedGrid"));
    grid->setAccessibleName(QStringLiteral("Connections of all proxies"));
    m_gridModel = new ConnectionsModel(this, ConnectionsModel::Layout::Merged);
    m_gridModel->setObjectName(QStringLiteral("MergedModel"));
    m_gridModel->showTablesOf(m_fleet->connections());
    grid->setModel(m_gridModel);
    grid->setItemDelegate(new ConnectionsDelegate(grid));
    grid->setColumnWidths(GridColumnWidths(), GridDesignWidth);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    m_gridTools = new GridTools(*this, *m_pane, *m_gridModel, m_fleet->connections(), m_errors,
        services, GridTools::Grid::Merged);
    // The grid has the merged rows by now (ConnectionsModel::showTablesOf).
    connect(&m_fleet->connections(), &MergedConnections::tableMerged, m_gridTools,
        &GridTools::tableShown);
}

void ProxiesWindow::listChanged()
{
    m_list.save();
    const int row = selectedRow();
    m_fleet->setProxies(m_list.entries());
    m_proxiesModel->proxiesChanged();
    if (m_list.size() > 0)
        m_table->selectRow(qBound(0, row, m_list.size() - 1));
    showDetails();
}

int ProxiesWindow::selectedRow() const
{
    const QModelIndex current = m_table->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void ProxiesWindow::note(const QString &text)
{
    m_note->setText(text);
}

void ProxiesWindow::addProxy()
{
    auto *dialog = new ProxyDialog({}, m_passwords->storeAvailable(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    ConnectHandler(m_errors, dialog, &QDialog::accepted, this, [this, dialog] {
        const ProxyEntry entry = dialog->entry();
        if (m_list.add(entry) < 0) {
            note(QStringLiteral("%1 is listed already.").arg(entry.key()));
            return;
        }
        entryTaken(*dialog, entry);
        m_table->selectRow(m_list.size() - 1);
    });
    dialog->open();
}

void ProxiesWindow::entryTaken(const ProxyDialog &dialog, const ProxyEntry &entry)
{
    if (const auto credentials = dialog.credentials())
        m_passwords->give(entry.key(), *credentials, dialog.remember());
    note({});
    listChanged();
}

void ProxiesWindow::editProxy()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    auto *dialog = new ProxyDialog(m_list.entries()[row], m_passwords->storeAvailable(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    ConnectHandler(m_errors, dialog, &QDialog::accepted, this, [this, dialog, row] {
        const ProxyEntry entry = dialog->entry();
        if (row >= m_list.size() || !m_list.replace(row, entry)) {
            note(QStringLiteral("%1 is listed already.").arg(entry.key()));
            return;
        }
        entryTaken(*dialog, entry);
    });
    dialog->open();
}

void ProxiesWindow::removeProxy()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    m_list.remove(row);
    note({});
    listChanged();
}

void ProxiesWindow::chooseAndImport()
{
    const QString path = m_chooseFile(this);
    if (!path.isEmpty())
        importFile(path);
}

void ProxiesWindow::importFile(const QString &path)
{
    // Only a regular file, and only as much as a list of proxies takes: a FIFO would hold the
    // window up, a device fill its memory.
    QByteArray text;
    try {
        text = ReadSmallFile(path, qint64(4) << 20, QStringLiteral("a cachemgr.conf"));
    } catch (const Error &error) {
        note(QStringLiteral("%1 %2").arg(path, error.message()));
        return;
    }
    const CachemgrFile read = ReadCachemgrConf(text);
    const int added = m_list.import(read);
    QStringList parts {QStringLiteral("%1 of %2 proxies added from %3.")
                           .arg(added)
                           .arg(read.entries.size())
                           .arg(path)};
    for (const CachemgrSkipped &line : read.skipped)
        parts
            << QStringLiteral("Line %1 not taken, %2: %3").arg(line.line).arg(line.why, line.text);
    note(parts.join(u' '));
    if (added > 0)
        listChanged();
}

void ProxiesWindow::periodChanged(int seconds)
{
    QSettings settings = UserSettings();
    settings.setValue(QLatin1String(PeriodKey), seconds);
    m_fleet->setPeriod(std::chrono::seconds(seconds));
}

void ProxiesWindow::showDetails()
{
    const int row = selectedRow();
    if (row < 0 || row >= m_fleet->size()) {
        m_details->setPlainText({});
        m_copy->setEnabled(false);
        return;
    }
    const ProxyStatus &status = m_fleet->status(row);
    const QString name = m_fleet->entry(row).shownName();
    QString text;
    if (!status.polled)
        text = QStringLiteral("%1: waiting for the first answer.").arg(name);
    else if (status.outcome.ok())
        text = QStringLiteral("%1 answers: nothing to change.").arg(name);
    else
        text = status.diagnosis.text();
    if (m_details->toPlainText() != text)
        m_details->setPlainText(text);
    m_copy->setEnabled(status.polled && !status.outcome.ok());
}

void ProxiesWindow::copyLines()
{
    const int row = selectedRow();
    if (row < 0 || row >= m_fleet->size())
        return;
    const Diagnosis &diagnosis = m_fleet->status(row).diagnosis;
    QApplication::clipboard()->setText(
        diagnosis.lines.isEmpty() ? diagnosis.text() : diagnosis.lines);
}
