// SPDX-License-Identifier: GPL-3.0-or-later
// The window against replayed answers of real Squids 5.7, 6.14 and 7.6: Squid 7 answered with one
// user-visible request, and the password dialog driven as a user does, with the keyring, without
// one, and with a Squid that cannot take a password.
#include "CapturedAnswer.h"
#include "FakeProxy.h"
#include "FakeSecretStore.h"
#include "PasswordDialogUser.h"
#include "PendingEvents.h"
#include "ReplayedSquid.h"
#include "WindowFixture.h"
#include "net/HttpCli.h"
#include "ui/MemoView.h"
#include "ui/PasswordPrompt.h"
#include "ui/StatusPanels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Points the window at `proxy`, with "info" selected.
void Prepare(WindowFixture &fx, FakeProxy &proxy)
{
    // The proxy must already be listening, because its port is read here. A window made later by
    // createWindow() needs this call again.
    fx.pointAt(proxy.port());
    fx.controls().ComboBox1->setCurrentText(QStringLiteral("info"));
}

// Panel 0 holds the socket state, panel 1 "Please Wait" or the answer's status line, and panel 2
// the received byte count.
QString StatusText(const TForm1 &form, int panel)
{
    const FormControls ui(form);
    return ui.StBar->panelText(panel);
}

// base64 of ":secret": the password typed with no user name.
const QByteArray SecretAlone = "Authorization: Basic OnNlY3JldA==\r\n";

} // namespace

// Drives the real window from press to display, with a FakeProxy replaying Squid's answers. Each
// test builds its own WindowFixture and proxy, so no password, learned request form or keyring
// entry passes from one test to the next. The usual order is listen, ActAsSquid, Prepare, then
// pressGo or a tick, the dialog if one is due, and waitForGo before looking at the result.
class TestManagerWindow : public QObject
{
    Q_OBJECT

private slots:
    void squid7AnsweredWithOneRequest();
    void passwordTypedIntoTheDialog_data();
    void passwordTypedIntoTheDialog();
    void wrongPasswordAsksAgain();
    void cancelShowsThe401();
    void autoRefreshWaitsForTheDialog();
    void noChallengeNoDialog();
    void rememberedInTheKeyring();
    void refusedStoredPasswordAsksWithTheBoxTicked();
    void withoutAKeyringKeptInMemoryOnly();

private:
    // A failing QVERIFY in here returns from this helper, not from the test that called it.
    static void pressGo(TForm1 &form)
    {
        const FormControls ui(form);
        // click() on a disabled button does nothing, so without this check a press made too early
        // would show up only later, as a missing request.
        QVERIFY(ui.btn_go->isEnabled());
        ui.btn_go->click();
    }
    // The Go button is disabled for as long as a request lasts, the time a password dialog is open
    // included, so its return marks the end of the whole exchange. If the button is already
    // enabled this returns at once, so call it only after a press or tick that started something.
    static void waitForGo(TForm1 &form)
    {
        const FormControls ui(form);
        QTRY_VERIFY_WITH_TIMEOUT(ui.btn_go->isEnabled(), 10000);
    }
};

