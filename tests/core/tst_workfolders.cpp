/*
 * Checks that createWorkFolders makes the temp and AutoSave folders inside a given directory and
 * reports on the two separately, and that joinPath puts one separator between folder and name. The
 * folder tests work in a QTemporaryDir of their own, so they share no state. Failures are driven
 * by a data table: the text in workDir selects how the directory is spoilt before the call, and
 * reason is the system's text that both results must then carry.
 */
#include "core/export/WorkFolders.h"

#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/fsuid.h>
#include <unistd.h>

using namespace zel;

class TestWorkFolders : public QObject
{
    Q_OBJECT
private slots:
    void createsBothFolders();
    void leavesExistingFoldersAlone();
    void unmadeFolderKeepsItsReason_data();
    void unmadeFolderKeepsItsReason();
    void joinUsesThePlatformSeparator();
    void joinedPaths_data();
    void joinedPaths();
};

void TestWorkFolders::createsBothFolders()
{
    QTemporaryDir dir;
    const WorkFolderResults made = createWorkFolders(QDir::toNativeSeparators(dir.path()));
    QVERIFY(made.temp.ok() && made.autoSave.ok());
    QVERIFY(QFileInfo(dir.filePath("temp")).isDir());
    QVERIFY(QFileInfo(dir.filePath("AutoSave")).isDir());
}

void TestWorkFolders::leavesExistingFoldersAlone()
{
    QTemporaryDir dir;
    // AutoSave is made beforehand and temp is not, so one call meets both cases.
    QDir(dir.path()).mkdir("AutoSave");
    QFile kept(dir.filePath("AutoSave/F1_kept.xls"));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("x");
    kept.close();
    const WorkFolderResults made = createWorkFolders(dir.path());
    QVERIFY(made.temp.ok() && made.autoSave.ok()); // one made, one already there
    QVERIFY(QFile::exists(kept.fileName()));
    QVERIFY(QFileInfo(dir.filePath("temp")).isDir());
}

void TestWorkFolders::unmadeFolderKeepsItsReason_data()
{
    QTest::addColumn<QString>("workDir");
    // The reasons are the C library's English texts for EROFS, EACCES and EEXIST. They are
    // compared whole, so a translated system message would not match.
    QTest::addColumn<QString>("reason");

    QTest::newRow("a read-only file system") << "read-only mount"
                                             << "Read-only file system";
    QTest::newRow("no write permission") << "mode 0555"
                                         << "Permission denied";
    QTest::newRow("files where the folders go") << "files"
                                                << "File exists";
}

void TestWorkFolders::unmadeFolderKeepsItsReason()
{
    QFETCH(QString, workDir);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    bool mounted = false;
    // Runs on each way out, a failed QVERIFY or a QSKIP included. It is declared after dir and so
    // runs before dir removes itself, which a file system still mounted there would prevent.
    auto restore = qScopeGuard([&] {
        if (mounted)
            QProcess::execute("umount", {dir.path()});
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    if (workDir == "read-only mount") {
        if (geteuid() != 0)
            QSKIP("needs root to mount a read-only tmpfs");
        // execute gives the exit code, or a negative number when the program cannot start or
        // crashes, so comparing with 0 covers those too. The guard unmounts only what was mounted
        // here.
        mounted = QProcess::execute("mount",
                                    {"-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", dir.path()}) == 0;
        if (!mounted)
            QSKIP("cannot mount a tmpfs here");
    } else if (workDir == "mode 0555") {
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther));
    } else {
        // Plain files take both names, so making a folder of that name fails with EEXIST.
        for (const char* name : {"temp", "AutoSave"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    // Root passes over permissions: the folders are made as another user.
    const bool asAnotherUser = workDir == "mode 0555" && geteuid() == 0;
    // setfsuid changes the user for file access alone, and leaving user 0 this way also drops
    // root's power to pass over permissions. The process stays root otherwise.
    if (asAnotherUser)
        ::setfsuid(65534);
    const WorkFolderResults made = createWorkFolders(dir.path());
    // Set back before the checks, since a failing one returns at once and the guard must change
    // the permissions as root again.
    if (asAnotherUser)
        ::setfsuid(0);

    // The start goes on; each folder says why it is not there.
    QVERIFY(!made.temp.ok());
    QCOMPARE(made.temp.error().reason, reason);
    QVERIFY2(made.temp.error().message.contains(dir.filePath("temp")),
             qPrintable(made.temp.error().message));
    QVERIFY(!made.autoSave.ok());
    QCOMPARE(made.autoSave.error().reason, reason);
    QVERIFY2(made.autoSave.error().message.contains(dir.filePath("AutoSave")),
             qPrintable(made.autoSave.error().message));
    // Also shows that the plain file of the third row was not replaced by a folder.
    QVERIFY(!QFileInfo(dir.filePath("temp")).isDir());
}

void TestWorkFolders::joinUsesThePlatformSeparator()
{
    QCOMPARE(joinPath("/data/run", "AutoSave"),
             QStringLiteral("/data/run") + QDir::separator() + "AutoSave");
}

void TestWorkFolders::joinedPaths_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("folder as captured") << "/data/run"
                                        << "temp"
                                        << "/data/run/temp";
    QTest::newRow("the root takes no second separator") << "/"
                                                        << "temp"
                                                        << "/temp";
    QTest::newRow("a folder given with its separator") << "/data/"
                                                       << "a.xls"
                                                       << "/data/a.xls";
    QTest::newRow("relative folder") << "."
                                     << ".run.xls.zel-0.tmp"
                                     << "./.run.xls.zel-0.tmp";
    // The join works on the text alone. Cleaning the path would give /run/x, which is another
    // place when /data is a symbolic link.
    QTest::newRow("dots in the folder left alone") << "/data/../run"
                                                   << "x"
                                                   << "/data/../run/x";
}

void TestWorkFolders::joinedPaths()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(joinPath(folder, name), expected);
}

QTEST_GUILESS_MAIN(TestWorkFolders)
#include "tst_workfolders.moc"
