#include "LogFileExport.h"

#include "core/export/ExportNames.h"
#include "core/export/StagedFile.h"
#include "core/log/LogTable.h"
#include "core/xls/BiffWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <memory>
#include <vector>

namespace zel {

namespace {

constexpr int kMaxNameAttempts = 1000;

QString nativeName(const QString& name)
{
    return QDir::toNativeSeparators(name);
}

class TitleOnlySource final : public SheetSource
{
public:
    int rowCount() const override { return 0; }
    QString columnCaption(int column) const override { return logColumnCaptions().value(column); }
    void rowTexts(int, std::array<QString, kSheetCellCount>&) const override {}
};

// How the console's sheets begin: the opening record and the title row, as
// written now and without the code page record that earlier versions did
// not write after the opening record.
const std::array<QByteArray, 2>& consoleSheetHeads()
{
    static const std::array<QByteArray, 2> heads = [] {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        writeSheet(buffer, TitleOnlySource(), 0, 0, nullptr);
        const qsizetype headBytes = buffer.size();
        BiffWriter codePage(buffer);
        codePage.WriteCodePageRecord(kSheetCodePage);
        codePage.flush();
        const QByteArray written = buffer.data();
        QByteArray head = written.first(headBytes);
        const QByteArray codePageRecord = written.sliced(headBytes);
        head.chop(4); // the closing record
        const qsizetype bofBytes = 4 + qFromLittleEndian<quint16>(head.constData() + 2);
        Q_ASSERT(head.sliced(bofBytes).startsWith(codePageRecord));
        QByteArray earlier = head;
        earlier.remove(bofBytes, codePageRecord.size());
        return std::array<QByteArray, 2>{head, earlier};
    }();
    return heads;
}

// Parts after the last one written, left by an earlier, longer export of
// this console to the same name, would read as this export's continuation.
// A file the console did not write is somebody else's and stays.
void removeStaleParts(const QString& fileName, int partsWritten)
{
    for (int part = partsWritten + 1;; ++part) {
        const QString stale = exportPartName(fileName, part);
        if (!isConsoleSheet(stale) || !QFile::remove(stale))
            break;
    }
}

QVector<ExportedFile> namedParts(const std::vector<std::unique_ptr<StagedFile>>& files,
                                 const QString& fileName)
{
    QVector<ExportedFile> parts;
    for (size_t i = 0; i < files.size(); ++i) {
        ExportedFile part = files[i]->identity();
        part.name = exportPartName(fileName, int(i) + 1);
        parts.append(part);
    }
    return parts;
}

bool anyPartTaken(const QString& fileName, int parts)
{
    for (int part = 1; part <= parts; ++part) {
        if (QFileInfo::exists(exportPartName(fileName, part)))
            return true;
    }
    return false;
}

} // namespace

bool isConsoleSheet(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const auto& heads = consoleSheetHeads();
    const QByteArray start = file.read(qMax(heads[0].size(), heads[1].size()));
    return start.startsWith(heads[0]) || start.startsWith(heads[1]);
}

Expected<QStringList> exportLogFile(const QString& fileName, const SheetSource& source,
                                    ProgressSink* progress, int rowsPerFile)
{
    ExportOptions options;
    options.rowsPerFile = rowsPerFile;
    return exportLogFile(fileName, source, progress, options);
}

Expected<QStringList> exportLogFile(const QString& fileName, const SheetSource& source,
                                    ProgressSink* progress, const ExportOptions& options)
{
    const int rowsPerFile = qBound(1, options.rowsPerFile, kMaxSheetDataRows);
    const int total = source.rowCount();
    const int parts = qMax(1, (total + rowsPerFile - 1) / rowsPerFile);
    const QString folder = QFileInfo(fileName).absolutePath();
    // Every part is written whole, unnamed, before any gets its name: a
    // failure or an interruption leaves no file cut short and any former
    // file of that name as it was.
    std::vector<std::unique_ptr<StagedFile>> files;
    for (int part = 0; part < parts; ++part) {
        const QString name = exportPartName(fileName, part + 1);
        auto file = std::make_unique<StagedFile>();
        if (const Expected<void> opened = file->open(folder, name); !opened)
            return opened.error();
        const int first = part * rowsPerFile;
        const Expected<void> result =
            writeSheet(file->device(), source, first, qMin(rowsPerFile, total - first), progress);
        if (!result)
            return Error{
                QStringLiteral("cannot write %1: %2").arg(nativeName(name), result.error().message),
                result.error().message};
        // Written to the disk while the next part is made.
        file->startWriteBack();
        files.push_back(std::move(file));
    }
    for (const auto& file : files) {
        if (const Expected<void> finished = file->finish(); !finished)
            return finished.error();
    }

    const bool keepExisting = options.existing == ExportOptions::Existing::KeepExisting;
    const auto existing = keepExisting ? StagedFile::Existing::Keep : StagedFile::Existing::Replace;
    QString base = fileName;
    for (int attempt = 1;; ++attempt) {
        if (keepExisting) {
            // Looked up first so that the usual case needs one attempt; the
            // publishing below is what keeps two consoles apart.
            int n = attempt;
            base = numberedExportName(fileName, n);
            while (anyPartTaken(base, parts) && n < kMaxNameAttempts)
                base = numberedExportName(fileName, ++n);
        }
        const QVector<ExportedFile> named = namedParts(files, base);
        if (options.beforePublishing) {
            if (const Expected<void> told = options.beforePublishing(named); !told)
                return told.error();
        }
        bool collided = false;
        size_t published = 0;
        Error failure;
        for (; published < files.size(); ++published) {
            const Expected<void> done =
                files[published]->publish(named[qsizetype(published)].name, existing, &collided);
            if (!done) {
                failure = done.error();
                break;
            }
        }
        if (published == files.size())
            break;
        // Taken back: an export shows all its parts or none.
        for (size_t i = 0; i < published; ++i)
            files[i]->unpublish(named[qsizetype(i)].name);
        if (!collided || attempt >= kMaxNameAttempts)
            return failure;
    }
    syncFolder(folder);
    removeStaleParts(base, parts);
    QStringList names;
    for (int part = 1; part <= parts; ++part)
        names.append(exportPartName(base, part));
    return names;
}

} // namespace zel
