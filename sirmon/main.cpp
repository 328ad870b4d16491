#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("Vistu ECG system. Tavrix Ltd"));
    w.show();
    return app.exec();
}
