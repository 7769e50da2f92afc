// Reading an instruments file of about 10 MB: 105,000 sections, the
// console's own lines and readouts among thousands it does not know, some
// sections given twice and some keys given twice, as a generator gone wrong
// or a careless merge leaves it. Prints the time to read it and what was
// found; asserts nothing.
//
//   bench_instrumentconfig [--sections N] [--runs N]

#include "BenchFigures.h"
#include "core/instruments/InstrumentConfig.h"
#include "ui/instruments/LiveInstruments.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

using namespace zel;

namespace {

int argument(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

QByteArray siteFile(const InstrumentCatalog& catalog, int sections)
{
    QByteArray text;
    text.reserve(qsizetype(sections) * 100);
    // Every line and readout of the console, well formed, first.
    for (const SerialLineDefaults& line : catalog.ports) {
        text += "[" + line.name.toLatin1() + "]\ndevice=/dev/serial/by-id/usb-FTDI_" +
                line.name.toLatin1() + "-if00-port0\nprotocol=ascii\ntimeout_ms=300\n";
    }
    for (const QString& readout : catalog.readouts) {
        text += "[" + readout.toLatin1() + "]\nport=Cp" + readout.mid(1, 1).toLatin1() +
                "_307\nrequest=RD \"" + readout.toLatin1() + "\", 1\\r\\n ; the gauge\n";
    }
    const int known = int(catalog.ports.size() + catalog.readouts.size());
    for (int i = known; i < sections; ++i) {
        // Every 500th section repeats an earlier name; every 700th gives a key twice.
        const int name = i % 500 == 0 ? i - 250 : i;
        text += "[S" + QByteArray::number(name) + "]\ndevice=/dev/serial/by-id/usb-FTDI_FT232R_" +
                QByteArray::number(i) + "-if00-port0\nprotocol=ascii\npoll_ms=1000\n";
        if (i % 700 == 0)
            text += "poll_ms=250\n";
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int sections = argument(args, QStringLiteral("--sections"), 105'000);
    const int runs = argument(args, QStringLiteral("--runs"), 5);

    const InstrumentCatalog catalog = LiveInstruments::catalog();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("instruments.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(siteFile(catalog, sections)) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    file.close();

    // CPU time beside the wall time: on a shared machine the wall time
    // also counts the waits for a core.
    std::vector<double> ms;
    std::vector<double> cpuMs;
    InstrumentConfig config;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        const double cpuBefore = processCpuSeconds();
        timer.start();
        config = readInstrumentConfig(path, catalog);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpuMs.push_back((processCpuSeconds() - cpuBefore) * 1e3);
    }
    std::printf("instruments file: %.1f MB, %d sections\n", double(file.size()) / 1e6, sections);
    std::printf("  found: %lld lines, %lld readouts, %lld problems\n",
                static_cast<long long>(config.ports.size()),
                static_cast<long long>(config.readouts.size()),
                static_cast<long long>(config.problems.size()));
    std::printf("  read in %.0f ms, %.0f ms of CPU (median of %d runs; fastest %.0f ms)\n",
                median(ms), median(cpuMs), runs, *std::min_element(ms.begin(), ms.end()));
    return 0;
}
