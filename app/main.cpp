#include "ui/Unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelmaro"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tandrel proxy Monitor"));

    TForm1 Form1;
    Form1.show();
    return app.exec();
}
