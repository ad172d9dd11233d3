// SPDX-License-Identifier: GPL-3.0-or-later
#include "e2etest.h"
#include "link/serialchannel.h"
#include "ops/discovery.h"

#include <QTest>

#include <memory>
#include <vector>

// The discovery through QSerialPort over pseudo-terminals served by logger-sim: the logger found on its port,
// silent ports passed over, a short answer not taken for the logger.
class TestE2eDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void loggerOnPortOne();
    void loggerBehindTwoSilentPorts();
    void shortAnswerIsNoLogger();
};

namespace {

const QString Question = QStringLiteral("Quiere conectarse con Registrador Vintor");

QString success(int port)
{
    return QStringLiteral(" Conexion en COM ") + QString::number(port) + QStringLiteral("  @ 19200 bps ");
}

QString failureText()
{
    return QStringLiteral(
               "   No Hay Conexion Con Equipo Registrador\r\n(si el problema persiste consultar Servicio "
               "Tecnico)\r\n        ") +
           QStringLiteral(TELELOG_SERVICE_EMAIL) + QStringLiteral("     ");
}

} // namespace

void TestE2eDiscovery::loggerOnPortOne()
{
    SimProcess sim;
    QVERIFY(sim.started());
    E2eTest t;
    t.ports.paths = {sim.devicePath()};
    t.window().connectLogger();

    QVERIFY(t.messages.shown.size() >= 2);
    QCOMPARE(t.messages.shown.at(0).text, Question);
    QCOMPARE(t.messages.shown.at(1).text, success(1));
    QCOMPARE(t.w->state().numpuerto, qint16(1));
    QCOMPARE(t.w->Command1->text(), success(1));
    QVERIFY(!t.w->Command1->isEnabled());
    QVERIFY(!t.w->channel(1).isOpen());
    // The probe's 31 bytes were counted, never read; ports 2 to 12 were not tried.
    QVERIFY(t.w->traceLines().contains(QStringLiteral(" 31")));
    QTRY_VERIFY_WITH_TIMEOUT(sim.events().contains(QStringLiteral("probe")), 10000);
    QCOMPARE(sim.errors(), QString());
}

void TestE2eDiscovery::loggerBehindTwoSilentPorts()
{
    std::vector<std::unique_ptr<SimProcess>> silent;
    for (int i = 0; i < 2; ++i) {
        silent.push_back(std::make_unique<SimProcess>(QStringList{QStringLiteral("--silent")}));
        QVERIFY(silent.back()->started());
    }
    SimProcess logger;
    QVERIFY(logger.started());
    E2eTest t;
    t.ports.paths = {silent[0]->devicePath(), silent[1]->devicePath(), logger.devicePath()};
    t.window().connectLogger();

    QCOMPARE(t.messages.shown.at(1).text, success(3));
    QCOMPARE(t.w->state().numpuerto, qint16(3));
    QCOMPARE(t.w->Command1->text(), success(3));
    for (int n = 1; n <= 6; ++n)
        QCOMPARE(t.w->channel(n).port(), qint16(3));
    QVERIFY(!t.messages.texts().contains(failureText()));
    QCOMPARE(logger.errors(), QString());
}

void TestE2eDiscovery::shortAnswerIsNoLogger()
{
    SimProcess sim({QStringLiteral("--short-answer")});
    QVERIFY(sim.started());
    E2eTest t;
    t.ports.paths = {sim.devicePath()};
    t.window().state().numpuerto = 0;
    t.w->connectLogger();

    QCOMPARE(t.messages.texts(), (QStringList{Question, failureText()}));
    QCOMPARE(t.messages.shown.at(1).icon, MessageBoxes::Icon::Critical);
    QVERIFY(!t.w->state().conectado);
    QCOMPARE(t.w->state().numpuerto, qint16(0));
    QVERIFY(t.w->Command1->isEnabled());
    QCOMPARE(t.w->Command1->text(), QStringLiteral(" Conectar con Registrador ? "));
    QVERIFY(!t.w->channel(1).isOpen());
}

QTEST_MAIN(TestE2eDiscovery)
#include "tst_e2e_discovery.moc"
