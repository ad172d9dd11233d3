// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/csvexport.h"
#include "data/memorywalk.h"
#include "data/tabletext.h"

#include "recordfixture.h"

#include <QTest>

#include <memory>

class TestExports : public QObject
{
    Q_OBJECT

private slots:
    void csvHeaderLines();
    void csvHeaderWithoutConfiguration();
    void csvTitleLine_data();
    void csvTitleLine();
    void csvFileOfDecodedMemory_data();
    void csvFileOfDecodedMemory();
    void csvFileOfErasedMemory();
    void proposedCsvName_data();
    void proposedCsvName();
    void tableText();
    void eventReport_data();
    void eventReport();
};

static const QString kTextoconf = QStringLiteral(u"Muestras cada  5 Minutos\r\nNro  : 20800501\r\n"
                                                 u"Ubicacion: Peñón                      \r\n\r\n\r\n");

void TestExports::csvHeaderLines()
{
    QCOMPARE(csvHeader(QDate(2016, 9, 7), QTime(9, 5, 3), kTextoconf),
             QByteArray(" Equipo Registrador VINTOR \r\n"
                        "proceso realizado el 07/09/2016  a las 09:05:03\r\n"
                        "\r\n"
                        "Datos de configuracion\r\n"
                        "Muestras cada  5 Minutos\r\nNro  : 20800501\r\n"
                        "Ubicacion: Pe\xF1\xF3n                      \r\n\r\n\r\n"));
}

void TestExports::csvHeaderWithoutConfiguration()
{
    const QByteArray header = csvHeader(QDate(2017, 3, 5), QTime(23, 0, 0), QString());
    QVERIFY(header.endsWith("\r\n\r\nDatos de configuracion\r\n"));
    QCOMPARE(header.count("proceso realizado el "), 1);
}

void TestExports::csvTitleLine_data()
{
    QTest::addColumn<bool>("evaporation");
    QTest::addColumn<QByteArray>("titles");

    const QByteArray ordinary("Fecha,Hora,RH[%],Temp[\xBA"
                              "C],Dir Viento [\xBA], Dir Viento (R) ,Vel Viento[km/h],"
                              "Rad Solar [KW/m2],Pres. Atm [kPa],Plu parcial[mm]");
    QTest::newRow("ordinary logger") << false << ordinary + "\r\n";
    QTest::newRow("evaporation model") << true << ordinary + ",Eva parcial[mm]\r\n";
}

void TestExports::csvTitleLine()
{
    QFETCH(bool, evaporation);
    QFETCH(QByteArray, titles);
    QCOMPARE(::csvTitleLine(evaporation), titles);
}

void TestExports::csvFileOfDecodedMemory_data()
{
    QTest::addColumn<float>("nserie");
    QTest::addColumn<int>("fields");
    QTest::newRow("ordinary logger") << 2079999.0f << 10;
    QTest::newRow("evaporation model") << 2080050.0f << 11;
}

void TestExports::csvFileOfDecodedMemory()
{
    QFETCH(float, nserie);
    QFETCH(int, fields);

    auto m = std::make_unique<Memoria>();
    m->fill(0xFF);
    putRecord(*m, 0, 0, Record());
    putRecord(*m, 6, 0, Record());
    putRecord(*m, 6, 1, Record().set(0, QByteArray("\x24\x00\x00", 3)));
    ProcesoState st;
    QByteArray body;
    walkMemoria(*m, kMemo, nserie, st, body, {}, {});

    const QByteArray header = csvHeader(QDate(2016, 9, 8), QTime(10, 0, 0), kTextoconf);
    const bool evaporation = isEvaporationModel(nserie);
    const QByteArray text = csvFileText(header, evaporation, body);
    QVERIFY(text.startsWith(header + ::csvTitleLine(evaporation)));
    const QList<QByteArray> records = lines(text.mid(header.size() + ::csvTitleLine(evaporation).size()));
    QCOMPARE(records.size(), 3); // two record lines and the empty last line
    QVERIFY(records.at(0).startsWith("07/09/2016,12:30:45, 38, 25, 180,S, 5, .8, 100.7, .6"));
    QVERIFY(records.at(1).startsWith("08/09/2016,00:00:00, 38,"));
    QCOMPARE(records.at(0).split(',').size(), fields);
    QCOMPARE(records.at(2), QByteArray("\r"));
    QVERIFY(text.endsWith("\r\n\r\n"));
}

