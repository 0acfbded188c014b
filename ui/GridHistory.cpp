// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridHistory.h"

#include "SpeedHistoryWindow.h"

GridHistory::GridHistory(
    QWidget &window, const SpeedHistory &history, ErrorBox &errors, SaveFileAsker askSaveFile)
    : QObject(&window), m_window(window), m_history(history), m_errors(errors),
      m_askSaveFile(std::move(askSaveFile))
{ }

GridHistory::~GridHistory()
{
    delete m_historyWindow; // it draws from the history, which may go next
}

void GridHistory::open()
{
    if (!m_historyWindow) {
        m_historyWindow = new SpeedHistoryWindow(m_history, m_errors, m_askSaveFile, &m_window);
        m_historyWindow->resize(640, 400);
    }
    m_historyWindow->historyChanged();
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
}

void GridHistory::historyChanged()
{
    if (m_historyWindow)
        m_historyWindow->historyChanged();
}
