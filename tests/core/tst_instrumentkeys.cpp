/*
 * Holds the table of instrument settings against the manual page, the example file and the lookup
 * function. Both documents are read from the packaging directory and reduced to sets: bold words
 * from the one, "group key" strings from the other. groupKey() turns the table's entries into the
 * same kind of string, and the tests collect what one side has and the other lacks. A last test
 * reads the example through readInstrumentConfig() and expects no complaint.
 */
#include "core/instruments/InstrumentKeys.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace zel;

namespace {

const QString kManPage = QStringLiteral(ZEL_PACKAGING_DIR "/zel-furnace-controller.1");
const QString kExample = QStringLiteral(ZEL_PACKAGING_DIR "/instruments.example.ini");

// A file that cannot be opened ends the whole run. Empty text would give an empty key set, and the
// test for unknown keys would then pass without having looked at anything.
QString fileText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

// The example file does not tell a readout's protocol by its section name.
QString group(KeySection section)
{
    switch (section) {
    case KeySection::Port:
        return QStringLiteral("port");
    case KeySection::Readout:
    case KeySection::ReadoutAscii:
    case KeySection::ReadoutModbus:
        return QStringLiteral("readout");
    case KeySection::History:
        return QStringLiteral("history");
    case KeySection::Alarms:
        return QStringLiteral("alarms");
    }
    return {};
}

// Two names are matched whole. Cp1_307 becomes a port by its first two letters, and whatever is
// left, such as F1_Edit_LV, counts as a readout.
QString groupOfSection(const QString& name)
{
    if (name == u"history" || name == u"alarms")
        return name;
    return name.startsWith(u"Cp") ? QStringLiteral("port") : QStringLiteral("readout");
}

// The three readout sections share one group, so a key name listed under two of them gives the
// same string twice, which tableIsWellFormed() reports.
QString groupKey(const InstrumentKey& key)
{
    return group(key.section) + u' ' + QLatin1String(key.name);
}

// "group key" of every setting the example writes, as "key=value" or
// commented out as ";key=value", under the section header above it.
QSet<QString> exampleKeys()
{
    // Both patterns start at the line start and allow one semicolon but no blank after it, so
    // prose behind "; " is passed over while ";key=value" counts.
    static const QRegularExpression header(QStringLiteral("^;?\\[([A-Za-z0-9_]+)\\]"));
    static const QRegularExpression setting(QStringLiteral("^;?([a-z_]+)="));
    QSet<QString> keys;
    QString section;
    for (const QString& line : fileText(kExample).split(u'\n')) {
        // A commented-out header changes the section too, so the settings below it are filed under
        // their own group.
        if (const QRegularExpressionMatch match = header.match(line); match.hasMatch())
            section = groupOfSection(match.captured(1));
        else if (const QRegularExpressionMatch match = setting.match(line); match.hasMatch())
            keys.insert(section + u' ' + match.captured(1));
    }
    return keys;
}

// Every word the manual page sets in bold by a macro line (".B key", ".BR key ,").
QSet<QString> manBoldWords()
{
    QSet<QString> words;
    for (const QString& line : fileText(kManPage).split(u'\n')) {
        if (!line.startsWith(QLatin1String(".B ")) && !line.startsWith(QLatin1String(".BR ")) &&
            !line.startsWith(QLatin1String(".RB ")))
            continue;
        // mid(1) drops the macro itself. The rest goes in word by word, so ".BR key ," adds both
        // "key" and ",", and the comma does not matter to a search for key names.
        for (const QString& word : line.split(u' ', Qt::SkipEmptyParts).mid(1))
            words.insert(word);
    }
    return words;
}

} // namespace

class TestInstrumentKeys : public QObject
{
    Q_OBJECT
private slots:
    void tableIsWellFormed();
    void everyKeyInTheManualPage();
    void everyKeyInTheExample();
    void noKeyOfTheExampleOutsideTheTable();
    void exampleReadsWithoutProblems();
};

