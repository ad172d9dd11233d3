// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archivesettings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Where the archive goes is read from a setting an operator or an installer writes by hand, so every form
// of it is checked here, and a password in it is refused before it can reach a trace.
class TestArchiveSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parsesTargets_data();
    void parsesTargets();
    void refusesInvalidUrls_data();
    void refusesInvalidUrls();
    void passwordNeverEchoed();
    void displayNamesTheServerWithoutSecrets();
    void readsTheIniAndTheEnvironment_data();
    void readsTheIniAndTheEnvironment();
    void defaultsSitInTheWindowsFolders();
};

void TestArchiveSettings::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestArchiveSettings::parsesTargets_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");

    QTest::newRow("empty is the default file")
        << QString() << false << defaultArchivePath() << QString() << QString() << 0 << QString();
    QTest::newRow("plain path") << "/srv/estaciones/archivo.sqlite" << false
                                << "/srv/estaciones/archivo.sqlite" << QString() << QString() << 0
                                << QString();
    QTest::newRow("sqlite: prefix") << "sqlite:/srv/a.sqlite" << false << "/srv/a.sqlite" << QString()
                                    << QString() << 0 << QString();
    QTest::newRow("sqlite:// prefix")
        << "sqlite:///srv/a.sqlite" << false << "/srv/a.sqlite" << QString() << QString() << 0 << QString();
    QTest::newRow("full server") << "postgresql://red@db.example:5433/estaciones" << true << QString()
                                 << "red"
                                 << "db.example" << 5433 << "estaciones";
    QTest::newRow("postgres scheme, default port")
        << "postgres://red@db.example/estaciones" << true << QString() << "red"
        << "db.example" << 0 << "estaciones";
    QTest::newRow("no user") << "postgresql://db.example:5432/estaciones" << true << QString() << QString()
                             << "db.example" << 5432 << "estaciones";
    QTest::newRow("socket folder") << "postgresql://red@%2Fvar%2Frun%2Fpostgresql:5432/estaciones" << true
                                   << QString() << "red"
                                   << "/var/run/postgresql" << 5432 << "estaciones";
    QTest::newRow("default host") << "postgresql://red@/estaciones" << true << QString() << "red" << QString()
                                  << 0 << "estaciones";
    QTest::newRow("IPv6 host") << "postgresql://red@[::1]:5432/estaciones" << true << QString() << "red"
                               << "::1" << 5432 << "estaciones";
}

void TestArchiveSettings::parsesTargets()
{
    QFETCH(QString, url);
    QString error;
    const std::optional<ArchiveTarget> t = parseArchiveUrl(url, &error);
    QVERIFY2(t, qPrintable(error));
    QFETCH(bool, postgres);
    QCOMPARE(t->kind == ArchiveTarget::Kind::Postgres, postgres);
    QTEST(t->sqlitePath, "path");
    QTEST(t->user, "user");
    QTEST(t->host, "host");
    QTEST(t->port, "port");
    QTEST(t->database, "database");
}

void TestArchiveSettings::refusesInvalidUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("other database") << "mysql://red@db/estaciones";
    QTest::newRow("no database") << "postgresql://red@db:5432";
    QTest::newRow("port out of range") << "postgresql://red@db:70000/estaciones";
    QTest::newRow("port not a number") << "postgresql://red@db:abc/estaciones";
    QTest::newRow("query options") << "postgresql://red@db/estaciones?sslmode=disable";
    QTest::newRow("sqlite without path") << "sqlite:";
}

void TestArchiveSettings::refusesInvalidUrls()
{
    QFETCH(QString, url);
    QString error;
    QVERIFY(!parseArchiveUrl(url, &error));
    QVERIFY(error.startsWith(QLatin1String("historico: ")));
}

void TestArchiveSettings::passwordNeverEchoed()
{
    QString error;
    QVERIFY(
        !parseArchiveUrl(QStringLiteral("postgresql://red:s3cr3t%27x@db.example:5432/estaciones"), &error));
    QVERIFY(error.contains(QLatin1String("PGPASSWORD")));
    QVERIFY(!error.contains(QLatin1String("s3cr3t")));
    QVERIFY(!error.contains(QLatin1String("db.example")));
}

void TestArchiveSettings::displayNamesTheServerWithoutSecrets()
{
    QString error;
    const QString url = QStringLiteral("postgresql://red@%2Ftmp%2Fpg:5433/estaciones");
    const std::optional<ArchiveTarget> t = parseArchiveUrl(url, &error);
    QVERIFY2(t, qPrintable(error));
    QCOMPARE(t->display(), url);
    const std::optional<ArchiveTarget> again = parseArchiveUrl(t->display(), &error);
    QVERIFY(again);
    QCOMPARE(again->host, QStringLiteral("/tmp/pg"));
}

void TestArchiveSettings::readsTheIniAndTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("url");

    QTest::newRow("no file") << QByteArray() << QString() << true << QString();
    QTest::newRow("url in the file") << QByteArray("[archive]\nurl=postgresql://red@db/estaciones\n")
                                     << QString() << true << "postgresql://red@db/estaciones";
    QTest::newRow("environment wins") << QByteArray("[archive]\nurl=/a.sqlite\n") << "postgresql://red@db/e"
                                      << true << "postgresql://red@db/e";
    QTest::newRow("blank environment ignored")
        << QByteArray("[archive]\nurl=/a.sqlite\n") << "  " << true << "/a.sqlite";
    QTest::newRow("turned off") << QByteArray("[archive]\nenabled=false\n") << QString() << false
                                << QString();
    QTest::newRow("turned on explicitly")
        << QByteArray("[archive]\nenabled=true\nurl=/b.sqlite\n") << QString() << true << "/b.sqlite";
}

void TestArchiveSettings::readsTheIniAndTheEnvironment()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, environment);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("telelog.ini"));
    if (!ini.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    const ArchiveSettings s = readArchiveSettings(path, environment);
    QTEST(s.enabled, "enabled");
    QTEST(s.url, "url");
}

void TestArchiveSettings::defaultsSitInTheWindowsFolders()
{
    // The window's application data folder, which the command line, under its own name, shares.
    QCoreApplication::setApplicationName(QStringLiteral("TeleLog"));
    QCOMPARE(defaultArchivePath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                       QStringLiteral("/archive.sqlite"));
    QCoreApplication::setApplicationName(QStringLiteral("telelog-cli"));
    QVERIFY(defaultArchivePath().endsWith(QLatin1String("/TeleLog/archive.sqlite")));
    QVERIFY(defaultArchivePath().endsWith(QLatin1String("/TeleLog/archive.sqlite")));
    QVERIFY(defaultArchivePath().startsWith(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
    QVERIFY(defaultSettingsPath().endsWith(QLatin1String("/TeleLog/telelog.ini")));
    QVERIFY(defaultSettingsPath().startsWith(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
}

QTEST_GUILESS_MAIN(TestArchiveSettings)
#include "tst_archivesettings.moc"
