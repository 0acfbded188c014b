// SPDX-License-Identifier: GPL-3.0-or-later
// The Proxies window against real Squids of its own on loopback: three that answer, two of them
// with live downloads from the same two client addresses, and one whose manager lets nobody in.
// Every row's health from the proxies' own reports, one grid of all their connections in which a
// client on two proxies is one group, and the 403's diagnosis with this machine's address.
#include "ErrorBoxSpy.h"
#include "FakeSecretStore.h"
#include "SquidInstance.h"
#include "TrafficRun.h"
#include "session/ProxyFleet.h"
#include "ui/ConnectionsModel.h"
#include "ui/PasswordPrompt.h"
#include "ui/ProxiesModel.h"
#include "ui/ProxiesWindow.h"
#include "util/ValueFormats.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

class TestRealProxies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void healthAndMergedGrid();

private:
    QString cell(int row, int column) const
    {
        return m_window->findChild<QTableView *>(QStringLiteral("ProxyTable"))
            ->model()
            ->index(row, column)
            .data()
            .toString();
    }

    ErrorBoxSpy m_boxes; // before the window, which shows its errors there
    SquidInstance m_alpha, m_beta, m_gamma, m_closed;
    TrafficRun m_alphaTraffic, m_betaTraffic;
    std::unique_ptr<ProxiesWindow> m_window;
};

void TestRealProxies::initTestCase()
{
    m_closed.setManagerClosed();
    for (SquidInstance *squid : {&m_alpha, &m_beta, &m_gamma, &m_closed})
        KELMARO_START_SQUID(*squid);
    qInfo("Squid %s (%s)", qPrintable(m_alpha.version()), qPrintable(m_alpha.programPath()));
    QVERIFY(m_alphaTraffic.start(QStringLiteral(KELMARO_SOURCE_DIR), m_alpha.port(), 2, 2));
    QVERIFY(m_betaTraffic.start(QStringLiteral(KELMARO_SOURCE_DIR), m_beta.port(), 2, 2));
}

void TestRealProxies::cleanupTestCase()
{
    m_window.reset();
    m_alphaTraffic.stop();
    m_betaTraffic.stop();
}

void TestRealProxies::healthAndMergedGrid()
{
    ProxyList list;
    list.add({QStringLiteral("alpha"), QStringLiteral("127.0.0.1"), m_alpha.port()});
    list.add({QStringLiteral("beta"), QStringLiteral("127.0.0.1"), m_beta.port()});
    list.add({QStringLiteral("gamma"), QStringLiteral("127.0.0.1"), m_gamma.port()});
    list.add({QStringLiteral("closed"), QStringLiteral("127.0.0.1"), m_closed.port()});
    list.save();
    WindowServices services;
    services.secretStore = [] {
        return std::make_unique<FakeSecretStore>(std::make_shared<FakeSecretStore::Contents>());
    };
    m_window = std::make_unique<ProxiesWindow>(m_boxes.box(), services);
    m_window->findChild<QSpinBox *>(QStringLiteral("spn_period"))->setValue(1);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    // Every open Squid healthy, with its version, figures and connections.
    for (int row = 0; row < 3; ++row) {
        QTRY_COMPARE_WITH_TIMEOUT(cell(row, ProxiesModel::State), QStringLiteral("OK"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(cell(row, ProxiesModel::Version), m_alpha.version(), 20000);
        QVERIFY(!cell(row, ProxiesModel::UpTime).isEmpty());
        QVERIFY(!cell(row, ProxiesModel::LastAnswer).isEmpty());
    }
    // Two downloads and the poll's own request; the idle one has only the poll's.
    QTRY_VERIFY_WITH_TIMEOUT(cell(0, ProxiesModel::Connections).toInt() >= 3, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(cell(1, ProxiesModel::Connections).toInt() >= 3, 20000);
    QCOMPARE(cell(2, ProxiesModel::Connections), QStringLiteral("1"));

    // The Squid that lets nobody in: its 403 in its row, with this machine's address as it saw it.
    QTRY_COMPARE_WITH_TIMEOUT(cell(3, ProxiesModel::State),
        QStringLiteral("403 Forbidden: the cache manager does not let 127.0.0.1 in"), 20000);
    const ProxyStatus &closed = m_window->fleet().status(3);
    QCOMPARE(closed.diagnosis.lines,
        QStringLiteral("acl kelmaro src 127.0.0.1\nhttp_access allow kelmaro manager\n"));

    // One group for 127.0.0.2, with its connections on alpha and on beta measured, and one
    // subtotal over them.
    const auto *model = m_window->findChild<ConnectionsModel *>(QStringLiteral("MergedModel"));
    const auto groupOf = [model](const QByteArray &client) {
        QStringList proxies;
        qint64 written = 0;
        int measured = 0;
        QByteArray subtotal;
        const ConnectionsTable &table = model->table();
        for (int row = 2; row < table.rowCount(); ++row) {
            if (table.kind(row) != RowKind::GroupHeader
                || table.cellText(0, row).trimmed() != client)
                continue;
            for (++row; row < table.rowCount() && table.kind(row) == RowKind::Connection; ++row) {
                proxies << QString::fromUtf8(table.cellText(ConnectionsTable::ProxyColumn, row));
                written += table.record(row)->bytesWritten;
                measured += table.cellText(6, row).endsWith("/s");
            }
            if (row < table.rowCount())
                subtotal = table.cellText(3, row);
            break;
        }
        proxies.removeDuplicates();
        proxies.sort();
        return std::tuple(proxies, written, measured, subtotal);
    };
    QTRY_VERIFY_WITH_TIMEOUT(std::get<0>(groupOf("127.0.0.2")) == QStringList({"alpha", "beta"})
            && std::get<2>(groupOf("127.0.0.2")) >= 2,
        20000);
    const auto [proxies, written, measured, subtotal] = groupOf("127.0.0.2");
    QCOMPARE(subtotal, FormatSize(written));
    QVERIFY(m_boxes.texts().isEmpty());
}

int main(int argc, char **argv)
{
    // The list goes to a configuration folder of the test's own, never the user's.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QApplication app(argc, argv);
    TestRealProxies test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_realproxies.moc"
