// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the README's pictures: the window fetching active_requests twice from a proxy, then a
// grab of the window into a PNG; with a second file, the grid then ordered by download speed and
// refreshed for a while, with the speed history window beside it.
//
//     kelmaro_screenshot <proxy port> <out.png> [<ordered-and-history.png>]
#include "FormControls.h"
#include "ui/ConnectionsGrid.h"
#include "ui/ErrorBox.h"
#include "ui/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>

namespace {

bool Fetch(TForm1 &form)
{
    const FormControls ui(form);
    ui.btn_go->click();
    QElapsedTimer waited;
    waited.start();
    while (!ui.btn_go->isEnabled() && waited.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return ui.btn_go->isEnabled();
}

void Pause(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The grid's menu item `text` under `submenu` (or at the top, for an empty one).
QAction *MenuItem(const TForm1 &form, const QString &submenu, const QString &text)
{
    QMenu *menu = form.findChild<QMenu *>(QStringLiteral("GridMenu"));
    if (menu && !submenu.isEmpty()) {
        for (QAction *action : menu->actions()) {
            if (action->text() == submenu)
                menu = action->menu();
        }
    }
    for (QAction *action : menu ? menu->actions() : QList<QAction *>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The grid ordered by download speed after several refreshes, the speed history beside it.
bool OrderedWithHistory(TForm1 &form, const QString &out)
{
    QAction *order = MenuItem(form, QStringLiteral("Order by"), QStringLiteral("Download speed"));
    QAction *history = MenuItem(form, QString(), QStringLiteral("Speed history…"));
    if (!order || !history)
        return false;
    order->trigger();
    for (int i = 0; i < 80; ++i) { // some three and a half minutes
        Pause(2500);
        if (!Fetch(form))
            return false;
    }
    history->trigger();
    QWidget *chart = form.findChild<QWidget *>(QStringLiteral("SpeedHistoryWindow"));
    if (!chart)
        return false;
    chart->resize(form.width(), form.height());
    Pause(1200);
    const QPixmap left = form.grab();
    const QPixmap right = chart->grab();
    QPixmap both(left.width() + 8 + right.width(), qMax(left.height(), right.height()));
    both.fill(Qt::white);
    QPainter painter(&both);
    painter.drawPixmap(0, 0, left);
    painter.drawPixmap(left.width() + 8, 0, right);
    painter.end();
    return both.save(out);
}

} // namespace

int main(int argc, char *argv[])
{
    // The grid's choices go to a folder of this run's own, not the user's configuration.
    QTemporaryDir work; // the window's settings file goes here, not into the caller's folder
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.path()));
    QApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(
            stderr, "usage: %s <proxy port> <out.png> [<ordered-and-history.png>]\n", argv[0]);
        return 2;
    }
    const QString out = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[2]));
    const QString second =
        argc == 4 ? QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[3])) : QString();
    QDir::setCurrent(work.path());

    ErrorBox errors;
    TForm1 form(errors);
    form.show();
    const FormControls ui(form);
    ui.edt_port->setText(QString::fromLocal8Bit(argv[1]));
    ui.ComboBox1->setCurrentText(QStringLiteral("active_requests"));
    Pause(500);
    if (!Fetch(form))
        return 1;
    Pause(3000);
    if (!Fetch(form))
        return 1;
    Pause(1200); // one tick of the meter
    if (!form.grab().save(out))
        return 1;
    std::printf("%s\n", qPrintable(out));
    if (!second.isEmpty()) {
        if (!OrderedWithHistory(form, second))
            return 1;
        std::printf("%s\n", qPrintable(second));
    }
    return 0;
}
