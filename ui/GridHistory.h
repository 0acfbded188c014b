// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SaveFileDialog.h"

#include <QObject>

class ErrorBox;
class SpeedHistory;
class SpeedHistoryWindow;
class QWidget;

// The "Speed history" window of a grid: made the first time it is asked for, shown and brought to
// the front each time, and told of every point its history gains. The history outlives this
// object; the window goes with it.
class GridHistory : public QObject
{
    Q_OBJECT

public:
    // The window belongs to `window`, the grid's own; its errors show in `errors`, and
    // `askSaveFile` asks where its image goes.
    GridHistory(
        QWidget &window, const SpeedHistory &history, ErrorBox &errors, SaveFileAsker askSaveFile);
    ~GridHistory() override;

    void open();
    // The history has a new point: an open window redraws, a hidden one later.
    void historyChanged();

private:
    QWidget &m_window;
    const SpeedHistory &m_history;
    ErrorBox &m_errors;
    SaveFileAsker m_askSaveFile;
    SpeedHistoryWindow *m_historyWindow = nullptr;
};
