#pragma once

#include "monitor/RecordLists.h"

struct PreparedAnswer;

#include <QWidget>

#include <memory>

class AnswerWorker;
class ConnectionsDelegate;
class ConnectionsGrid;
class ConnectionsModel;
class DragPanel;
class FindDialog;
class GridTools;
class HttpCli;
class LinkLabel;
class ManagerClient;
class PasswordPrompt;
class MemoView;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class StatusPanels;

// The monitor's one window. Its controls keep the names of the window's design so that every
// handler reads as the behaviour it implements; the handlers are slots of this class, spread over
// a few source files by subject (request cycle, refresh, detail panel, text tools).
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    static constexpr int DesignWidth = 752;
    static constexpr int DesignHeight = 512;
    static constexpr const char *ActiveRequests = "active_requests";

    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The 45 cache manager reports, in the list's order.
    static const QStringList &ReportNames();

    // Controls, in the design's order. Owned by the window.
    QLineEdit *edt_proxy;
    QLineEdit *edt_port;
    QLabel *Label1;
    QLabel *Label2;
    QComboBox *ComboBox1;
    QPushButton *btn_go;
    MemoView *Memo1;
    HttpCli *HttpCli1;
    ConnectionsGrid *SG1;
    QCheckBox *ChB_auto;
    QLineEdit *edt_auto;
    QTimer *Timer1;
    QLabel *Label3;
    DragPanel *Panel1;
    MemoView *Memo2;
    LinkLabel *Label4;
    QPushButton *Button1;
    StatusPanels *StBar;
    FindDialog *FD1;
    QMenu *PM1;
    QAction *Copy1;
    QAction *SelectAll1;
    QAction *Find1;
    QAction *N1;

    ConnectionsModel *SG1Model;
    ManagerClient *Manager; // asks HttpCli1 in the form and with the password the proxy wants
    PasswordPrompt *Passwords; // asks the user or the desktop's keyring for a password
    // Makes a received answer into the text view's text or the grid's rows, off this thread.
    AnswerWorker *Worker1;

    // State the handlers share.
    std::unique_ptr<RecordLists> Records; // from FormCreate to FormClose
    std::unique_ptr<QByteArray> ReceiveStream; // exists while a request runs
    // The storage of the report before last, which the next answer is received into: a refresh
    // then writes into memory it had before instead of fresh pages from the system.
    QByteArray SpareBody;
    // What the client's completion said, shown once the answer is ready.
    quint16 CompletionError = 0;
    qint32 CompletionCount = 0;
    qint32 LastRcvdCount = 0;
    qint32 AutoInterval = 5;
    qint32 TickCount = 0; // ticks handled since start
    bool AutoClicking = false; // while auto-refresh presses Go
    MemoView *ActiveMemo = nullptr;
    qsizetype FindPos = 0;

    // Event handlers.
    void btn_goClick();
    void FormCreate();
    void FormClose();
    void FormResize();
    void ChB_autoClick();
    void Timer1Timer();
    void SG1DblClick();
    void Button1Click();
    void Label4Click();
    void HttpCli1RequestDone(quint16 error);
    void Worker1Finished();
    void HttpCli1HeaderData();
    void Panel1MouseDown(Qt::MouseButton button, const QPointF &globalPos);
    void StBarMouseUp(int x);
    void FD1Find();
    void Copy1Click();
    void SelectAll1Click();
    void Find1Click();
    void MemoContextPopup(MemoView *sender, const QPoint &pos);

    // The request cycle's path for an active_requests answer.
    void ShowActiveRequests(PreparedAnswer answer);
    // The press's request for the selected report.
    void StartReportRequest();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void nameControls();
    void connectHandlers();
    void setTabOrderAsDesigned();
    void placeDetailPanel();
    void rememberColumnWidths();

    // The column widths last set by the design or by the user's hand, and the grid's width at
    // that moment. Every resize scales these rather than the widths the previous resize left,
    // so rounding never adds up over the many resizes of a drag, and no column stays at 0.
    QList<int> m_userColumnWidths;
    int m_userGridWidth = 0;
    bool m_scalingColumns = false; // the resize itself is setting the widths

    GridTools *m_gridTools = nullptr; // the grid's menu, ordering, filter, history and export
};

// Gives a control the keyboard focus, or raises the error a hidden or disabled control gives.
void FocusControl(QWidget *control);
