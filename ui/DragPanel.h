// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>

// A floating panel inside the window that the user moves by holding the left button on its own
// surface and dragging; it stays where it is dropped.
class DragPanel : public QFrame
{
    Q_OBJECT

public:
    explicit DragPanel(QWidget *parent = nullptr);

    // Starts following the mouse from the given global position until the button is released.
    void beginDrag(const QPointF &globalPos);
    bool dragging() const { return m_dragging; }

signals:
    void mousePressed(Qt::MouseButton button, const QPointF &globalPos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_dragging = false;
    QPointF m_grabOffset; // mouse position relative to the panel's top left corner
};
