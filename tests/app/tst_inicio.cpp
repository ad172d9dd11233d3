// SPDX-License-Identifier: GPL-3.0-or-later
#include "apptest.h"
#include "ops/discovery.h"
#include "windows/presenta.h"
#include "windows/progress.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QProgressBar>
#include <QTest>

// The main window as the operator finds it after start-up, and its own handlers: the interval options, the
// PC-clock check box, the running clock, the exit, the hidden coefficients button and the diagnostic trace.
class TestInicio : public QObject
{
    Q_OBJECT
private slots:
    void controlsAtStartUp_data();
    void controlsAtStartUp();
    void textBoxes_data();
    void textBoxes();
    void unlabelledFieldsCarryTheirNames();
    void pointersNameTheFormsControls();
    void tabOrder();
    void windowsKeepTheirClientArea_data();
    void windowsKeepTheirClientArea();
    void headingsAndToolTips();
    void timersAndFixedSettings();
    void dividingLinesSplitTheWindow();
    void startUpCancelledOpensNoPort();
    void optionSetsTheIntervalCode_data();
    void optionSetsTheIntervalCode();
    void optionsExcludeEachOtherAndStaySelected();
    void clockCheckBoxInBothDirections();
    void clockTick_data();
    void clockTick();
    void salirEndsAtOnce();
    void salirDuringAReplyWait();
    void closingTheWindowEndsTheProgram();
    void coefficientsWindow();
    void coefficientsWindowOpensFreshEachTime();
    void traceIsKeptAndPrinted();
    void traceAreaCoversNoControl();
    void traceShowsTheNewestLines();
    void tracePrintsOnlyInItsAreaAndLegibly();
};

namespace {

// Start-up with the discovery question answered Cancel: the states before any answer of the logger.
struct StartedUp : AppTest
{
    StartedUp()
    {
        fake.messages.answers = {MessageBoxes::Answer::Cancel};
        started = w->startUp();
        // As the program does once the sequence returns.
        w->show();
    }
    bool started = false;
};

void tick(QTimer *timer)
{
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

QWidget *topLevel(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name)
            return widget;
    return nullptr;
}

QString textOf(QWidget *widget)
{
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit->text();
    return {};
}

} // namespace

void TestInicio::controlsAtStartUp_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("enabled");

    auto row = [](const char *name, const QString &text, bool shown, bool enabled) {
        QTest::newRow(name) << QString::fromLatin1(name) << text << shown << enabled;
    };
    row("Label14", QStringLiteral("Estacion Meteorologica Automatica"), true, true);
    row("Label16", QStringLiteral("NimbaREL"), true, true);
    row("Label11", QStringLiteral(" Configuracion"), true, true);
    row("configuracion", QStringLiteral("Importar Configuracion"), true, true);
    row("Command2", QStringLiteral("Cambiar configuracion"), true, false);
    row("Command3", QStringLiteral("Enviar configuracion"), true, false);
    row("Label1", QStringLiteral("Nro de Serie"), true, true);
    row("Label4", QString(), true, true);
    row("Label2", QStringLiteral("Usuario"), true, true);
    row("Label6", QStringLiteral("Ubicacion"), true, true);
    row("Label7", QStringLiteral("Latitud"), true, true);
    row("Label13", QStringLiteral("Longitud"), true, true);
    row("Label8", QStringLiteral("Altitud"), true, true);
    row("Label12", QStringLiteral("m"), true, true);
    row("Label5", QStringLiteral("Intervalo de Muestreo"), true, true);
    row("Option1", QStringLiteral("1 Minuto"), true, true);
    row("Option2", QStringLiteral("5 Minutos"), true, true);
    row("Option3", QStringLiteral("10 Minutos"), true, true);
    row("Option4", QStringLiteral("15 Minutos"), true, true);
    row("Option5", QStringLiteral("30 Minutos"), true, true);
    row("Option6", QStringLiteral("60 Minutos"), true, true);
    row("Check1", QStringLiteral("Check1"), false, true);
    row("Label3", QStringLiteral("Ajustar a fecha y hora de PC"), false, true);
    // Cancelled at start-up: the caption changes, the enabled state does not.
    row("Command1", QStringLiteral(" Conectar con Registrador ? "), true, true);
    row("salir", QStringLiteral("Salir"), true, true);
    row("Command5", QStringLiteral("Coeficientes"), false, false);
    row("Label10", QStringLiteral("Medicion de Datos en linea"), true, true);
    row("Command4", QStringLiteral("DATOS EN LINEA"), true, true);
    row("Label9", QStringLiteral("Registro De Datos"), true, true);
    row("Command13", QStringLiteral("Importar datos desde equipo y exportar a excell (csv)"), true, true);
    row("Command43", QStringLiteral("Abrir Archivo Base (.rgt)"), false, true);
    row("Command33", QStringLiteral("Exportar Eventos (.txt) y Base de Datos (.xls)"), false, false);
    row("Text10", QStringLiteral("Text10"), false, true);
    row("fecha1", QString(), true, true);
    row("Text60", QString(), true, true);
    row("RichTextBox1", QString(), false, true);
    row("RichTextBox2", QString(), false, true);
}

