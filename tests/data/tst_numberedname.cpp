// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/numberedname.h"

#include <QTest>

class TestNumberedName : public QObject
{
    Q_OBJECT
private slots:
    void numbered_data();
    void numbered();
};

void TestNumberedName::numbered_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    auto row = [](const char *tag, const char *path, int number, const char *name) {
        QTest::newRow(tag) << QString::fromUtf8(path) << number << QString::fromUtf8(name);
    };
    row("the first keeps its name", "Norte 7_9_2016.CSV", 1, "Norte 7_9_2016.CSV");
    row("the second download's CSV", "Norte 7_9_2016.CSV", 2, "Norte 7_9_2016_2.CSV");
    row("and its memory image", "Norte 7_9_2016.rgt", 2, "Norte 7_9_2016_2.rgt");
    row("many a day", "/datos/Norte 7_9_2016.CSV", 12, "/datos/Norte 7_9_2016_12.CSV");
    row("a dot in the location is no extension", "Sta. Rosa 7_9_2016.CSV", 3, "Sta. Rosa 7_9_2016_3.CSV");
    row("no extension at all", "Sta. Rosa 7_9_2016", 2, "Sta. Rosa 7_9_2016_2");
    row("dots in a folder", "/home/ana/v1.2/datos", 2, "/home/ana/v1.2/datos_2");
    row("dotted base file name", "estacion.2024.CSV", 2, "estacion.2024_2.CSV");
    row("a hidden name", "/datos/.perfil", 2, "/datos/.perfil_2");
    row("a trailing dot", "datos.", 2, "datos._2");
    row("accented", "Peñón 7_9_2016.CSV", 2, "Peñón 7_9_2016_2.CSV");
    row("a number below one is the name", "datos.CSV", 0, "datos.CSV");
}

void TestNumberedName::numbered()
{
    QFETCH(QString, path);
    QFETCH(int, number);
    QFETCH(QString, name);
    QCOMPARE(numberedName(path, number), name);
}

QTEST_GUILESS_MAIN(TestNumberedName)
#include "tst_numberedname.moc"
