#pragma once

#include <QFrame>

#include <array>

class QLabel;

// The status bar: three text panels side by side, each a label of its own so that assistive
// technology reads every text. Mouse releases anywhere on the bar are reported with the position.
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

signals:
    void mouseReleased(Qt::MouseButton button, int x, int y);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::array<QLabel *, PanelCount> m_panels {};
    std::array<int, PanelCount> m_widths { 160, 200, 280 };
};