void TestExports::csvFileOfErasedMemory()
{
    const QByteArray header = csvHeader(QDate(2016, 9, 8), QTime(10, 0, 0), kTextoconf);
    QCOMPARE(csvFileText(header, false, QByteArray()), header + ::csvTitleLine(false) + "\r\n");
}

void TestExports::proposedCsvName_data()
{
    QTest::addColumn<QString>("ubicacion");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("name");

    const QDate sept7(2016, 9, 7);
    QTest::newRow("Estacion Norte") << QStringLiteral("Estacion Norte") << sept7
                                    << QStringLiteral("Estacion Norte 7_9_2016");
    QTest::newRow("Finca") << QStringLiteral("Finca") << QDate(2017, 3, 5)
                           << QStringLiteral("Finca 5_3_2017");
    QTest::newRow("two-digit day and month")
        << QStringLiteral("Finca") << QDate(2017, 12, 25) << QStringLiteral("Finca 25_12_2017");
    QTest::newRow("field padded with blanks")
        << QStringLiteral("Finca                         ") << sept7 << QStringLiteral("Finca 7_9_2016");
    QTest::newRow("inner blanks kept")
        << QStringLiteral("  Finca  Sur  ") << sept7 << QStringLiteral("Finca  Sur 7_9_2016");
    QTest::newRow("slash") << QStringLiteral("a/b") << sept7 << QStringLiteral("a_b 7_9_2016");
    QTest::newRow("backslash climbing up")
        << QStringLiteral("..\\x") << sept7 << QStringLiteral("_x 7_9_2016");
    QTest::newRow("slashes climbing up")
        << QStringLiteral("../../etc") << sept7 << QStringLiteral("_.._etc 7_9_2016");
    QTest::newRow("hidden name") << QStringLiteral(".finca") << sept7 << QStringLiteral("finca 7_9_2016");
    QTest::newRow("only dots") << QStringLiteral("..") << sept7 << QStringLiteral("7_9_2016");
    QTest::newRow("control characters") << (QStringLiteral("a") + QChar(0x01) + QChar(0x1F) + QChar(0x7F) +
                                            QStringLiteral("b\tc") + QChar(0x00))
                                        << sept7 << QStringLiteral("a___b_c_ 7_9_2016");
    QTest::newRow("characters Windows refuses")
        << QStringLiteral("a<b>c:d\"e|f?g*h") << sept7 << QStringLiteral("a_b_c_d_e_f_g_h 7_9_2016");
    QTest::newRow("accents kept") << QStringLiteral(u"Peñón") << sept7 << QStringLiteral(u"Peñón 7_9_2016");
    QTest::newRow("empty location") << QString() << sept7 << QStringLiteral("7_9_2016");
}

void TestExports::proposedCsvName()
{
    QFETCH(QString, ubicacion);
    QFETCH(QDate, today);
    QFETCH(QString, name);
    QCOMPARE(::proposedCsvName(ubicacion, today), name);
}

void TestExports::tableText()
{
    const QByteArray heading("Fecha,Hora,Temperatura[\xBA"
                             "C],Precipitacion[mm]\r\n");
    QCOMPARE(tableHeading(), heading);
    QCOMPARE(tableFileText(QByteArray()), heading + "\r\n");
    const QByteArray body("07/09/2016,12:30:45, 38, 25, 180,S, 5, .8, 100.7, .6\r\n");
    QCOMPARE(tableFileText(body), heading + body + "\r\n");
}

void TestExports::eventReport_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("longDate");

    QTest::newRow("Wednesday") << QDate(2016, 9, 7) << QStringLiteral(u"miércoles, 7 de septiembre de 2016");
    QTest::newRow("Sunday") << QDate(2017, 3, 5) << QStringLiteral("domingo, 5 de marzo de 2017");
    QTest::newRow("Saturday") << QDate(2016, 1, 2) << QStringLiteral(u"sábado, 2 de enero de 2016");
    QTest::newRow("Monday") << QDate(2018, 12, 31) << QStringLiteral("lunes, 31 de diciembre de 2018");
}

void TestExports::eventReport()
{
    QFETCH(QDate, today);
    QFETCH(QString, longDate);
    QCOMPARE(::eventReport(today, QTime(8, 7, 6)),
             QStringLiteral("Registro de eventos y configuracion de equipo registrador  \r\n"
                            "proceso realizado el ") +
                 longDate +
                 QStringLiteral("  a las 08:07:06\r\n\r\nDATOS DE CONFIGURACION\r\n\r\n"
                                "Eventos producidos:\r\n\r\n"));
}

QTEST_APPLESS_MAIN(TestExports)
#include "tst_exports.moc"