void TestInicio::controlsAtStartUp()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, shown);
    QFETCH(bool, enabled);

    StartedUp t;
    QVERIFY(t.started);
    auto *widget = t.w->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->parentWidget(), t.w.get());
    QCOMPARE(textOf(widget), text);
    QCOMPARE(!widget->isHidden(), shown);
    QCOMPARE(widget->isEnabled(), enabled);
    if (auto *option = qobject_cast<QRadioButton *>(widget))
        QVERIFY(!option->isChecked());
}

void TestInicio::textBoxes_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("maxLength");

    QTest::newRow("Text2 Usuario") << "Text2"
                                   << "Label2" << 30;
    QTest::newRow("Text3 Ubicacion") << "Text3"
                                     << "Label6" << 35;
    QTest::newRow("Text4 Latitud") << "Text4"
                                   << "Label7" << 15;
    QTest::newRow("Text5 Longitud") << "Text5"
                                    << "Label13" << 15;
    QTest::newRow("Text7 Altitud") << "Text7"
                                   << "Label8" << 5;
}

void TestInicio::textBoxes()
{
    QFETCH(QString, box);
    QFETCH(QString, label);
    QFETCH(int, maxLength);

    AppTest before;
    // Read-only is a state of start-up, not of the window as built.
    QVERIFY(!before.w->findChild<QLineEdit *>(box)->isReadOnly());

    StartedUp t;
    auto *edit = t.w->findChild<QLineEdit *>(box);
    QVERIFY(edit);
    QVERIFY(edit->isReadOnly());
    QCOMPARE(edit->maxLength(), maxLength);
    QCOMPARE(edit->text(), QString());
    QCOMPARE(t.w->findChild<QLabel *>(label)->buddy(), edit);

    // The limit holds for text the operations put in as well as for typing.
    edit->setReadOnly(false);
    edit->setText(QString(maxLength + 3, QLatin1Char('x')));
    QCOMPARE(edit->text().size(), maxLength);
}

void TestInicio::unlabelledFieldsCarryTheirNames()
{
    StartedUp t;
    for (const char *name : {"fecha1", "MaskEdBox2", "Text60", "Text10"}) {
        auto *widget = t.find<QWidget>(name);
        QVERIFY2(widget, name);
        QCOMPARE(widget->accessibleName(), QString::fromLatin1(name));
    }
    QCOMPARE(t.find<QLabel>("Label3")->buddy(), t.find<QCheckBox>("Check1"));

    QLineEdit *time = t.edit("MaskEdBox2");
    QCOMPARE(time->inputMask(), QStringLiteral("99:99:99;_"));
    QCOMPARE(time->displayText(), QStringLiteral("__:__:__"));
    QCOMPARE(t.edit("fecha1")->inputMask(), QString());
    QVERIFY(t.find<QPlainTextEdit>("Text60")->isReadOnly());
}

