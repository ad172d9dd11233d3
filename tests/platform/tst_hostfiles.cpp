// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostfiles.h"
#include "ordinaryuser.h"
#include "tmpfsmount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <latch>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Run under LANG=C: the host's words are English, the program's own sentence before them Spanish.

class TestHostFiles : public QObject
{
    Q_OBJECT
private slots:
    void readPrefix_data();
    void readPrefix();
    void readFailures_data();
    void readFailures();
    void writeAllReplaces();
    void writeAllKeepsPermissionsAndLinks();
    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();
    void writeOverAFolderFails();
    void writeNewNeverReplaces_data();
    void writeNewNeverReplaces();
    void writeNewFailureLeavesNothing();
    void oneNameOneWriter();
    void removeTellsWhy();
    void makeFoldersMakesEveryMissingOne();
    void sameFile_data();
    void sameFile();

private:
    static void put(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    // Every name in the folder, hidden ones included: a write leaves no file of its own behind.
    static QStringList names(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    static mode_t modeOf(const QString &path)
    {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
};

void TestHostFiles::readPrefix_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("expected");

    QTest::newRow("larger than the limit") << 300000 << 262208 << 262208;
    QTest::newRow("smaller than the limit") << 1000 << 262208 << 1000;
    QTest::newRow("exactly the limit") << 4096 << 4096 << 4096;
    QTest::newRow("empty file") << 0 << 100 << 0;
}

void TestHostFiles::readPrefix()
{
    QFETCH(int, size);
    QFETCH(int, maxBytes);
    QFETCH(int, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7);
    const QString path = dir.filePath(QStringLiteral("base.rgt"));
    put(path, bytes);

    QString error;
    const auto read = HostFiles().readPrefix(path, maxBytes, &error);
    QVERIFY2(read.has_value(), qPrintable(error));
    QCOMPARE(read->size(), expected);
    QCOMPARE(*read, bytes.left(expected));
}

void TestHostFiles::readFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder") << "folder"
                              << "es una carpeta (Is a directory)";
    QTest::newRow("missing") << "missing.rgt"
                             << "no existe (No such file or directory)";
    QTest::newRow("unreadable") << "unreadable.rgt"
                                << "el usuario no tiene permiso para leerlo (Permission denied)";
    QTest::newRow("a file taken for a folder") << "plain.rgt/base.rgt"
                                               << "una parte de la ruta no es una carpeta (Not a directory)";
}

void TestHostFiles::readFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    if (name == QStringLiteral("unreadable.rgt"))
        TELELOG_RUN_AS_ORDINARY_USER();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    put(dir.filePath(QStringLiteral("unreadable.rgt")), "bytes");
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("unreadable.rgt")), {}));
    put(dir.filePath(QStringLiteral("plain.rgt")), "bytes");
    QString error;
    QVERIFY(!HostFiles().readPrefix(dir.filePath(name), 100, &error).has_value());
    QCOMPARE(error, QStringLiteral("no se puede leer %1: %2").arg(dir.filePath(name), reason));
}

void TestHostFiles::writeAllReplaces()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("datos.csv"));
    put(path, QByteArray(5000, 'o'));
    QString error;
    QVERIFY2(HostFiles().writeAll(path, "new\r\n", &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("new\r\n"));
}