void TestInstrumentKeys::tableIsWellFormed()
{
    QSet<QString> seen;
    for (const InstrumentKey& key : instrumentKeys()) {
        const QString name = groupKey(key);
        QVERIFY2(!seen.contains(name), qPrintable(name + " twice"));
        seen.insert(name);
        // A refused key carries the text of its refusal and no store; a key of another type must
        // have a store.
        QVERIFY2(key.type == KeyType::Refused ? key.refusal && !key.store : key.store != nullptr,
                 qPrintable(name));
        QVERIFY2(key.type != KeyType::Choice || !key.words.empty(), qPrintable(name));
        QVERIFY2(!(key.required && key.fallback), qPrintable(name + " required with a default"));
        // Addresses are compared here: the lookup must hand back this very entry of the table, not
        // an equal one.
        QCOMPARE(findInstrumentKey(key.section, QString::fromLatin1(key.name)), &key);
    }
    QCOMPARE(findInstrumentKey(KeySection::Port, u"request"), nullptr);
    // The section is part of the lookup: port is a whole number in history but a text in a
    // readout.
    QCOMPARE(findInstrumentKey(KeySection::History, u"port")->type, KeyType::Whole);
    QCOMPARE(findInstrumentKey(KeySection::Readout, u"port")->type, KeyType::Text);
}

void TestInstrumentKeys::everyKeyInTheManualPage()
{
    const QSet<QString> bold = manBoldWords();
    QStringList missing;
    for (const InstrumentKey& key : instrumentKeys()) {
        if (!bold.contains(QLatin1String(key.name)))
            missing << QLatin1String(key.name);
    }
    QCOMPARE(missing, QStringList());
}

// A refused key is named in a comment, never written as a setting.
void TestInstrumentKeys::everyKeyInTheExample()
{
    const QSet<QString> example = exampleKeys();
    const QString text = fileText(kExample);
    QStringList missing;
    for (const InstrumentKey& key : instrumentKeys()) {
        const QString name = QLatin1String(key.name);
        // The whole text is searched for a refused key, comments included. An underscore counts as
        // part of a word, so the boundaries keep "group" from being found inside "group_gap".
        const bool shown = key.type == KeyType::Refused
                               ? text.contains(QRegularExpression(QStringLiteral("\\b") + name +
                                                                  QStringLiteral("\\b")))
                               : example.contains(groupKey(key));
        if (!shown)
            missing << groupKey(key);
    }
    QCOMPARE(missing, QStringList());
}

void TestInstrumentKeys::noKeyOfTheExampleOutsideTheTable()
{
    QSet<QString> table;
    for (const InstrumentKey& key : instrumentKeys()) {
        // Refused keys stay out of this set, so an example that writes one as a setting fails
        // here.
        if (key.type != KeyType::Refused)
            table.insert(groupKey(key));
    }
    QStringList unknown;
    for (const QString& key : exampleKeys()) {
        if (!table.contains(key))
            unknown << key;
    }
    // A QSet has no fixed order; sorting keeps the list the same from run to run.
    unknown.sort();
    QCOMPARE(unknown, QStringList());
}

// The example is a file a site can start from as it is.
void TestInstrumentKeys::exampleReadsWithoutProblems()
{
    InstrumentCatalog catalog;
    catalog.ports = {{"Cp1_307", 9600, 8, LineParity::None, 1},
                     {"Cp1_tc", 9600, 8, LineParity::None, 1}};
    catalog.readouts = {"F1_Edit_LV", "F1_Edit_HV", "F1_Edit_TC1", "F1_Edit_TCC"};
    catalog.pressureReadouts = {"F1_Edit_LV", "F1_Edit_HV"};
    const InstrumentConfig config = readInstrumentConfig(kExample, catalog);
    // Printed before the checks, since the count compared next does not tell which key is at
    // fault.
    for (const ConfigProblem& problem : config.problems)
        qWarning("[%s] %s %s", qPrintable(problem.section), qPrintable(problem.key),
                 qPrintable(problem.message));
    QCOMPARE(config.problems.size(), 0);
    QCOMPARE(config.ports.size(), 2);
    QCOMPARE(config.readouts.size(), 4);
}

QTEST_GUILESS_MAIN(TestInstrumentKeys)
#include "tst_instrumentkeys.moc"