// Squid 7 refuses the first request form with a 400, and the client repeats the request in the
// origin form. The window must show that pair as a single request: one completion, and no trace of
// the 400 in the status bar, the byte count or the header view.
void TestManagerWindow::squid7AnsweredWithOneRequest()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    FakeProxy squid;
    QVERIFY(squid.listen());
    ActAsSquid(squid, "squid7", false);
    Prepare(fx, squid);
    QStringList statusShown; // panel 1 after every header line that arrived
    // Listens to the HTTP client itself, below the manager client, so the panel is also sampled
    // while the refusal's header lines come in. Looking only at the end would miss a 400 that
    // showed for a moment.
    connect(form.findChild<HttpCli *>("HttpCli1"), &HttpCli::headerData, this,
        [&] { statusShown.append(StatusText(form, 1)); });
    int completions = 0;
    // Counts what the manager client reports, which must stay at one although two requests go over
    // the wire.
    connect(form.findChild<ManagerClient *>("Manager"), &ManagerClient::requestDone, this,
        [&] { ++completions; });

    pressGo(form);
    waitForGo(form);
    // The refused cache_object form and its repeat in the origin form.
    QCOMPARE(squid.requests().size(), 2);
    QCOMPARE(completions, 1);
    for (const QString &shown : statusShown)
        QVERIFY2(shown == "Please Wait" || shown == "HTTP/1.1 200 OK", qPrintable(shown));
    QCOMPARE(StatusText(form, 0), QStringLiteral("No Socket Errors"));
    QCOMPARE(StatusText(form, 1), QStringLiteral("HTTP/1.1 200 OK"));
    // 2224 / 1024 = 2.17. Had the body of the 400 been counted as well, the figure would be
    // larger.
    QCOMPARE(StatusText(form, 2), QStringLiteral("Recived Bytes = 2.17 KB")); // 2224, not the 400
    QVERIFY(ui.Memo1->toPlainText().startsWith("Squid Object Cache: Version 7.6-VCS\n"));

    // The header view holds the answer's header, not the refusal's.
    ui.clickStatusBar(200);
    const QByteArray answer = CapturedAnswer("squid7/e_info.http");
    // The + 2 keeps the line end of the last header line and leaves out the empty line that closes
    // the header.
    QCOMPARE(
        ui.Memo2->wholeText(), QString::fromLatin1(answer.left(answer.indexOf("\r\n\r\n") + 2)));

    // Auto-refresh: one request per turn, in the form Squid 7 answers.
    ui.edt_auto->setText(QStringLiteral("1"));
    ui.ChB_auto->click();
    // The total goes to 3 and then 4: the form learned from the first press is reused, so no turn
    // costs a second refusal.
    for (int turn = 1; turn <= 2; ++turn) {
        ui.tick();
        // Shows that the request started inside the tick. Otherwise waitForGo could return before
        // anything had been sent.
        QVERIFY(!ui.btn_go->isEnabled());
        waitForGo(form);
        QCOMPARE(squid.requests().size(), 2 + turn);
        QVERIFY(squid.requests().last().startsWith("GET /squid-internal-mgr/info HTTP/1.0\r\n"));
    }
    // One from the press and one from each of the two turns.
    QCOMPARE(completions, 3);
    QVERIFY(fx.boxes.texts().isEmpty());
}

void TestManagerWindow::passwordTypedIntoTheDialog_data()
{
    QTest::addColumn<QString>("release");
    QTest::newRow("squid 5.7") << "squid5";
    QTest::newRow("squid 6.14") << "squid6";
    QTest::newRow("squid 7.6") << "squid7";
}

// The plain case on each release: the dialog opens with nothing filled in, a password without a
// user name is accepted, and the next press sends it unasked.
void TestManagerWindow::passwordTypedIntoTheDialog()
{
    QFETCH(QString, release);
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    FakeProxy squid;
    QVERIFY(squid.listen());
    ActAsSquid(squid, release, true);
    const auto &store = fx.keyring;
    Prepare(fx, squid);

    pressGo(form);
    PasswordDialog *dialog = WaitForPasswordDialog(form);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Cache manager password"));
    QVERIFY(dialog->isModal());
    // Window modal blocks the window the dialog belongs to, not the whole application.
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    const QString message = DialogField<QLabel>(dialog, "lbl_message")->text();
    QVERIFY2(message.contains("127.0.0.1:" + squid.portText()) && message.contains("\"info\""),
        qPrintable(message));
    auto *password = DialogField<QLineEdit>(dialog, "edt_password");
    // Focus arrives only once the window system has activated the dialog, so this has to be
    // polled.
    QTRY_VERIFY(password->hasFocus());
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QVERIFY(DialogField<QLineEdit>(dialog, "edt_user")->text().isEmpty());
    QVERIFY(DialogField<QCheckBox>(dialog, "ChB_remember")->isEnabled());
    QVERIFY(!DialogField<QCheckBox>(dialog, "ChB_remember")->isChecked());
    // isHidden() is true only for a widget that was itself hidden, whereas isVisible() would also
    // be false if just its parent were not showing yet.
    QVERIFY(DialogField<QLabel>(dialog, "lbl_nokeyring")->isHidden());
    QVERIFY(!ui.btn_go->isEnabled()); // the request waits for the answer
    QCOMPARE(StatusText(form, 1), QStringLiteral("Please Wait"));

    TypePasswordAndEnter(dialog, QStringLiteral("secret"));
    waitForGo(form);
    QVERIFY(OpenPasswordDialogs(form).isEmpty());
    QCOMPARE(StatusText(form, 1), QStringLiteral("HTTP/1.1 200 OK"));
    QVERIFY(ui.Memo1->wholeText().startsWith("Squid Object Cache: Version "));
    // The leading line break ties the match to the start of a header line, so a
    // Proxy-Authorization line with the same value would not pass.
    QVERIFY(squid.requests().last().contains("\r\n" + SecretAlone));
    QVERIFY(store->secrets.isEmpty()); // the box was not ticked

    // The next press sends the password at once.
    const qsizetype before = squid.requests().size();
    pressGo(form);
    waitForGo(form);
    // Just one more request, even on Squid 7, because both the request form and the password are
    // known by now.
    QCOMPARE(squid.requests().size(), before + 1);
    QVERIFY(squid.requests().last().contains("\r\n" + SecretAlone));
    QVERIFY(ui.Memo1->wholeText().startsWith("Squid Object Cache: Version "));
    // The keyring was read for the first question only; the second press took the password from
    // memory.
    QCOMPARE(store->reads, 1);
    QVERIFY(fx.boxes.texts().isEmpty());
}

