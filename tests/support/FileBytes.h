#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

namespace zel::test {

// A file's bytes as a test reads them back; empty when it cannot be read.
inline QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lays a file down for a case; a failure fails the test that called it.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace zel::test
