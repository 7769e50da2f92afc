// Builds the four furnace pages offscreen and renders each to PNG files:
// furnaceN-chart.png and furnaceN-data.png at the design size, and
// furnaceN-wide.png 200 pixels wider to show what follows the right edge.
#include "core/time/DateTimeText.h"
#include "ui/furnace/FurnacePage.h"
#include "ui/widgets/LogTableModel.h"
#include "ui/widgets/OwnerDrawTabWidget.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {
// Builds each furnace page in a sheet of its own and grabs that sheet three times, changing its
// tab or width in between. Pending events run before each grab so that such a change is handled
// first. Each path written is printed, and a failed save is reported and returned as false.
bool save(QWidget* widget, const QDir& folder, const QString& name)
{
    QCoreApplication::processEvents();
    const QString path = folder.filePath(name);
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // Creates the folder itself with any missing parents; one that already exists also counts as
    // success.
    if (!folder.mkpath(QStringLiteral(".")))
        return 1;

    zel::DateTimeTextFormatter formatter;
    bool ok = true;
    for (int furnace = 1; furnace <= 4; ++furnace) {
        auto sheet = std::make_unique<QWidget>();
        sheet->resize(1008, 664);
        const zel::FurnacePage page = zel::buildFurnacePage(furnace, sheet.get(), &formatter);
        sheet->show();
        const QString base = QStringLiteral("furnace%1-").arg(furnace);
        // The &= does not short-circuit, so after a failed picture the later ones are still tried,
        // and the exit code ends up 1.
        ok &= save(sheet.get(), folder, base + QStringLiteral("chart.png"));
        page.innerTabs->setCurrentIndex(1);
        ok &= save(sheet.get(), folder, base + QStringLiteral("data.png"));
        // The second tab is still current, so the wide picture shows that one, at 1008 + 200 =
        // 1208 pixels.
        sheet->resize(1208, 664);
        ok &= save(sheet.get(), folder, base + QStringLiteral("wide.png"));
    }
    return ok ? 0 : 1;
}
