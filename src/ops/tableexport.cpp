// SPDX-License-Identifier: GPL-3.0-or-later
#include "tableexport.h"

#include "data/memorywalk.h"
#include "data/numberformat.h"
#include "data/tabletext.h"
#include "operatorwindow.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {

const QString kFilter = QStringLiteral("datos excel (*.xls)|*.xls");
const QString kFolder = QStringLiteral("C:\\Mis Documentos\\");
const QString kProposed = QStringLiteral("datos");
const QString kWriteError =
    QStringLiteral("ERROR al grabar archivo\r\n"
                   "Cierre las aplicaciones asociadas por Excel o Cambie de nombre al archivo \r\n"
                   "Realice el procedimeinto nuevamente");

} // namespace

void TableExport::click()
{
    MainState &st = w.state();
    w.ui().Timer1->stop();
    for (QPushButton *button : {w.ui().Command43, w.ui().Command33, w.ui().Command13, w.ui().Command2,
                                w.ui().Command3, w.ui().configuracion, w.ui().Command4})
        button->setEnabled(false);

    QByteArray body;
    st.baseText.clear();
    w.ui().Command1->setEnabled(false);

    ProgressView &p = w.progressView();
    p.showBar(st.memo);
    p.setCancelVisible(false);
    p.setTitle(QStringLiteral("Generacion de Archivo"));
    p.showWindow();

    walkMemoria(
        st.memoria, st.memo, st.Nserie, st.rec, body,
        [&](int r) {
            st.conti = r;
            p.setBar(r);
        },
        [this](const QString &text) { w.trace(text); });
    // The decoder works on the clock value: after the walk it holds the last record's time.
    st.hora = st.rec.hora;
    st.contj = Memoria::Cols - 1;

    p.hideBar();
    p.setCancelVisible(true);
    p.setTitle(QStringLiteral("Generacion"));
    w.ui().Command1->setEnabled(true);
    p.closeWindow();

    const QByteArray text = tableFileText(body);
    w.ui().RichTextBox2->setPlainText(eventReport(w.clock().today(), w.clock().timeOfDay()));

    const QString name = w.platform().dialogs->saveFile(kFilter, kFolder, kProposed);
    // A cancelled dialog names no file: nothing is written and the export ends as after a write.
    if (!name.isEmpty()) {
        QString error;
        if (!w.platform().files->writeAll(name, text, &error)) {
            w.trace(error);
            w.messages().show(kWriteError);
            return restore();
        }
    }
    st.hora = timeValue(w.clock().timeOfDay());
    restore();
}

void TableExport::restore()
{
    w.ui().Timer1->start();
    w.enableOperations();
}
