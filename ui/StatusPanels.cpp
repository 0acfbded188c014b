// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusPanels.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <mutex>

namespace {

constexpr int PanelTop = 2;
constexpr int PanelHeight = 17;
constexpr int PanelGap = 2; // between one panel's label and the next
constexpr int TextIndent = 2;

QAccessibleInterface *StatusBarFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("StatusPanels") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StatusBar);
    return nullptr;
}

} // namespace

StatusPanels::StatusPanels(QWidget *parent) : QFrame(parent)
{
    static std::once_flag accessible;
    std::call_once(accessible, [] { QAccessible::installFactory(StatusBarFactory); });

    static const char *const names[PanelCount] = {"Socket result", "HTTP header", "Received bytes"};
    for (int i = 0; i < PanelCount; ++i) {
        auto *label = new QLabel(this);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setTextFormat(Qt::PlainText);
        label->setIndent(TextIndent);
        // A screen reader reads the panel's text as its name; the description says which it is.
        label->setAccessibleDescription(QString::fromLatin1(names[i]));
        // The bar itself takes the clicks, whichever panel lies under the mouse.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_panels[size_t(i)] = label;
    }
    layoutPanels();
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

void StatusPanels::reserveLastPanel(const QStringList &texts)
{
    m_reserved = texts;
    m_reservedWidth = reservedWidth();
    layoutPanels();
}

int StatusPanels::reservedWidth() const
{
    const QLabel *last = m_panels.back();
    const QFontMetrics metrics(last->font());
    QChar widestDigit = QLatin1Char('0');
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widestDigit))
            widestDigit = QChar(digit);
    }
    int textWidth = 0;
    for (const QString &reserved : m_reserved) {
        QString text = reserved;
        for (QChar &c : text) {
            if (c.isDigit())
                c = widestDigit;
        }
        // The ink of the last glyph may reach past its advance.
        textWidth = qMax(textWidth, metrics.boundingRect(text).right() + 1);
        textWidth = qMax(textWidth, metrics.horizontalAdvance(text));
    }
    return textWidth == 0 ? 0 : textWidth + 2 * last->frameWidth() + TextIndent + PanelGap + 1;
}

void StatusPanels::layoutPanels()
{
    int left = 0;
    for (int i = 0; i < PanelCount; ++i) {
        int width;
        if (i + 1 < PanelCount)
            width = FixedWidths[i];
        else
            width = qMax(qMax(DesignLastWidth, m_reservedWidth), this->width() - left);
        m_widths[size_t(i)] = width;
        m_panels[size_t(i)]->setGeometry(left, PanelTop, width - PanelGap, PanelHeight);
        left += width;
    }
}

void StatusPanels::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    layoutPanels();
}

void StatusPanels::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_reservedWidth = reservedWidth();
        layoutPanels();
    }
}

void StatusPanels::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    emit mouseReleased(event->button(), pos.x(), pos.y());
    QFrame::mouseReleaseEvent(event);
}
