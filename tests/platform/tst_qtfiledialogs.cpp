// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtfiledialogs.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestQtFileDialogs : public QObject
{
    Q_OBJECT
private slots:
    void qtFilter_data();
    void qtFilter();
    void resolveInitialFolder_data();
    void resolveInitialFolder();
};

void TestQtFileDialogs::qtFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("qt");

    QTest::newRow("pattern already in the description") << "datos excel (*.CSV)|*.CSV"
                                                        << "datos excel (*.CSV)";
    QTest::newRow("base file") << "datos base (*.rgt)|*.rgt"
                               << "datos base (*.rgt)";
    QTest::newRow("description without pattern") << "Tabla|*.xls"
                                                 << "Tabla (*.xls)";
    QTest::newRow("two filters") << "datos excel (*.CSV)|*.CSV|Todos|*.*"
                                 << "datos excel (*.CSV);;Todos (*.*)";
    QTest::newRow("no bar") << "*.rgt"
                            << "*.rgt";
}

void TestQtFileDialogs::qtFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, qt);
    QCOMPARE(QtFileDialogs::qtFilter(filter), qt);
}

void TestQtFileDialogs::resolveInitialFolder_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("documentsExists");
    QTest::addColumn<QString>("expected");

    QTest::newRow("existing folder") << "<home>/datos/" << true << "<home>/datos";
    QTest::newRow("missing folder, documents there") << "C:\\Mis Documentos\\" << true << "<home>/Documents";
    QTest::newRow("missing folder, no documents") << "C:\\Mis Documentos\\" << false << "<home>";
    QTest::newRow("nothing asked") << "" << true << "<home>/Documents";
    QTest::newRow("a file is no folder") << "<home>/datos/file.csv" << false << "<home>";
}

void TestQtFileDialogs::resolveInitialFolder()
{
    QFETCH(QString, asked);
    QFETCH(bool, documentsExists);
    QFETCH(QString, expected);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString homePath = QDir(home.path()).canonicalPath();
    qputenv("HOME", homePath.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (homePath + "/.config").toLocal8Bit());
    QVERIFY(QDir(homePath).mkpath(QStringLiteral("datos")));
    QFile file(homePath + "/datos/file.csv");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    if (documentsExists)
        QVERIFY(QDir(homePath).mkpath(QStringLiteral("Documents")));

    asked.replace(QLatin1String("<home>"), homePath);
    expected.replace(QLatin1String("<home>"), homePath);
    QCOMPARE(QtFileDialogs::resolveInitialFolder(asked), expected);
}

QTEST_GUILESS_MAIN(TestQtFileDialogs)
#include "tst_qtfiledialogs.moc"
