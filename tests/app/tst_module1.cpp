// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up check of the regional settings, over a scripted store and message boxes, through the start-up
// sequence, and over the host's store.
// apptest.h works on the channels.
#include "link/serialchannel.h"

#include "app/regionalcheck.h"
#include "apptest.h"
#include "data/numberformat.h"
#include "hostregionalstore.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Pair = QPair<QString, QString>;

const QList<Pair> Required = {
    {"iDigits", "2"},
    {"sThousand", ","},
    {"sDecimal", "."},
    {"sShortDate", "dd/MM/yyyy"},
    {"sTimeFormat", "HH:mm:ss"},
    {"sList", ","},
    {"sMonDecimalSep", "."},
    {"sMonThousandSep", ","},
};

const QList<Pair> WriteOrder = {
    {"sList", ","},          {"sTimeFormat", "HH:mm:ss"}, {"sShortDate", "dd/MM/yyyy"},
    {"sDecimal", "."},       {"sThousand", ","},          {"iDigits", "2"},
    {"sMonDecimalSep", "."}, {"sMonThousandSep", ","},
};

const QString Head = QStringLiteral("Su Configuracion Regional no es la apropiada para este sistema.\r"
                                    "Desea cambiar estos valores?\r");
const QString Tail = QStringLiteral("\r\r Si decide Cancelar  el Sistema se Cerrará");

void setRequired(FakeRegionalStore &store)
{
    store.values.clear();
    for (const Pair &p : Required)
        store.values.insert(p.first, p.second);
}

} // namespace

class tst_Module1 : public QObject
{
    Q_OBJECT
private slots:
    void allRight();
    void oneDiffers_data();
    void oneDiffers();
    void linesInOrder();
    void cancelEnds();
    void startUpCancelledBeforeWindow();
    void startUpGoesOnAfterOk();
    void hostStoreCorrectedOnce();
    void textsIgnoreHostLocale();
};

void tst_Module1::allRight()
{
    FakeRegionalStore store;
    setRequired(store);
    FakeMessageBoxes messages;

    QVERIFY(checkRegionalSettings(store, messages));

    QVERIFY(messages.shown.isEmpty());
    QVERIFY(store.writes.isEmpty());
}

void tst_Module1::oneDiffers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value"); // a null value: missing from the store
    QTest::addColumn<QString>("line");

    QTest::newRow("digits") << "iDigits"
                            << "3"
                            << "Numero de Digitos Decimales: 3";
    QTest::newRow("thousands") << "sThousand"
                               << "."
                               << "Separador de miles: .";
    QTest::newRow("decimal") << "sDecimal"
                             << ","
                             << "Separador Decimal: ,";
    QTest::newRow("date in lower case") << "sShortDate"
                                        << "dd/mm/yyyy"
                                        << "Formato de Fecha: dd/mm/yyyy";
    QTest::newRow("time") << "sTimeFormat"
                          << "H:mm:ss"
                          << "Formato de Hora: H:mm:ss";
    QTest::newRow("list") << "sList"
                          << ";"
                          << "Separador de Lista: ;";
    QTest::newRow("money decimal") << "sMonDecimalSep"
                                   << ","
                                   << "Separador Decimal Monetario: ,";
    QTest::newRow("money thousands") << "sMonThousandSep"
                                     << " "
                                     << "Separador de Miles Monetario:  ";
    QTest::newRow("trailing blank") << "sDecimal"
                                    << ". "
                                    << "Separador Decimal: . ";
    QTest::newRow("missing") << "sShortDate" << QString() << "Formato de Fecha: ";
}

void tst_Module1::oneDiffers()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, line);

    FakeRegionalStore store;
    setRequired(store);
    if (value.isNull())
        store.values.remove(name);
    else
        store.values.insert(name, value);
    FakeMessageBoxes messages;

    QVERIFY(checkRegionalSettings(store, messages));

    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown.at(0).text, Head + QLatin1Char('\r') + line + Tail);
    QCOMPARE(messages.shown.at(0).buttons, MessageBoxes::Buttons::OkCancel);
    QCOMPARE(messages.shown.at(0).icon, MessageBoxes::Icon::Exclamation);
    // OK writes all eight, the ones that matched too, and reads nothing back.
    QCOMPARE(store.writes, WriteOrder);
    for (const Pair &p : Required)
        QCOMPARE(store.values.value(p.first), p.second);
}

void tst_Module1::linesInOrder()
{
    FakeRegionalStore store;
    setRequired(store);
    store.values.insert("sList", ";");
    store.values.insert("sDecimal", ",");
    FakeMessageBoxes messages;

    QVERIFY(checkRegionalSettings(store, messages));

    QCOMPARE(messages.shown.at(0).text.split(QLatin1Char('\r')),
             (QStringList{"Su Configuracion Regional no es la apropiada para este sistema.",
                          "Desea cambiar estos valores?", "", "Separador Decimal: ,", "Separador de Lista: ;",
                          "", " Si decide Cancelar  el Sistema se Cerrará"}));
}

