#pragma once

#include <QLabel>

// A label shown as a link: blue, underlined, hand cursor; a left click on it is reported.
// Its text is shown literally (an ampersand is an ampersand).
class LinkLabel : public QLabel
{
    Q_OBJECT

public:
    explicit LinkLabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};
