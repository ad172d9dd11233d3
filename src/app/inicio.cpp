// SPDX-License-Identifier: GPL-3.0-or-later
#include "inicio.h"

#include "chartarchive.h"
#include "data/numberformat.h"
#include "data/records.h"
#include "data/series.h"
#include "link/serialchannel.h"
#include "ops/operations.h"
#include "protocol/readexchange.h"
#include "regionalcheck.h"
#include "session/sessionthread.h"
#include "windows/coef.h"
#include "windows/graficos.h"
#include "windows/presenta.h"
#include "windows/progress.h"

#include "ui_inicio.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>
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
    void setElapsed(const QString &text) override { window.setElapsed(text); }
    void closeWindow() override { window.closeWindow(); }
    void onCancel(std::function<void()> cancel) override
    {
        QObject::connect(&window, &progress::cancelClicked, &window, std::move(cancel));
    }

private:
    progress &window;
};

inicio::inicio(const Platform &platform, SessionThreading threading, QWidget *parent)
    : QWidget(parent), m_platform(platform)
{
    const LoggerSession::Seams seams{m_platform.serial, m_platform.ports, m_platform.clock, m_platform.files};
    if (threading == SessionThreading::OwnThread) {
        m_sessionThread = std::make_unique<SessionThread>(seams);
        m_session = &m_sessionThread->session();
    } else {
        m_ownSession = std::make_unique<LoggerSession>(seams);
        m_session = m_ownSession.get();
    }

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

    m_operations = std::make_unique<Operations>(*this);
    m_operations->connectControls();
    connectControls();
}

SerialChannel &inicio::channel(int n) const
{
    return m_session->channel(n);
}

ConfigRead &inicio::configRead()
{
    return m_operations->configRead();
}

ConfigWrite &inicio::configWrite()
{
    return m_operations->configWrite();
}

Download &inicio::download()
{
    return m_operations->download();
}

LiveData &inicio::liveData()
{
    return m_operations->liveData();
}

SerialProgramming &inicio::serialNumber()
{
    return m_operations->serialNumber();
}

BaseFile &inicio::baseFile()
{
    return m_operations->baseFile();
}

TableExport &inicio::tableExport()
{
    return m_operations->tableExport();
}

Discovery &inicio::discovery()
{
    return m_operations->discovery();
}

inicio::~inicio()
{
    // The auxiliary windows are top-level windows of their own; they go with the main window.
    delete m_coef;
    delete m_graficos;
    delete m_presenta;
    delete m_progress;
}

void inicio::buildControls()
{
    // The form holds the controls as the operator sees them (client area 10200 x 7890 twips at 15 twips per
    // pixel); what it cannot hold is set here.
    Ui::inicio form;
    form.setupUi(this);
    Label14 = form.Label14;
    Label16 = form.Label16;
    Label15 = form.Label15;
    Label11 = form.Label11;
    Label1 = form.Label1;
    Label4 = form.Label4;
    Label2 = form.Label2;
    Label6 = form.Label6;
    Label7 = form.Label7;
    Label13 = form.Label13;
    Label8 = form.Label8;
    Label12 = form.Label12;
    Label5 = form.Label5;
    Label3 = form.Label3;
    Label10 = form.Label10;
    Label9 = form.Label9;
    configuracion = form.configuracion;
    Command2 = form.Command2;
    Command3 = form.Command3;
    Command1 = form.Command1;
    salir = form.salir;
    Command5 = form.Command5;
    Command4 = form.Command4;
    Command13 = form.Command13;
    Command43 = form.Command43;
    Command33 = form.Command33;
    Command14 = form.Command14;
    Text2 = form.Text2;
    Text3 = form.Text3;
    Text4 = form.Text4;
    Text5 = form.Text5;
    Text7 = form.Text7;
    Text10 = form.Text10;
    fecha1 = form.fecha1;
    MaskEdBox2 = form.MaskEdBox2;
    Option1 = form.Option1;
    Option2 = form.Option2;
    Option3 = form.Option3;
    Option4 = form.Option4;
    Option5 = form.Option5;
    Option6 = form.Option6;
    Check1 = form.Check1;
    Text60 = form.Text60;

    // The maker's address and town are settings of the build.
    Label15->setText(QStringLiteral("Vintor - ") + QStringLiteral(TELELOG_MAKER_WEB) + QStringLiteral(" - ") +
                     QStringLiteral(TELELOG_MAKER_TOWN));
    // A fixed-pitch font wherever "Courier New" is missing.
    QFont courier = Text60->font();
    courier.setStyleHint(QFont::TypeWriter);
    Text60->setFont(courier);
    // Created hidden; a form cannot keep that, as Designer drops a hidden state when it saves.
    for (QWidget *widget : std::initializer_list<QWidget *>{Command5, Command43, Command33, Text10})
        widget->setVisible(false);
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
    connect(salir, &QPushButton::clicked, this, &inicio::exitProgram);
    connect(Command5, &QPushButton::clicked, this, &inicio::openCoefficients);
    connect(Command14, &QPushButton::clicked, this, &inicio::openCharts);
}