void TestInicio::pointersNameTheFormsControls()
{
    AppTest t;
    inicio &w = *t.w;
    const QList<QPair<const char *, QWidget *>> pointers = {
        {"Label14", w.Label14},
        {"Label16", w.Label16},
        {"Label15", w.Label15},
        {"Label11", w.Label11},
        {"Label1", w.Label1},
        {"Label4", w.Label4},
        {"Label2", w.Label2},
        {"Label6", w.Label6},
        {"Label7", w.Label7},
        {"Label13", w.Label13},
        {"Label8", w.Label8},
        {"Label12", w.Label12},
        {"Label5", w.Label5},
        {"Label3", w.Label3},
        {"Label10", w.Label10},
        {"Label9", w.Label9},
        {"configuracion", w.configuracion},
        {"Command2", w.Command2},
        {"Command3", w.Command3},
        {"Command1", w.Command1},
        {"salir", w.salir},
        {"Command5", w.Command5},
        {"Command4", w.Command4},
        {"Command13", w.Command13},
        {"Command43", w.Command43},
        {"Command33", w.Command33},
        {"Text2", w.Text2},
        {"Text3", w.Text3},
        {"Text4", w.Text4},
        {"Text5", w.Text5},
        {"Text7", w.Text7},
        {"Text10", w.Text10},
        {"fecha1", w.fecha1},
        {"MaskEdBox2", w.MaskEdBox2},
        {"Option1", w.Option1},
        {"Option2", w.Option2},
        {"Option3", w.Option3},
        {"Option4", w.Option4},
        {"Option5", w.Option5},
        {"Option6", w.Option6},
        {"Check1", w.Check1},
        {"Text60", w.Text60},
        {"RichTextBox1", w.RichTextBox1},
        {"RichTextBox2", w.RichTextBox2},
    };
    for (const auto &[name, pointer] : pointers) {
        QVERIFY2(pointer, name);
        QCOMPARE(pointer->objectName(), QString::fromLatin1(name));
        QCOMPARE(pointer->parentWidget(), &w);
        // One control of each name: the operations and the tests find the one the pointer holds.
        QCOMPARE(w.findChildren<QWidget *>(QString::fromLatin1(name)), QList<QWidget *>{pointer});
    }
    QCOMPARE(w.findChild<QTimer *>(QStringLiteral("Timer1")), w.Timer1);
    QCOMPARE(w.findChild<QTimer *>(QStringLiteral("Timer4")), w.Timer4);
}

void TestInicio::tabOrder()
{
    AppTest t;
    QStringList order;
    for (QWidget *widget = t.w->nextInFocusChain(); widget != t.w.get(); widget = widget->nextInFocusChain())
        if (widget->parentWidget() == t.w.get() && (widget->focusPolicy() & Qt::TabFocus))
            order.append(widget->objectName());
    const QStringList expected = {
        QStringLiteral("configuracion"), QStringLiteral("Command2"),  QStringLiteral("Command3"),
        QStringLiteral("Text2"),         QStringLiteral("Text3"),     QStringLiteral("Text4"),
        QStringLiteral("Text5"),         QStringLiteral("Text7"),     QStringLiteral("Option1"),
        QStringLiteral("Option2"),       QStringLiteral("Option3"),   QStringLiteral("Option4"),
        QStringLiteral("Option5"),       QStringLiteral("Option6"),   QStringLiteral("fecha1"),
        QStringLiteral("MaskEdBox2"),    QStringLiteral("Check1"),    QStringLiteral("Command1"),
        QStringLiteral("salir"),         QStringLiteral("Command5"),  QStringLiteral("Text60"),
        QStringLiteral("Command4"),      QStringLiteral("Command13"), QStringLiteral("Command43"),
        QStringLiteral("Command33"),     QStringLiteral("Text10"),    QStringLiteral("Command14"),
        QStringLiteral("RichTextBox1"),  QStringLiteral("RichTextBox2")};
    QCOMPARE(order, expected);
}

void TestInicio::windowsKeepTheirClientArea_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QSize>("size");

    // 15 twips to the pixel.
    QTest::newRow("inicio 10200 x 7890 twips") << "inicio" << QSize(680, 526);
    QTest::newRow("progress 6735 x 1575 twips") << "progress" << QSize(449, 105);
    QTest::newRow("coef 8115 x 7950 twips") << "coef" << QSize(541, 530);
}

