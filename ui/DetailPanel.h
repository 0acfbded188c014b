// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DragPanel.h"
#include "UrlOpener.h"
#include "util/TextList.h"

#include <QString>

class ErrorBox;
class LinkLabel;
class MemoView;
class QPushButton;

// The floating panel over the window's views ("Panel1"): a connection's report block with a link
// to its URL ("Label4"), or the answer's header lines without the link, in a text view ("Memo2"),
// with a close cross ("Button1"). Shown, it stands at its place and in front of the views, its
// text with the focus; the user drags it by its own surface with the left button. The link opens
// its text, with a scheme put in front where it has none, in the desktop's web browser.
class DetailPanel : public DragPanel
{
    Q_OBJECT

public:
    // `textFont` is the text view's; its errors show in `errors`; the link opens through
    // `openUrl`.
    DetailPanel(const QFont &textFont, ErrorBox &errors, UrlOpener openUrl, QWidget *parent);

    // Shows a connection's lines and its URL as the link.
    void showConnection(const TextList &lines, const QString &uri);
    // Shows the header lines, the link hidden.
    void showHeader(const QList<QByteArray> &lines);
    // Puts `lines` in the text view and nothing else: the panel stays as it is.
    void setLines(const TextList &lines);

    MemoView *textView() const { return Memo2; }
    LinkLabel *link() const { return Label4; }
    QPushButton *closeButton() const { return Button1; }

private:
    void place();
    void Label4Click();
    void Button1Click();
    void Panel1MouseDown(Qt::MouseButton button, const QPointF &globalPos);

    UrlOpener m_openUrl;
    LinkLabel *Label4;
    MemoView *Memo2;
    QPushButton *Button1;
};
