// SPDX-License-Identifier: GPL-3.0-or-later
// The request cycle: the press of Go, the session's events, and the completion that shows the
// answer as text or as the connections grid.
#include "ConnectionsGrid.h"
#include "ErrorBox.h"
#include "FocusControl.h"
#include "GridPane.h"
#include "GridTools.h"
#include "MemoView.h"
#include "StatusPanels.h"
#include "Unit1.h"
#include "session/AnalysisPool.h"
#include "session/WindowSession.h"
#include "util/ValueFormats.h"
#include "util/ViewText.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

namespace {

// Runs the given clean-up when the scope ends, also when an error leaves it.
template<class F> class Finally
{
public:
    explicit Finally(F f) : m_f(std::move(f)) { }
    ~Finally() { m_f(); }
    Finally(const Finally &) = delete;
    Finally &operator=(const Finally &) = delete;

private:
    F m_f;
};

} // namespace

void TForm1::btn_goClick()
{
    PressGo(true);
}

// Go is disabled and enabled again by the session's busyChanged, also when a fetch fails to start.
void TForm1::PressGo(bool byHand)
{
    StBar->setPanelText(0, QStringLiteral("Please Wait"));
    StBar->setPanelText(1, QStringLiteral("Please Wait"));
    RcvdHeader.clear();
    Session->setProxy(edt_proxy->text(), edt_port->text());
    Session->fetch(ComboBox1->currentText(), byHand);
}

void TForm1::StopFetch()
{
    if (!Session->busy())
        return;
    // Go comes back with the session's busyChanged; the meter's next tick shows what came.
    Session->abort();
    StBar->setPanelText(0, QStringLiteral("Stopped"));
    if (RcvdHeader.isEmpty())
        StBar->setPanelText(1, QStringLiteral("Stopped"));
}

// Go follows the session: disabled as a fetch starts, enabled again once the session is idle.
// A session that goes idle hands its answer over next, and the completion that shows it ends by
// bringing Go back; an idle session without an answer (aborted, or a fetch that could not start)
// brings it back once the event that ended the fetch is done.
void TForm1::SessionBusyChanged(bool busy)
{
    if (busy)
        btn_go->setEnabled(false);
    else
        QMetaObject::invokeMethod(
            btn_go, [this] { GoFollowsSession(); }, Qt::QueuedConnection);
}

void TForm1::GoFollowsSession()
{
    btn_go->setEnabled(!Session->busy());
}

// A header line the session has handed on: kept for the header view, the status line shown.
void TForm1::HttpCli1HeaderData(const QByteArray &line)
{
    RcvdHeader.append(line);
    StBar->setPanelText(1, QString::fromLatin1(RcvdHeader.first()));
}

// The session has fetched the answer and made it into what the report asked for needs, off this
// thread: every visible step of the completion comes now, together and in their order.
void TForm1::HttpCli1RequestDone(const SessionAnswer &answer)
{
    const FetchedAnswer &fetched = answer.fetch;
    if (fetched.error != 0) {
        StBar->setPanelText(0, QStringLiteral("Socket Error = %1").arg(fetched.error));
        StBar->setPanelText(1, QStringLiteral("No HTTP connection"));
    } else {
        StBar->setPanelText(0, QStringLiteral("No Socket Errors"));
    }

    const Finally end([this, count = fetched.byteCount] {
        StBar->setPanelText(
            2, QStringLiteral("Recived Bytes = %1").arg(QString::fromLatin1(FormatSize(count))));
        GoFollowsSession(); // the last step, so that Go never comes back before the answer shows
    });

    // The text shown until now may be a gigabyte, which takes the system a tenth of a second to
    // take back: that happens on a worker.
    LetGoOnPool(AnalysisPool::shared(), Memo1->takeText());
    // Shown as the report that was asked for, whatever the list says by now.
    if (const auto *text = std::get_if<TextAnswer>(&answer.answer.made)) {
        m_gridTools->textShown();
        if (!answer.answer.error.isEmpty())
            throw Error(answer.answer.error); // the text could not be made (no memory left for it)
        Memo1->setText(text->text);
        Views->setCurrentWidget(Memo1);
        Views->raise(); // over the detail panel too
        FocusControl(Memo1);
    } else {
        ShowActiveRequests(answer);
    }
}

void TForm1::ShowActiveRequests(const SessionAnswer &answer)
{
    // The grid has its rows by now (ConnectionsModel::showTablesOf), also those a failed analysis
    // left: the short grid the error leaves.
    if (!answer.answer.snapshot())
        throw Error(answer.answer.error);
    m_gridTools->tableShown();
    Views->setCurrentWidget(SG1Pane);
    Views->raise(); // over the detail panel too
    FocusControl(SG1);
}
