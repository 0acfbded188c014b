// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SaveFileDialog.h"

#include <QWidget>
#include <array>

class ErrorBox;
class QAction;
class QMenu;
class SpeedHistory;

class QCategoryAxis;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;

// The "Speed history" window: a live line chart of the total download and upload speed and of the
// download speed of the five clients (or users) that moved the most bytes in the last 15 minutes,
// with a legend, the time of day along the bottom and bytes per second up the side, its ticks
// written as the grid writes speeds ("512.00 KB/s", "2.00 MB/s"; 1 KB is 1024 B).
//
// It draws from a SpeedHistory that its owner feeds and that outlives it: closing the window only
// hides it, and showing it again shows the whole history, refreshes missed while hidden included.
// The owner calls historyChanged() after each refresh; while hidden that costs nothing.
//
// A client keeps its line and colour for as long as it stays among the five; a newcomer takes the
// line of the one it pushed out. The chart's context menu (right click, or the Menu key) has
// "Save image…" (also Ctrl+S), which writes the window's picture as a PNG file; errors show in the
// error box. For screen readers, the chart's accessible description says the last total speeds
// and the top clients in words.
//
// Drawn with Qt Charts rather than by hand: axes with ticks, a time axis, a legend and smooth
// lines come with it, and painting those ourselves would take several times the code.
class SpeedHistoryWindow : public QWidget
{
    Q_OBJECT

public:
    // Its errors show in `errors`; `askSaveFile` asks where an image goes.
    SpeedHistoryWindow(const SpeedHistory &history, ErrorBox &errors, SaveFileAsker askSaveFile,
        QWidget *parent = nullptr);
    ~SpeedHistoryWindow() override;

    void historyChanged();

    // What the accessible description says.
    QString summary() const;

    QChart *chart() const { return m_chart; }
    QChartView *chartView() const { return m_view; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();
    void setSpeedRange(double highest);
    void showContextMenu(const QPoint &position);
    void saveImage();

    const SpeedHistory &m_history;
    ErrorBox &m_errors;
    SaveFileAsker m_askSaveFile;
    QChartView *m_view = nullptr;
    QChart *m_chart = nullptr;
    QDateTimeAxis *m_timeAxis = nullptr;
    QCategoryAxis *m_speedAxis = nullptr;
    QLineSeries *m_download = nullptr;
    QLineSeries *m_upload = nullptr;
    std::array<QLineSeries *, 5> m_clients {}; // owned by the window while not in the chart
    std::array<QString, 5> m_clientKeys; // empty: the line is not in use
    QMenu *m_menu = nullptr;
    QAction *m_saveImage = nullptr;
    double m_axisTop = -1;
    bool m_stale = true;
};
