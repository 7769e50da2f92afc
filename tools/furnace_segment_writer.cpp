// Writes the furnace segment picture as a 24-bit uncompressed BMP.
#include "ui/furnace/FurnaceSegmentImage.h"

#include <QGuiApplication>
#include <QImageWriter>

#include <cstdio>

// Takes one path and writes BMP there whatever its extension; the exit code is 2 for a wrong
// argument count, 1 for a failed write, otherwise 0.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file.bmp>\n", argv[0]);
        return 2;
    }
    QImageWriter writer(QString::fromLocal8Bit(argv[1]), "bmp");
    if (!writer.write(zel::furnaceSegmentImage())) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
