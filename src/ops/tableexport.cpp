#include "tableexport.h"

#include "app/inicio.h"
#include "data/memorywalk.h"
#include "data/numberformat.h"
#include "data/tableexport.h"
#include "windows/progress.h"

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
    w.Timer1->stop();
    for (QPushButton *button :
         {w.Command43, w.Command33, w.Command13, w.Command2, w.Command3, w.configuracion, w.Command4})
        button->setEnabled(false);

    QByteArray body;
    st.baseText.clear();
    w.Command1->setEnabled(false);

    progress &p = w.progressWindow();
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
    w.Command1->setEnabled(true);
    p.closeWindow();

    const QByteArray text = tableFileText(body);
    w.RichTextBox2->setPlainText(eventReport(w.clock().today(), w.clock().timeOfDay()));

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
    w.Timer1->start();
    w.enableOperations();
}