void TestHostFiles::writeAllKeepsPermissionsAndLinks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString real = dir.filePath(QStringLiteral("real.csv"));
    const QString link = dir.filePath(QStringLiteral("enlace.csv"));
    put(real, "old");
    QVERIFY(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(QFile::link(real, link));
    QString error;
    QVERIFY2(HostFiles().writeAll(link, "new", &error), qPrintable(error));
    // The file the link leads to is replaced; the link stays a link, and the file keeps its permissions.
    QCOMPARE(contents(real), QByteArray("new"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(modeOf(real), mode_t(0640));

    const mode_t previous = ::umask(022);
    const QString fresh = dir.filePath(QStringLiteral("nuevo.csv"));
    const bool written = HostFiles().writeAll(fresh, "x", &error);
    ::umask(previous);
    QVERIFY2(written, qPrintable(error));
    QCOMPARE(modeOf(fresh), mode_t(0644));
    QCOMPARE(names(dir.path()), (QStringList{QStringLiteral("enlace.csv"), QStringLiteral("nuevo.csv"),
                                             QStringLiteral("real.csv")}));
}

void TestHostFiles::failedWriteKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("read-only folder") << "read-only folder"
                                      << "el usuario no tiene permiso para escribir en esa carpeta "
                                         "(Permission denied)";
    QTest::newRow("read-only file") << "read-only file"
                                    << "el archivo es de solo lectura (Permission denied)";
    QTest::newRow("file-size limit reached mid-write")
        << "size limit"
        << "el archivo supera el tamaño que admite el sistema (File too large)";
    QTest::newRow("full disk") << "full disk"
                               << "no queda espacio en el disco (No space left on device)";
    QTest::newRow("read-only file system")
        << "read-only file system"
        << "el sistema de archivos es de solo lectura (Read-only file system)";
}

void TestHostFiles::failedWriteKeepsTheOldFile()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    if (fault == QStringLiteral("read-only folder") || fault == QStringLiteral("read-only file"))
        TELELOG_RUN_AS_ORDINARY_USER();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A disk of its own, which only the superuser can mount.
    std::unique_ptr<TmpfsMount> mount;
    if (fault == QStringLiteral("full disk") || fault == QStringLiteral("read-only file system")) {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs the superuser");
        mount = std::make_unique<TmpfsMount>(dir.path());
        if (!mount->mounted())
            QSKIP("no tmpfs could be mounted here");
    }
    const QString path = dir.filePath(QStringLiteral("datos.csv"));
    const QByteArray old = "old contents\r\n";
    put(path, old);

    QString error;
    bool written = false;
    if (fault == QStringLiteral("read-only folder")) {
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        written = HostFiles().writeAll(path, QByteArray(1000, 'n'), &error);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else if (fault == QStringLiteral("read-only file")) {
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        written = HostFiles().writeAll(path, QByteArray(1000, 'n'), &error);
    } else if (fault == QStringLiteral("size limit")) {
        // A disk that fills up half-way through the new contents.
        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 4096;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        written = HostFiles().writeAll(path, QByteArray(100000, 'n'), &error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    } else if (fault == QStringLiteral("full disk")) {
        written = HostFiles().writeAll(path, QByteArray(200000, 'n'), &error);
    } else {
        QVERIFY(mount->makeReadOnly());
        written = HostFiles().writeAll(path, QByteArray(1000, 'n'), &error);
    }
    QVERIFY(!written);
    QCOMPARE(error, QStringLiteral("no se puede escribir %1: %2").arg(path, reason));
    QCOMPARE(contents(path), old);
    QCOMPARE(names(dir.path()), QStringList{QStringLiteral("datos.csv")});
}

void TestHostFiles::writeOverAFolderFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("datos.CSV"));
    QVERIFY(QDir().mkdir(path));
    QString error;
    QVERIFY(!HostFiles().writeAll(path, "x", &error));
    QCOMPARE(error, QStringLiteral("no se puede escribir %1: es una carpeta (Is a directory)").arg(path));
    QCOMPARE(HostFiles().writeNew(path, "x", &error), Files::NewFile::NameTaken);
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(names(dir.path()), QStringList{QStringLiteral("datos.CSV")});
}

void TestHostFiles::writeNewNeverReplaces_data()
{
    QTest::addColumn<QString>("standing");
    QTest::newRow("nothing of that name") << QString();
    QTest::newRow("an older file") << QStringLiteral("file");
    QTest::newRow("a link to a file") << QStringLiteral("link");
    QTest::newRow("a link that leads nowhere") << QStringLiteral("dangling link");
}

void TestHostFiles::writeNewNeverReplaces()
{
    QFETCH(QString, standing);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Norte 7_9_2016.rgt"));
    const QString other = dir.filePath(QStringLiteral("otro.rgt"));
    if (standing == QStringLiteral("file"))
        put(path, "older download");
    if (standing.contains(QStringLiteral("link"))) {
        if (standing == QStringLiteral("link"))
            put(other, "older download");
        QVERIFY(QFile::link(other, path));
    }
    const QStringList before = names(dir.path());

    const mode_t previous = ::umask(022);
    QString error;
    const Files::NewFile result = HostFiles().writeNew(path, "this download", &error);
    ::umask(previous);
    if (standing.isEmpty()) {
        QCOMPARE(result, Files::NewFile::Written);
        QCOMPARE(contents(path), QByteArray("this download"));
        QCOMPARE(modeOf(path), mode_t(0644));
        QCOMPARE(names(dir.path()), QStringList{QStringLiteral("Norte 7_9_2016.rgt")});
        return;
    }
    QCOMPARE(result, Files::NewFile::NameTaken);
    QCOMPARE(names(dir.path()), before);
    if (standing == QStringLiteral("file"))
        QCOMPARE(contents(path), QByteArray("older download"));
    if (standing == QStringLiteral("link"))
        QCOMPARE(contents(other), QByteArray("older download"));
    if (standing == QStringLiteral("dangling link"))
        QVERIFY(!QFile::exists(other));
}

void TestHostFiles::writeNewFailureLeavesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("falta/datos.rgt"));
    QString error;
    QCOMPARE(HostFiles().writeNew(path, "x", &error), Files::NewFile::Failed);
    QCOMPARE(error,
             QStringLiteral("no se puede escribir %1: la carpeta no existe (No such file or directory)")
                 .arg(path));
    QVERIFY(names(dir.path()).isEmpty());
}

