#include "inicio.h"

#include "data/numberformat.h"
#include "link/serialchannel.h"
#include "ops/basefile.h"
#include "ops/configread.h"
#include "ops/configwrite.h"
#include "ops/download.h"
#include "ops/livedata.h"
#include "ops/puerto.h"
#include "ops/serialnumber.h"
#include "ops/tableexport.h"
#include "protocol/readexchange.h"
#include "regionalcheck.h"
#include "windows/coef.h"
#include "windows/presenta.h"
#include "windows/progress.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdlib>

#ifndef TELELOG_MAKER_WEB
#define TELELOG_MAKER_WEB "www.vintor.example"
#endif
#ifndef TELELOG_MAKER_TOWN
#define TELELOG_MAKER_TOWN "Ciudad"
#endif

Q_LOGGING_CATEGORY(lcTrace, "telelog.trace")

namespace {

constexpr int TraceLinesKept = 200;

QColor headingBlue()
{
    return QColor(0x00, 0x00, 0xC0);
}

template <typename T> T *make(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *widget = new T(text, parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QLabel *heading(QWidget *parent, const char *name, const QString &text, const QRect &geometry,
                int pointDelta = 0)
{
    auto *label = make<QLabel>(parent, name, text, geometry);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(font.pointSize() + pointDelta);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, headingBlue());
    label->setPalette(pal);
    return label;
}

QLineEdit *field(QWidget *parent, const char *name, int maxLength, const QRect &geometry, QLabel *buddy)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(maxLength);
    edit->setGeometry(geometry);
    if (buddy)
        buddy->setBuddy(edit);
    else
        edit->setAccessibleName(edit->objectName());
    return edit;
}

QFrame *line(QWidget *parent, const char *name, QFrame::Shape shape, const QRect &geometry)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setGeometry(geometry);
    return frame;
}

// A long caption on a host whose font is wider than the design's is set smaller rather than cut off.
void fitCaption(QPushButton *button)
{
    QFont font = button->font();
    while (button->sizeHint().width() > button->width() && font.pointSizeF() > 6) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        button->setFont(font);
    }
}

} // namespace

class inicio::ProgressAdapter : public ProgressView
{
public:
    explicit ProgressAdapter(progress &window) : window(window) {}
    void setTitle(const QString &title) override { window.setTitle(title); }
    void showWindow() override { window.showWindow(); }
    void showBar(int maximum) override { window.showBar(maximum); }
    void setBar(int value) override { window.setBar(value); }
    void hideBar() override { window.hideBar(); }
    void setCancelVisible(bool visible) override { window.setCancelVisible(visible); }
    void closeWindow() override { window.closeWindow(); }

private:
    progress &window;
};

inicio::inicio(const Platform &platform, QWidget *parent) : QWidget(parent), m_platform(platform)
{
    setObjectName(QStringLiteral("inicio"));
    setWindowTitle(QStringLiteral("TeleLog de VINTOR v1.10"));
    // Client area 10200 x 7890 twips at 15 twips per pixel.
    setFixedSize(680, 526);

    for (int n = 1; n <= 6; ++n) {
        auto *channel = new SerialChannel(n, *m_platform.serial, *m_platform.ports, this);
        channel->setTrace([this](const QString &text) { trace(text); });
        m_line.channels[n - 1] = channel;
    }
    m_line.clock = m_platform.clock;

    buildControls();
    m_progressView = std::make_unique<ProgressAdapter>(*m_progress);
    m_controls = {.Label1 = Label1,
                  .Label3 = Label3,
                  .Label4 = Label4,
                  .configuracion = configuracion,
                  .Command1 = Command1,
                  .Command2 = Command2,
                  .Command3 = Command3,
                  .Command4 = Command4,
                  .Command13 = Command13,
                  .Command33 = Command33,
                  .Command43 = Command43,
                  .Text2 = Text2,
                  .Text3 = Text3,
                  .Text4 = Text4,
                  .Text5 = Text5,
                  .Text7 = Text7,
                  .Text10 = Text10,
                  .fecha1 = fecha1,
                  .MaskEdBox2 = MaskEdBox2,
                  .Check1 = Check1,
                  .Text60 = Text60,
                  .RichTextBox2 = RichTextBox2,
                  .Timer1 = Timer1,
                  .Timer4 = Timer4};

    m_discovery = std::make_unique<Discovery>(*this);
    m_configRead = std::make_unique<ConfigRead>(*this);
    m_configWrite = std::make_unique<ConfigWrite>(*this);
    m_download = std::make_unique<Download>(*this);
    m_liveData = std::make_unique<LiveData>(*this);
    m_serialNumber = std::make_unique<SerialNumber>(*this);
    m_baseFile = std::make_unique<BaseFile>(*this);
    m_tableExport = std::make_unique<TableExport>(*this);

    connectControls();
}