void TestInicio::windowsKeepTheirClientArea()
{
    QFETCH(QString, window);
    QFETCH(QSize, size);

    StartedUp t;
    emit t.button("Command5")->clicked();
    QWidget *widget = window == QStringLiteral("inicio") ? t.w.get() : topLevel(window);
    QVERIFY(widget);
    QCOMPARE(widget->size(), size);
    // The operator cannot resize it.
    QCOMPARE(widget->minimumSize(), size);
    QCOMPARE(widget->maximumSize(), size);
}

void TestInicio::headingsAndToolTips()
{
    StartedUp t;
    QCOMPARE(t.w->windowTitle(), QStringLiteral("TeleLog de VINTOR v1.10"));
    const int normalSize = t.find<QLabel>("Label11")->font().pointSize();
    for (const char *name : {"Label14", "Label16", "Label11", "Label10", "Label9"}) {
        auto *label = t.find<QLabel>(name);
        QVERIFY2(label->font().bold(), name);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0xC0));
    }
    QVERIFY(t.find<QLabel>("Label16")->font().pointSize() > normalSize);
    QVERIFY(t.find<QLabel>("Label14")->alignment() & Qt::AlignHCenter);
    QVERIFY(t.find<QLabel>("Label15")->font().bold());
    QCOMPARE(t.find<QLabel>("Label15")->text(),
             QStringLiteral("Vintor - " TELELOG_MAKER_WEB " - " TELELOG_MAKER_TOWN));
    QVERIFY(t.find<QLabel>("Label4")->frameShape() != QFrame::NoFrame);
    QCOMPARE(t.edit("Text7")->toolTip(), QStringLiteral("Iniciales operador"));
    QCOMPARE(t.button("salir")->toolTip(), QStringLiteral("Cerrar Programa"));
    QVERIFY(t.find<QPlainTextEdit>("Text60")->font().bold());
    QVERIFY(t.find<QPlainTextEdit>("Text60")->font().styleHint() == QFont::TypeWriter);
}

void TestInicio::timersAndFixedSettings()
{
    StartedUp t;
    auto *timer1 = t.find<QTimer>("Timer1");
    auto *timer4 = t.find<QTimer>("Timer4");
    QVERIFY(timer1 && timer4);
    QCOMPARE(timer1->interval(), 998);
    QCOMPARE(timer4->interval(), 1000);
    QVERIFY(!timer1->isActive());
    QVERIFY(!timer4->isActive());
    QVERIFY(!timer1->isSingleShot());
    QCOMPARE(t.st().memo, 4098);
    QCOMPARE(t.st().numpuerto, qint16(0));
    QVERIFY(!t.st().conectado);
    for (int n = 1; n <= 6; ++n)
        QVERIFY(!t.w->channel(n).isOpen());
    // The progress window is loaded, hidden, with its bar hidden.
    progress &window = t.w->progressWindow();
    QVERIFY(!window.isVisible());
    QVERIFY(window.ProgressBar1->isHidden());
}

void TestInicio::dividingLinesSplitTheWindow()
{
    StartedUp t;
    int vertical = 0, horizontal = 0;
    const int middle = t.w->width() / 2;
    for (QFrame *frame : t.w->findChildren<QFrame *>(Qt::FindDirectChildrenOnly)) {
        if (frame->frameShape() == QFrame::VLine && qAbs(frame->geometry().center().x() - middle) < 20)
            ++vertical;
        if (frame->frameShape() == QFrame::HLine)
            ++horizontal;
    }
    QCOMPARE(vertical, 1);
    QVERIFY(horizontal >= 2);
    // Nothing the operator sees overlaps another control.
    QList<QWidget *> shown;
    for (QWidget *widget : t.w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!widget->isHidden() && widget->metaObject() != &QFrame::staticMetaObject)
            shown.append(widget);
    // Check1 and Label3 are shown by the configuration edit: they must fit as well.
    shown.append(t.find<QCheckBox>("Check1"));
    shown.append(t.find<QLabel>("Label3"));
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
            QVERIFY2(!shown[i]->geometry().intersects(shown[j]->geometry()),
                     qPrintable(shown[i]->objectName() + QStringLiteral(" / ") + shown[j]->objectName()));
    for (QWidget *widget : std::as_const(shown))
        QVERIFY2(t.w->rect().contains(widget->geometry()), qPrintable(widget->objectName()));
    // Every caption is readable whole, but Check1's: only its box shows, Label3 says what it does.
    shown.removeOne(t.find<QCheckBox>("Check1"));
    for (QWidget *widget : std::as_const(shown)) {
        const auto *label = qobject_cast<QLabel *>(widget);
        if ((!label && !qobject_cast<QAbstractButton *>(widget)) || (label && label->wordWrap()))
            continue;
        QVERIFY2(widget->sizeHint().width() <= widget->width(), qPrintable(widget->objectName()));
    }
}

