#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace zel {

// One "key=value" line: where its key and value lie in the file's bytes.
struct IniEntry
{
    qsizetype keyAt = 0;
    qsizetype keySize = 0;
    qsizetype valueAt = 0;
    qsizetype valueSize = 0;
};

struct IniSection
{
    QString name;
    int headers = 0;           // how often the file gives its header
    QVector<IniEntry> entries; // in file order, a repeated section's all together
};

// An INI file read in one pass, with QSettings's rules for lines, comments
// and values, and what QSettings would merge without a word kept apart: a
// section given twice, a key given twice.
class IniFile
{
public:
    // Fails only where QSettings fails the whole file: a header without its ']'.
    static Expected<IniFile> parse(QByteArray data);

    // The keys before the first header.
    const IniSection& outside() const { return m_outside; }
    // In the order of their first headers.
    const QVector<IniSection>& sections() const { return m_sections; }

    QString key(const IniEntry& entry) const;
    // Escapes resolved and quotes taken off; a value QSettings splits into a
    // list at its commas is one text again, joined by bare commas.
    QString value(const IniEntry& entry) const;

private:
    QByteArray m_data;
    IniSection m_outside;
    QVector<IniSection> m_sections;
};

} // namespace zel
