// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QTimer;

// The bar under the connections grid with the filter's text box and how many connections the
// grid shows of the report's, "n of m connections".
//
// filterChanged() comes a moment after the user stops typing (at once for an empty text), so
// that a fast typist does not start an analysis per key. Esc empties the text and closes the bar;
// an empty text shows every connection, and the bar closes once the keyboard leaves it empty.
// closed() then hands the keyboard back to the grid.
class FilterBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int TypingPauseMs = 250;

    explicit FilterBar(QWidget *parent = nullptr);

    QString text() const;
    // Shows the bar with the keyboard in its text box, the text selected.
    void open();
    // Empties the text (filterChanged() at once when it held one) and hides the bar.
    void clearAndClose();
    void setCounts(qsizetype shown, qsizetype inReport);

    QLineEdit *edit() const { return m_edit; }
    QLabel *countLabel() const { return m_count; }

signals:
    void filterChanged(const QString &text);
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void typed();
    void settle();

    QLineEdit *m_edit;
    QLabel *m_count;
    QTimer *m_pause;
    QString m_applied;
};
