#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace zel::test {

// A PostgreSQL server of Debian's packages in a folder of its own, reached
// only through a Unix socket in that folder (its path is the host name), so
// it never meets the system's cluster or another test's. initdb refuses to
// run as root: as root the cluster belongs to "nobody". Its superuser is
// "zel", trusted without a password. stop() and start() again keep the data,
// as a server restarted by the plant does.
class PgCluster
{
public:
    static constexpr char kUser[] = "zel";
    static constexpr char kBinDir[] = "/usr/lib/postgresql/15/bin";

    // extraSettings: "name=value" server settings, e.g. "fsync=off".
    explicit PgCluster(const QStringList& extraSettings = {}) : m_settings(extraSettings)
    {
        if (!QFile::exists(bin(QStringLiteral("initdb")))) {
            m_whyNot = QStringLiteral("PostgreSQL 15 (package postgresql-15) is not installed");
            return;
        }
        if (!m_dir.isValid()) {
            m_whyNot = QStringLiteral("no temporary folder");
            return;
        }
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::chown(QFile::encodeName(m_dir.path()).constData(), nobody->pw_uid,
                                   nobody->pw_gid) != 0) {
                m_whyNot = QStringLiteral("the folder cannot be given to the user nobody");
                return;
            }
        }
        QString output;
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), dataDir(), QStringLiteral("-A"), QStringLiteral("trust"),
                  QStringLiteral("-U"), QString::fromLatin1(kUser), QStringLiteral("-E"),
                  QStringLiteral("UTF8"), QStringLiteral("--no-sync")},
                 &output)) {
            m_whyNot = QStringLiteral("initdb failed: ") + output;
            return;
        }
        if (!start())
            m_whyNot = QStringLiteral("the server did not start: ") + log();
    }
    ~PgCluster()
    {
        if (m_running)
            run(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("immediate"),
                 QStringLiteral("-w"), QStringLiteral("stop")});
    }
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    bool ready() const { return m_whyNot.isEmpty(); }
    QString whyNot() const { return m_whyNot; }
    bool running() const { return m_running; }
    // The socket's folder, which libpq takes as the host name.
    QString host() const { return m_dir.path(); }
    int port() const { return 5432; }
    QString user() const { return QString::fromLatin1(kUser); }

    // Waits until the server takes connections.
    bool start()
    {
        QStringList options{QStringLiteral("-k"), host(), QStringLiteral("-c"),
                            QStringLiteral("listen_addresses=''")};
        for (const QString& setting : m_settings)
            options << QStringLiteral("-c") << setting;
        m_running = run(QStringLiteral("pg_ctl"),
                        {QStringLiteral("-D"), dataDir(), QStringLiteral("-o"), options.join(u' '),
                         QStringLiteral("-l"), logPath(), QStringLiteral("-w"),
                         QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("start")});
        return m_running;
    }
    // A fast shutdown: open sessions are ended, as when the plant's server
    // goes down under the consoles.
    bool stop()
    {
        const bool stopped =
            run(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("fast"),
                 QStringLiteral("-w"), QStringLiteral("stop")});
        m_running = !stopped;
        return stopped;
    }

    bool createDatabase(const QString& name)
    {
        return psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(name))
            .has_value();
    }

    // A statement through psql, outside the code under test: its rows, one a
    // line, fields apart by '|'; none when psql failed.
    std::optional<QStringList> psql(const QString& database, const QString& sql) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGCLIENTENCODING"), QStringLiteral("UTF8"));
        process.setProcessEnvironment(environment);
        process.start(bin(QStringLiteral("psql")),
                      {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                       QStringLiteral("-t"), QStringLiteral("-v"),
                       QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), host(),
                       QStringLiteral("-U"), user(), QStringLiteral("-d"), database,
                       QStringLiteral("-c"), sql});
        if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return std::nullopt;
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        return out.split(u'\n', Qt::SkipEmptyParts);
    }

    QString log() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    static QString bin(const QString& name) { return QString::fromLatin1(kBinDir) + u'/' + name; }
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("log")); }

    // The server's own tools, as the cluster's owner.
    bool run(const QString& tool, const QStringList& arguments, QString* output = nullptr) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(m_dir.path());
        if (::geteuid() == 0)
            process.start(QStringLiteral("runuser"),
                          QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                      QStringLiteral("--"), bin(tool)} +
                              arguments);
        else
            process.start(bin(tool), arguments);
        const bool done = process.waitForFinished(180'000) &&
                          process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (output)
            *output = QString::fromLocal8Bit(process.readAll());
        return done;
    }

    QTemporaryDir m_dir;
    QStringList m_settings;
    QString m_whyNot;
    bool m_running = false;
};

} // namespace zel::test