void TestManagerWindow::wrongPasswordAsksAgain()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    FakeProxy squid;
    QVERIFY(squid.listen());
    ActAsSquid(squid, "squid7", true);
    Prepare(fx, squid);

    pressGo(form);
    PasswordDialog *first = WaitForPasswordDialog(form);
    QVERIFY(first);
    TypePasswordAndEnter(first, QStringLiteral("wrong"));
    // Three requests are the refused form, the origin form without a password and the one with the
    // wrong password. The count ties the open dialog to the answer to that last one.
    QTRY_VERIFY(squid.requests().size() == 3 && !OpenPasswordDialogs(form).isEmpty());
    DeliverPendingEvents(); // a second dialog for the same answer would open now
    QCOMPARE(OpenPasswordDialogs(form).size(), 1); // one per answer, never two
    PasswordDialog *again = OpenPasswordDialogs(form).first();
    QVERIFY(DialogField<QLabel>(again, "lbl_message")
                ->text()
                .startsWith("The password was not accepted."));
    // The refused password is not offered again.
    QVERIFY(DialogField<QLineEdit>(again, "edt_password")->text().isEmpty());

    // Confirmed with the OK button this time, where the first dialog was confirmed with Enter.
    QTest::keyClicks(DialogField<QLineEdit>(again, "edt_password"), QStringLiteral("secret"));
    QTest::mouseClick(
        again->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    waitForGo(form);
    QCOMPARE(StatusText(form, 1), QStringLiteral("HTTP/1.1 200 OK"));
    QVERIFY(ui.Memo1->wholeText().startsWith("Squid Object Cache: Version 7.6-VCS"));
    QVERIFY(OpenPasswordDialogs(form).isEmpty());
}

// Cancel shows the 401 as it came. Auto-refresh then gets its 401 without asking again; a press of
// Go asks.
void TestManagerWindow::cancelShowsThe401()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    FakeProxy squid;
    QVERIFY(squid.listen());
    ActAsSquid(squid, "squid5", true);
    Prepare(fx, squid);

    pressGo(form);
    PasswordDialog *dialog = WaitForPasswordDialog(form);
    QVERIFY(dialog);
    QTest::mouseClick(
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    waitForGo(form);
    QCOMPARE(StatusText(form, 0), QStringLiteral("No Socket Errors"));
    QCOMPARE(StatusText(form, 1), QStringLiteral("HTTP/1.1 401 Unauthorized"));
    // 3274 / 1024 = 3.197, shown as 3.20.
    QCOMPARE(StatusText(form, 2), QStringLiteral("Recived Bytes = 3.20 KB")); // 3274: the page
    QVERIFY(ui.Memo1->wholeText().contains("Cache Manager Access Denied"));
    // Squid 5 answers the cache_object form directly, so there was no repeat, and cancelling sends
    // nothing.
    QCOMPARE(squid.requests().size(), 1);

    ui.edt_auto->setText(QStringLiteral("1"));
    ui.ChB_auto->click();
    ui.tick();
    waitForGo(form);
    QCOMPARE(squid.requests().size(), 2);
    QVERIFY(OpenPasswordDialogs(form).isEmpty());
    QCOMPARE(StatusText(form, 1), QStringLiteral("HTTP/1.1 401 Unauthorized"));

    ui.ChB_auto->click();
    pressGo(form);
    dialog = WaitForPasswordDialog(form);
    QVERIFY(dialog);
    TypePasswordAndEnter(dialog, QStringLiteral("secret"));
    waitForGo(form);
    QCOMPARE(StatusText(form, 1), QStringLiteral("HTTP/1.1 200 OK"));
    QVERIFY(fx.boxes.texts().isEmpty());
}

