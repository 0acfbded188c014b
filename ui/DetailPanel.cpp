// SPDX-License-Identifier: GPL-3.0-or-later
#include "DetailPanel.h"

#include "ErrorBox.h"
#include "FocusControl.h"
#include "LinkLabel.h"
#include "MemoView.h"
#include "util/LinkText.h"

#include <QPushButton>

DetailPanel::DetailPanel(
    const QFont &textFont, ErrorBox &errors, UrlOpener openUrl, QWidget *parent)
    : DragPanel(parent), m_openUrl(std::move(openUrl))
{
    setObjectName(QStringLiteral("Panel1"));
    setGeometry(135, 381, 558, 415);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
    setAccessibleName(QStringLiteral("Detail panel"));
    hide();

    Label4 = new LinkLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(5, 22, 543, 17);
    Label4->setText(QStringLiteral("Label4"));
    // Assistive technology reads the link's text as its name.
    Label4->setAccessibleDescription(QStringLiteral("Connection link"));

    Memo2 = new MemoView(this);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setGeometry(2, 40, 550, 369);
    Memo2->setFont(textFont);
    Memo2->setFrameStyle(QFrame::NoFrame);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setPlainText(QStringLiteral("Memo2"));
    Memo2->setAccessibleName(QStringLiteral("Detail text"));

    Button1 = new QPushButton(QString(QChar(0x2715)), this); // a close cross
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(533, 5, 16, 16);
    QFont crossFont = font();
    crossFont.setPixelSize(11);
    Button1->setFont(crossFont);
    Button1->setAccessibleName(QStringLiteral("Close"));
    Button1->setToolTip(QStringLiteral("Close"));

    ConnectHandler(errors, Label4, &LinkLabel::clicked, this, &DetailPanel::Label4Click);
    ConnectHandler(errors, Button1, &QPushButton::clicked, this, &DetailPanel::Button1Click);
    ConnectHandler(errors, this, &DragPanel::mousePressed, this, &DetailPanel::Panel1MouseDown);
}

void DetailPanel::showConnection(const TextList &lines, const QString &uri)
{
    setLines(lines);
    place();
    Label4->show();
    Label4->setText(uri);
    FocusControl(Memo2);
}

void DetailPanel::showHeader(const QList<QByteArray> &lines)
{
    setLines(lines);
    place();
    Label4->hide();
    FocusControl(Memo2);
}

void DetailPanel::setLines(const TextList &lines)
{
    Memo2->clear();
    for (const QByteArray &line : lines)
        Memo2->appendLine(line);
}

void DetailPanel::place()
{
    move(111, 69);
    show();
    raise();
}

void DetailPanel::Label4Click()
{
    Label4->setText(WithSchemePrefix(Label4->text()));
    m_openUrl(LinkAddress(Label4->text()));
}

void DetailPanel::Button1Click()
{
    lower();
    hide();
}

void DetailPanel::Panel1MouseDown(Qt::MouseButton button, const QPointF &globalPos)
{
    if (button != Qt::LeftButton)
        return;
    beginDrag(globalPos);
}
