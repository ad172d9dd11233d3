// SPDX-License-Identifier: GPL-3.0-or-later
#include "operations.h"

#include "archivestep.h"
#include "basefile.h"
#include "configread.h"
#include "configwrite.h"
#include "data/numberformat.h"
#include "discovery.h"
#include "download.h"
#include "downloadexport.h"
#include "livedata.h"
#include "operatorwindow.h"
#include "protocol/readexchange.h"
#include "serialprogramming.h"
#include "sessionevents.h"
#include "tableexport.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

// While an exchange waits for the logger, keys in Text10 go nowhere: Enter would start a second exchange.
class WaitingKeys : public QObject
{
public:
    explicit WaitingKeys(OperatorWindow &w) : w(w) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && w.waiting())
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    OperatorWindow &w;
};

} // namespace

Operations::Operations(OperatorWindow &w)
    : w(w), m_discovery(std::make_unique<Discovery>(w)), m_configRead(std::make_unique<ConfigRead>(w)),
      m_configWrite(std::make_unique<ConfigWrite>(w)), m_download(std::make_unique<Download>(w)),
      m_liveData(std::make_unique<LiveData>(w)), m_serialNumber(std::make_unique<SerialProgramming>(w)),
      m_baseFile(std::make_unique<BaseFile>(w)), m_tableExport(std::make_unique<TableExport>(w))
{
    // What the session tells of the line is the window's state too.
    onSession(w, &LoggerSession::trace, [&w](const QString &text) { w.trace(text); });
    onSession(w, &LoggerSession::conectadoChanged, [&w](bool conectado) { w.state().conectado = conectado; });
    onSession(w, &LoggerSession::counted, [&w](qint32 contador, quint8 dato) {
        w.state().contador = contador;
        w.state().dato = dato;
        w.state().conectado = true;
    });
    onSession(w, &LoggerSession::opening, [&w](Operation) { w.state().contador = 0; });
    traceArchiveOutcomes(w);
    attachDownloadExport(w);
}

Operations::~Operations() = default;

void Operations::connectControls()
{
    const OperatorControls &ui = w.ui();
    QObject *context = w.eventContext();
    // While an exchange waits for the logger the window still takes clicks; one on another operation is
    // ignored, so that a second exchange never starts inside the first on the same port. salir, the progress
    // window's cancel and "PARAR" end the running exchange and keep working.
    const auto unlessWaiting = [this](std::function<void()> handler) {
        return [this, handler = std::move(handler)] {
            if (!w.waiting())
                handler();
        };
    };
    QObject::connect(ui.configuracion, &QPushButton::clicked, context,
                     unlessWaiting([this] { m_configRead->click(); }));
    QObject::connect(ui.Command2, &QPushButton::clicked, context,
                     unlessWaiting([this] { m_configWrite->startEditing(); }));
    QObject::connect(ui.Command3, &QPushButton::clicked, context,
                     unlessWaiting([this] { m_configWrite->send(); }));
    QObject::connect(ui.Command1, &QPushButton::clicked, context, unlessWaiting([this] {
                         w.ui().Command1->setEnabled(false);
                         connectLogger();
                     }));
    QObject::connect(ui.Command4, &QPushButton::clicked, context, [this] {
        // With live data on, the click is "PARAR": it ends the live exchange, also during its start wait.
        if (!w.waiting() || w.state().linea)
            m_liveData->click();
    });
    QObject::connect(ui.Command13, &QPushButton::clicked, context,
                     unlessWaiting([this] { m_download->click(); }));
    QObject::connect(ui.Command43, &QPushButton::clicked, context,
                     unlessWaiting([this] { m_baseFile->click(); }));
    QObject::connect(ui.Command33, &QPushButton::clicked, context,
                     unlessWaiting([this] { m_tableExport->click(); }));

    for (int i = 1; i <= 6; ++i) {
        // Not exclusive, a selected option would clear itself on a second click; an option is only ever
        // selected.
        QObject::connect(w.option(i), &QRadioButton::clicked, context, [this, i](bool checked) {
            if (!checked)
                w.option(i)->setChecked(true);
        });
        QObject::connect(w.option(i), &QRadioButton::toggled, context, [this, i](bool checked) {
            if (!checked)
                return;
            w.state().CONF_MUE = intervalCode(i);
            for (int j = 1; j <= 6; ++j)
                if (j != i)
                    w.option(j)->setChecked(false);
        });
    }
    QObject::connect(ui.Check1, &QCheckBox::toggled, context, [this] { clockCheckBox(); });
    QObject::connect(ui.fecha1, &QLineEdit::textChanged, context, [this] { m_configWrite->fechaChanged(); });
    QObject::connect(ui.Timer1, &QTimer::timeout, context, [this] { clockTick(); });
    QObject::connect(ui.Timer4, &QTimer::timeout, context, [this] { elapsedTick(); });
    w.progressView().onCancel([this] { m_download->cancel(); });

    m_serialNumber->attach();
    m_configWrite->attach();
    // Installed after the serial number's own filter, so it sees the keys first: any key there clears
    // conectado and Enter starts an exchange.
    m_waitingKeys = std::make_unique<WaitingKeys>(w);
    ui.Text10->installEventFilter(m_waitingKeys.get());
}

void Operations::connectLogger(const std::function<void()> &over)
{
    m_discovery->puerto([this, over](bool connected) {
        if (connected)
            m_configRead->click(over);
        else if (over)
            over();
    });
}

void Operations::clockCheckBox()
{
    MainState &st = w.state();
    w.ui().Timer1->start();
    st.fecha = w.clock().today();
    st.hora = timeValue(w.clock().timeOfDay());
    w.showFecha(st.fecha);
    w.showHora();
}

void Operations::clockTick()
{
    w.state().hora += 1.0 / 86400.0;
    w.showHora();
}

void Operations::elapsedTick()
{
    qint64 ms = w.state().horaini.msecsTo(w.clock().timeOfDay());
    // A download that runs across midnight keeps counting up.
    if (ms < 0)
        ms += 86400000;
    w.progressView().setElapsed(timeText(QTime(0, 0).addMSecs(ms)));
}