bool inicio::startUp()
{
    m_progress->hideBar();
    if (!checkRegionalSettings(*m_platform.regional, *m_platform.messages))
        return false;
    Timer4->stop();
    m_presenta = new presenta();
    // The splash has no title of its own; the window system still names it.
    m_presenta->setWindowTitle(windowTitle());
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
    m_startingUp = true;
    connectLogger();
    return true;
}

void inicio::connectLogger()
{
    // At start-up the main window is shown once the sequence is over.
    m_operations->connectLogger([this] {
        if (std::exchange(m_startingUp, false))
            emit startUpFinished();
    });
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

void inicio::setRecordsReady(bool ready)
{
    Command14->setEnabled(ready);
}

void inicio::closeSplash()
{
    if (m_presenta)
        m_presenta->close();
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

void inicio::openCharts()
{
    // The window takes its own series of the records, decoded afresh without the export's decoder state, so
    // that neither opening nor closing it changes anything of the main window.
    RecordSeries series = buildSeries(decodeRecords(m_state.memoria, m_state.memo, m_state.Nserie));
    delete m_graficos;
    m_graficos = new graficos(std::move(series), chartArchiveOf(m_archive), *m_platform.dialogs,
                              *m_platform.files, *m_platform.messages);
    // The saved image names the logger as far as a configuration read has told it.
    m_graficos->setDownloadStation(m_state.serial.text(), Text3->text());
    m_graficos->show();
    m_graficos->raise();
}

void inicio::setExitHandler(std::function<void()> handler)
{
    m_exit = std::move(handler);
}

void inicio::exitProgram()
{
    // Ends at once, whatever the session is doing: nothing is asked and nothing more is saved. Every file
    // written so far is whole (each is written to a temporary file and renamed), an archive merge cut off is
    // rolled back by the database, and the host releases the ports.
    if (m_exit) {
        m_exit();
        return;
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

QFont inicio::traceFont() const
{
    QFont small = font();
    small.setStyleHint(QFont::TypeWriter);
    small.setFamily(QStringLiteral("monospace"));
    small.setPointSizeF(qMax(6.0, small.pointSizeF() - 1));
    return small;
}

QRect inicio::traceArea() const
{
    constexpr int margin = 4;
    const int left = Label9->x();
    const int right = width() - margin;
    int top = Command13->geometry().bottom() + margin;
    // The charts button keeps the bottom edge of the column; the trace ends above it.
    const int bottom = Command14->isHidden() ? height() - margin : Command14->y() - margin;
    // Below every other shown control of that column, whatever is shown there.
    for (const QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QRect area = child->geometry();
        if (child != Command14 && !child->isHidden() && area.right() >= left && area.left() <= right &&
            area.bottom() < height())
            top = qMax(top, area.bottom() + margin);
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QStringList inicio::traceShown() const
{
    const int fit = traceArea().height() / QFontMetrics(traceFont()).height();
    return m_trace.mid(qMax<qsizetype>(0, m_trace.size() - fit));
}

void inicio::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = traceArea();
    painter.setClipRect(area);
    painter.setFont(traceFont());
    // The window's own text colour on its own background: legible under any palette.
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics(painter.font());
    const QStringList shown = traceShown();
    // The newest line sits at the bottom of the area.
    int y = area.bottom() - metrics.descent() - (int(shown.size()) - 1) * metrics.height();
    for (const QString &text : shown) {
        painter.drawText(area.left(), y, metrics.elidedText(text, Qt::ElideRight, area.width()));
        y += metrics.height();
    }
}

void inicio::closeEvent(QCloseEvent *event)
{
    event->accept();
    exitProgram();
}
