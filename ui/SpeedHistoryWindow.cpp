// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpeedHistoryWindow.h"

#include "ErrorBox.h"
#include "SaveFileDialog.h"
#include "monitor/SpeedHistory.h"
#include "util/ValueFormats.h"
#include "util/WholeFile.h"

#include <QAction>
#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLineSeries>
#include <QMenu>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr double KB = 1024;
constexpr double MB = 1048576;

QString SpeedText(double bytesPerSecond)
{
    return QString::fromLatin1(FormatSpeed(bytesPerSecond));
}

// The top of the speed axis and the step between its ticks for speeds up to `highest`: at most
// five steps, each a quarter, a half, or 1, 2 or 5 times a power of ten of the unit the highest
// speed is written in (B/s, KB/s, MB/s), so that every tick reads as a round number. Below MB/s
// a step of 256 units may end the axis at exactly 1024 of them.
struct SpeedScale
{
    double top;
    double step;
};

SpeedScale ScaleFor(double highest)
{
    highest = std::max(highest, KB); // an idle proxy still gets an axis
    const double unit = highest > MB ? MB : highest > KB ? KB : 1;
    const double units = highest / unit;
    const auto fits = [&](double step) {
        return std::ceil(units / step) <= 5;
    };
    if (unit > 1) {
        for (double step : {0.25, 0.5}) {
            if (fits(step))
                return {std::ceil(units / step) * step * unit, step * unit};
        }
    }
    for (double power = 1;; power *= 10) {
        for (double step : {1.0, 2.0, 5.0}) {
            if (unit < MB && step * power > 256) {
                const double steps = std::ceil(units / 256);
                return {steps * 256 * unit, 256 * unit};
            }
            if (fits(step * power))
                return {
                    std::ceil(units / (step * power)) * step * power * unit, step * power * unit};
        }
    }
}

// Distinct colours that stay with a line: the totals first, then the five clients.
const QColor LineColours[] = {
    QColor(0x1f, 0x77, 0xb4),
    QColor(0xd6, 0x27, 0x28),
    QColor(0x2c, 0xa0, 0x2c),
    QColor(0xff, 0x7f, 0x0e),
    QColor(0x94, 0x67, 0xbd),
    QColor(0x8c, 0x56, 0x4b),
    QColor(0xe3, 0x77, 0xc2),
};

QLineSeries *NewLine(const QString &name, int colour, qreal width, QObject *parent)
{
    auto *line = new QLineSeries(parent);
    line->setName(name);
    QPen pen(LineColours[colour]);
    pen.setWidthF(width);
    line->setPen(pen);
    return line;
}

} // namespace

SpeedHistoryWindow::SpeedHistoryWindow(
    const SpeedHistory &history, ErrorBox &errors, SaveFileAsker askSaveFile, QWidget *parent)
    : QWidget(parent, Qt::Window), m_history(history), m_errors(errors),
      m_askSaveFile(std::move(askSaveFile))
{
    setObjectName("SpeedHistoryWindow");
    setWindowTitle(QStringLiteral("Speed history"));
    resize(800, 450);

    m_chart = new QChart;
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->setMargins(QMargins(4, 4, 4, 4));

    m_timeAxis = new QDateTimeAxis;
    m_timeAxis->setFormat(QStringLiteral("HH:mm:ss"));
    m_timeAxis->setTickCount(6);
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);

    m_speedAxis = new QCategoryAxis;
    m_speedAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_chart->addAxis(m_speedAxis, Qt::AlignLeft);

    m_download = NewLine(QStringLiteral("Total download"), 0, 2.5, this);
    m_upload = NewLine(QStringLiteral("Total upload"), 1, 2.5, this);
    for (QLineSeries *line : {m_download, m_upload}) {
        m_chart->addSeries(line);
        line->attachAxis(m_timeAxis);
        line->attachAxis(m_speedAxis);
    }
    for (size_t i = 0; i < m_clients.size(); ++i)
        m_clients[i] = NewLine(QString(), int(i) + 2, 1.5, this);

    m_view = new QChartView(m_chart, this);
    m_view->setObjectName("speedChart");
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_view->setAccessibleName(QStringLiteral("Speed history chart"));
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(
        m_view, &QWidget::customContextMenuRequested, this, &SpeedHistoryWindow::showContextMenu);

    m_saveImage = new QAction(QStringLiteral("Save image…"), this);
    m_saveImage->setObjectName("saveImageAction");
    m_saveImage->setShortcut(QKeySequence::Save);
    m_saveImage->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_saveImage, &QAction::triggered, this, &SpeedHistoryWindow::saveImage);
    addAction(m_saveImage);
    m_menu = new QMenu(this);
    m_menu->setObjectName("speedChartMenu");
    m_menu->addAction(m_saveImage);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    redraw();
}