void TestInicio::startUpCancelledOpensNoPort()
{
    AppTest t;
    FakeLine *line = t.probeAnswering(1);
    t.fake.messages.answers = {MessageBoxes::Answer::Cancel};
    QVERIFY(t.w->startUp());

    QCOMPARE(t.fake.messages.texts(),
             QStringList{QStringLiteral("Quiere conectarse con Registrador Vintor")});
    QCOMPARE(t.fake.messages.shown.first().buttons, MessageBoxes::Buttons::OkCancel);
    QCOMPARE(t.fake.messages.shown.first().icon, MessageBoxes::Icon::None);
    QCOMPARE(line->openCount, 0);
    QVERIFY(line->written.isEmpty());
    QVERIFY(t.button("Command1")->isEnabled());
    QCOMPARE(t.button("Command1")->text(), QStringLiteral(" Conectar con Registrador ? "));
    QVERIFY(!t.st().conectado);
    QCOMPARE(t.st().numpuerto, qint16(0));
    QVERIFY(t.fake.clock.settles.isEmpty());
    QCOMPARE(t.fake.clock.mono, 0);
    // The splash window stays open over a cancelled question.
    QPointer<presenta> splash = t.w->splash();
    QVERIFY(splash);
    QVERIFY(splash->isVisible());
    QCOMPARE(splash->objectName(), QStringLiteral("presenta"));
    QVERIFY(splash->findChildren<QWidget *>().isEmpty());
    QCOMPARE(t.exits, 0);
}

void TestInicio::optionSetsTheIntervalCode_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("code");

    QTest::newRow("1 Minuto") << 1 << 0x01;
    QTest::newRow("5 Minutos") << 2 << 0x05;
    QTest::newRow("10 Minutos is 0x10, not 10") << 3 << 0x10;
    QTest::newRow("15 Minutos") << 4 << 0x15;
    QTest::newRow("30 Minutos") << 5 << 0x30;
    QTest::newRow("60 Minutos") << 6 << 0x60;
}

void TestInicio::optionSetsTheIntervalCode()
{
    QFETCH(int, option);
    QFETCH(int, code);

    StartedUp t;
    const QByteArray name = "Option" + QByteArray::number(option);
    auto *button = t.find<QRadioButton>(name.constData());
    QVERIFY(button);
    QCOMPARE(t.w->option(option), button);
    QCOMPARE(int(inicio::optionCode(option)), code);
    const QString textBefore = t.edit("Text2")->text();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(button->isChecked());
    QCOMPARE(int(t.st().CONF_MUE), code);
    // Nothing else changes.
    QCOMPARE(t.edit("Text2")->text(), textBefore);
    QVERIFY(!t.find<QTimer>("Timer1")->isActive());
    QVERIFY(t.fake.messages.shown.size() == 1);
}

void TestInicio::optionsExcludeEachOtherAndStaySelected()
{
    StartedUp t;
    t.w->option(3)->click();
    t.w->option(5)->click();
    QCOMPARE(int(t.st().CONF_MUE), 0x30);
    for (int i = 1; i <= 6; ++i)
        QCOMPARE(t.w->option(i)->isChecked(), i == 5);

    // A second click on the selected option leaves it selected.
    t.w->option(5)->click();
    QVERIFY(t.w->option(5)->isChecked());
    QCOMPARE(int(t.st().CONF_MUE), 0x30);

    // The operations select an option from the logger's code the same way.
    t.w->option(1)->setChecked(true);
    QCOMPARE(int(t.st().CONF_MUE), 0x01);
    QVERIFY(!t.w->option(5)->isChecked());
}

