// SPDX-License-Identifier: GPL-3.0-or-later
// The request cycle: the press of Go, the client's events, and the completion that shows the
// answer as text or hands it to the connections analysis.
#include "ConnectionsGrid.h"
#include "ConnectionsModel.h"
#include "ErrorBox.h"
#include "FocusControl.h"
#include "GridTools.h"
#include "MemoView.h"
#include "StatusPanels.h"
#include "Unit1.h"
#include "monitor/AnswerWorker.h"
#include "net/ReportFetcher.h"
#include "util/ValueFormats.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

namespace {

// Runs the given clean-up when the scope ends, also when an error leaves it.
template<class F>
class Finally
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
    btn_go->setEnabled(false);
    StBar->setPanelText(0, QStringLiteral("Please Wait"));
    StBar->setPanelText(1, QStringLiteral("Please Wait"));
    try {
        StartReportRequest();
    } catch (...) {
        // A request that never started will never complete: Go must not stay disabled.
        btn_go->setEnabled(true);
        throw;
    }
}

void TForm1::StartReportRequest()
{
    Fetcher->fetch({ ComboBox1->currentText(), edt_proxy->text(), edt_port->text(), !AutoClicking });
}

void TForm1::HttpCli1HeaderData()
{
    const QList<QByteArray> &header = Fetcher->rcvdHeader();
    if (!header.isEmpty())
        StBar->setPanelText(1, QString::fromLatin1(header.first()));
}

// The client has ended the request. The answer is made into what the user will see off this
// thread; every visible step of the completion waits for it (Worker1Finished), so the user sees
// them together and in their order, and Go stays disabled until then.
void TForm1::HttpCli1RequestDone()
{
    FetchedAnswer fetched = Fetcher->takeAnswer();
    CompletionError = fetched.error;
    CompletionCount = fetched.byteCount;
    AnswerJob job;
    job.body = std::move(fetched.body);
    // The answer goes where the selection points now, not where it pointed at the press.
    if (ComboBox1->currentText() == QLatin1String(ActiveRequests) && Records) {
        job.kind = AnswerJob::Kind::ActiveRequests;
        job.previous = Records->PreviousRecords;
        job.titles = SG1Model->table().hasTitles();
        job.options = m_gridTools->optionsForJob();
    }
    Worker1->start(std::move(job));
}

void TForm1::Worker1Finished()
{
    PreparedAnswer answer = Worker1->take();
    if (CompletionError != 0) {
        StBar->setPanelText(0, QStringLiteral("Socket Error = %1").arg(CompletionError));
        StBar->setPanelText(1, QStringLiteral("No HTTP connection"));
    } else {
        StBar->setPanelText(0, QStringLiteral("No Socket Errors"));
    }

    const Finally end([this] {
        StBar->setPanelText(2, QStringLiteral("Recived Bytes = %1")
                                       .arg(QString::fromLatin1(FormatSize(CompletionCount))));
        LastRcvdCount = 0;
        btn_go->setEnabled(true);
    });

    Memo1->clear();
    if (answer.kind == AnswerJob::Kind::Text) {
        if (!answer.error.isEmpty())
            throw Error(answer.error); // the text could not be made (no memory left for it)
        Memo1->setText(std::move(answer.text));
        Views->setCurrentWidget(Memo1);
        Views->raise(); // over the detail panel too
        FocusControl(Memo1);
    } else {
        ShowActiveRequests(std::move(answer));
    }
}

void TForm1::ShowActiveRequests(PreparedAnswer answer)
{
    if (!Records)
        return;
    SG1Model->setMarker(1);
    // The grid takes the rows also when the analysis failed: the short grid the error leaves.
    SG1Model->setTable(std::move(answer.table));
    if (!answer.snapshot)
        throw Error(answer.error);
    m_gridTools->answerShown(answer, Records->PreviousRecords);
    // The last report's storage is given back for the next answer to be received into: a refresh
    // then writes into memory it had before instead of fresh pages from the system.
    QByteArray last = Records->PreviousRecords.report();
    Records->PreviousRecords = std::move(*answer.snapshot);
    Fetcher->recycle(std::move(last));

    Views->setCurrentWidget(SG1);
    Views->raise(); // over the detail panel too
    FocusControl(SG1);
}
