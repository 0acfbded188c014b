// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "WindowServices.h"
#include "session/ProxyList.h"

#include <QWidget>
#include <functional>

class ConnectionsModel;
class ErrorBox;
class GridPane;
class GridTools;
class PasswordPrompt;
class ProxiesModel;
class ProxyDialog;
class ProxyFleet;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableView;

// The "Proxies" window: every proxy of the list with its health in a table (ProxiesModel), the
// diagnosis of the selected one's refusal with the lines to paste and a Copy button beside it,
// and one grid of all their connections under them, with the main grid's menu, filter bar,
// exports and speed history (GridTools), the Proxy column, and grouping by proxy. A view of a
// ProxyFleet: each proxy is polled on its own, every period, its password asked through one
// PasswordPrompt that asks one question at a time.
//
// Add…, Edit… and Remove change the list (kept between runs, ProxyList), and the window's menu
// imports a cachemgr.conf. A double-click on a proxy asks for it in the main window
// (proxyOpened). What an action could not do (an address listed already, a file that does not
// read, lines of it not taken) shows in the window's note line, never in a box.
class ProxiesWindow : public QWidget
{
    Q_OBJECT

public:
    // Asks for the cachemgr.conf to import; empty when the user cancels.
    using FileChooser = std::function<QString(QWidget *parent)>;

    // Errors of its handlers show in `errors`; the keyring, host names, the clock and the save
    // dialog come from `services`.
    explicit ProxiesWindow(
        ErrorBox &errors, const WindowServices &services = {}, QWidget *parent = nullptr);
    ~ProxiesWindow() override;

    // Adds the proxies of the cachemgr.conf at `path`, skipping those listed already.
    void importFile(const QString &path);
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    PasswordPrompt &passwords() { return *m_passwords; }
    ProxyFleet &fleet() { return *m_fleet; }

signals:
    // The user wants this proxy in the main window.
    void proxyOpened(const QString &host, const QString &port);

private:
    void createControls(const WindowServices &services);
    void listChanged();
    void addProxy();
    void editProxy();
    // What Add… and Edit… do once the list has taken the dialog's entry: its password given, if
    // any, and the list shown again.
    void entryTaken(const ProxyDialog &dialog, const ProxyEntry &entry);
    void removeProxy();
    void chooseAndImport();
    void periodChanged(int seconds);
    void showDetails();
    void copyLines();
    int selectedRow() const;
    void note(const QString &text);

    ErrorBox &m_errors;
    ProxyList m_list;
    ProxyFleet *m_fleet;
    PasswordPrompt *m_passwords;
    ProxiesModel *m_proxiesModel = nullptr;
    QTableView *m_table = nullptr;
    QPlainTextEdit *m_details = nullptr;
    QPushButton *m_copy = nullptr;
    QSpinBox *m_period = nullptr;
    QLabel *m_note = nullptr;
    GridPane *m_pane = nullptr;
    ConnectionsModel *m_gridModel = nullptr;
    GridTools *m_gridTools = nullptr;
    FileChooser m_chooseFile;
};
