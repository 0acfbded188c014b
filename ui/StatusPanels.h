// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>
#include <QStringList>
#include <array>

class QLabel;

// The status bar: three text panels side by side, each a label of its own so that assistive
// technology reads every text, and the bar itself read as a status bar. Panels 0 and 1 keep
// their widths of 160 and 200 pixels (a click between their edges opens the header view); the
// last panel reaches the bar's right edge, and is never narrower than the longest text reserved
// for it, so that such a text is whole however the values in it change. Mouse releases anywhere
// on the bar are reported with the position.
class StatusPanels : public QFrame
{
    Q_OBJECT

public:
    static constexpr int PanelCount = 3;

    explicit StatusPanels(QWidget *parent = nullptr);

    QString panelText(int panel) const;
    void setPanelText(int panel, const QString &text);
    int panelWidth(int panel) const;
    QLabel *panel(int panel) const { return m_panels[size_t(panel)]; }

    // Makes the last panel wide enough for each of `texts` in the bar's font, every digit taken
    // as wide as the font's widest, so that the same texts with other digits fit too.
    void reserveLastPanel(const QStringList &texts);

signals:
    void mouseReleased(Qt::MouseButton button, int x, int y);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void layoutPanels();
    int reservedWidth() const;

    static constexpr int FixedWidths[PanelCount - 1] = {160, 200};
    static constexpr int DesignLastWidth = 280;

    std::array<QLabel *, PanelCount> m_panels {};
    std::array<int, PanelCount> m_widths {FixedWidths[0], FixedWidths[1], DesignLastWidth};
    QStringList m_reserved;
    int m_reservedWidth = 0; // for m_reserved in the current font
};
