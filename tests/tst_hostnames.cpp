// SPDX-License-Identifier: GPL-3.0-or-later
// Host names of client addresses: looked up in the background once per address, with resolvers
// that answer slowly, fail, answer twice or at once, and a flood of new clients.
#include "PendingEvents.h"
#include "net/HostNames.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// Answers every lookup with `answers`, one after the other, `delayMs` apart (all of them inside
// lookUp() when `delayMs` is negative), or only when told to (`manual`), and counts the answers
// it gave. Like QHostInfo, it drops an answer whose context is gone.
class FakeResolver : public ReverseResolver
{
public:
    struct Asked
    {
        QHostAddress address;
        QPointer<QObject> context;
        Answer answer;
    };

    QStringList answers;
    int delayMs = 0;
    bool manual = false;
    QList<Asked> asked;
    int given = 0;

    void lookUp(const QHostAddress &address, QObject *context, Answer answer) override
    {
        asked.append({address, context, answer});
        if (manual)
            return;
        if (delayMs < 0) {
            for (const QString &name : answers) {
                ++given;
                answer(name);
            }
            return;
        }
        int delay = delayMs;
        for (const QString &name : answers) {
            QTimer::singleShot(delay, context, [this, answer, name] {
                ++given;
                answer(name);
            });
            delay += delayMs;
        }
    }

    // Answers the lookup asked as the i-th.
    void answer(int i, const QString &name)
    {
        if (asked[i].context)
            asked[i].answer(name);
    }
};

// Hands every lookup to a resolver that lives on its own.
class Forwarding : public ReverseResolver
{
public:
    explicit Forwarding(ReverseResolver &to) : m_to(to) { }
    void lookUp(const QHostAddress &address, QObject *context, Answer answer) override
    {
        m_to.lookUp(address, context, std::move(answer));
    }

private:
    ReverseResolver &m_to;
};

struct Fixture
{
    FakeResolver *resolver = new FakeResolver;
    HostNames names {std::unique_ptr<ReverseResolver>(resolver)};
    QSignalSpy found {&names, &HostNames::nameFound};
};

} // namespace

class TestHostNames : public QObject
{
    Q_OBJECT

private slots:
    void lookup_data();
    void lookup();
    void flood();
    void destroyedWhileLooking();
    void systemResolver();
};

void TestHostNames::lookup_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("name");

    QTest::newRow("slow, with a name")
        << "10.0.0.7" << QStringList {"pc7.example.org"} << 300 << "pc7.example.org";
    QTest::newRow("at once, with a name")
        << "10.0.0.7" << QStringList {"pc7.example.org"} << -1 << "pc7.example.org";
    QTest::newRow("blanks around the name")
        << "10.0.0.7" << QStringList {" pc7.example.org\n"} << 0 << "pc7.example.org";
    QTest::newRow("fails") << "10.0.0.7" << QStringList {""} << 50 << "";
    QTest::newRow("fails at once") << "10.0.0.7" << QStringList {""} << -1 << "";
    QTest::newRow("the address itself") << "10.0.0.7" << QStringList {"10.0.0.7"} << 0 << "";
    QTest::newRow("IPv6 written another way")
        << "[2001:db8::7]" << QStringList {"2001:DB8:0:0::7"} << 0 << "";
    QTest::newRow("IPv6 with a name")
        << "2001:db8::7" << QStringList {"v6.example.org"} << 0 << "v6.example.org";
    QTest::newRow("answers twice: the first counts")
        << "10.0.0.7" << QStringList {"first.example", "second.example"} << 20 << "first.example";
    QTest::newRow("answers twice at once")
        << "10.0.0.7" << QStringList {"first.example", "second.example"} << -1 << "first.example";
    QTest::newRow("fails, then a late name is not heard")
        << "10.0.0.7" << QStringList {"", "late.example"} << 20 << "";
}

