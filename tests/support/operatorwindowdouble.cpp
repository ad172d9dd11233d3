// SPDX-License-Identifier: GPL-3.0-or-later
#include "operatorwindowdouble.h"

#include "ops/operations.h"
#include "session/loggersession.h"
#include "windows/progress.h"

#include "ui_inicio.h"

#include <QTimer>

class OperatorWindowDouble::ProgressAdapter : public ProgressView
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

OperatorWindowDouble::OperatorWindowDouble(const Platform &platform) : m_platform(platform)
{
    m_session = std::make_unique<LoggerSession>(
        LoggerSession::Seams{m_platform.serial, m_platform.ports, m_platform.clock, m_platform.files});

    Ui::inicio form;
    form.setupUi(this);
    Label1 = form.Label1;
    Label3 = form.Label3;
    Label4 = form.Label4;
    configuracion = form.configuracion;
    Command1 = form.Command1;
    Command2 = form.Command2;
    Command3 = form.Command3;
    Command4 = form.Command4;
    Command13 = form.Command13;
    Command33 = form.Command33;
    Command43 = form.Command43;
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
    // What the form cannot hold, as the main window sets it.
    for (QWidget *widget : std::initializer_list<QWidget *>{form.Command5, Command43, Command33, Text10})
        widget->setVisible(false);
    RichTextBox2 = new QPlainTextEdit(this);
    RichTextBox2->setObjectName(QStringLiteral("RichTextBox2"));
    RichTextBox2->setVisible(false);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(998);
    Timer4 = new QTimer(this);
    Timer4->setObjectName(QStringLiteral("Timer4"));
    Timer4->setInterval(1000);
    m_progress = new progress();
    m_progress->hideBar();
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
}

OperatorWindowDouble::~OperatorWindowDouble()
{
    m_operations.reset();
    delete m_progress;
}

ProgressView &OperatorWindowDouble::progressView()
{
    return *m_progressView;
}

QRadioButton *OperatorWindowDouble::option(int i) const
{
    QRadioButton *const options[] = {Option1, Option2, Option3, Option4, Option5, Option6};
    return options[qBound(1, i, 6) - 1];
}

SerialChannel &OperatorWindowDouble::channel(int n) const
{
    return m_session->channel(n);
}

void OperatorWindowDouble::connectLogger()
{
    m_operations->connectLogger();
}

ConfigRead &OperatorWindowDouble::configRead()
{
    return m_operations->configRead();
}

ConfigWrite &OperatorWindowDouble::configWrite()
{
    return m_operations->configWrite();
}

Download &OperatorWindowDouble::download()
{
    return m_operations->download();
}

LiveData &OperatorWindowDouble::liveData()
{
    return m_operations->liveData();
}

SerialProgramming &OperatorWindowDouble::serialNumber()
{
    return m_operations->serialNumber();
}

BaseFile &OperatorWindowDouble::baseFile()
{
    return m_operations->baseFile();
}

TableExport &OperatorWindowDouble::tableExport()
{
    return m_operations->tableExport();
}

Discovery &OperatorWindowDouble::discovery()
{
    return m_operations->discovery();
}
