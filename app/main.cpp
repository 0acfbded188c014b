// SPDX-License-Identifier: GPL-3.0-or-later
// The app layer: the program's entry. It uses ui, and through it every layer below.
#include "ui/ErrorBox.h"
#include "ui/ProxiesWindow.h"
#include "ui/Unit1.h"
#include "util/TerminationSignals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelmaro"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tandrel proxy Monitor"));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("Kelmaro"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kelmaro-48.png")));

    QCommandLineParser arguments;
    arguments.setApplicationDescription(QStringLiteral("Tandrel proxy Monitor"));
    arguments.addHelpOption();
    arguments.addOption({QStringLiteral("proxies"),
        QStringLiteral("Opens the Proxies window, with the proxies of FILE (a cachemgr.conf) "
                       "added to its list.")});
    arguments.addPositionalArgument(QStringLiteral("FILE"),
        QStringLiteral("With --proxies: a cachemgr.conf to import."), QStringLiteral("[FILE]"));
    arguments.process(app);

    ErrorBox errors; // the modal box, for every error of the window's handlers
    TForm1 Form1(errors);
    // The session or a terminal asking the program to stop closes the window as the user would:
    // the close writes the settings file.
    OnTerminationSignals(Form1, [&Form1] { Form1.close(); });
    Form1.show();
    if (arguments.isSet(QStringLiteral("proxies"))) {
        ProxiesWindow *proxies = Form1.showProxies();
        for (const QString &file : arguments.positionalArguments())
            proxies->importFile(file);
    }
    return app.exec();
}