SpeedHistoryWindow::~SpeedHistoryWindow() = default;

void SpeedHistoryWindow::historyChanged()
{
    m_stale = true;
    if (isVisible())
        redraw();
}

void SpeedHistoryWindow::showEvent(QShowEvent *event)
{
    if (m_stale)
        redraw();
    QWidget::showEvent(event);
}

void SpeedHistoryWindow::redraw()
{
    m_stale = false;
    const QList<QPointF> download = m_history.totalDownload();
    const QList<QPointF> upload = m_history.totalUpload();
    m_download->replace(download);
    m_upload->replace(upload);
    double highest = 0;
    for (const QList<QPointF> *points : {&download, &upload}) {
        for (const QPointF &p : *points)
            highest = std::max(highest, p.y());
    }

    // Clients still among the top keep their line; newcomers take the free ones.
    const QStringList top = m_history.topKeys();
    for (size_t i = 0; i < m_clients.size(); ++i) {
        if (!m_clientKeys[i].isEmpty() && !top.contains(m_clientKeys[i])) {
            m_chart->removeSeries(m_clients[i]);
            m_clients[i]->setParent(this);
            m_clientKeys[i].clear();
        }
    }
    for (const QString &key : top) {
        if (std::find(m_clientKeys.begin(), m_clientKeys.end(), key) != m_clientKeys.end())
            continue;
        const auto unused = std::find(m_clientKeys.begin(), m_clientKeys.end(), QString());
        const size_t free = size_t(unused - m_clientKeys.begin());
        m_clientKeys[free] = key;
        m_clients[free]->setName(key);
        m_chart->addSeries(m_clients[free]);
        m_clients[free]->attachAxis(m_timeAxis);
        m_clients[free]->attachAxis(m_speedAxis);
    }
    for (size_t i = 0; i < m_clients.size(); ++i) {
        if (m_clientKeys[i].isEmpty())
            continue;
        const QList<QPointF> points = m_history.download(m_clientKeys[i]);
        for (const QPointF &p : points)
            highest = std::max(highest, p.y());
        m_clients[i]->replace(points);
    }

    const qint64 latest =
        m_history.isEmpty() ? QDateTime::currentMSecsSinceEpoch() : m_history.latestTime();
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(latest - SpeedHistory::WindowMs),
        QDateTime::fromMSecsSinceEpoch(latest));
    setSpeedRange(highest);
    m_view->setAccessibleDescription(summary());
}

void SpeedHistoryWindow::setSpeedRange(double highest)
{
    const SpeedScale scale = ScaleFor(highest);
    if (scale.top == m_axisTop)
        return;
    m_axisTop = scale.top;
    for (const QString &label : m_speedAxis->categoriesLabels())
        m_speedAxis->remove(label);
    // The first category ends at 0, so that 0 has its label too.
    m_speedAxis->setStartValue(-scale.step / 1000);
    // Ticks counted in whole steps, so that rounding never adds or drops the top one.
    const int ticks = int(std::lround(scale.top / scale.step));
    for (int i = 0; i <= ticks; ++i)
        m_speedAxis->append(SpeedText(i * scale.step), i * scale.step);
    m_speedAxis->setRange(0, scale.top);
}

QString SpeedHistoryWindow::summary() const
{
    if (m_history.isEmpty())
        return QStringLiteral("No speeds yet.");
    const QString download = SpeedText(m_history.totalDownload().constLast().y());
    const QString upload = SpeedText(m_history.totalUpload().constLast().y());
    QString text =
        QStringLiteral("At the last refresh: download %1, upload %2.").arg(download, upload);
    const QStringList top = m_history.topKeys();
    if (top.isEmpty())
        return text;
    QStringList clients;
    for (const QString &key : top) {
        clients.append(QStringLiteral("%1 moved %2, now %3")
                           .arg(key, QString::fromLatin1(FormatSize(m_history.bytesMoved(key))),
                               SpeedText(m_history.download(key).constLast().y())));
    }
    return text + QStringLiteral(" Most data in the last 15 minutes: ")
        + clients.join(QStringLiteral("; ")) + QLatin1Char('.');
}

void SpeedHistoryWindow::showContextMenu(const QPoint &position)
{
    m_menu->popup(m_view->viewport()->mapToGlobal(position));
}

void SpeedHistoryWindow::saveImage()
{
    RunHandler(m_errors, [this] {
        const QString path = m_askSaveFile(this, QStringLiteral("Save image"),
            QStringLiteral("speed-history.png"), QStringLiteral("PNG images (*.png)"));
        if (path.isEmpty())
            return;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        m_view->grab().save(&buffer, "PNG");
        WriteWholeFile(path, png);
    });
}
