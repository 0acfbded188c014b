// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridTools.h"

#include "ConnectionsGrid.h"
#include "ConnectionsModel.h"
#include "ErrorBox.h"
#include "FilterBar.h"
#include "GridExport.h"
#include "GridMenu.h"
#include "SaveFileDialog.h"
#include "SpeedHistoryWindow.h"
#include "net/HostNames.h"
#include "session/ProxySession.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>

GridTools::GridTools(QWidget &window, ConnectionsGrid &grid, ConnectionsModel &model,
    ProxySession &session, ErrorBox &errors, const WindowServices &services)
    : QObject(&window), m_window(window), m_errors(errors), m_grid(grid), m_model(model),
      m_session(session),
      m_askSaveFile(services.askSaveFile ? services.askSaveFile : SaveFileAsker(&AskSaveFileName)),
      m_choices(GridChoices::load())
{
    setObjectName(QStringLiteral("GridTools"));
    m_menu = new GridMenu(&window);
    m_filter = new FilterBar(&window);
    QWidget::setTabOrder(&m_grid, m_filter->edit()); // the bar's box comes after the grid
    m_names = services.resolvers ? new HostNames(services.resolvers(), this) : new HostNames(this);
    m_names->setObjectName(QStringLiteral("HostNames"));

    // The menu from a right click or the Menu key (the desktop makes both a context menu event),
    // and from Shift+F10.
    m_grid.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_grid, &QWidget::customContextMenuRequested, this, &GridTools::popUpMenu);
    auto *menuKey = new QAction(&m_grid);
    menuKey->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    menuKey->setShortcutContext(Qt::WidgetShortcut);
    m_grid.addAction(menuKey);
    connect(menuKey, &QAction::triggered, this, [this] {
        const QRect cell = m_grid.visualRect(m_grid.currentIndex());
        popUpMenu(cell.isValid() ? cell.bottomLeft() : QPoint(0, 0));
    });

    connect(m_menu, &GridMenu::orderChosen, this,
        [this](AnalysisOptions::Order order) { setOptions(options().orderedBy(order)); });
    connect(m_menu, &GridMenu::groupingChosen, this, [this](AnalysisOptions::Grouping grouping) {
        AnalysisOptions changed = options();
        changed.grouping = grouping;
        setOptions(changed);
    });
    connect(m_menu, &GridMenu::hostNamesToggled, this, &GridTools::setShowHostNames);
    connect(m_menu, &GridMenu::filterWanted, this, &GridTools::openFilter);
    connect(m_menu, &GridMenu::historyWanted, this, &GridTools::openHistory);
    connect(m_menu, &GridMenu::copyWanted, this,
        [this] { RunHandler(m_errors, [this] { copyTable(); }); });
    connect(m_menu, &GridMenu::saveWanted, this,
        [this] { RunHandler(m_errors, [this] { saveCsv(); }); });

    QHeaderView *titles = m_grid.horizontalHeader();
    titles->setSectionsClickable(true);
    connect(titles, &QHeaderView::sectionClicked, this,
        [this](int column) { setOptions(options().clickedColumn(column)); });

    connect(m_filter, &FilterBar::filterChanged, this, [this] { rearrange(); });
    connect(m_filter, &FilterBar::closed, this, [this] {
        if (m_grid.isVisible())
            m_grid.setFocus(Qt::OtherFocusReason);
    });
    m_filter->installEventFilter(this);
    m_grid.installEventFilter(this);
    m_gridHeight = m_grid.height();

    connect(&m_session, &ProxySession::tableRearranged, this, &GridTools::onRearranged);
    connect(&m_session, &ProxySession::historyChanged, this, [this] {
        if (m_historyWindow)
            m_historyWindow->historyChanged();
    });

    m_model.setHostNames(m_choices.showHostNames ? m_names : nullptr);
    m_menu->showChoices(m_choices);
    showIndicator();
    m_session.setOptions(options());
}

GridTools::~GridTools()
{
    delete m_historyWindow; // it draws from the session
}

AnalysisOptions GridTools::options() const
{
    return m_choices.options(m_filter->text());
}

