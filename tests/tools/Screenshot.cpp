// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the README's picture: the window fetching active_requests twice from a proxy, then a
// grab of the window into a PNG.
//
//     kelmaro_screenshot <proxy port> <out.png>
#include "FormControls.h"
#include "ui/ConnectionsGrid.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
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

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <proxy port> <out.png>\n", argv[0]);
        return 2;
    }
    const QString out = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[2]));
    QTemporaryDir work; // the window's settings file goes here, not into the caller's folder
    QDir::setCurrent(work.path());

    TForm1 form;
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
    return 0;
}
