// SPDX-License-Identifier: GPL-3.0-or-later
// The Proxies window as a user drives it: the main window's button and key, adding, editing and
// removing proxies, the table's texts, the diagnosis of each refusal with its lines to copy, one
// password dialog at a time, cachemgr.conf import, the merged grid's tools, and a proxy opened in
// the main window.
#include "CapturedAnswer.h"
#include "ErrorBoxSpy.h"
#include "FakeProxy.h"
#include "FakeSecretStore.h"
#include "FormControls.h"
#include "HostileProxy.h"
#include "MadeUpBlocks.h"
#include "PasswordDialogUser.h"
#include "ProcessFigures.h"
#include "ReplayedSquid.h"
#include "SpecialFiles.h"
#include "SquidlikeProxy.h"
#include "session/ProxyFleet.h"
#include "ui/PasswordDialog.h"
#include "ui/ProxiesModel.h"
#include "ui/ProxiesWindow.h"
#include "ui/ProxyDialog.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// 2027-01-01 12:34:56 UTC, the clock every window of these tests reads.
constexpr qint64 Now = 1798806896000;

QByteArray TwoClients(const QByteArray &id)
{
    return Report({CurrentBlock(id + "1", "read 10, wrote 1000", "10.0.0.1:1", "/a", "1.0"),
        CurrentBlock(id + "2", "read 10, wrote 1000", "10.0.0.2:2", "/b", "1.0", "bob")});
}

// A fake proxy that answers every request with `status` and a page.
FakeScript Refusal(const QByteArray &status, const QByteArray &fields = {})
{
    return {FakeStep::send("HTTP/1.1 " + status + "\r\n" + fields
                + "Content-Type: text/html\r\n"
                  "\r\n<html>refused</html>"),
        FakeStep::close()};
}

// The main window and its Proxies window, opened by its button, against a keyring of the test's
// own; the list is saved beforehand so that the window starts with it.
class Windows
{
public:
    explicit Windows(const QList<ProxyEntry> &entries = {})
    {
        m_savedDir = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        ProxyList list;
        for (const ProxyEntry &entry : entries)
            list.add(entry);
        list.save();
        WindowServices services;
        services.clock = [this] {
            return now;
        };
        services.secretStore = [this] {
            return std::make_unique<FakeSecretStore>(keyring);
        };
        form = std::make_unique<TForm1>(boxes.box(), nullptr, services);
        controls().Timer1->stop();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qFatal("window not exposed");
        proxiesButton()->click();
        proxies = form->findChild<ProxiesWindow *>(QStringLiteral("ProxiesWindow"));
        if (!proxies)
            qFatal("no Proxies window");
        if (!QTest::qWaitForWindowExposed(proxies))
            qFatal("Proxies window not exposed");
    }
    ~Windows()
    {
        form.reset();
        QDir::setCurrent(m_savedDir);
    }

    FormControls controls() const { return FormControls(*form); }
    QPushButton *proxiesButton() const
    {
        return form->findChild<QPushButton *>(QStringLiteral("btn_proxies"));
    }

