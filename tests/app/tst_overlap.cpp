// SPDX-License-Identifier: GPL-3.0-or-later
#include "apptest.h"
#include "session/waits.h"

#include <QTest>
#include <QTimer>

#include <functional>

// A second click while an exchange waits for the logger: every pair of an exchange that waits and an
// operation the operator can still click. The click is ignored (no byte sent, no state changed), except
// "PARAR" during live data's start wait, which ends live data as described.
class TestOverlap : public QObject
{
    Q_OBJECT
private slots:
    void secondClickWhileWaiting_data();
    void secondClickWhileWaiting();
    void pararDuringTheLiveStartWait();
};

namespace {

// What a second click could change: bytes on the line, boxes and dialogs, the buttons, the shared state.
struct Snapshot
{
    QByteArray written;
    qsizetype boxes = 0;
    qsizetype dialogs = 0;
    QStringList buttons;
    QString text10;
    bool conectado = false;
    bool linea = false;
    qint32 contador = 0;

    bool operator==(const Snapshot &) const = default;
};

Snapshot take(AppTest &t, const FakeLine *line)
{
    Snapshot s;
    s.written = line->written;
    s.boxes = t.fake.messages.shown.size();
    s.dialogs = t.fake.dialogs.asked.size();
    for (const QPushButton *button : t.w->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly))
        s.buttons.append(QStringLiteral("%1 %2 %3")
                             .arg(button->objectName(),
                                  button->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"),
                                  button->text()));
    s.text10 = t.w->Text10->text();
    s.conectado = t.st().conectado;
    s.linea = t.st().linea;
    s.contador = t.st().contador;
    return s;
}

// The window connected on port 1 to a logger that never answers, so that every wait runs to its end.
struct Waiting : AppTest
{
    FakeLine *line = fake.bus.addLine(1);

    Waiting()
    {
        connectedOn(1);
        w->fecha1->setText(QStringLiteral("07/09/2016"));
        w->Option2->click();
    }

    // Starts the exchange named; trigger runs from the first event processed once its command byte is out.
    void start(const QString &first, quint8 commandByte, const std::function<void()> &trigger)
    {
        bool armed = true;
        line->onByte = [&armed, commandByte, trigger](quint8 byte) {
            if (!armed || byte != commandByte)
                return;
            armed = false;
            QTimer::singleShot(0, trigger);
        };
        if (first == QLatin1String("Text10")) {
            QTest::keyClicks(w->Text10, QStringLiteral("12345678"));
            QTest::keyClick(w->Text10, Qt::Key_Return);
        } else if (first == QLatin1String("Command3")) {
            button("Command2")->click();
            button("Command3")->click();
        } else {
            button(first.toLatin1().constData())->click();
        }
        line->onByte = nullptr;
    }

    void secondClick(const QString &second)
    {
        if (second == QLatin1String("Text10")) {
            QTest::keyClick(w->Text10, Qt::Key_5);
            QTest::keyClick(w->Text10, Qt::Key_Return);
        } else {
            button(second.toLatin1().constData())->click();
        }
    }
};

} // namespace

void TestOverlap::secondClickWhileWaiting_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("commandByte");
    QTest::addColumn<QString>("second");

    const QList<std::pair<const char *, int>> exchanges = {
        {"configuracion", 0x55}, {"Command3", 0x55}, {"Command13", 0x55},
        {"Command4", 0xBE},      {"Text10", 0x55},   {"Command1", 0xBE},
    };
    const char *const operations[] = {"configuracion", "Command2",  "Command3",  "Command1", "Command4",
                                      "Command13",     "Command43", "Command33", "Text10"};
    for (const auto &[first, commandByte] : exchanges) {
        for (const char *second : operations) {
            // "PARAR": a test of its own.
            if (QByteArrayView(first) == "Command4" && QByteArrayView(second) == "Command4")
                continue;
            QTest::addRow("%s waits, %s clicked", first, second)
                << QString::fromLatin1(first) << commandByte << QString::fromLatin1(second);
        }
    }
}

void TestOverlap::secondClickWhileWaiting()
{
    QFETCH(QString, first);
    QFETCH(int, commandByte);
    QFETCH(QString, second);

    Waiting t;
    Snapshot before, after;
    bool clickedInsideTheWait = false;
    t.start(first, quint8(commandByte), [&] {
        before = take(t, t.line);
        clickedInsideTheWait = replyWaitRunning();
        t.secondClick(second);
        after = take(t, t.line);
    });

    QVERIFY(clickedInsideTheWait);
    QCOMPARE(after.written, before.written);
    QCOMPARE(after.boxes, before.boxes);
    QCOMPARE(after.dialogs, before.dialogs);
    QCOMPARE(after.buttons, before.buttons);
    QCOMPARE(after.text10, before.text10);
    QCOMPARE(after.conectado, before.conectado);
    QCOMPARE(after.linea, before.linea);
    QCOMPARE(after.contador, before.contador);
}

void TestOverlap::pararDuringTheLiveStartWait()
{
    Waiting t;
    bool stopped = false;
    t.start(QStringLiteral("Command4"), 0xBE, [&] {
        t.secondClick(QStringLiteral("Command4"));
        stopped = !t.st().linea && t.w->Command4->text() == QStringLiteral("DATOS EN LINEA");
    });
    QVERIFY(stopped);
    // Only the one request of the start went out.
    QCOMPARE(t.line->written, QByteArray(1, char(0xBE)));
}

QTEST_MAIN(TestOverlap)
#include "tst_overlap.moc"
