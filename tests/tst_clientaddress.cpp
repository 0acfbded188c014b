// SPDX-License-Identifier: GPL-3.0-or-later
// The client address keys the connections are sorted and grouped by.
#include "monitor/ClientAddress.h"
#include "util/Errors.h"

#include <QTest>

class TestClientAddress : public QObject
{
    Q_OBJECT

private slots:
    void peerSortKey_data();
    void peerSortKey();
};

void TestClientAddress::peerSortKey_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("key"); // empty: error
    QTest::addColumn<QByteArray>("badField");

    QTest::newRow("zero") << QByteArray("\tpeer: 0.0.0.0:0") << QByteArray("0000000000")
                          << QByteArray();
    QTest::newRow("10.0.0.5") << QByteArray("\tpeer: 10.0.0.5:3128") << QByteArray("0167772165")
                              << QByteArray();
    QTest::newRow("loopback") << QByteArray("\tpeer: 127.0.0.1:1025") << QByteArray("2130706433")
                              << QByteArray();
    QTest::newRow("128.0.0.0") << QByteArray("\tpeer: 128.0.0.0:80") << QByteArray("2147483648")
                               << QByteArray();
    QTest::newRow("192.168.1.10") << QByteArray("\tpeer: 192.168.1.10:51234")
                                  << QByteArray("3232235786") << QByteArray();
    QTest::newRow("broadcast") << QByteArray("\tpeer: 255.255.255.255:1")
                               << QByteArray("4294967295") << QByteArray();
    QTest::newRow("remote label") << QByteArray("\tremote: 10.0.0.5:3128")
                                  << QByteArray("0167772165") << QByteArray();
    QTest::newRow("octet over 255 carries")
        << QByteArray("\tpeer: 10.0.0.256:1") << QByteArray("0167772416") << QByteArray();
    QTest::newRow("leading zeros")
        << QByteArray("\tpeer: 010.000.000.005:1") << QByteArray("0167772165") << QByteArray();
    QTest::newRow("no port: last digit lost")
        << QByteArray("\tpeer: 10.0.0.17") << QByteArray("0167772161") << QByteArray();
    QTest::newRow("no port, one digit")
        << QByteArray("\tpeer: 10.0.0.7") << QByteArray() << QByteArray();
    QTest::newRow("no address") << QByteArray("\tpeer: ") << QByteArray() << QByteArray();
    QTest::newRow("ipv6 double colon")
        << QByteArray("\tpeer: [::1]:3128") << QByteArray() << QByteArray();
    QTest::newRow("a last field too large only with the digit it loses")
        << QByteArray("\tpeer: 10.0.0.21474836470") << QByteArray("2315255807") << QByteArray();
    QTest::newRow("octet too large")
        << QByteArray("\tpeer: 10.2147483648.0.1:80") << QByteArray() << QByteArray("2147483648");
}

void TestClientAddress::peerSortKey()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, badField);
    try {
        const QByteArray got = PeerSortKey(line);
        QVERIFY2(!key.isEmpty(), got.constData());
        QCOMPARE(got, key);
    } catch (const Error &e) {
        QVERIFY2(key.isEmpty(), qPrintable(e.message()));
        QCOMPARE(e.message(),
            QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(badField)));
    }
}

QTEST_GUILESS_MAIN(TestClientAddress)
#include "tst_clientaddress.moc"
