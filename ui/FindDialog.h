// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// A modeless find dialog with the usual options. Each press of Find Next sets the find-next flag
// and reports `findRequested`; the text and the options stay between presses and openings.
class FindDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MaxTextLength = 255;

    explicit FindDialog(QWidget *parent = nullptr);

    QString findText() const;
    void setFindText(const QString &text);
    bool matchCase() const;
    bool wholeWord() const;
    bool down() const;
    bool findNextFlag() const { return m_findNext; }
    void clearFindNext() { m_findNext = false; }

    // Opens the dialog, or brings it to the front when it is open.
    void execute();
    // Presses Find Next, as the user does.
    void pressFindNext();

    QLineEdit *textEdit() const { return m_text; }
    QCheckBox *matchCaseBox() const { return m_matchCase; }
    QCheckBox *wholeWordBox() const { return m_wholeWord; }
    QRadioButton *upButton() const { return m_up; }

signals:
    void findRequested();

private:
    QLineEdit *m_text;
    QCheckBox *m_wholeWord;
    QCheckBox *m_matchCase;
    QRadioButton *m_up;
    QRadioButton *m_down;
    QPushButton *m_findNextButton;
    bool m_findNext = false;
};
