// Sorvek: the feed and podcast reader.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setOrganizationName(QStringLiteral("Tolvane"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Pellamy"));
    window.resize(800, 600);
    window.show();
    return QApplication::exec();
}
