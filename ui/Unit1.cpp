// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit1.h"

#include "ConnectionsDelegate.h"
#include "ConnectionsGrid.h"
#include "ConnectionsModel.h"
#include "DetailPanel.h"
#include "ErrorBox.h"
#include "FetchLimits.h"
#include "FilterBar.h"
#include "GridPane.h"
#include "GridTools.h"
#include "LinkLabel.h"
#include "ListPopupStyle.h"
#include "MemoView.h"
#include "PasswordPrompt.h"
#include "ProxiesWindow.h"
#include "StatusPanels.h"
#include "TextTools.h"
#include "TransferMeter.h"
#include "session/WindowSession.h"
#include "util/LargeBlocks.h"
#include "util/SettingsFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTimer>

namespace {

QList<int> DesignColumnWidths()
{
    return {129, 231, 69, 72, 60, 73, 72};
}

QFont WindowFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    return font;
}

QFont TextViewFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(13);
    return font;
}

QLabel *MakeLabel(QWidget *parent, const QString &text, QRect geometry)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(geometry);
    label->adjustSize(); // sized to its text in whatever font the desktop has
    label->setAccessibleName(text);
    return label;
}

QLineEdit *MakeEdit(QWidget *parent, const QString &text, QRect geometry, const QString &name)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setGeometry(geometry);
    edit->setAccessibleName(name);
    return edit;
}

} // namespace

const QStringList &TForm1::ReportNames()
{
    static const QStringList names {
        "5min",
        "60min",
        "active_requests",
        "asndb",
        "basicauthenticator",
        "cbdata",
        "client_list",
        "client_objects",
        "config",
        "coss",
        "counters",
        "delay",
        "digest_stats",
        "events",
        "external_acl",
        "filedescriptors",
        "forw_headers",
        "forward",
        "fqdncache",
        "histograms",
        "http_headers",
        "idns",
        "info",
        "io",
        "ipcache",
        "mem",
        "menu",
        "objects",
        "offline_toggle",
        "openfd_objects",
        "pconn",
        "peer_select",
        "pending_objects",
        "reconfigure",
        "refresh",
        "server_list",
        "shutdown",
        "squidaio_counts",
        "store_check_cachable_stats",
        "store_digest",
        "store_io",
        "storedir",
        "utilization",
        "via_headers",
        "vm_objects",
    };
    return names;
}

TForm1::TForm1(ErrorBox &errors, QWidget *parent, const WindowServices &services)
    : QWidget(parent), m_errors(errors), m_services(services)
{
    setWindowTitle(QStringLiteral("Tandrel proxy Monitor"));
    setAccessibleName(QStringLiteral("Tandrel proxy Monitor"));
    setFont(WindowFont());
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    // Centred on the desktop when first shown, its top left corner kept on the screen.
    const QRect desktop = screen()->availableGeometry();
    const QRect centred = QStyle::alignedRect(
        Qt::LeftToRight, Qt::AlignCenter, QSize(DesignWidth, DesignHeight), desktop);
    setGeometry(
        QRect(QPoint(qMax(centred.left(), desktop.left()), qMax(centred.top(), desktop.top())),
            centred.size()));

    createControls(services);
    nameControls();
    connectHandlers();
    setTabOrderAsDesigned();
    m_gridTools = new GridTools(*this, *SG1Pane, *SG1Model, *Session, m_errors, services);

    RunHandler(m_errors, [this] { FormCreate(); });
    Timer1->start();
}

TForm1::~TForm1()
{
    CloseDown(); // a window that goes without being closed
}

void TForm1::CloseDown()
{
    // A request still under way, or an answer still being prepared, is shown nowhere; a password
    // question still open is closed.
    Session->disconnect(this);
    Session->abort();
    Passwords->dismissAll();
}

