// A bare window for bench_first_paint: a plain QWidget of the size given,
// shown at once.
//
//   bench_first_paint_bare WIDTH HEIGHT

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    QWidget window;
    window.resize(args.value(1, QStringLiteral("1016")).toInt(),
                  args.value(2, QStringLiteral("736")).toInt());
    window.show();
    return app.exec();
}