void tst_Module1::cancelEnds()
{
    FakeRegionalStore store;
    setRequired(store);
    store.values.insert("iDigits", "0");
    FakeMessageBoxes messages;
    // Escape closes the box with the same answer as Cancel.
    messages.answers = {MessageBoxes::Answer::Cancel};

    QVERIFY(!checkRegionalSettings(store, messages));

    QCOMPARE(messages.shown.size(), 1);
    QVERIFY(store.writes.isEmpty());
    QCOMPARE(store.values.value("iDigits"), QStringLiteral("0"));
}

void tst_Module1::startUpCancelledBeforeWindow()
{
    AppTest t;
    t.probeAnswering(1);
    t.fake.regional.values.insert("sShortDate", "dd/mm/yyyy");
    t.fake.messages.answers = {MessageBoxes::Answer::Cancel};

    QVERIFY(!t.w->startUp());

    QCOMPARE(t.fake.messages.shown.size(), 1);
    QVERIFY(t.fake.regional.writes.isEmpty());
    // Before the splash and before any serial channel.
    QCOMPARE(t.w->splash(), nullptr);
    QVERIFY(t.fake.bus.line(1)->written.isEmpty());
    QCOMPARE(t.fake.bus.line(1)->openCount, 0);
    QVERIFY(!t.w->isVisible());
}

void tst_Module1::startUpGoesOnAfterOk()
{
    AppTest t;
    t.fake.regional.values.insert("sList", ";");
    // OK to the regional check, then Cancel to the connection question that follows.
    t.fake.messages.answers = {MessageBoxes::Answer::Ok, MessageBoxes::Answer::Cancel};

    QVERIFY(t.w->startUp());

    QCOMPARE(t.fake.regional.writes, WriteOrder);
    QCOMPARE(t.fake.messages.shown.size(), 2);
    QCOMPARE(t.fake.messages.shown.at(1).text, QStringLiteral("Quiere conectarse con Registrador Vintor"));
    QCOMPARE(t.st().memo, kMemo);
}

void tst_Module1::hostStoreCorrectedOnce()
{
#ifdef Q_OS_WIN
    QSKIP("the host store is the user's own registry key here");
#else
    // A fresh account: its own configuration folder, no settings file yet.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QVERIFY(HostRegionalStore::location().startsWith(home.path()));

    HostRegionalStore host;
    RegionalStore &store = host;
    FakeMessageBoxes messages;

    QVERIFY(checkRegionalSettings(store, messages));
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown.at(0).text, Head +
                                            QStringLiteral("\rNumero de Digitos Decimales: "
                                                           "\rSeparador de miles: "
                                                           "\rSeparador Decimal: "
                                                           "\rFormato de Fecha: "
                                                           "\rFormato de Hora: "
                                                           "\rSeparador de Lista: "
                                                           "\rSeparador Decimal Monetario: "
                                                           "\rSeparador de Miles Monetario: ") +
                                            Tail);

    // The second start finds them right and asks nothing.
    HostRegionalStore again;
    QVERIFY(checkRegionalSettings(again, messages));
    QCOMPARE(messages.shown.size(), 1);
    for (const Pair &p : Required)
        QCOMPARE(again.read(p.first), p.second);
    qunsetenv("XDG_CONFIG_HOME");
#endif
}

void tst_Module1::textsIgnoreHostLocale()
{
    // A store the user may not change, on a host whose locale writes dates, times and numbers otherwise.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    AppTest t;
    t.fake.regional.values.insert("sDecimal", ",");
    t.fake.regional.values.insert("sShortDate", "dd.MM.yyyy");
    t.fake.regional.failWrite = true;
    t.fake.messages.answers = {MessageBoxes::Answer::Ok, MessageBoxes::Answer::Cancel};

    QVERIFY(t.w->startUp());
    QCOMPARE(t.fake.regional.values.value("sDecimal"), QStringLiteral(","));

    t.w->showFecha(QDate(2016, 9, 7));
    QCOMPARE(t.edit("fecha1")->text(), QStringLiteral("07/09/2016"));
    t.st().hora = (14 * 3600 + 58 * 60 + 45) / 86400.0;
    t.w->showHora();
    QCOMPARE(t.edit("MaskEdBox2")->text(), QStringLiteral("14:58:45"));
    QCOMPARE(renderNumber(storeRounded(1234.5, 1)), QByteArray(" 1234.5"));
    QLocale::setDefault(previous);
}

QTEST_MAIN(tst_Module1)
#include "tst_module1.moc"
