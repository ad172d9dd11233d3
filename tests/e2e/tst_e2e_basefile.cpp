// SPDX-License-Identifier: GPL-3.0-or-later
// A memory image from the logger simulator read as a base file and exported as a table, with the logger's
// serial number brought over the pty by discovery and the configuration read.

#include "e2etest.h"
#include "ops/discovery.h"

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#ifndef TELELOG_E2E_DATA
#error "TELELOG_E2E_DATA must name the folder of the expected files"
#endif

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestE2eBaseFile : public QObject
{
    Q_OBJECT
private slots:
    void generatedImageRoundTrip();
};

void TestE2eBaseFile::generatedImageRoundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The same generator the simulated logger downloads from; the expected table was decoded from this image
    // by tests/e2e/data/decode_table.py, apart from the program.
    const QString rgtPath = dir.filePath(QStringLiteral("equipo.rgt"));
    QProcess dump;
    dump.start(SimProcess::program(), {QStringLiteral("--evaporation"), QStringLiteral("--records"),
                                       QStringLiteral("300"), QStringLiteral("--dump-memory"), rgtPath});
    QVERIFY(dump.waitForFinished(10000));
    QCOMPARE(dump.exitCode(), 0);
    QCOMPARE(QFile(rgtPath).size(), qint64(4096 * 64));

    SimProcess sim({QStringLiteral("--evaporation")});
    QVERIFY(sim.started());
    E2eTest t;
    t.ports.paths = {sim.devicePath()};
    inicio &w = t.window();
    // As the start-up sequence leaves it before discovery.
    w.state().memo = kMemo;
    w.connectLogger();
    QTRY_VERIFY_WITH_TIMEOUT(w.state().numpuerto == 1, 10000);
    // The evaporation column comes from the serial number the logger reports.
    QTRY_COMPARE_WITH_TIMEOUT(w.state().Nserie, 2080050.0f, 10000);
    t.messages.shown.clear();

    const QString xlsPath = dir.filePath(QStringLiteral("tabla"));
    t.dialogs.replies = {rgtPath, xlsPath};
    QVERIFY(!t.button("Command33")->isEnabled());
    t.button("Command43")->click();
    QCOMPARE(t.messages.texts(), QStringList{QStringLiteral("El archivo se proceso con exito")});
    QVERIFY(t.button("Command33")->isEnabled());
    t.button("Command33")->click();

    const QByteArray expected = readFile(QStringLiteral(TELELOG_E2E_DATA "/tabla_evaporacion.xls"));
    QVERIFY(!expected.isEmpty());
    const QByteArray written = readFile(xlsPath);
    QCOMPARE(written.size(), expected.size());
    QCOMPARE(written, expected);
    QCOMPARE(t.messages.texts(), QStringList{QStringLiteral("El archivo se proceso con exito")});
    QVERIFY(!t.button("Command33")->isEnabled());
    QVERIFY(t.button("Command43")->isEnabled());
    QVERIFY(t.w->Timer1->isActive());
    QVERIFY2(sim.errors().isEmpty(), qPrintable(sim.errors()));
}

QTEST_MAIN(TestE2eBaseFile)
#include "tst_e2e_basefile.moc"