// While the dialog is open the request counts as still running, so refresh ticks must neither
// fetch again nor open more dialogs.
void TestManagerWindow::autoRefreshWaitsForTheDialog()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    FakeProxy squid;
    QVERIFY(squid.listen());
    ActAsSquid(squid, "squid7", true);
    Prepare(fx, squid);
    ui.edt_auto->setText(QStringLiteral("1"));
    ui.ChB_auto->click();

    ui.tick();
    PasswordDialog *dialog = WaitForPasswordDialog(form);
    QVERIFY(dialog);
    const HttpCli *http = form.findChild<HttpCli *>("HttpCli1");
    // The HTTP client has to be idle here, or the busy() checks in the loop below could not tell a
    // new fetch from the old one.
    QVERIFY(http && !http->busy()); // the 401 is in; the request waits for the dialog
    for (int tick = 0; tick < 5; ++tick) {
        ui.tick();
        QVERIFY(!http->busy()); // a fetch would have started inside the tick
    }
    QCOMPARE(squid.requests().size(), 2); // the refused form and the 401; nothing since
    QCOMPARE(OpenPasswordDialogs(form).size(), 1);

    TypePasswordAndEnter(dialog, QStringLiteral("secret"));
    waitForGo(form);
    QVERIFY(ui.Memo1->wholeText().startsWith("Squid Object Cache: Version 7.6-VCS"));
    ui.tick();
    waitForGo(form);
    // The refused form, the 401, the repeat with the password, and one refresh that sends the
    // password at once.
    QCOMPARE(squid.requests().size(), 4);
    QVERIFY(squid.requests().last().contains("\r\n" + SecretAlone));
    QVERIFY(OpenPasswordDialogs(form).isEmpty());
}

// A Squid built without Basic authentication answers 401 without a challenge, even to the right
// password: no dialog, the 401 as it came.
void TestManagerWindow::noChallengeNoDialog()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    FakeProxy squid;
    QVERIFY(squid.listen());
    ActAsSquid(squid, "squid7-minimal-build", true);
    const auto &store = fx.keyring;
    Prepare(fx, squid);

    pressGo(form);
    waitForGo(form);
    // Looks for dialogs among all the form's children, so one that exists but is hidden would be
    // found too.
    QVERIFY(form.findChildren<PasswordDialog *>().isEmpty());
    // Without a challenge there is no question, and so no reason to look in the keyring.
    QCOMPARE(store->reads, 0);
    QCOMPARE(StatusText(form, 1), QStringLiteral("HTTP/1.1 401 Unauthorized"));
    QVERIFY(ui.Memo1->wholeText().contains("Cache Manager Access Denied"));
    // 3296 / 1024 = 3.219, shown as 3.22.
    QCOMPARE(StatusText(form, 2),
        QStringLiteral("Recived Bytes = 3.22 KB")); // 3296: the page
    QVERIFY(fx.boxes.texts().isEmpty());
}

// Uses fx.form afresh at each step instead of keeping a reference to it, because createWindow()
// puts a new window in its place halfway through.
void TestManagerWindow::rememberedInTheKeyring()
{
    WindowFixture fx;
    FakeProxy squid;
    QVERIFY(squid.listen());
    ActAsSquid(squid, "squid7", true);
    const auto &store = fx.keyring;
    Prepare(fx, squid);
    const QString key = "127.0.0.1:" + squid.portText();

    pressGo(*fx.form);
    PasswordDialog *dialog = WaitForPasswordDialog(*fx.form);
    QVERIFY(dialog);
    // The box has to be ticked before Enter is pressed, since Enter closes the dialog.
    QTest::mouseClick(DialogField<QCheckBox>(dialog, "ChB_remember"), Qt::LeftButton);
    TypePasswordAndEnter(dialog, QStringLiteral("secret"));
    waitForGo(*fx.form);
    // Polled, as the entry may be written after the request has ended. It is stored as
    // user:password under the proxy's address and port, so an empty user name gives ":secret".
    QTRY_COMPARE(store->secrets.value(key), QStringLiteral(":secret"));

    // The next run finds it there and asks nothing.
    fx.createWindow();
    // The new window has learned nothing about this proxy. That is why it goes through the refusal
    // and the 401 again before the stored password is used.
    Prepare(fx, squid);
    const qsizetype before = squid.requests().size();
    pressGo(*fx.form);
    waitForGo(*fx.form);
    QVERIFY(fx.form->findChildren<PasswordDialog *>().isEmpty());
    QVERIFY(fx.controls().Memo1->wholeText().startsWith("Squid Object Cache: Version 7.6-VCS"));
    // Refused, then asked in the origin form, then again with the stored password.
    QCOMPARE(squid.requests().size(), before + 3);
    QVERIFY(squid.requests().last().contains("\r\n" + SecretAlone));
}

