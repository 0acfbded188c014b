// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/ConnectionsGrid.h"
#include "ui/ConnectionsModel.h"
#include "ui/DetailPanel.h"
#include "ui/FindDialog.h"
#include "ui/LinkLabel.h"
#include "ui/MemoView.h"
#include "ui/PasswordPrompt.h"
#include "ui/StatusPanels.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

// The window's controls, found by their object names as tools that inspect a window find them,
// and the user's actions that have no control of their own to call: the timer's tick, a right
// click on a text view, a double click on a grid row, a click on the status bar.
class FormControls
{
    const QWidget &m_form; // first: the controls below are found through it

public:
    explicit FormControls(const QWidget &form) : m_form(form) { }

    QLineEdit *const edt_proxy = named<QLineEdit>("edt_proxy");
    QLineEdit *const edt_port = named<QLineEdit>("edt_port");
    QLabel *const Label1 = named<QLabel>("Label1");
    QLabel *const Label2 = named<QLabel>("Label2");
    QComboBox *const ComboBox1 = named<QComboBox>("ComboBox1");
    QPushButton *const btn_go = named<QPushButton>("btn_go");
    QStackedWidget *const Views = named<QStackedWidget>("Views");
    MemoView *const Memo1 = named<MemoView>("Memo1");
    ConnectionsGrid *const SG1 = named<ConnectionsGrid>("SG1");
    ConnectionsModel *const SG1Model = named<ConnectionsModel>("SG1Model");
    QCheckBox *const ChB_auto = named<QCheckBox>("ChB_auto");
    QLineEdit *const edt_auto = named<QLineEdit>("edt_auto");
    QTimer *const Timer1 = named<QTimer>("Timer1");
    QLabel *const Label3 = named<QLabel>("Label3");
    DetailPanel *const Panel1 = named<DetailPanel>("Panel1");
    MemoView *const Memo2 = named<MemoView>("Memo2");
    LinkLabel *const Label4 = named<LinkLabel>("Label4");
    QPushButton *const Button1 = named<QPushButton>("Button1");
    StatusPanels *const StBar = named<StatusPanels>("StBar");
    FindDialog *const FD1 = named<FindDialog>("FD1");
    QMenu *const PM1 = named<QMenu>("PM1");
    QAction *const Copy1 = named<QAction>("Copy1");
    QAction *const SelectAll1 = named<QAction>("SelectAll1");
    QAction *const Find1 = named<QAction>("Find1");
    PasswordPrompt *const Passwords = named<PasswordPrompt>("Passwords");

    // The one-second timer fires once.
    void tick() const { QMetaObject::invokeMethod(Timer1, "timeout", Qt::DirectConnection); }
    // The user asks for the popup menu over a text view, and the menu closes unused.
    void popupMenuOn(MemoView *view) const
    {
        emit view->customContextMenuRequested(QPoint());
        PM1->hide();
    }
    // A double click on the grid's current row (the first without one).
    void doubleClickCurrentRow() const
    {
        QModelIndex index = SG1->currentIndex();
        if (!index.isValid())
            index = SG1->model()->index(0, 0);
        SG1->scrollTo(index);
        QTest::mouseDClick(SG1->viewport(), Qt::LeftButton, {}, SG1->visualRect(index).center());
    }
    // A left click on the status bar, `x` pixels from its left end.
    void clickStatusBar(int x) const
    {
        QTest::mouseClick(StBar, Qt::LeftButton, {}, QPoint(x, StBar->height() / 2));
    }

private:
    template<class T> T *named(const char *name) const
    {
        T *found = m_form.findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("the window has no %s", name);
        return found;
    }
};
