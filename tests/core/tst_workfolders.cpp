#include "core/export/WorkFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace zel;

class TestWorkFolders : public QObject
{
    Q_OBJECT
private slots:
    void createsBothFolders();
    void leavesExistingFoldersAlone();
    void readOnlyDirectoryIsPassedOver();
    void joinUsesThePlatformSeparator();
};

void TestWorkFolders::createsBothFolders()
{
    QTemporaryDir dir;
    createWorkFolders(QDir::toNativeSeparators(dir.path()));
    QVERIFY(QFileInfo(dir.filePath("temp")).isDir());
    QVERIFY(QFileInfo(dir.filePath("AutoSave")).isDir());
}

void TestWorkFolders::leavesExistingFoldersAlone()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("AutoSave");
    QFile kept(dir.filePath("AutoSave/F1_kept.xls"));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("x");
    kept.close();
    createWorkFolders(dir.path());
    QVERIFY(QFile::exists(kept.fileName()));
    QVERIFY(QFileInfo(dir.filePath("temp")).isDir());
}

void TestWorkFolders::readOnlyDirectoryIsPassedOver()
{
    if (geteuid() == 0)
        QSKIP(
            "root writes into read-only directories; the system test covers this as another user");
    QTemporaryDir dir;
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    createWorkFolders(dir.path());
    QVERIFY(!QFileInfo::exists(dir.filePath("temp")));
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestWorkFolders::joinUsesThePlatformSeparator()
{
    QCOMPARE(joinPath("/data/run", "AutoSave"),
             QStringLiteral("/data/run") + QDir::separator() + "AutoSave");
}

QTEST_GUILESS_MAIN(TestWorkFolders)
#include "tst_workfolders.moc"