void TestHostNames::lookup()
{
    QFETCH(QString, address);
    QFETCH(QStringList, answers);
    QFETCH(int, delayMs);
    QFETCH(QString, name);

    Fixture f;
    f.resolver->answers = answers;
    f.resolver->delayMs = delayMs;
    const QHostAddress host = ClientHostAddress(address);

    // The first ask answers at once and starts nothing from inside.
    QCOMPARE(f.names.name(address), QString());
    QCOMPARE(f.resolver->asked.size(), 0);
    QCOMPARE(f.found.size(), 0);

    QTRY_VERIFY(f.names.isKnown(host));
    QCOMPARE(f.names.name(address), name);
    QCOMPARE(f.names.running(), 0);
    // Once every further answer has come, ask again: still one lookup, one signal at most.
    QTRY_COMPARE(f.resolver->given, int(answers.size()));
    DeliverPendingEvents();
    QCOMPARE(f.names.name(host), name);
    QCOMPARE(f.names.name(address), name);
    QCOMPARE(f.resolver->asked.size(), 1);
    QCOMPARE(f.resolver->asked[0].address, host);
    if (name.isEmpty()) {
        QCOMPARE(f.found.size(), 0);
    } else {
        QCOMPARE(f.found.size(), 1);
        QCOMPARE(f.found[0][0].value<QHostAddress>(), host);
        QCOMPARE(f.found[0][1].toString(), name);
    }
}

void TestHostNames::flood()
{
    Fixture f;
    f.resolver->manual = true;
    const int clients = 10000;
    const auto address = [](int i) {
        return QHostAddress(quint32(0x0a000000 + i));
    };

    for (int i = 0; i < clients; ++i)
        QCOMPARE(f.names.name(address(i)), QString());
    QCOMPARE(f.resolver->asked.size(), 0);
    QTRY_COMPARE(f.resolver->asked.size(), HostNames::DefaultLimit);
    QCOMPARE(f.names.running(), HostNames::DefaultLimit);
    QCOMPARE(f.names.waiting(), clients - HostNames::DefaultLimit);

    // Asking again queues nothing more; an address text reaches the same entry.
    QCOMPARE(f.names.name(address(9999)), QString());
    QCOMPARE(f.names.name(QStringLiteral("10.0.39.15")), QString()); // 9999
    QCOMPARE(f.names.waiting(), clients - HostNames::DefaultLimit);

    // Answering, twice each time, keeps exactly the limit running, in the order asked.
    for (int i = 0; i < 50; ++i) {
        f.resolver->answer(i, i % 2 ? QStringLiteral("pc%1.example").arg(i) : QString());
        f.resolver->answer(i, QStringLiteral("again.example"));
        QTRY_COMPARE(f.resolver->asked.size(), HostNames::DefaultLimit + i + 1);
        QCOMPARE(f.names.running(), HostNames::DefaultLimit);
    }
    for (int i = 0; i < f.resolver->asked.size(); ++i)
        QCOMPARE(f.resolver->asked[i].address, address(i));
    QCOMPARE(f.found.size(), 25);
    QCOMPARE(f.names.name(address(1)), QStringLiteral("pc1.example"));
    QCOMPARE(f.names.name(address(2)), QString());

    // A raised limit starts more at once.
    f.names.setLimit(20);
    QTRY_COMPARE(f.names.running(), 20);
    QCOMPARE(f.resolver->asked.size(), 50 + 20);
}

// The answers of a lookup still under way are tied to the HostNames that asked: once it is gone,
// the resolver (which outlives it here) has nobody to answer.
void TestHostNames::destroyedWhileLooking()
{
    FakeResolver kept;
    kept.manual = true;
    {
        HostNames names {std::make_unique<Forwarding>(kept)};
        names.name(QHostAddress("10.0.0.7"));
        QTRY_COMPARE(names.running(), 1);
        QCOMPARE(kept.asked.size(), 1);
        QVERIFY(kept.asked[0].context);
    }
    QVERIFY2(!kept.asked[0].context, "an answer could still reach a HostNames that is gone");
}

void TestHostNames::systemResolver()
{
    // The real resolver on the loopback address: it answers, and never with the address itself.
    HostNames names;
    const QHostAddress loopback(QHostAddress::LocalHost);
    names.name(loopback);
    QTRY_VERIFY_WITH_TIMEOUT(names.isKnown(loopback), 30000);
    QVERIFY(names.name(loopback) != loopback.toString());
}

QTEST_GUILESS_MAIN(TestHostNames)
#include "tst_hostnames.moc"