void TestHostFiles::oneNameOneWriter()
{
    // Many writers at once for one name, as two timers' downloads that start together: one gets the name,
    // every other finds it taken, and the file is the winner's, whole.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Norte 7_9_2016.rgt"));
    constexpr int kWriters = 8;
    std::latch ready(kWriters);
    std::vector<Files::NewFile> results(kWriters, Files::NewFile::Failed);
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.emplace_back([&, i] {
            HostFiles files;
            const QByteArray bytes(262144, char('a' + i));
            ready.arrive_and_wait();
            results[size_t(i)] = files.writeNew(path, bytes, nullptr);
        });
    }
    for (std::thread &writer : writers)
        writer.join();
    const auto written = std::count(results.begin(), results.end(), Files::NewFile::Written);
    const auto taken = std::count(results.begin(), results.end(), Files::NewFile::NameTaken);
    QCOMPARE(written, 1);
    QCOMPARE(taken, kWriters - 1);
    const int winner =
        int(std::find(results.begin(), results.end(), Files::NewFile::Written) - results.begin());
    QCOMPARE(contents(path), QByteArray(262144, char('a' + winner)));
    QCOMPARE(names(dir.path()), QStringList{QStringLiteral("Norte 7_9_2016.rgt")});
}

void TestHostFiles::removeTellsWhy()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("datos.rgt"));
    put(path, "x");
    QString error;
    QVERIFY2(HostFiles().remove(path, &error), qPrintable(error));
    QVERIFY(!QFile::exists(path));
    QVERIFY(!HostFiles().remove(path, &error));
    QCOMPARE(error, QStringLiteral("no se puede borrar %1: no existe (No such file or directory)").arg(path));
}

void TestHostFiles::makeFoldersMakesEveryMissingOne()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString deep = dir.filePath(QStringLiteral("raiz/02080057/2026"));
    QString error;
    QVERIFY2(HostFiles().makeFolders(deep, &error), qPrintable(error));
    QVERIFY(QFileInfo(deep).isDir());
    // Standing already is no failure.
    QVERIFY2(HostFiles().makeFolders(deep, &error), qPrintable(error));
    // A file where a folder should go is named, with the host's reason.
    const QString file = dir.filePath(QStringLiteral("raiz/archivo"));
    put(file, "x");
    QVERIFY(!HostFiles().makeFolders(file + QStringLiteral("/2026"), &error));
    QCOMPARE(error,
             QStringLiteral("no se puede crear la carpeta %1: una parte de la ruta no es una carpeta (Not a "
                            "directory)")
                 .arg(file));
    QVERIFY(!HostFiles().makeFolders(file, &error));
}

void TestHostFiles::sameFile_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    // In the folder: datos/base.rgt, datos/otro.rgt, enlace.rgt -> datos/base.rgt, carpeta -> datos,
    // duro.rgt a hard link of datos/base.rgt, colgante.rgt -> datos/nuevo.csv (which does not exist).
    QTest::newRow("one name") << "datos/base.rgt"
                              << "datos/base.rgt" << true;
    QTest::newRow("spelt with ..") << "datos/base.rgt"
                                   << "datos/../datos/./base.rgt" << true;
    QTest::newRow("a link to the file") << "enlace.rgt"
                                        << "datos/base.rgt" << true;
    QTest::newRow("through a link to its folder") << "carpeta/base.rgt"
                                                  << "datos/base.rgt" << true;
    QTest::newRow("a hard link") << "duro.rgt"
                                 << "datos/base.rgt" << true;
    QTest::newRow("two files") << "datos/otro.rgt"
                               << "datos/base.rgt" << false;
    QTest::newRow("a new name beside") << "datos/nuevo.csv"
                                       << "datos/base.rgt" << false;
    QTest::newRow("a new name through a linked folder") << "carpeta/nuevo.csv"
                                                        << "datos/nuevo.csv" << true;
    QTest::newRow("a link to a file still to be written") << "colgante.rgt"
                                                          << "datos/nuevo.csv" << true;
    QTest::newRow("two new names") << "datos/nuevo.csv"
                                   << "datos/nuevo.rgt" << false;
}

void TestHostFiles::sameFile()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkdir(QStringLiteral("datos")));
    put(root.filePath(QStringLiteral("datos/base.rgt")), "base");
    put(root.filePath(QStringLiteral("datos/otro.rgt")), "otro");
    QVERIFY(QFile::link(root.filePath(QStringLiteral("datos/base.rgt")),
                        root.filePath(QStringLiteral("enlace.rgt"))));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("datos")), root.filePath(QStringLiteral("carpeta"))));
    QVERIFY(::link(QFile::encodeName(root.filePath(QStringLiteral("datos/base.rgt"))).constData(),
                   QFile::encodeName(root.filePath(QStringLiteral("duro.rgt"))).constData()) == 0);
    QVERIFY(QFile::link(root.filePath(QStringLiteral("datos/nuevo.csv")),
                        root.filePath(QStringLiteral("colgante.rgt"))));
    const HostFiles files;
    QCOMPARE(files.sameFile(root.filePath(a), root.filePath(b)), same);
    QCOMPARE(files.sameFile(root.filePath(b), root.filePath(a)), same);
    // A relative name is taken from the current folder.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const bool relative = files.sameFile(a, root.filePath(b));
    QDir::setCurrent(previous);
    QCOMPARE(relative, same);
}

QTEST_GUILESS_MAIN(TestHostFiles)
#include "tst_hostfiles.moc"
