// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// A label shown as a link: blue, underlined, hand cursor. Its text is shown literally (an
// ampersand is an ampersand). A left click on it, Enter or Space while it has the focus (it takes
// the focus with Tab and shows it), and the press action of assistive technology all activate
// it. Assistive technology reads it as a link whose name is its text.
class LinkLabel : public QLabel
{
    Q_OBJECT

public:
    explicit LinkLabel(QWidget *parent = nullptr);

    void activate() { emit clicked(); }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressed = false;
};
