// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the README's picture of the Proxies window: the proxies on the given loopback ports in its
// list, refreshed every 2 s for a while, the first one's row chosen, then a grab of the window.
//
//     kelmaro_proxies_screenshot <out.png> <name>=<port>...
#include "session/ProxyFleet.h"
#include "ui/ErrorBox.h"
#include "ui/ProxiesWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>

namespace {

void Pause(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

int main(int argc, char *argv[])
{
    // The list goes to a folder of this run's own, not the user's configuration.
    QTemporaryDir work;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.path()));
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <out.png> <name>=<port>...\n", argv[0]);
        return 2;
    }
    const QString out = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
    QDir::setCurrent(work.path());
    ProxyList list;
    for (int i = 2; i < argc; ++i) {
        const QString entry = QString::fromLocal8Bit(argv[i]);
        list.add({entry.section(u'=', 0, 0), QStringLiteral("127.0.0.1"),
            quint16(entry.section(u'=', 1).toUInt())});
    }
    list.save();

    ErrorBox errors;
    ProxiesWindow window(errors);
    window.resize(1400, 720);
    window.findChild<QSpinBox *>(QStringLiteral("spn_period"))->setValue(2);
    window.show();
    Pause(20000); // ten refreshes: speeds, figures and a history
    window.findChild<QTableView *>(QStringLiteral("ProxyTable"))->selectRow(0);
    for (QTableView *table : window.findChildren<QTableView *>())
        table->resizeColumnsToContents();
    Pause(2500);
    if (!window.grab().save(out))
        return 1;
    std::printf("%s\n", qPrintable(out));
    return 0;
}