// A stored password the proxy refuses: the dialog says so with the box ticked; unticking it takes
// the password out of the keyring.
void TestManagerWindow::refusedStoredPasswordAsksWithTheBoxTicked()
{
    WindowFixture fx;
    FakeProxy squid;
    QVERIFY(squid.listen());
    ActAsSquid(squid, "squid5", true);
    const auto &store = fx.keyring;
    const QString key = "127.0.0.1:" + squid.portText();
    // Has to be in place before the press, because the keyring is consulted when the 401 arrives.
    store->secrets.insert(key, QStringLiteral("admin:old"));
    Prepare(fx, squid);

    pressGo(*fx.form);
    PasswordDialog *dialog = WaitForPasswordDialog(*fx.form);
    QVERIFY(dialog);
    // The request without a password and the one with the stored password, which goes out before
    // the user is asked anything.
    QCOMPARE(squid.requests().size(), 2);
    QVERIFY(squid.requests().last().contains("Authorization: Basic YWRtaW46b2xk\r\n"));
    QVERIFY(DialogField<QLabel>(dialog, "lbl_message")
                ->text()
                .startsWith("The password was not accepted."));
    auto *remember = DialogField<QCheckBox>(dialog, "ChB_remember");
    // Ticked because the password came from the keyring; in a first dialog the box starts empty.
    QVERIFY(remember->isChecked());
    QTest::mouseClick(remember, Qt::LeftButton);
    TypePasswordAndEnter(dialog, QStringLiteral("secret"));
    waitForGo(*fx.form);
    QVERIFY(fx.controls().Memo1->wholeText().startsWith("Squid Object Cache: Version 5.7"));
    // Polled, since the removal may come after the answer is already on show.
    QTRY_VERIFY(!store->secrets.contains(key));
}

// With no keyring running the dialog says so, and the password lives in memory only: later
// requests use it, and no file in the working folder holds it after the window has closed.
void TestManagerWindow::withoutAKeyringKeptInMemoryOnly()
{
    WindowFixture fx;
    FakeProxy squid;
    QVERIFY(squid.listen());
    ActAsSquid(squid, "squid7", true);
    const auto &store = fx.keyring;
    // Set before the press, so that the first question already finds no keyring. The const above
    // covers only the handle, not the store behind it.
    store->available = false;
    Prepare(fx, squid);

    pressGo(*fx.form);
    PasswordDialog *dialog = WaitForPasswordDialog(*fx.form);
    QVERIFY(dialog);
    QVERIFY(DialogField<QLabel>(dialog, "lbl_nokeyring")->isVisible());
    QVERIFY(!DialogField<QCheckBox>(dialog, "ChB_remember")->isEnabled());
    TypePasswordAndEnter(dialog, QStringLiteral("secret"));
    waitForGo(*fx.form);
    QVERIFY(fx.controls().Memo1->wholeText().startsWith("Squid Object Cache: Version 7.6-VCS"));

    pressGo(*fx.form);
    waitForGo(*fx.form);
    QVERIFY(OpenPasswordDialogs(*fx.form).isEmpty());
    QVERIFY(squid.requests().last().contains("\r\n" + SecretAlone));

    fx.form->close();
    // Shows that closing wrote the settings, so the search below has at least one file that might
    // hold the password.
    QVERIFY(QFile::exists(fx.path(QStringLiteral("Kelmaro.ini"))));
    // Hidden files and subfolders have to be asked for, as QDirIterator leaves both out by
    // default.
    QDirIterator files(
        fx.path(QStringLiteral(".")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Looks for the password as typed and in its base64 form with the user name left empty.
        // The trailing "==" is left off so that text encoded without padding matches too.
        QVERIFY2(!bytes.contains("secret") && !bytes.contains("OnNlY3JldA"),
            qPrintable(file.fileName()));
    }
}

// Widgets need a QApplication, which the guiless variant of this macro would not create.
QTEST_MAIN(TestManagerWindow)
#include "tst_managerwindow.moc"
