// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilterBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

FilterBar::FilterBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FilterBar"));
    setAutoFillBackground(true);
    setAccessibleName(QStringLiteral("Filter bar"));

    auto *label = new QLabel(QStringLiteral("&Filter:"), this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("FilterText"));
    m_edit->setAccessibleName(QStringLiteral("Filter"));
    m_edit->setAccessibleDescription(
        QStringLiteral("Shows only the connections whose peer, user name or URL holds this "
                       "text. Escape clears it."));
    m_edit->setPlaceholderText(QStringLiteral("Peer, user name or URL"));
    m_edit->setClearButtonEnabled(true);
    m_edit->installEventFilter(this);
    label->setBuddy(m_edit);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("FilterCount"));
    m_count->setAccessibleName(QStringLiteral("Connections shown"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(label);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_count);

    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(TypingPauseMs);
    connect(m_pause, &QTimer::timeout, this, &FilterBar::settle);
    connect(m_edit, &QLineEdit::textChanged, this, &FilterBar::typed);
    hide();
}

QString FilterBar::text() const
{
    return m_edit->text();
}

void FilterBar::open()
{
    show();
    raise();
    m_edit->setFocus(Qt::ShortcutFocusReason);
    m_edit->selectAll();
}

void FilterBar::clearAndClose()
{
    m_edit->clear();
    settle();
    const bool hadFocus = isAncestorOf(focusWidget()) || m_edit->hasFocus();
    hide();
    if (hadFocus)
        emit closed();
}

void FilterBar::setCounts(qsizetype shown, qsizetype inReport)
{
    m_count->setText(QStringLiteral("%1 of %2 connections").arg(shown).arg(inReport));
}

bool FilterBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            clearAndClose();
            return true;
        }
        if (event->type() == QEvent::FocusOut && m_edit->text().isEmpty() && isVisible())
            QTimer::singleShot(0, this, [this] {
                if (m_edit->text().isEmpty() && !m_edit->hasFocus())
                    hide();
            });
    }
    return QWidget::eventFilter(watched, event);
}

void FilterBar::typed()
{
    if (m_edit->text().isEmpty())
        settle();
    else
        m_pause->start();
}

void FilterBar::settle()
{
    m_pause->stop();
    if (m_edit->text() == m_applied)
        return;
    m_applied = m_edit->text();
    emit filterChanged(m_applied);
}
