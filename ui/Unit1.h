// SPDX-License-Identifier: GPL-3.0-or-later
// The ui layer: the window and everything the user sees, on Qt Widgets (with Charts and
// QtKeychain). It may use monitor, net and util; only the program's entry (app) uses it.
#pragma once

#include "WindowServices.h"

#include <QByteArray>
#include <QList>
#include <QWidget>

class ConnectionsGrid;
class ConnectionsModel;
class DetailPanel;
class ErrorBox;
class GridPane;
class GridTools;
class MemoView;
class PasswordPrompt;
class ProxiesWindow;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class StatusPanels;
class TextTools;
class WindowSession;
struct SessionAnswer;

// The monitor's one window: a view of one proxy session (WindowSession), which fetches, analyses,
// keeps the snapshots, the schedule and the speed history. Its controls keep the names of the
// window's design (as their object names too, by which tools and tests find them) so that every
// handler reads as the behaviour it implements; the handlers pass the user's acts to the session
// and show what it says. The window's parts each do one job: the two views in one place, the
// detail panel, the text tools, the grid's tools and the password prompt; its own handlers,
// spread over a few source files by subject (request cycle, refresh, detail panel), only tie them
// together. Every handler runs through ConnectHandler, so an error ends it in the error box the
// window is given, which outlives it.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    static constexpr int DesignWidth = 752;
    static constexpr int DesignHeight = 512;
    static constexpr const char *ActiveRequests = "active_requests";

    explicit TForm1(
        ErrorBox &errors, QWidget *parent = nullptr, const WindowServices &services = {});
    ~TForm1() override;

    // The 45 cache manager reports, in the list's order.
    static const QStringList &ReportNames();

    // The Proxies window, made the first time, shown and brought to the front.
    ProxiesWindow *showProxies();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Keys that no control of the window used: Esc stops the fetch under way.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void createControls(const WindowServices &services);
    void nameControls();
    void connectHandlers();
    void setTabOrderAsDesigned();

    // Event handlers.
    void btn_goClick();
    void FormCreate();
    void FormClose();
    void FormResize();
    void ChB_autoClick();
    void Timer1Timer();
    void SG1DblClick();
    // The session's answerReady: the answer fetched and made into a text or the grid's rows.
    void HttpCli1RequestDone(const SessionAnswer &answer);
    // The session's headerData: one header line, handed on from the HTTP client.
    void HttpCli1HeaderData(const QByteArray &line);
    // The session's busyChanged: Go follows it.
    void SessionBusyChanged(bool busy);
    void GoFollowsSession();
    void StBarMouseUp(int x);
    void btn_proxiesClick();
    // A proxy double-clicked in the Proxies window: Proxy, Port and the report set as if typed.
    void OpenProxy(const QString &host, const QString &port);

    // Ends the session's work for this window: at FormClose, or when the window goes unclosed.
    void CloseDown();
    // The press of Go, by the user's hand or by auto-refresh.
    void PressGo(bool byHand);
    // Esc while a fetch runs: the fetch is abandoned, what came of it dropped, and the status bar
    // says "Stopped"; the report in view stays.
    void StopFetch();
    // The request cycle's path for an active_requests answer.
    void ShowActiveRequests(const SessionAnswer &answer);

    ErrorBox &m_errors; // where every handler's error shows

    // Controls, in the design's order. Owned by the window.
    QLineEdit *edt_proxy;
    QLineEdit *edt_port;
    QLabel *Label1;
    QLabel *Label2;
    QComboBox *ComboBox1;
    QPushButton *btn_go;
    // The report's two views in one place, the one in front current: the text and the grid.
    QStackedWidget *Views;
    MemoView *Memo1;
    GridPane *SG1Pane; // the grid and its filter bar
    ConnectionsGrid *SG1;
    QCheckBox *ChB_auto;
    QLineEdit *edt_auto;
    QTimer *Timer1;
    QLabel *Label3;
    QPushButton *btn_proxies; // right of "Sec.", outside the design's controls
    DetailPanel *Panel1;
    StatusPanels *StBar;
    TextTools *Tools; // the popup menu and the find dialog of both text views

    ConnectionsModel *SG1Model;
    // The proxy the window shows: fetches with its HTTP client ("HttpCli1") and cache manager
    // client ("Manager"), analyses off this thread, keeps the snapshot, schedule and history.
    WindowSession *Session;
    PasswordPrompt *Passwords; // asks the user or the desktop's keyring for a password
    // The header lines of the answer under way or last, as the session handed them on, the status
    // line first; emptied at each press of Go.
    QList<QByteArray> RcvdHeader;
    bool Closed = false; // FormClose has run: nothing more is shown

    GridTools *m_gridTools = nullptr; // the grid's menu, ordering, filter, history and export
    WindowServices m_services; // for the Proxies window
    ProxiesWindow *m_proxies = nullptr; // a window of its own, made when first asked for
};