void GridTools::tableShown()
{
    showCounts();
    if (!m_filter->isVisible() && !m_filter->text().isEmpty())
        m_filter->show();
    // The window gives the grid the keyboard with every answer; one typing a filter keeps it.
    if (m_filter->edit()->hasFocus())
        QTimer::singleShot(0, m_filter->edit(),
            [edit = m_filter->edit()] { edit->setFocus(Qt::OtherFocusReason); });
}

void GridTools::textShown()
{
    m_filter->hide();
}

void GridTools::onRearranged(const ConnectionsTable &table)
{
    m_model.setTable(table);
    showCounts();
}

void GridTools::showCounts()
{
    const ConnectionsTable &table = m_model.table();
    m_filter->setCounts(table.shownConnections(), table.reportConnections());
}

void GridTools::setOptions(const AnalysisOptions &changed)
{
    const bool hostNames = m_choices.showHostNames;
    const GridChoices choices = GridChoices::of(changed, hostNames);
    if (choices.order != m_choices.order || choices.direction != m_choices.direction
        || choices.grouping != m_choices.grouping) {
        m_choices = choices;
        choicesChanged();
    }
    m_menu->showChoices(m_choices); // also when a radio item was chosen again
    rearrange();
}

void GridTools::setShowHostNames(bool shown)
{
    m_choices.showHostNames = shown;
    m_model.setHostNames(shown ? m_names : nullptr);
    choicesChanged();
}

void GridTools::choicesChanged()
{
    m_menu->showChoices(m_choices);
    showIndicator();
    m_choices.save();
}

void GridTools::rearrange()
{
    m_session.setOptions(options());
}

void GridTools::popUpMenu(const QPoint &viewportPosition)
{
    m_menu->showChoices(m_choices);
    m_menu->popup(m_grid.viewport()->mapToGlobal(viewportPosition));
}

void GridTools::showIndicator()
{
    QHeaderView *titles = m_grid.horizontalHeader();
    const int column = OrderColumn(m_choices.order);
    const bool shown = column >= 0
        && !(m_choices.order == AnalysisOptions::Order::ClientAddress
            && m_choices.direction == Qt::AscendingOrder);
    titles->setSortIndicatorShown(shown);
    if (shown)
        titles->setSortIndicator(column, m_choices.direction);
}

void GridTools::openFilter()
{
    m_filter->open();
    placeFilterBar();
}

// The bar takes the bottom of the grid's place; the window's own layout keeps setting the grid's
// whole height, which the bar then shares.
void GridTools::placeFilterBar()
{
    if (m_placing)
        return;
    m_placing = true;
    const int barHeight = m_filter->isVisible() ? m_filter->sizeHint().height() : 0;
    m_grid.resize(m_grid.width(), qMax(0, m_gridHeight - barHeight));
    if (barHeight > 0)
        m_filter->setGeometry(
            m_grid.x(), m_grid.y() + m_gridHeight - barHeight, m_grid.width(), barHeight);
    m_placing = false;
}

bool GridTools::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_grid && (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        && !m_placing) {
        if (event->type() == QEvent::Resize)
            m_gridHeight = m_grid.height();
        if (m_filter->isVisible())
            placeFilterBar();
    } else if (watched == m_filter
        && (event->type() == QEvent::Hide || event->type() == QEvent::Show)) {
        QTimer::singleShot(0, this, &GridTools::placeFilterBar);
    }
    return QObject::eventFilter(watched, event);
}

void GridTools::openHistory()
{
    if (!m_historyWindow) {
        m_historyWindow =
            new SpeedHistoryWindow(m_session.history(), m_errors, m_askSaveFile, &m_window);
        m_historyWindow->resize(640, 400);
    }
    m_historyWindow->historyChanged();
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
}

void GridTools::copyTable()
{
    QGuiApplication::clipboard()->setText(GridAsTabSeparatedText(m_model));
}

void GridTools::saveCsv()
{
    const QString path = m_askSaveFile(&m_window, QStringLiteral("Save as CSV"),
        QStringLiteral("connections.csv"), QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty())
        SaveCsv(path, GridAsTableRows(m_model));
}