    template<class T> T *child(const char *name) const
    {
        T *found = proxies->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    QTableView *table() const { return child<QTableView>("ProxyTable"); }
    QString cell(int row, int column) const
    {
        return table()->model()->index(row, column).data().toString();
    }
    // The texts of one row of the table, cell by cell.
    QStringList row(int row) const
    {
        QStringList texts;
        for (int column = 0; column < ProxiesModel::ColumnCount; ++column)
            texts << cell(row, column);
        return texts;
    }
    ProxyDialog *openDialog(const char *button) const
    {
        child<QPushButton>(button)->click();
        ProxyDialog *dialog = nullptr;
        const bool open = QTest::qWaitFor([&] {
            dialog = proxies->findChild<ProxyDialog *>(QStringLiteral("ProxyDialog"));
            return dialog && dialog->isVisible();
        });
        return open ? dialog : nullptr;
    }
    static void type(ProxyDialog *dialog, const char *field, const QString &text)
    {
        auto *edit = dialog->findChild<QLineEdit *>(QLatin1String(field));
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    qint64 now = Now; // what the windows' clock reads
    std::shared_ptr<FakeSecretStore::Contents> keyring =
        std::make_shared<FakeSecretStore::Contents>();
    ErrorBoxSpy boxes;
    std::unique_ptr<TForm1> form;
    ProxiesWindow *proxies = nullptr;

private:
    QTemporaryDir m_dir;
    QString m_savedDir;
};

ProxyEntry At(const QString &name, quint16 port)
{
    return {name, QStringLiteral("127.0.0.1"), port};
}

} // namespace

class TestProxiesWindow : public QObject
{
    Q_OBJECT

public:
    explicit TestProxiesWindow(QString configHome) : m_configHome(std::move(configHome)) { }

private slots:
    void cleanup();
    void openedFromTheMainWindow();
    void addEditRemove();
    void tableTexts();
    void refusalsDiagnosed_data();
    void refusalsDiagnosed();
    void onePasswordDialogAtATime();
    void proxyLoginAndAPasswordGivenBeforehand();
    void importCachemgrConf();
    void mergedGridTools();
    void doubleClickOpensInTheMainWindow();
    void hostileProxiesBesideGoodOnes();

private:
    QString m_configHome;
};

void TestProxiesWindow::cleanup()
{
    QFile::remove(m_configHome + QStringLiteral("/Kelmaro/Kelmaro.conf"));
}

// The button right of "Sec." moves no control of the design; it and Ctrl+Shift+P bring the
// window up, one window however often.
void TestProxiesWindow::openedFromTheMainWindow()
{
    Windows w;
    const auto ui = w.controls();
    QCOMPARE(w.proxiesButton()->geometry(), QRect(612, 8, 72, 22));
    QVERIFY(w.proxiesButton()->geometry().left() > ui.Label3->geometry().right());
    QCOMPARE(w.proxiesButton()->text(), QStringLiteral("Proxies…"));
    QCOMPARE(w.proxies->windowTitle(), QStringLiteral("Proxies"));
    w.proxies->close();
    QTRY_VERIFY(!w.proxies->isVisible());
    w.form->activateWindow();
    QTRY_VERIFY(w.form->isActiveWindow());
    QTest::keyClick(w.form.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(w.proxies->isVisible());
    QCOMPARE(w.form->findChildren<ProxiesWindow *>().size(), 1);
}

// Added through the dialog, a proxy is polled and listed, kept for the next run under the
// user's configuration; edited, it keeps its place; removed, it goes from the table and the list.
void TestProxiesWindow::addEditRemove()
{
    SquidlikeProxy proxy(TwoClients("0xa"));
    Windows w;
    ProxyDialog *dialog = w.openDialog("btn_add");
    QVERIFY(dialog);
    QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QVERIFY(!ok->isEnabled()); // no address yet
    Windows::type(dialog, "edt_host", QStringLiteral("127.0.0.1"));
    Windows::type(dialog, "edt_port", proxy.portText());
    Windows::type(dialog, "edt_name", QStringLiteral("North"));
    QVERIFY(ok->isEnabled());
    ok->click();
    QTRY_COMPARE(w.table()->model()->rowCount(), 1);
    QCOMPARE(w.cell(0, ProxiesModel::Name), QStringLiteral("North"));
    QTRY_COMPARE(w.cell(0, ProxiesModel::State), QStringLiteral("OK"));
    QCOMPARE(ProxyList::load().entries().first().name, QStringLiteral("North"));

    // The same proxy again: the note says so, nothing is added.
    dialog = w.openDialog("btn_add");
    Windows::type(dialog, "edt_host", QStringLiteral("127.0.0.1"));
    Windows::type(dialog, "edt_port", proxy.portText());
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QTRY_VERIFY(w.child<QLabel>("lbl_note")->text().contains("is listed already"));
    QCOMPARE(w.table()->model()->rowCount(), 1);

    w.table()->selectRow(0);
    dialog = w.openDialog("btn_edit");
    QCOMPARE(dialog->findChild<QLineEdit *>("edt_name")->text(), QStringLiteral("North"));
    Windows::type(dialog, "edt_name", QStringLiteral("Nord"));
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QTRY_COMPARE(w.cell(0, ProxiesModel::Name), QStringLiteral("Nord"));
    QCOMPARE(w.cell(0, ProxiesModel::State), QStringLiteral("OK")); // its status stays

    w.child<QPushButton>("btn_remove")->click();
    QCOMPARE(w.table()->model()->rowCount(), 0);
    QCOMPARE(ProxyList::load().size(), 0);
    QVERIFY(w.boxes.texts().isEmpty());
}

// Every column of a proxy that answers, from its active_requests, info and counters.
void TestProxiesWindow::tableTexts()
{
    SquidlikeProxy proxy(TwoClients("0xa"));
    Windows w({At(QStringLiteral("North"), proxy.port())});
    QStringList titles;
    for (int column = 0; column < ProxiesModel::ColumnCount; ++column)
        titles << w.table()->model()->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(titles,
        (QStringList {"Name", "Address", "State", "Squid version", "Up time", "Clients",
            "Connections", "Download speed", "Upload speed", "Requests per second", "Hit ratio",
            "Last answer"}));
    // The rates come from the counters' growth between two polls, two seconds apart.
    w.child<QSpinBox>("spn_period")->setValue(1);
    QTRY_VERIFY_WITH_TIMEOUT(w.proxies->fleet().status(0).lastCounters.has_value(), 10000);
    QCOMPARE(w.cell(0, ProxiesModel::RequestsPerSecond), QString());
    w.now += 2000;
    QTRY_VERIFY_WITH_TIMEOUT(!w.cell(0, ProxiesModel::RequestsPerSecond).isEmpty(), 10000);
    QCOMPARE(w.row(0),
        (QStringList {"North", "127.0.0.1:" + proxy.portText(), "OK", "6.14", "00:00:42", "3", "2",
            "0.00 B/s", "0.00 B/s", "5.0", "0.0 %", "12:34:58"}));
    QVERIFY(!w.table()->model()->index(0, 0).data(ProxiesModel::TroubleRole).toBool());
}

void TestProxiesWindow::refusalsDiagnosed_data()
{
    QTest::addColumn<FakeScript>("script");
    QTest::addColumn<FakeScript>("origin"); // for the origin form, when not the same
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("lines"); // what Copy puts on the clipboard
    QTest::addColumn<QString>("names"); // what the details pane says besides

    const QString access = "acl kelmaro src 127.0.0.1\nhttp_access allow kelmaro manager\n";
    QTest::newRow("403") << Refusal("403 Forbidden") << FakeScript {}
                         << "403 Forbidden: the cache manager does not let 127.0.0.1 in" << access
                         << "before any http_access deny line";
    QTest::newRow("401 without a challenge")
        << Refusal("401 Unauthorized") << FakeScript {}
        << "401 Unauthorized without a password question: this Squid was built without Basic "
           "authentication"
        << "cachemgr_passwd none info counters active_requests\n" + access << "--disable-auth";
    QTest::newRow("407") << Refusal("407 Proxy Authentication Required") << FakeScript {}
                         << "407 Proxy Authentication Required: the proxy wants its users to log "
                            "in first"
                         << access << "Proxy-Authorization";
    QTest::newRow("400") << Refusal("400 Bad Request") << FakeScript {} << "400 Bad Request"
                         << "400 Bad Request\n\nThe proxy did not take the request GET "
                            "cache_object://localhost/active_requests with Host: localhost. "
                         << "visible_hostname";
    QTest::newRow("400 on both forms")
        << Replay(QStringLiteral("squid7/a_cache_object_info.http")) << Refusal("400 Bad Request")
        << "400 Bad Request on both request forms"
        << "400 Bad Request on both request forms\n\nThe proxy did not take the request GET "
           "/squid-internal-mgr/active_requests with Host: 127.0.0.1:"
        << "nor the older form GET cache_object://localhost/active_requests";
    QTest::newRow("stall") << FakeScript {FakeStep::stall()} << FakeScript {}
                           << "No answer in time (Socket Error = 110)"
                           << "No answer in time (Socket Error = 110)\n\n127.0.0.1 port "
                           << "firewall";
    QTest::newRow("refused") << FakeScript {} << FakeScript {}
                             << "Connection refused (Socket Error = 111)"
                             << "Connection refused (Socket Error = 111)\n\nNothing listens"
                             << "http_port";
}

// A refusal shows in its row (the state's line, the colour, the whole text as tooltip) and in the
// details pane, whose Copy puts the lines to paste on the clipboard; no box opens.
void TestProxiesWindow::refusalsDiagnosed()
{
    QFETCH(FakeScript, script);
    QFETCH(FakeScript, origin);
    QFETCH(QString, state);
    QFETCH(QString, lines);
    QFETCH(QString, names);
    FakeProxy refusing;
    refusing.setResponder([&](const QByteArray &request) {
        return origin.isEmpty() || request.startsWith("GET cache_object:") ? script : origin;
    });
    QVERIFY(refusing.listen());
    const quint16 port = script.isEmpty() ? FakeProxy::unusedPort() : refusing.port();
    SquidlikeProxy working(TwoClients("0xa"));
    Windows w({At(QStringLiteral("working"), working.port()), At(QStringLiteral("odd"), port)});
    w.proxies->fleet().setTimeLimit(std::chrono::milliseconds(300)); // a stall shows soon
    QTRY_COMPARE_WITH_TIMEOUT(w.cell(1, ProxiesModel::State), state, 10000);
    const QModelIndex row = w.table()->model()->index(1, ProxiesModel::State);
    QVERIFY(row.data(ProxiesModel::TroubleRole).toBool());
    QVERIFY(row.data(Qt::BackgroundRole).isValid());
    QVERIFY(row.data(Qt::ToolTipRole).toString().startsWith(state));
    QTRY_COMPARE(w.cell(0, ProxiesModel::State), QStringLiteral("OK"));

    w.table()->selectRow(1);
    const QString details = w.child<QPlainTextEdit>("DiagnosisText")->toPlainText();
    QVERIFY2(details.startsWith(state) && details.contains(names), qPrintable(details));
    QGuiApplication::clipboard()->clear();
    w.child<QPushButton>("btn_copy")->click();
    QVERIFY2(QGuiApplication::clipboard()->text().startsWith(lines),
        qPrintable(QGuiApplication::clipboard()->text()));
    w.table()->selectRow(0);
    QVERIFY(!w.child<QPushButton>("btn_copy")->isEnabled());
    QVERIFY(w.boxes.texts().isEmpty());
}

// Two proxies that want a password, polled every second: one dialog at a time, the second after
// the first is answered, never one on top of another nor one per refresh; after Cancel the proxy
// shows its 401 and is not asked again.
void TestProxiesWindow::onePasswordDialogAtATime()
{
    const auto locked = [](const QByteArray &request) {
        if (HasRightPassword(request))
            return FakeScript {
                FakeStep::send("HTTP/1.0 200 OK\r\n\r\n" + TwoClients("0xe")), FakeStep::close()};
        return Refusal("401 Unauthorized", "WWW-Authenticate: Basic realm=\"Squid\"\r\n");
    };
    FakeProxy first, second;
    first.setResponder(locked);
    second.setResponder(locked);
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    SquidlikeProxy open(TwoClients("0xa")); // polled all the while
    Windows w({At(QStringLiteral("first"), first.port()),
        At(QStringLiteral("second"), second.port()), At(QStringLiteral("open"), open.port())});
    w.child<QSpinBox>("spn_period")->setValue(1);

    PasswordDialog *dialog = WaitForPasswordDialog(*w.proxies);
    QVERIFY(dialog);
    QTRY_COMPARE(w.proxies->passwords().waiting(), 1); // the other's question waits its turn
    const QString asked = DialogField<QLabel>(dialog, "lbl_message")->text();
    // While the user takes a while, refreshes come and go: still the one dialog.
    const int polled = open.requestCount();
    QTRY_VERIFY_WITH_TIMEOUT(open.requestCount() >= polled + 9, 10000); // three more refreshes
    QCOMPARE(OpenPasswordDialogs(*w.proxies).size(), 1);
    QCOMPARE(w.proxies->passwords().dialog(), dialog);
    QCOMPARE(w.proxies->passwords().waiting(), 1);
    TypePasswordAndEnter(dialog, QStringLiteral("secret"));

    PasswordDialog *next = nullptr;
    QTRY_VERIFY((next = WaitForPasswordDialog(*w.proxies)) && next != dialog);
    QVERIFY(DialogField<QLabel>(next, "lbl_message")->text() != asked);
    QCOMPARE(w.proxies->passwords().waiting(), 0);
    next->reject();
    const int answered = asked.contains(first.portText()) ? 0 : 1;

    QTRY_COMPARE_WITH_TIMEOUT(w.cell(answered, ProxiesModel::State), QStringLiteral("OK"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(w.cell(1 - answered, ProxiesModel::State),
        QStringLiteral("401 Unauthorized: the cache manager wants a password"), 10000);
    // Polled again after Cancel: the 401 stays the answer, no dialog comes back.
    const qsizetype requests = (answered ? first : second).requests().size();
    QTRY_VERIFY_WITH_TIMEOUT((answered ? first : second).requests().size() > requests, 10000);
    QVERIFY(OpenPasswordDialogs(*w.proxies).isEmpty());
    QVERIFY(w.keyring->secrets.isEmpty());
}

// A proxy whose users log in first asks for its own login ("Proxy login", the user name needed),
// kept in a keyring entry of its own; its cache manager's password, refused once in the dialog,
// is then given through Edit… and taken without a dialog, kept under the proxy's address.
void TestProxiesWindow::proxyLoginAndAPasswordGivenBeforehand()
{
    const QByteArray login = "Proxy-Authorization: Basic Y2Fyb2w6cHc=\r\n"; // carol:pw
    FakeProxy proxy;
    proxy.setResponder([&](const QByteArray &request) {
        if (!request.contains(login))
            return Refusal("407 Proxy Authentication Required",
                "Proxy-Authenticate: Basic realm=\"Squid\"\r\n");
        if (!HasRightPassword(request))
            return Refusal("401 Unauthorized", "WWW-Authenticate: Basic realm=\"Squid\"\r\n");
        return FakeScript {
            FakeStep::send("HTTP/1.0 200 OK\r\n\r\n" + TwoClients("0xe")), FakeStep::close()};
    });
    QVERIFY(proxy.listen());
    Windows w({At(QStringLiteral("guarded"), proxy.port())});
    const QString key = "127.0.0.1:" + proxy.portText();

    PasswordDialog *dialog = WaitForPasswordDialog(*w.proxies);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Proxy login"));
    QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QTest::keyClicks(DialogField<QLineEdit>(dialog, "edt_password"), QStringLiteral("pw"));
    QVERIFY(!ok->isEnabled()); // a proxy's login has a user name
    QTest::keyClicks(DialogField<QLineEdit>(dialog, "edt_user"), QStringLiteral("carol"));
    DialogField<QCheckBox>(dialog, "ChB_remember")->setChecked(true);
    ok->click();

    PasswordDialog *manager = nullptr;
    QTRY_VERIFY((manager = WaitForPasswordDialog(*w.proxies)) && manager != dialog);
    QCOMPARE(manager->windowTitle(), QStringLiteral("Cache manager password"));
    manager->reject();
    QTRY_COMPARE_WITH_TIMEOUT(w.cell(0, ProxiesModel::State),
        QStringLiteral("401 Unauthorized: the cache manager wants a password"), 10000);
    QCOMPARE(w.keyring->secrets.value("proxy login " + key), QStringLiteral("carol:pw"));

    w.table()->selectRow(0);
    ProxyDialog *edit = w.openDialog("btn_edit");
    QVERIFY(edit);
    Windows::type(edit, "edt_password", QStringLiteral("secret"));
    edit->findChild<QCheckBox *>(QStringLiteral("ChB_remember"))->setChecked(true);
    edit->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    w.child<QSpinBox>("spn_period")->setValue(1);
    QTRY_COMPARE_WITH_TIMEOUT(w.cell(0, ProxiesModel::State), QStringLiteral("OK"), 10000);
    QVERIFY(OpenPasswordDialogs(*w.proxies).isEmpty());
    QTRY_COMPARE(w.keyring->secrets.value(key), QStringLiteral(":secret"));
    QVERIFY(w.boxes.texts().isEmpty());
}

// From the window's menu: the proxies of a cachemgr.conf are added, those listed already and a
// line that does not read named in the note, nothing else lost.
void TestProxiesWindow::importCachemgrConf()
{
    SquidlikeProxy proxy(TwoClients("0xa"));
    Windows w({At(QStringLiteral("Listed"), proxy.port())});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cachemgr.conf"));
    QFile conf(path);
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("# Squid's list\n127.0.0.1:" + proxy.portText().toLatin1()
        + " already listed\nnew-proxy.invalid:3128 Branch office\nbroken:99999\n[::1]\n");
    conf.close();
    w.proxies->setFileChooser([&](QWidget *) { return path; });
    QMenu *menu = w.child<QMenu>("ProxiesMenu");
    QAction *import = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text().startsWith(QStringLiteral("&Import")))
            import = action;
    }
    QVERIFY(import);
    import->trigger();
    QCOMPARE(w.table()->model()->rowCount(), 3);
    QCOMPARE(w.cell(1, ProxiesModel::Name), QStringLiteral("Branch office"));
    QCOMPARE(w.cell(2, ProxiesModel::Name), QStringLiteral("[::1]:3128"));
    const QString note = w.child<QLabel>("lbl_note")->text();
    QVERIFY2(note.startsWith("2 of 3 proxies added") && note.contains("Line 4 not taken")
            && note.contains("broken:99999"),
        qPrintable(note));
    QCOMPARE(ProxyList::load().size(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(w.cell(1, ProxiesModel::State),
        QStringLiteral("Name not found (Socket Error = 11001)"), 10000);

    // What is no regular file is not read, and never holds the window up: a FIFO would wait
    // for a writer, /dev/zero never ends.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QVERIFY(MakeFifo(fifo));
    for (const auto &[file, kind] : {std::pair(fifo, "is a FIFO (named pipe)"),
             std::pair(QStringLiteral("/dev/zero"), "is a character device")}) {
        w.proxies->setFileChooser([path = file](QWidget *) { return path; });
        import->trigger();
        QCOMPARE(w.child<QLabel>("lbl_note")->text(),
            file + ' ' + QLatin1String(kind) + QStringLiteral(", not a regular file"));
        QCOMPARE(w.table()->model()->rowCount(), 3);
    }
}

// The grid of every proxy's connections: the Proxy column after the peer, a client on two
// proxies one group, the main grid's menu with grouping by proxy, the copy with the column.
void TestProxiesWindow::mergedGridTools()
{
    SquidlikeProxy north(TwoClients("0xa"));
    SquidlikeProxy south(
        Report(CurrentBlock("0xb1", "read 1, wrote 5", "10.0.0.1:9", "/c", "1.0")));
    Windows w(
        {At(QStringLiteral("north"), north.port()), At(QStringLiteral("south"), south.port())});
    auto *grid = w.child<QTableView>("MergedGrid");
    const QAbstractItemModel *model = grid->model();
    QTRY_VERIFY_WITH_TIMEOUT(model->rowCount() == 8, 10000); // total, 2 groups, 3, 2 subtotals
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Proxy"));
    const auto first = [&] {
        QStringList texts;
        for (int row = 1; row < model->rowCount(); ++row)
            texts << (model->index(row, 0).data().toString().trimmed() + ' '
                + model->index(row, 1).data().toString())
                         .trimmed();
        return texts;
    };
    QCOMPARE(first(),
        (QStringList {"10.0.0.1", "10.0.0.1:1 north", "10.0.0.1:9 south", "", "10.0.0.2",
            "10.0.0.2:2 north", ""}));

    QMenu *menu = w.child<QMenu>("GridMenu");
    QAction *byProxy = nullptr;
    for (QAction *action : menu->findChild<QMenu *>("GroupMenu")->actions()) {
        if (action->text() == QStringLiteral("Proxy"))
            byProxy = action;
    }
    QVERIFY(byProxy);
    byProxy->trigger();
    QTRY_COMPARE(first(),
        (QStringList {
            "north", "10.0.0.1:1 north", "10.0.0.2:2 north", "", "south", "10.0.0.1:9 south", ""}));
    QVERIFY(byProxy->isChecked());

    QGuiApplication::clipboard()->clear();
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("Copy table"))
            action->trigger();
    }
    const QStringList copied = QGuiApplication::clipboard()->text().split(u'\n');
    QCOMPARE(
        copied.first(), QStringLiteral("Peer\tProxy\tURL\tUL\tDL\tSec. ago\tUL Speed\tDL Speed"));
    QCOMPARE(copied[3].section(u'\t', 0, 2), QStringLiteral("10.0.0.1:1\tnorth\t/a"));

    // The main window's grid has no such grouping.
    QMenu *mainMenu = w.form->findChild<QMenu *>(QStringLiteral("GridMenu"));
    for (QAction *action : mainMenu->findChild<QMenu *>("GroupMenu")->actions())
        QVERIFY(action->text() != QStringLiteral("Proxy"));
}

// A double-click on a proxy sets the main window's Proxy, Port and report as if typed, and
// presses nothing.
void TestProxiesWindow::doubleClickOpensInTheMainWindow()
{
    SquidlikeProxy proxy(TwoClients("0xa"));
    Windows w({{QStringLiteral("v6"), QStringLiteral("::1"), 3129},
        At(QStringLiteral("here"), proxy.port())});
    QTableView *table = w.table();
    const QModelIndex row = table->model()->index(1, 0);
    // The user points at the row, then double-clicks it.
    const QPoint at = table->visualRect(row).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    const auto ui = w.controls();
    QCOMPARE(ui.edt_proxy->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(ui.edt_port->text(), proxy.portText());
    QCOMPARE(ui.ComboBox1->currentText(), QStringLiteral("active_requests"));
    QVERIFY(ui.btn_go->isEnabled());
    QCOMPARE(ui.StBar->panelText(0), QStringLiteral("Socket Results")); // nothing fetched
}

// Proxies that answer as no Squid does, each kind once, beside ten good ones, with an answer limit
// of 8 MiB and a fetch time limit of 1 s (the trickle shows soon) from the user's settings: each
// hostile row says what is wrong, the connections of the ones whose names are odd are all there,
// every byte counted, the good ones keep their period, and the windows' memory grows by what the
// limit allows and no more.
void TestProxiesWindow::hostileProxiesBesideGoodOnes()
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Kelmaro", "Kelmaro");
    settings.setValue("proxiesWindow/maxAnswerBytes", 8 << 20);
    settings.setValue("proxiesWindow/fetchTimeLimitSeconds", 1);
    settings.sync();
    std::vector<std::unique_ptr<SquidlikeProxy>> good;
    QList<ProxyEntry> entries;
    for (int i = 0; i < 10; ++i) {
        good.push_back(std::make_unique<SquidlikeProxy>(TwoClients("0xa")));
        entries << At(QStringLiteral("good%1").arg(i), good.back()->port());
    }
    std::vector<std::unique_ptr<HostileProxy>> hostile;
    for (const Hostility kind : EveryHostility()) {
        hostile.push_back(std::make_unique<HostileProxy>(kind));
        entries << At(QString::fromLatin1(HostilityName(kind)), hostile.back()->port());
    }
    const bool peakReset = ResetPeakMemory();
    const qint64 startKiB = ReadMemoryFigures().rssKiB;
    Windows w(entries);
    QCOMPARE(w.proxies->fleet().timeLimit(), std::chrono::milliseconds(1000));
    w.child<QSpinBox>("spn_period")->setValue(1);
    QElapsedTimer running;
    running.start();

    const auto state = [&](Hostility kind) {
        return w.cell(10 + int(EveryHostility().indexOf(kind)), ProxiesModel::State);
    };
    const QString tooLarge = QStringLiteral("Answer larger than 8 MiB (Socket Error = 27)");
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const auto &proxy : hostile) {
                if (proxy->requestCount() < 2 || state(proxy->kind()).isEmpty())
                    return false;
            }
            return state(Hostility::EndlessBody) == tooLarge
                && state(Hostility::HugeLength) == tooLarge
                && state(Hostility::Trickle) == "No answer in time (Socket Error = 110)"
                && w.cell(10 + int(EveryHostility().indexOf(Hostility::ControlBytes)),
                       ProxiesModel::Connections)
                == "6";
        }(),
        30000);
    const double seconds = double(running.elapsed()) / 1000;
    for (const Hostility kind : {Hostility::Garbage, Hostility::ChangingStatus})
        QVERIFY2(state(kind) != "OK", qPrintable(state(kind)));
    // Odd names are no fault: every connection is there.
    for (const Hostility kind :
        {Hostility::ControlBytes, Hostility::NotUtf8, Hostility::InvalidBytesApart}) {
        const int row = 10 + int(EveryHostility().indexOf(kind));
        QTRY_COMPARE(w.cell(row, ProxiesModel::State), QStringLiteral("OK"));
        QCOMPARE(w.cell(row, ProxiesModel::Connections),
            QString::number(HostileConnections(kind).size()));
    }
    // The good ones: up, and polled every period (three requests a poll).
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(w.cell(i, ProxiesModel::State), QStringLiteral("OK"));
        QCOMPARE(w.cell(i, ProxiesModel::Connections), QStringLiteral("2"));
        const double polls = good[size_t(i)]->requestCount() / 3.0;
        QVERIFY2(polls >= seconds / 2 - 1,
            qPrintable(QStringLiteral("good%1: %2 polls in %3 s").arg(i).arg(polls).arg(seconds)));
    }
    if (peakReset) {
        // The endless proxy's answers one at a time, and the two windows themselves.
        const qint64 grownKiB = ReadMemoryFigures().peakKiB - startKiB;
        QVERIFY2(grownKiB <= BoundedGrowthKiB(2 * (8 << 20)) + 64 * 1024,
            qPrintable(QStringLiteral("%1 KiB more than at the start").arg(grownKiB)));
    }
    QVERIFY(w.boxes.texts().isEmpty());
}

int main(int argc, char **argv)
{
    // The list and the choices go to a configuration folder of the test's own, never the user's;
    // the clock's time reads the same everywhere.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    qputenv("TZ", "UTC");
    QApplication app(argc, argv);
    TestProxiesWindow test(configHome.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_proxieswindow.moc"
