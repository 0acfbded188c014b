// SPDX-License-Identifier: GPL-3.0-or-later
// The one-second heartbeat, driven by calling the tick handler: the transfer meter and
// auto-refresh.
#include "FakeProxy.h"
#include "WindowFixture.h"
#include "net/HttpCli.h"
#include "ui/StatusPanels.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

using namespace std::chrono_literals;

namespace {

QByteArray OkWithBody(int bytes)
{
    return "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(bytes, 'b');
}

// The first and the last column within `area` that holds a pixel darker than mid-grey (the
// text's ink), or {-1, -1}.
std::pair<int, int> InkColumns(const QImage &image, const QRect &area)
{
    int first = -1, last = -1;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (qGray(image.pixel(x, y)) < 128) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

} // namespace

class TestRefresh : public QObject
{
    Q_OBJECT

private slots:
    void meter_data();
    void meter();
    void meterIsWholeInItsPanel_data();
    void meterIsWholeInItsPanel();
    void autoRefresh_data();
    void autoRefresh();
    void uncheckingStopsAndKeepsThePeriod();
};

// Each step: "tick=<panel 2 text>" calls the tick handler and checks the meter;
// "fetch=<n>" runs a whole request of n body bytes between two ticks;
// "start=<n>" starts a request and waits until n body bytes have arrived (the proxy then
// pauses before sending n more and closing); "finish" waits for that request to complete.
void TestRefresh::meter_data()
{
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("before any request")
        << QStringList {"tick=Recived Bytes = 0 B ; Speed = 0.00 B/s",
               "tick=Recived Bytes = 0 B ; Speed = 0.00 B/s"};
    QTest::newRow("52000 bytes within one tick")
        << QStringList {"tick=Recived Bytes = 0 B ; Speed = 0.00 B/s", "fetch=52000",
               "tick=Recived Bytes = 50.78 KB ; Speed = 50.78 KB/s",
               "tick=Recived Bytes = 50.78 KB ; Speed = 0.00 B/s"};
    QTest::newRow("a request over several ticks")
        << QStringList {"start=1000", "tick=Recived Bytes = 1000 B ; Speed = 1000.00 B/s", "finish",
               "tick=Recived Bytes = 1.95 KB ; Speed = 1.95 KB/s",
               "tick=Recived Bytes = 1.95 KB ; Speed = 0.00 B/s"};
    QTest::newRow("negative speed as a new request starts")
        << QStringList {"fetch=52000", "tick=Recived Bytes = 50.78 KB ; Speed = 50.78 KB/s",
               "start=3000", "tick=Recived Bytes = 2.93 KB ; Speed = -49000.00 B/s", "finish"};
}

void TestRefresh::meter()
{
    QFETCH(QStringList, steps);
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    FakeProxy proxy;
    QVERIFY(proxy.listen());
    fx.pointAt(proxy.port());

    for (const QString &step : steps) {
        const QString arg = step.section(QLatin1Char('='), 1);
        if (step.startsWith(QLatin1String("tick="))) {
            ui.tick();
            QCOMPARE(ui.StBar->panelText(2), arg);
        } else if (step.startsWith(QLatin1String("fetch="))) {
            proxy.setScript({FakeStep::send(OkWithBody(arg.toInt())), FakeStep::close()});
            ui.btn_go->click();
            QTRY_VERIFY(ui.btn_go->isEnabled());
            QCOMPARE(ui.StBar->panelText(2).section(QLatin1Char(' '), 0, 2),
                QStringLiteral("Recived Bytes ="));
        } else if (step.startsWith(QLatin1String("start="))) {
            const int bytes = arg.toInt();
            proxy.setScript({FakeStep::send(OkWithBody(bytes)), FakeStep::wait(400ms),
                FakeStep::send(QByteArray(bytes, 'c')), FakeStep::close()});
            ui.btn_go->click();
            QTRY_COMPARE(form.findChild<HttpCli *>("HttpCli1")->rcvdCount(), bytes);
        } else if (step == QLatin1String("finish")) {
            QTRY_VERIFY(ui.btn_go->isEnabled());
        }
    }
}

// The meter's text as the window draws it in status panel 2 has all the ink of the same text
// drawn where nothing cuts it.
void TestRefresh::meterIsWholeInItsPanel_data()
{
    // Body bytes of a request before the tick, 0: none; -1: no tick, the text goes into the
    // panel directly (no test sends 2 GiB for the longest texts that two counts give).
    QTest::addColumn<int>("fetch");
    QTest::addColumn<QString>("text");

    QTest::newRow("a live download") << 52000 << "Recived Bytes = 50.78 KB ; Speed = 50.78 KB/s";
    QTest::newRow("after the largest count")
        << -1 << "Recived Bytes = 0 B ; Speed = -2147483647.00 B/s";
    QTest::newRow("longest of all")
        << -1 << "Recived Bytes = 2048.00 MB ; Speed = -2147483648.00 B/s";
}

void TestRefresh::meterIsWholeInItsPanel()
{
    QFETCH(int, fetch);
    QFETCH(QString, text);
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    FakeProxy proxy({FakeStep::send(OkWithBody(fetch)), FakeStep::close()});
    QVERIFY(proxy.listen());
    fx.pointAt(proxy.port());
    if (fetch > 0) {
        ui.btn_go->click();
        QTRY_VERIFY(ui.btn_go->isEnabled());
    }
    if (fetch >= 0) {
        ui.tick();
    } else {
        ui.StBar->setPanelText(2, text);
    }
    QCOMPARE(ui.StBar->panelText(2), text);

    QLabel *panel = ui.StBar->panel(2);
    const QImage window = form.grab().toImage();
    const QRect inside(
        panel->mapTo(&form, panel->contentsRect().topLeft()), panel->contentsRect().size());
    const auto [left, right] = InkColumns(window, inside);
    QVERIFY(left >= 0);
    QVERIFY2(right < inside.right(), "the text runs up to the panel's edge");

    QImage whole(2 * inside.width(), inside.height(), QImage::Format_RGB32);
    whole.fill(form.palette().color(QPalette::Button));
    QPainter painter(&whole);
    painter.setFont(panel->font());
    painter.setPen(Qt::black);
    painter.drawText(whole.rect().adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.end();
    const auto [wholeLeft, wholeRight] = InkColumns(whole, whole.rect());
    QCOMPARE(right - left, wholeRight - wholeLeft);
}

void TestRefresh::autoRefresh_data()
{
    QTest::addColumn<QString>("period");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("slowAtTick"); // a fetch there lasts over the next ticks; 0: none
    QTest::addColumn<QList<int>>("fetchTicks");

    QTest::newRow("every 5") << "5" << 16 << 0 << QList<int> {5, 10, 15};
    QTest::newRow("every tick") << "1" << 4 << 0 << QList<int> {1, 2, 3, 4};
    QTest::newRow("negative acts as positive") << "-3" << 9 << 0 << QList<int> {3, 6, 9};
    QTest::newRow("zero acts as 5") << "0" << 10 << 0 << QList<int> {5, 10};
    QTest::newRow("hexadecimal") << "$2" << 6 << 0 << QList<int> {2, 4, 6};
    QTest::newRow("a running request skips its turn") << "5" << 20 << 10 << QList<int> {5, 10, 20};
}

void TestRefresh::autoRefresh()
{
    QFETCH(QString, period);
    QFETCH(int, ticks);
    QFETCH(int, slowAtTick);
    QFETCH(QList<int>, fetchTicks);
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    FakeProxy proxy({FakeStep::send(OkWithBody(10)), FakeStep::close()});
    QVERIFY(proxy.listen());
    fx.pointAt(proxy.port());
    ui.edt_auto->setText(period);
    ui.ChB_auto->click();
    QVERIFY(!ui.edt_auto->isEnabled());
    QCOMPARE(ui.edt_auto->text(), period); // kept as typed

    QList<int> fetched;
    for (int tick = 1; tick <= ticks; ++tick) {
        const qsizetype before = proxy.requests().size();
        if (tick == slowAtTick)
            proxy.setScript({FakeStep::send(OkWithBody(10)), FakeStep::stall()});
        const bool idle = ui.btn_go->isEnabled();
        ui.tick();
        if (idle && !ui.btn_go->isEnabled()) {
            QTRY_COMPARE(proxy.requests().size(), before + 1);
            fetched << tick;
            if (tick != slowAtTick)
                QTRY_VERIFY(ui.btn_go->isEnabled());
        }
        if (slowAtTick && tick == slowAtTick + 7) {
            auto *http = form.findChild<HttpCli *>("HttpCli1");
            http->setIdleTimeout(1ms); // end the slow one before the next turn
            QTRY_VERIFY(ui.btn_go->isEnabled());
            http->setIdleTimeout(30s);
            proxy.setScript({FakeStep::send(OkWithBody(10)), FakeStep::close()});
        }
    }
    QCOMPARE(fetched, fetchTicks);
}

void TestRefresh::uncheckingStopsAndKeepsThePeriod()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    FakeProxy proxy({FakeStep::send(OkWithBody(10)), FakeStep::close()});
    QVERIFY(proxy.listen());
    fx.pointAt(proxy.port());
    ui.edt_auto->setText(QStringLiteral("1"));
    ui.ChB_auto->click();
    ui.tick();
    QTRY_VERIFY(ui.btn_go->isEnabled());
    QCOMPARE(proxy.requests().size(), 1);
    ui.ChB_auto->click();
    QVERIFY(ui.edt_auto->isEnabled());
    ui.tick();
    ui.tick();
    QCOMPARE(proxy.requests().size(), 1);
    // Setting the box from code is not the user's hand: the period is not read again, and the
    // next tick is a turn of the period of 1 (of 9 it would not be).
    ui.edt_auto->setText(QStringLiteral("9"));
    ui.ChB_auto->setChecked(true);
    ui.tick();
    QTRY_COMPARE(proxy.requests().size(), 2);
}

QTEST_MAIN(TestRefresh)
#include "tst_refresh.moc"
