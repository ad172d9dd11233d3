// SPDX-License-Identifier: GPL-3.0-or-later
// Files that misbehave, through the host's real file seam: an export onto a full disk or into a read-only
// folder leaves the older file where it stood, untouched and without a partial one beside it; a base file
// that is a folder, cannot be read, or vanishes between the dialog and the read ends through the base file's
// failure step.

#include "app/inicio.h"
#include "fakeplatform.h"
#include "hostfiles.h"
#include "link/serialchannel.h"
#include "ops/basefile.h"
#include "ops/downloadexport.h"
#include "ops/tableexport.h"
#include "ordinaryuser.h"
#include "tmpfsmount.h"
#include "windows/progress.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

const QString WriteError = QStringLiteral("ERROR al grabar archivo\r\n"
                                          "Cierre las aplicaciones asociadas por Excel o Cambie de nombre al "
                                          "archivo \r\n"
                                          "Realice el procedimeinto nuevamente");
const QByteArray OlderFile = "an older export\r\n";

// Asks the dialog's question, then lets the test change the file before the program reads it.
class DialogsThen : public FakeFileDialogs
{
public:
    std::function<void()> afterOpen;
    QString openFile(const QString &filter, const QString &initialFolder) override
    {
        const QString name = FakeFileDialogs::openFile(filter, initialFolder);
        if (afterOpen)
            afterOpen();
        return name;
    }
};

// The window over fake seams, except that files are the host's.
struct FilesFixture
{
    FakePlatform fake;
    HostFiles files;
    DialogsThen dialogs;
    std::unique_ptr<inicio> w;

    FilesFixture()
    {
        Platform p = fake.platform();
        p.files = &files;
        p.dialogs = &dialogs;
        w = std::make_unique<inicio>(p, SessionThreading::CallerThread);
        w->setExitHandler([] {});
        w->state().memo = kMemo;
    }
    QPushButton *button(const char *name) const
    {
        return w->findChild<QPushButton *>(QString::fromLatin1(name));
    }

    // Every row the exports walk holds two valid records: the texts are far larger than a tiny disk.
    void fillRecords()
    {
        static const quint8 record[32] = {0x12, 0x30, 0x45, 0x07, 0x09, 0x16, 0,    0,    0x01, 0xF4,
                                          0x02, 0x71, 0x50, 0x00, 0x96, 0x01, 0x2C, 0x00, 0x0E, 0x03};
        for (int r = 0; r <= kMemo; ++r)
            for (int half = 0; half < 2; ++half)
                std::copy(std::begin(record), std::end(record), w->state().memoria.row(r) + half * 32);
    }
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_Files : public QObject
{
    Q_OBJECT
private slots:
    void failedExportKeepsTheOlderFile_data();
    void failedExportKeepsTheOlderFile();
    void baseFileThatCannotBeRead_data();
    void baseFileThatCannotBeRead();
};

void tst_Files::failedExportKeepsTheOlderFile_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("table");
    QTest::newRow("full disk, CSV") << false << false;
    QTest::newRow("full disk, table") << false << true;
    QTest::newRow("read-only folder, CSV") << true << false;
    QTest::newRow("read-only folder, table") << true << true;
}

void tst_Files::failedExportKeepsTheOlderFile()
{
    QFETCH(bool, readOnly);
    QFETCH(bool, table);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString folder = temp.filePath(QStringLiteral("destino"));
    QVERIFY(QDir().mkpath(folder));

    // A full disk needs a file system of its own; so does a read-only folder for the superuser, whom
    // permissions do not stop.
    std::unique_ptr<TmpfsMount> mount;
    if (!readOnly || geteuid() == 0) {
        if (geteuid() != 0)
            QSKIP("mounting a small file system needs the superuser");
        mount = std::make_unique<TmpfsMount>(folder);
        if (!mount->mounted())
            QSKIP("no tmpfs could be mounted here");
    }
    const QString path = folder + (table ? QStringLiteral("/datos.xls") : QStringLiteral("/datos.CSV"));
    {
        QFile older(path);
        QVERIFY(older.open(QIODevice::WriteOnly));
        QCOMPARE(older.write(OlderFile), OlderFile.size());
    }
    if (readOnly) {
        if (mount)
            QVERIFY(mount->makeReadOnly());
        else
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }

    FilesFixture t;
    t.fillRecords();
    t.dialogs.replies = {path};
    if (table)
        t.w->tableExport().click();
    else
        generargt(*t.w);
    if (readOnly && !mount)
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(t.fake.messages.texts(), QStringList{WriteError});
    QCOMPARE(readFile(path), OlderFile);
    // No partial file beside it either.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
    // The export ends as its Part says after a failed write: buttons back and the clock running.
    for (const char *name : {"Command43", "Command13", "Command2", "configuracion", "Command4"})
        QVERIFY2(t.button(name)->isEnabled(), name);
    QVERIFY(t.w->Timer1->isActive());
    QVERIFY(!t.w->progressWindow().isVisible());
}

void tst_Files::baseFileThatCannotBeRead_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("a folder") << QStringLiteral("folder");
    QTest::newRow("unreadable") << QStringLiteral("unreadable");
    QTest::newRow("vanishes after the dialog") << QStringLiteral("vanishes");
}

void tst_Files::baseFileThatCannotBeRead()
{
    QFETCH(QString, fault);
    if (fault == QStringLiteral("unreadable"))
        TELELOG_RUN_AS_ORDINARY_USER();
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString path = temp.filePath(QStringLiteral("base.rgt"));

    FilesFixture t;
    if (fault == QStringLiteral("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(1000, '\x11')) == 1000);
        file.close();
        if (fault == QStringLiteral("unreadable"))
            QVERIFY(QFile::setPermissions(path, {}));
        else
            t.dialogs.afterOpen = [&] { QVERIFY(QFile::remove(path)); };
    }
    // What an earlier base file left stays; Command1 keeps its state, and Command33 stays disabled from the
    // click on.
    t.w->state().memoria(0, 0) = 0x77;
    t.w->state().memoria(1, 0) = 0x66;
    t.button("Command33")->setEnabled(true);
    t.button("Command1")->setEnabled(true);
    t.dialogs.replies = {path};

    t.button("Command43")->setEnabled(true);
    t.button("Command43")->click();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    QCOMPARE(t.dialogs.asked.size(), 1);
    QVERIFY(t.fake.messages.shown.isEmpty());
    QCOMPARE(t.w->state().memoria(0, 0), quint8(0x77));
    QCOMPARE(t.w->state().memoria(1, 0), quint8(0x66));
    for (const char *name : {"Command43", "Command13", "Command2", "configuracion", "Command4", "Command1"})
        QVERIFY2(t.button(name)->isEnabled(), name);
    QVERIFY(!t.button("Command33")->isEnabled());
    QVERIFY(!t.button("Command3")->isEnabled());
    QVERIFY(!t.w->progressWindow().isVisible());
}

QTEST_MAIN(tst_Files)
#include "tst_files.moc"
