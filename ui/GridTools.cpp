// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridTools.h"

#include "ConnectionsGrid.h"
#include "ConnectionsModel.h"
#include "ErrorBox.h"
#include "FilterBar.h"
#include "GridExport.h"
#include "GridHistory.h"
#include "GridMenu.h"
#include "GridPane.h"
#include "GridTitles.h"
#include "SaveFileDialog.h"
#include "net/HostNames.h"
#include "session/GridSource.h"

#include <QLineEdit>
#include <QTimer>

GridTools::GridTools(QWidget &window, GridPane &pane, ConnectionsModel &model, GridSource &source,
    ErrorBox &errors, const WindowServices &services, Grid kind)
    : QObject(&window), m_window(window), m_errors(errors),
      m_askSaveFile(services.askSaveFile ? services.askSaveFile : SaveFileAsker(&AskSaveFileName)),
      m_pane(pane), m_model(model), m_source(source),
      m_choicesGroup(kind == Grid::Merged ? GridChoices::MergedGrid : GridChoices::MainGrid),
      m_choices(GridChoices::load(m_choicesGroup)),
      m_menu(new GridMenu(&window, kind == Grid::Merged)),
      m_titles(new GridTitles(*pane.grid(), model)),
      m_history(new GridHistory(window, source.history(), errors, m_askSaveFile)),
      m_names(services.resolvers ? new HostNames(services.resolvers(), this) : new HostNames(this))
{
    setObjectName(QStringLiteral("GridTools"));
    if (kind == Grid::OneProxy) {
        // Choices that only a grid of several proxies has (a file edited by hand) do not count.
        if (m_choices.grouping == AnalysisOptions::Grouping::Proxy)
            m_choices.grouping = AnalysisOptions::Grouping::ClientAddress;
        if (m_choices.order == AnalysisOptions::Order::Proxy)
            m_choices.order = AnalysisOptions::Order::ClientAddress;
    }
    m_names->setObjectName(QStringLiteral("HostNames"));
    ConnectionsGrid &grid = *m_pane.grid();
    FilterBar &filter = *m_pane.filterBar();

    m_menu->attachTo(grid);
    connect(m_menu, &QMenu::aboutToShow, this, [this] { m_menu->showChoices(m_choices); });
    connect(m_menu, &GridMenu::orderChosen, this,
        [this](AnalysisOptions::Order order) { setOptions(options().orderedBy(order)); });
    connect(m_menu, &GridMenu::groupingChosen, this, [this](AnalysisOptions::Grouping grouping) {
        AnalysisOptions changed = options();
        changed.grouping = grouping;
        setOptions(changed);
    });
    connect(m_menu, &GridMenu::hostNamesToggled, this, &GridTools::setShowHostNames);
    connect(m_menu, &GridMenu::filterWanted, this, &GridTools::openFilter);
    connect(m_menu, &GridMenu::historyWanted, m_history, &GridHistory::open);
    connect(m_menu, &GridMenu::copyWanted, this,
        [this] { RunHandler(m_errors, [this] { CopyGrid(m_model); }); });
    connect(m_menu, &GridMenu::saveWanted, this, [this] {
        RunHandler(m_errors, [this] { SaveGridAsCsv(&m_window, m_model, m_askSaveFile); });
    });
    connect(m_titles, &GridTitles::columnClicked, this,
        [this](int column) { setOptions(options().clickedColumn(column)); });

    connect(&filter, &FilterBar::filterChanged, this, [this] { rearrange(); });
    connect(&filter, &FilterBar::closed, this, [this] {
        if (m_pane.grid()->isVisible())
            m_pane.grid()->setFocus(Qt::OtherFocusReason);
    });

    connect(&m_model, &ConnectionsModel::tableChanged, this, &GridTools::showCounts);
    m_source.watchHistory(this, [this] { m_history->historyChanged(); });

    m_model.setHostNames(m_choices.showHostNames ? m_names : nullptr);
    m_menu->showChoices(m_choices);
    m_titles->showOrder(m_choices.order, m_choices.direction);
    m_source.setOptions(options());
}

GridTools::~GridTools()
{
    delete m_history; // its window draws from the source's history
}

AnalysisOptions GridTools::options() const
{
    return m_choices.options(m_pane.filterBar()->text());
}

void GridTools::tableShown()
{
    // The counts came with the table (ConnectionsModel::tableChanged).
    FilterBar &filter = *m_pane.filterBar();
    if (!filter.isVisible() && !filter.text().isEmpty())
        filter.show();
    // The window gives the grid the keyboard with every answer; one typing a filter keeps it.
    if (filter.edit()->hasFocus())
        QTimer::singleShot(
            0, filter.edit(), [edit = filter.edit()] { edit->setFocus(Qt::OtherFocusReason); });
}

void GridTools::textShown()
{
    m_pane.filterBar()->hide();
}

void GridTools::showCounts()
{
    const ConnectionsTable &table = m_model.table();
    m_pane.filterBar()->setCounts(table.shownConnections(), table.reportConnections());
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
    m_titles->showOrder(m_choices.order, m_choices.direction);
    m_choices.save(m_choicesGroup);
}

void GridTools::rearrange()
{
    m_source.setOptions(options());
}

void GridTools::openFilter()
{
    m_pane.filterBar()->open();
}
