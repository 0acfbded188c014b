#include "StatusPanels.h"

#include <QLabel>
#include <QMouseEvent>

StatusPanels::StatusPanels(QWidget *parent) : QFrame(parent)
{
    static const char *const names[PanelCount] = { "Socket result", "HTTP header", "Received bytes" };
    int left = 0;
    for (int i = 0; i < PanelCount; ++i) {
        auto *label = new QLabel(this);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setTextFormat(Qt::PlainText);
        label->setIndent(2);
        label->setGeometry(left, 2, m_widths[size_t(i)] - 2, 17);
        // A screen reader reads the panel's text as its name; the description says which it is.
        label->setAccessibleDescription(QString::fromLatin1(names[i]));
        // The bar itself takes the clicks, whichever panel lies under the mouse.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_panels[size_t(i)] = label;
        left += m_widths[size_t(i)];
    }
}

QString StatusPanels::panelText(int panel) const
{
    return m_panels[size_t(panel)]->text();
}

void StatusPanels::setPanelText(int panel, const QString &text)
{
    m_panels[size_t(panel)]->setText(text);
}

int StatusPanels::panelWidth(int panel) const
{
    return m_widths[size_t(panel)];
}

void StatusPanels::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    emit mouseReleased(event->button(), pos.x(), pos.y());
    QFrame::mouseReleaseEvent(event);
}