void TestInicio::clockCheckBoxInBothDirections()
{
    StartedUp t;
    t.fake.clock.date = QDate(2016, 9, 7);
    t.fake.clock.tod = QTime(10, 20, 30, 400);
    auto *check = t.find<QCheckBox>("Check1");
    check->setVisible(true);

    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(check->isChecked());
    QVERIFY(t.find<QTimer>("Timer1")->isActive());
    QCOMPARE(t.st().fecha, QDate(2016, 9, 7));
    QCOMPARE(t.edit("fecha1")->text(), QStringLiteral("07/09/2016"));
    QCOMPARE(t.edit("MaskEdBox2")->text(), QStringLiteral("10:20:30"));
    QVERIFY(qAbs(t.st().hora - (10 * 3600 + 20 * 60 + 30.4) / 86400.0) < 1e-9);

    t.fake.clock.advance(24 * 3600 * 1000 + 5 * 60 * 1000);
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(!check->isChecked());
    QVERIFY(t.find<QTimer>("Timer1")->isActive());
    QCOMPARE(t.st().fecha, QDate(2016, 9, 8));
    QCOMPARE(t.edit("fecha1")->text(), QStringLiteral("08/09/2016"));
    QCOMPARE(t.edit("MaskEdBox2")->text(), QStringLiteral("10:25:30"));

    // Set by the program rather than clicked: the same handler.
    t.fake.clock.tod = QTime(18, 0, 0);
    check->setChecked(true);
    QCOMPARE(t.edit("MaskEdBox2")->text(), QStringLiteral("18:00:00"));
}

void TestInicio::clockTick_data()
{
    QTest::addColumn<double>("hora");
    QTest::addColumn<QString>("shown");

    QTest::newRow("noon") << (12 * 3600.0) / 86400 << "12:00:01";
    QTest::newRow("midnight passes") << (23 * 3600 + 59 * 60 + 59.0) / 86400 << "00:00:00";
    QTest::newRow("a day later") << 1.0 + (8 * 3600.0) / 86400 << "08:00:01";
}

void TestInicio::clockTick()
{
    QFETCH(double, hora);
    QFETCH(QString, shown);

    StartedUp t;
    t.st().hora = hora;
    tick(t.find<QTimer>("Timer1"));
    QCOMPARE(t.edit("MaskEdBox2")->text(), shown);
    QVERIFY(qAbs(t.st().hora - (hora + 1.0 / 86400)) < 1e-12);
    tick(t.find<QTimer>("Timer1"));
    QVERIFY(qAbs(t.st().hora - (hora + 2.0 / 86400)) < 1e-12);
}

void TestInicio::salirEndsAtOnce()
{
    StartedUp t;
    t.st().conectado = true;
    QTest::mouseClick(t.button("salir"), Qt::LeftButton);
    QCOMPARE(t.exits, 1);
    // No question.
    QCOMPARE(t.fake.messages.shown.size(), 1);
}

void TestInicio::salirDuringAReplyWait()
{
    AppTest t;
    FakeLine *silent = t.fake.bus.addLine(1);
    bool waiting = false;
    t.w->setExitHandler([&] {
        ++t.exits;
        // Channel 1 is open only inside the probe's reply waits.
        waiting = t.w->channel(1).isOpen() && silent->written == QByteArray(1, char(0xBE));
    });
    // The box processes events before the scan; the click must land inside the wait.
    t.fake.messages.processEvents = false;
    QMetaObject::invokeMethod(t.button("salir"), &QPushButton::click, Qt::QueuedConnection);
    t.w->connectLogger();
    QCOMPARE(t.exits, 1);
    QVERIFY(waiting);
}

void TestInicio::closingTheWindowEndsTheProgram()
{
    StartedUp t;
    QVERIFY(QTest::qWaitForWindowExposed(t.w.get()));
    t.w->close();
    QCOMPARE(t.exits, 1);
}