inicio::~inicio()
{
    // The auxiliary windows are top-level windows of their own; they go with the main window.
    delete m_coef;
    delete m_presenta;
    delete m_progress;
}

void inicio::buildControls()
{
    const int full = width();
    Label14 = heading(this, "Label14", QStringLiteral("Estacion Meteorologica Automatica"), {0, 4, full, 20});
    Label14->setAlignment(Qt::AlignCenter);
    Label16 = heading(this, "Label16", QStringLiteral("NimbaREL"), {0, 24, full, 26}, 5);
    Label16->setAlignment(Qt::AlignCenter);
    Label15 = make<QLabel>(this, "Label15",
                           QStringLiteral("Vintor - ") + QStringLiteral(TELELOG_MAKER_WEB) +
                               QStringLiteral(" - ") + QStringLiteral(TELELOG_MAKER_TOWN),
                           {0, 52, full, 18});
    Label15->setAlignment(Qt::AlignCenter);
    QFont bold = Label15->font();
    bold.setBold(true);
    Label15->setFont(bold);

    line(this, "Line1", QFrame::VLine, {338, 74, 4, 446});
    line(this, "Line2", QFrame::HLine, {4, 72, 334, 4});
    line(this, "Line3", QFrame::HLine, {342, 306, 334, 4});
    line(this, "Line4", QFrame::HLine, {4, 408, 334, 4});
    line(this, "Line5", QFrame::HLine, {4, 456, 334, 4});

    // Left half: the configuration.
    Label11 = heading(this, "Label11", QStringLiteral(" Configuracion"), {8, 78, 160, 18});
    configuracion =
        make<QPushButton>(this, "configuracion", QStringLiteral("Importar Configuracion"), {8, 98, 158, 26});
    Command2 =
        make<QPushButton>(this, "Command2", QStringLiteral("Cambiar configuracion"), {172, 98, 158, 26});
    Command3 =
        make<QPushButton>(this, "Command3", QStringLiteral("Enviar configuracion"), {172, 128, 158, 26});
    Label1 = make<QLabel>(this, "Label1", QStringLiteral("Nro de Serie"), {8, 132, 160, 20});
    Label4 = make<QLabel>(this, "Label4", QString(), {8, 156, 200, 22});
    Label4->setFrameShape(QFrame::Box);

    const int labelX = 8, boxX = 84, rowH = 26;
    int y = 184;
    Label2 = make<QLabel>(this, "Label2", QStringLiteral("Usuario"), {labelX, y, 74, 22});
    Text2 = field(this, "Text2", 30, {boxX, y, 246, 22}, Label2);
    y += rowH;
    Label6 = make<QLabel>(this, "Label6", QStringLiteral("Ubicacion"), {labelX, y, 74, 22});
    Text3 = field(this, "Text3", 35, {boxX, y, 246, 22}, Label6);
    y += rowH;
    Label7 = make<QLabel>(this, "Label7", QStringLiteral("Latitud"), {labelX, y, 74, 22});
    Text4 = field(this, "Text4", 15, {boxX, y, 104, 22}, Label7);
    y += rowH;
    Label13 = make<QLabel>(this, "Label13", QStringLiteral("Longitud"), {labelX, y, 74, 22});
    Text5 = field(this, "Text5", 15, {boxX, y, 104, 22}, Label13);
    y += rowH;
    Label8 = make<QLabel>(this, "Label8", QStringLiteral("Altitud"), {labelX, y, 74, 22});
    Text7 = field(this, "Text7", 5, {boxX, y, 60, 22}, Label8);
    Text7->setToolTip(QStringLiteral("Iniciales operador"));
    Label12 = make<QLabel>(this, "Label12", QStringLiteral("m"), {boxX + 64, y, 20, 22});

    Label5 = make<QLabel>(this, "Label5", QStringLiteral("Intervalo de Muestreo"), {194, 236, 142, 18});
    const char *optionNames[] = {"Option1", "Option2", "Option3", "Option4", "Option5", "Option6"};
    const char *optionTexts[] = {"1 Minuto",   "5 Minutos",  "10 Minutos",
                                 "15 Minutos", "30 Minutos", "60 Minutos"};
    QRadioButton **options[] = {&Option1, &Option2, &Option3, &Option4, &Option5, &Option6};
    for (int i = 0; i < 6; ++i) {
        *options[i] = make<QRadioButton>(this, optionNames[i], QString::fromLatin1(optionTexts[i]),
                                         {200, 256 + i * 20, 132, 20});
        // The options are cleared and hidden one by one by the operations, so they do not exclude each other
        // by themselves; selecting one clears the others (connectControls).
        (*options[i])->setAutoExclusive(false);
    }
    y = 384;
    fecha1 = field(this, "fecha1", 32767, {8, y, 90, 22}, nullptr);
    MaskEdBox2 = field(this, "MaskEdBox2", 32767, {104, y, 70, 22}, nullptr);
    MaskEdBox2->setInputMask(QStringLiteral("99:99:99;_"));
    Check1 = make<QCheckBox>(this, "Check1", QStringLiteral("Check1"), {180, y, 18, 22});
    Label3 =
        make<QLabel>(this, "Label3", QStringLiteral("Ajustar a fecha y hora de PC"), {198, y - 6, 140, 30});
    Label3->setBuddy(Check1);
    Label3->setWordWrap(true);

    Command1 = make<QPushButton>(this, "Command1", QStringLiteral("Reconectar con Registrador ?"),
                                 {8, 418, 236, 30});
    salir = make<QPushButton>(this, "salir", QStringLiteral("Salir"), {252, 418, 80, 30});
    salir->setToolTip(QStringLiteral("Cerrar Programa"));
    Command5 = make<QPushButton>(this, "Command5", QStringLiteral("Coeficientes"), {8, 470, 120, 26});
    Command5->setVisible(false);
    Command5->setEnabled(false);

    // Right half: live data above, the download below.
    Label10 = heading(this, "Label10", QStringLiteral("Medicion de Datos en linea"), {348, 78, 320, 18});
    Text60 = new QPlainTextEdit(this);
    Text60->setObjectName(QStringLiteral("Text60"));
    Text60->setAccessibleName(QStringLiteral("Text60"));
    Text60->setGeometry(348, 98, 324, 170);
    Text60->setReadOnly(true);
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setBold(true);
    Text60->setFont(courier);
    Command4 = make<QPushButton>(this, "Command4", QStringLiteral("DATOS EN LINEA"), {348, 274, 160, 28});

    Label9 = heading(this, "Label9", QStringLiteral("Registro De Datos"), {348, 316, 320, 18});
    Command13 = make<QPushButton>(this, "Command13",
                                  QStringLiteral("Importar datos desde equipo y exportar a excell (csv)"),
                                  {348, 338, 324, 32});
    Command43 = make<QPushButton>(this, "Command43", QStringLiteral("Abrir Archivo Base (.rgt)"),
                                  {348, 376, 324, 28});
    Command43->setVisible(false);
    Command33 =
        make<QPushButton>(this, "Command33", QStringLiteral("Exportar Eventos (.txt) y Base de Datos (.xls)"),
                          {348, 410, 324, 28});
    Command33->setVisible(false);
    Command33->setEnabled(false);
    Text10 = field(this, "Text10", 32767, {348, 444, 120, 22}, nullptr);
    Text10->setText(QStringLiteral("Text10"));
    Text10->setVisible(false);
    for (QPushButton *button : findChildren<QPushButton *>(Qt::FindDirectChildrenOnly))
        fitCaption(button);

    RichTextBox1 = new QPlainTextEdit(this);
    RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    RichTextBox1->setVisible(false);
    RichTextBox2 = new QPlainTextEdit(this);
    RichTextBox2->setObjectName(QStringLiteral("RichTextBox2"));
    RichTextBox2->setVisible(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(998);
    Timer4 = new QTimer(this);
    Timer4->setObjectName(QStringLiteral("Timer4"));
    Timer4->setInterval(1000);

    // Loaded with the main window, shown only by the operations that use it.
    m_progress = new progress();
    m_progress->hideBar();
}

void inicio::connectControls()
{
    connect(configuracion, &QPushButton::clicked, this, [this] { m_configRead->click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { m_configWrite->startEditing(); });
    connect(Command3, &QPushButton::clicked, this, [this] { m_configWrite->send(); });
    connect(Command1, &QPushButton::clicked, this, [this] {
        Command1->setEnabled(false);
        connectLogger();
    });
    connect(salir, &QPushButton::clicked, this, &inicio::exitProgram);
    connect(Command5, &QPushButton::clicked, this, &inicio::openCoefficients);
    connect(Command4, &QPushButton::clicked, this, [this] { m_liveData->click(); });
    connect(Command13, &QPushButton::clicked, this, [this] { m_download->click(); });
    connect(Command43, &QPushButton::clicked, this, [this] { m_baseFile->click(); });
    connect(Command33, &QPushButton::clicked, this, [this] { m_tableExport->click(); });

    for (int i = 1; i <= 6; ++i) {
        // Not exclusive, a selected option would clear itself on a second click; an option is only ever
        // selected.
        connect(option(i), &QRadioButton::clicked, this, [this, i](bool checked) {
            if (!checked)
                option(i)->setChecked(true);
        });
        connect(option(i), &QRadioButton::toggled, this, [this, i](bool checked) {
            if (!checked)
                return;
            m_state.CONF_MUE = optionCode(i);
            for (int j = 1; j <= 6; ++j)
                if (j != i)
                    option(j)->setChecked(false);
        });
    }
    connect(Check1, &QCheckBox::toggled, this, &inicio::clockCheckBox);
    connect(fecha1, &QLineEdit::textChanged, this, [this] { m_configWrite->fechaChanged(); });
    connect(Timer1, &QTimer::timeout, this, &inicio::clockTick);
    connect(Timer4, &QTimer::timeout, this, &inicio::elapsedTick);
    connect(m_progress, &progress::cancelClicked, this, [this] { m_download->cancel(); });

    channel(1).setReceiveHandler([this] { m_discovery->lineEvents(); });
    channel(2).setReceiveHandler([this] { m_configRead->receive(); });
    channel(3).setReceiveHandler([this] { m_serialNumber->receive(); });
    channel(4).setReceiveHandler([this] { m_download->receive(); });
    channel(5).setReceiveHandler([this] { m_configWrite->receive(); });
    channel(6).setReceiveHandler([this] { m_liveData->receive(); });
    m_serialNumber->attach();
    m_configWrite->attach();
}

bool inicio::startUp()
{
    m_progress->hideBar();
    if (!checkRegionalSettings(*m_platform.regional, *m_platform.messages))
        return false;
    Timer4->stop();
    m_presenta = new presenta();
    connect(m_presenta, &QObject::destroyed, this, [this] { m_presenta = nullptr; });
    m_presenta->show();
    Timer1->stop();
    Check1->setVisible(false);
    Label3->setVisible(false);
    for (QLineEdit *box : {Text2, Text3, Text4, Text5, Text7})
        box->setReadOnly(true);
    Command3->setEnabled(false);
    Command2->setEnabled(false);
    m_state.memo = kMemo;
    connectLogger();
    return true;
}

void inicio::connectLogger()
{
    if (m_discovery->puerto())
        m_configRead->click();
}

ProgressView &inicio::progressView()
{
    return *m_progressView;
}

QRadioButton *inicio::option(int i) const
{
    QRadioButton *const options[] = {Option1, Option2, Option3, Option4, Option5, Option6};
    return options[qBound(1, i, 6) - 1];
}

quint8 inicio::optionCode(int i)
{
    return intervalCode(i);
}

void inicio::trace(const QString &text)
{
    qCInfo(lcTrace).noquote() << text;
    m_trace.append(text);
    // The trace is for debugging only; a long live session must not make it grow without bound.
    if (m_trace.size() > TraceLinesKept)
        m_trace.removeFirst();
    update();
}

void inicio::offerReconnect()
{
    Command1->setEnabled(true);
    Command1->setText(QStringLiteral(" Conectar con Registrador ? "));
}

void inicio::enableOperations()
{
    for (QPushButton *button : {Command43, Command13, Command2, configuracion, Command4})
        button->setEnabled(true);
}

void inicio::closeSplash()
{
    if (m_presenta)
        m_presenta->close();
}

void inicio::showHora()
{
    MaskEdBox2->setText(timeText(timeOfDay(m_state.hora)));
}

void inicio::showFecha(const QDate &date)
{
    fecha1->setText(dateText(date));
}

void inicio::clockCheckBox()
{
    Timer1->start();
    m_state.fecha = clock().today();
    m_state.hora = timeValue(clock().timeOfDay());
    showFecha(m_state.fecha);
    showHora();
}

void inicio::clockTick()
{
    m_state.hora += 1.0 / 86400.0;
    showHora();
}

void inicio::elapsedTick()
{
    qint64 ms = m_state.horaini.msecsTo(clock().timeOfDay());
    // A download that runs across midnight keeps counting up.
    if (ms < 0)
        ms += 86400000;
    m_progress->setElapsed(timeText(QTime(0, 0).addMSecs(ms)));
}

void inicio::openCoefficients()
{
    // Closing the window discards it, so each opening starts from the initial texts.
    if (!m_coef) {
        m_coef = new coef();
        connect(m_coef, &QObject::destroyed, this, [this] { m_coef = nullptr; });
    }
    m_coef->show();
}

void inicio::setExitHandler(std::function<void()> handler)
{
    m_exit = std::move(handler);
}

void inicio::exitProgram()
{
    // Ends at once, even from inside a wait: nothing is asked and nothing is saved; the host releases the
    // ports.
    if (m_exit) {
        m_exit();
        return;
    }
    std::exit(0);
}

void inicio::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int lineHeight = fontMetrics().height();
    int y = lineHeight;
    for (const QString &text : std::as_const(m_trace)) {
        painter.drawText(4, y, text);
        y += lineHeight;
        if (y > height())
            break;
    }
}

void inicio::closeEvent(QCloseEvent *event)
{
    event->accept();
    exitProgram();
}