void TForm1::createControls(const WindowServices &services)
{
    // Created in the design's order: a control created later lies above the earlier ones.
    Label1 = MakeLabel(this, QStringLiteral("Proxy"), {132, 12, 26, 13});
    Label2 = MakeLabel(this, QStringLiteral("Port"), {248, 12, 19, 13});
    Label3 = MakeLabel(this, QStringLiteral("Sec."), {582, 12, 22, 13});
    edt_proxy =
        MakeEdit(this, QStringLiteral("127.0.0.1"), {8, 8, 121, 21}, QStringLiteral("Proxy"));
    edt_port = MakeEdit(this, QStringLiteral("8080"), {185, 8, 59, 21}, QStringLiteral("Port"));
    Label1->setBuddy(edt_proxy);
    Label2->setBuddy(edt_port);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setGeometry(328, 8, 163, 21);
    ComboBox1->setEditable(false);
    ComboBox1->setMaxVisibleItems(20);
    auto *listStyle = new ListPopupStyle(QStyleFactory::create(QApplication::style()->name()));
    listStyle->setParent(ComboBox1);
    ComboBox1->setStyle(listStyle);
    ComboBox1->addItems(ReportNames());
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setAccessibleName(QStringLiteral("Report"));

    btn_go = new QPushButton(QStringLiteral("     Go"), this);
    btn_go->setGeometry(497, 8, 47, 22);
    btn_go->setAccessibleName(QStringLiteral("Go"));

    // Both views stay visible, the current one in front, as the window has always had them.
    Views = new QStackedWidget(this);
    Views->setGeometry(9, 37, 736, 454);
    qobject_cast<QStackedLayout *>(Views->layout())->setStackingMode(QStackedLayout::StackAll);

    Memo1 = new MemoView(Views);
    Memo1->setFont(TextViewFont());
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setAccessibleName(QStringLiteral("Report text"));

    Session = new WindowSession(this, AnalysisPool::shared(), services.clock);
    const FetchLimits limits = FetchLimits::mainWindow();
    Session->setMaxAnswerSize(limits.maxAnswerBytes);
    Session->setTimeLimit(limits.timeLimit);
    Passwords = new PasswordPrompt(
        this, m_errors, services.secretStore ? services.secretStore() : MakeDesktopSecretStore());
    Session->setPasswordSource(Passwords);

    SG1Model = new ConnectionsModel(this);
    SG1Model->showTablesOf(*Session);
    SG1Pane = new GridPane(Views); // the grid, with the filter bar under it when it shows
    SG1 = SG1Pane->grid();
    SG1->setModel(SG1Model);
    SG1->setItemDelegate(new ConnectionsDelegate(SG1));
    // The design's widths at the views' place, scaled with the grid from then on.
    SG1->setColumnWidths(DesignColumnWidths(), Views->contentsRect().width());
    SG1->setAccessibleName(QStringLiteral("Connections"));
    Views->addWidget(SG1Pane);
    Views->addWidget(Memo1);

    ChB_auto = new QCheckBox(this);
    ChB_auto->setGeometry(501, 10, 14, 17);
    ChB_auto->setAccessibleName(QStringLiteral("Auto refresh"));

    edt_auto = MakeEdit(this, QStringLiteral("5"), {550, 8, 27, 21},
        QStringLiteral("Auto refresh period in seconds"));
    Label3->setBuddy(edt_auto);

    // Not of the design: in the top row's free end, right of "Sec.", moving nothing.
    btn_proxies = new QPushButton(QStringLiteral("Proxies…"), this);
    btn_proxies->setGeometry(612, 8, 72, 22);
    btn_proxies->setAccessibleName(QStringLiteral("Proxies"));
    btn_proxies->setToolTip(QStringLiteral("Several proxies at once (Ctrl+Shift+P)"));
    auto *proxiesKey = new QAction(this);
    proxiesKey->setObjectName(QStringLiteral("act_proxies"));
    proxiesKey->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    proxiesKey->setShortcutContext(Qt::WindowShortcut);
    addAction(proxiesKey);
    ConnectHandler(m_errors, proxiesKey, &QAction::triggered, this, &TForm1::btn_proxiesClick);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);

    Panel1 = new DetailPanel(
        TextViewFont(), m_errors, services.openUrl ? services.openUrl : UrlOpener(&OpenUrl), this);

    StBar = new StatusPanels(this);
    StBar->setGeometry(0, DesignHeight - 19, DesignWidth, 19);
    StBar->setAccessibleName(QStringLiteral("Status bar"));
    StBar->reserveLastPanel(LongestMeterTexts()); // the meter is whole for every count

    Tools = new TextTools(this, m_errors);
    Tools->attach(Memo1);
    Tools->attach(Panel1->textView());
}

void TForm1::nameControls()
{
    // Object names as in the design, for tools that inspect the window and for the tests.
    const std::pair<QObject *, const char *> names[] = {
        {edt_proxy, "edt_proxy"},
        {edt_port, "edt_port"},
        {Label1, "Label1"},
        {Label2, "Label2"},
        {ComboBox1, "ComboBox1"},
        {btn_go, "btn_go"},
        {Views, "Views"},
        {Memo1, "Memo1"},
        {Session, "Session"},
        {Passwords, "Passwords"},
        {SG1, "SG1"},
        {SG1Model, "SG1Model"},
        {ChB_auto, "ChB_auto"},
        {edt_auto, "edt_auto"},
        {Timer1, "Timer1"},
        {Label3, "Label3"},
        {btn_proxies, "btn_proxies"},
        {StBar, "StBar"},
    };
    for (const auto &[object, name] : names)
        object->setObjectName(QLatin1String(name));
    // The detail panel and the text tools name their own controls.
    setObjectName(QStringLiteral("Form1"));
}

