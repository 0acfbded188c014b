// The request cycle: the press of Go, the client's events, and the completion that shows the
// answer as text or hands it to the connections analysis.
#include "ConnectionsGrid.h"
#include "ConnectionsModel.h"
#include "MemoView.h"
#include "StatusPanels.h"
#include "Unit1.h"
#include "monitor/ActiveRequests.h"
#include "net/HttpCli.h"
#include "util/StreamToLines.h"
#include "util/ValueFormats.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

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
    ReceiveStream = std::make_unique<QByteArray>();
    // No "/" after the report name: Squid 3 and later answer 404 to one.
    HttpCli1->setURL(QByteArray("cache_object://") + HttpCli::HostLabel + '/'
                     + ComboBox1->currentText().toLatin1());
    HttpCli1->setProxy(edt_proxy->text());
    HttpCli1->setProxyPort(edt_port->text());
    HttpCli1->setRcvdStream(ReceiveStream.get());
    try {
        HttpCli1->getASync();
    } catch (...) {
        // A request that never started will never complete: Go must not stay disabled.
        HttpCli1->setRcvdStream(nullptr);
        ReceiveStream.reset();
        btn_go->setEnabled(true);
        throw;
    }
}

void TForm1::HttpCli1HeaderData()
{
    const QList<QByteArray> &header = HttpCli1->rcvdHeader();
    if (!header.isEmpty())
        StBar->setPanelText(1, QString::fromLatin1(header.first()));
}

void TForm1::HttpCli1RequestDone(quint16 error)
{
    if (error != 0) {
        StBar->setPanelText(0, QStringLiteral("Socket Error = %1").arg(error));
        StBar->setPanelText(1, QStringLiteral("No HTTP connection"));
    } else {
        StBar->setPanelText(0, QStringLiteral("No Socket Errors"));
    }

    QByteArray body = ReceiveStream ? std::move(*ReceiveStream) : QByteArray();
    const Finally end([this] {
        StBar->setPanelText(2, QStringLiteral("Recived Bytes = %1")
                                       .arg(QString::fromLatin1(FormatSize(HttpCli1->rcvdCount()))));
        LastRcvdCount = 0;
        HttpCli1->setRcvdStream(nullptr);
        ReceiveStream.reset();
        btn_go->setEnabled(true);
    });

    Memo1->clear();
    // The answer goes where the selection points now, not where it pointed at the press.
    if (ComboBox1->currentText() != QLatin1String(ActiveRequests)) {
        // The report's lines as one text, made in the body's own storage.
        Memo1->setText(StreamToText(std::move(body)));
        Memo1->raise();
        FocusControl(Memo1);
    } else {
        ShowActiveRequests(std::move(body));
    }
}

void TForm1::ShowActiveRequests(QByteArray report)
{
    if (!Records)
        return;
    SG1Model->setMarker(1);
    ConnectionsTable table;
    if (SG1Model->table().hasTitles())
        table.setTitles();
    ConnectionSnapshot snapshot;
    try {
        snapshot = FillActiveRequests(table, std::move(report), Records->PreviousRecords);
    } catch (...) {
        SG1Model->setTable(std::move(table)); // the short grid the error leaves
        throw;
    }
    SG1Model->setTable(std::move(table));
    Records->PreviousRecords = std::move(snapshot);
    SG1->raise();
    FocusControl(SG1);
}