void TestInicio::coefficientsWindow()
{
    StartedUp t;
    QPushButton *open = t.button("Command5");
    QVERIFY(open->isHidden());
    QVERIFY(!open->isEnabled());
    QVERIFY(!topLevel(QStringLiteral("coef")));
    // No operator can reach it; the program's own signal still opens the window.
    emit open->clicked();
    QPointer<QWidget> window = topLevel(QStringLiteral("coef"));
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(!window->isModal());
    QCOMPARE(window->windowTitle(), QStringLiteral("coeficientes"));

    auto text = [&](const char *name) {
        return textOf(window->findChild<QWidget *>(QString::fromLatin1(name)));
    };
    QCOMPARE(text("Label1"), QStringLiteral("Sensores  Vintor"));
    QCOMPARE(text("Label2"), QStringLiteral("Entradas Auxiliares"));
    QCOMPARE(text("Label6"), QStringLiteral("* Vo +"));
    QCOMPARE(text("Label5"), QStringLiteral("="));
    QCOMPARE(text("Command1"), QStringLiteral("Salir "));
    QCOMPARE(text("Command2"), QStringLiteral("Command2"));
    QCOMPARE(text("Command3"), QStringLiteral("Command3"));
    for (const char *name : {"Label1", "Label2", "Label5", "Label6"}) {
        const QFont font = window->findChild<QLabel *>(QString::fromLatin1(name))->font();
        QVERIFY2(font.bold() && font.styleHint() == QFont::TypeWriter, name);
    }

    const QStringList sensors = {QStringLiteral("humedad"), QStringLiteral("Temperatura"),
                                 QStringLiteral("P. Atm"),  QStringLiteral("Rad."),
                                 QStringLiteral("Ane."),    QStringLiteral("Pluvio."),
                                 QStringLiteral("humedad"), QStringLiteral("humedad")};
    const QStringList inputs = {QStringLiteral("aux00"), QStringLiteral("aux10"), QStringLiteral("aux01"),
                                QStringLiteral("aux11"), QStringLiteral("aux02"), QStringLiteral("aux12"),
                                QStringLiteral("aux03"), QStringLiteral("aux13")};
    for (int row = 0; row < 8; ++row) {
        auto *sensor = window->findChild<QLabel *>(QStringLiteral("Label4_%1").arg(row));
        auto *input = window->findChild<QLabel *>(QStringLiteral("Label3_%1").arg(row));
        QVERIFY(sensor && input);
        QCOMPARE(sensor->text(), sensors.at(row));
        QCOMPARE(input->text(), inputs.at(row));
        // The label names the row's left box, so both groups' rows are found by their label.
        QCOMPARE(sensor->buddy()->objectName(), QStringLiteral("Text%1").arg(2 * row + 1));
        QCOMPARE(input->buddy()->objectName(), QStringLiteral("Text%1").arg(17 + 2 * row));
    }
    for (int n = 1; n <= 32; ++n) {
        auto *box = window->findChild<QLineEdit *>(QStringLiteral("Text%1").arg(n));
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Text%1").arg(n));
        // Typing: at most 4 characters in the right box of an auxiliary row; its longer initial text takes
        // no more, and once shortened it stops at 4.
        const bool auxRight = n >= 18 && n % 2 == 0;
        box->end(false);
        QTest::keyClick(box, Qt::Key_7);
        QCOMPARE(box->text(), QStringLiteral("Text%1").arg(n) + (auxRight ? QString() : QStringLiteral("7")));
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("123456"));
        QCOMPARE(box->text(), auxRight ? QStringLiteral("1234") : QStringLiteral("123456"));
    }
    // The two captioned buttons do nothing.
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("Command3")), Qt::LeftButton);
    QVERIFY(window && window->isVisible());
    QCOMPARE(t.fake.messages.shown.size(), 1);
}