void TForm1::connectHandlers()
{
    ConnectHandler(m_errors, btn_go, &QPushButton::clicked, this, &TForm1::btn_goClick);
    ConnectHandler(m_errors, btn_proxies, &QPushButton::clicked, this, &TForm1::btn_proxiesClick);
    ConnectHandler(m_errors, ChB_auto, &QCheckBox::clicked, this, &TForm1::ChB_autoClick);
    ConnectHandler(m_errors, Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    ConnectHandler(
        m_errors, Session, &WindowSession::headerData, this, &TForm1::HttpCli1HeaderData);
    ConnectHandler(
        m_errors, Session, &WindowSession::answerReady, this, &TForm1::HttpCli1RequestDone);
    connect(Session, &WindowSession::busyChanged, this, &TForm1::SessionBusyChanged);
    ConnectHandler(m_errors, SG1, &ConnectionsGrid::gridDoubleClicked, this, &TForm1::SG1DblClick);
    ConnectHandler(m_errors, StBar, &StatusPanels::mouseReleased, this,
        [this](Qt::MouseButton, int x) { StBarMouseUp(x); });
}

void TForm1::setTabOrderAsDesigned()
{
    QWidget::setTabOrder(edt_proxy, edt_port);
    QWidget::setTabOrder(edt_port, ComboBox1);
    QWidget::setTabOrder(ComboBox1, btn_go);
    QWidget::setTabOrder(btn_go, Memo1);
    QWidget::setTabOrder(Memo1, SG1);
    // The filter's box, while its bar shows, comes next after the grid it filters.
    QWidget::setTabOrder(SG1, SG1Pane->filterBar()->edit());
    QWidget::setTabOrder(SG1Pane->filterBar()->edit(), ChB_auto);
    QWidget::setTabOrder(ChB_auto, edt_auto);
    QWidget::setTabOrder(edt_auto, btn_proxies);
    QWidget::setTabOrder(btn_proxies, Panel1->textView());
    // The link comes next after the text it belongs to.
    QWidget::setTabOrder(Panel1->textView(), Panel1->link());
    QWidget::setTabOrder(Panel1->link(), Panel1->closeButton());
}

void TForm1::FormCreate()
{
    Views->setCurrentWidget(Memo1);
    Views->raise();
    StBar->setPanelText(0, QStringLiteral("Socket Results"));
    StBar->setPanelText(1, QStringLiteral("HTTP Header"));
    if (const auto settings = ReadSettingsFile(QString::fromLatin1(SettingsFileName))) {
        edt_proxy->setText(settings->proxy);
        edt_port->setText(settings->port);
    }
}

void TForm1::FormResize()
{
    Views->resize(width() - 16, height() - 60); // the grid scales its columns with it
}

void TForm1::FormClose()
{
    Closed = true;
    CloseDown();
    WriteSettingsFile(QString::fromLatin1(SettingsFileName), {edt_proxy->text(), edt_port->text()});
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    StBar->setGeometry(0, height() - StBar->height(), width(), StBar->height());
    RunHandler(m_errors, [this] { FormResize(); });
}

void TForm1::btn_proxiesClick()
{
    showProxies();
}

ProxiesWindow *TForm1::showProxies()
{
    if (!m_proxies) {
        // The program watches many proxies from now on: twenty proxies' reports of a few MiB
        // each, made on the analysis threads and freed on this one, must not stay resident.
        ReturnLargeBlocksToTheSystem();
        m_proxies = new ProxiesWindow(m_errors, m_services, this);
        ConnectHandler(m_errors, m_proxies, &ProxiesWindow::proxyOpened, this, &TForm1::OpenProxy);
    }
    m_proxies->show();
    m_proxies->raise();
    m_proxies->activateWindow();
    return m_proxies;
}

void TForm1::OpenProxy(const QString &host, const QString &port)
{
    edt_proxy->setText(host);
    edt_port->setText(port);
    ComboBox1->setCurrentText(QString::fromLatin1(ActiveRequests));
    show();
    raise();
    activateWindow();
}

void TForm1::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && Session->busy()) {
        RunHandler(m_errors, [this] { StopFetch(); });
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The window closes even when the settings could not be written: the previous file is whole.
    RunHandler(m_errors, [this] { FormClose(); });
    Timer1->stop();
    Tools->closeDialog();
    if (m_proxies)
        m_proxies->close();
    event->accept();
}
