// SPDX-License-Identifier: GPL-3.0-or-later
#include "DragPanel.h"

#include <QMouseEvent>

DragPanel::DragPanel(QWidget *parent) : QFrame(parent) { }

void DragPanel::beginDrag(const QPointF &globalPos)
{
    m_dragging = true;
    m_grabOffset = globalPos - QPointF(mapToGlobal(QPoint(0, 0)));
}

void DragPanel::mousePressEvent(QMouseEvent *event)
{
    emit mousePressed(event->button(), event->globalPosition());
}

void DragPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !parentWidget())
        return;
    if (!(event->buttons() & Qt::LeftButton)) {
        m_dragging = false;
        return;
    }
    // The mouse is held inside the window; the panel may reach past its edges.
    QPoint inParent = parentWidget()->mapFromGlobal(event->globalPosition().toPoint());
    const QRect area = parentWidget()->rect();
    inParent.setX(qBound(area.left(), inParent.x(), area.right()));
    inParent.setY(qBound(area.top(), inParent.y(), area.bottom()));
    move(inParent - m_grabOffset.toPoint());
}

void DragPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}