void TestInicio::coefficientsWindowOpensFreshEachTime()
{
    StartedUp t;
    emit t.button("Command5")->clicked();
    QPointer<QWidget> first = topLevel(QStringLiteral("coef"));
    QVERIFY(first);
    first->findChild<QLineEdit *>(QStringLiteral("Text17"))->setText(QStringLiteral("1.25"));
    first->findChild<QLineEdit *>(QStringLiteral("Text3"))->setText(QStringLiteral("x"));
    QTest::mouseClick(first->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    QTRY_VERIFY(first.isNull());

    emit t.button("Command5")->clicked();
    QPointer<QWidget> second = topLevel(QStringLiteral("coef"));
    QVERIFY(second);
    QCOMPARE(second->findChild<QLineEdit *>(QStringLiteral("Text17"))->text(), QStringLiteral("Text17"));
    QCOMPARE(second->findChild<QLineEdit *>(QStringLiteral("Text3"))->text(), QStringLiteral("Text3"));

    // A second click while it is open does not make a second window.
    emit t.button("Command5")->clicked();
    int open = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        open += widget->objectName() == QStringLiteral("coef") && !widget->isHidden();
    QCOMPARE(open, 1);
}

void TestInicio::traceIsKeptAndPrinted()
{
    StartedUp t;
    QVERIFY(QTest::qWaitForWindowExposed(t.w.get()));
    const QImage before = t.w->grab().toImage();
    t.w->trace(QStringLiteral(" 21"));
    t.w->trace(QStringLiteral("otro valor eventos"));
    QCOMPARE(t.w->traceLines(), (QStringList{QStringLiteral(" 21"), QStringLiteral("otro valor eventos")}));
    const QImage after = t.w->grab().toImage();
    QVERIFY(before != after);

    // A long session keeps the latest lines, the newest last.
    for (int i = 0; i < 1000; ++i)
        t.w->trace(QString::number(i));
    QVERIFY(t.w->traceLines().size() < 1000);
    QCOMPARE(t.w->traceLines().last(), QStringLiteral("999"));
}

void TestInicio::traceAreaCoversNoControl()
{
    StartedUp t;
    const QRect area = t.w->traceArea();
    QVERIFY(t.w->rect().contains(area));
    // Room for several lines of the trace.
    QVERIFY2(area.height() >= 5 * QFontMetrics(t.w->font()).height(),
             qPrintable(QString::number(area.height())));
    for (const QWidget *child : t.w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            QVERIFY2(!area.intersects(child->geometry()), qPrintable(child->objectName()));
    }
}

void TestInicio::traceShowsTheNewestLines()
{
    StartedUp t;
    t.w->trace(QStringLiteral("primera"));
    QCOMPARE(t.w->traceShown(), QStringList{QStringLiteral("primera")});

    for (int i = 0; i < 200; ++i)
        t.w->trace(QStringLiteral("linea %1").arg(i));
    const QStringList shown = t.w->traceShown();
    // As many as fit, the newest last; all 200 are still kept.
    QVERIFY(shown.size() >= 5);
    QVERIFY(shown.size() < 200);
    QCOMPARE(shown.last(), QStringLiteral("linea 199"));
    QCOMPARE(shown, t.w->traceLines().mid(t.w->traceLines().size() - shown.size()));
    QCOMPARE(t.w->traceLines().size(), 200);
}

void TestInicio::tracePrintsOnlyInItsAreaAndLegibly()
{
    StartedUp t;
    QVERIFY(QTest::qWaitForWindowExposed(t.w.get()));
    const QImage before = t.w->grab().toImage();
    for (int i = 0; i < 200; ++i)
        t.w->trace(QStringLiteral("Error de marco %1 ##########").arg(i));
    const QImage after = t.w->grab().toImage();
    QCOMPARE(after.size(), before.size());

    const qreal ratio = after.devicePixelRatio();
    const QRect area = t.w->traceArea();
    const QColor background = t.w->palette().color(QPalette::Window);
    int changed = 0;
    int strongest = 0;
    int lowestRow = -1;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (before.pixel(x, y) == after.pixel(x, y))
                continue;
            const QPoint at(int(x / ratio), int(y / ratio));
            QVERIFY2(area.contains(at),
                     qPrintable(QStringLiteral("printed at %1,%2").arg(at.x()).arg(at.y())));
            ++changed;
            strongest = qMax(strongest, qAbs(qGray(after.pixel(x, y)) - qGray(background.rgb())));
            lowestRow = qMax(lowestRow, at.y());
        }
    }
    QVERIFY(changed > 0);
    // Dark on light (or light on dark): well apart from the background.
    QVERIFY2(strongest >= 128, qPrintable(QString::number(strongest)));
    // The newest line is at the foot of the area, not past the window's edge.
    QVERIFY2(lowestRow >= area.bottom() - QFontMetrics(t.w->font()).height(),
             qPrintable(QString::number(lowestRow)));
}

QTEST_MAIN(TestInicio)
#include "tst_inicio.moc"
