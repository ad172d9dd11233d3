// SPDX-License-Identifier: GPL-3.0-or-later
#include "basefile.h"

#include "archivestep.h"
#include "data/basefilecopy.h"
#include "operatorwindow.h"

#include <QPushButton>

#include <algorithm>

namespace {

const QString kFilter = QStringLiteral("datos base (*.rgt)|*.rgt");
const QString kFolder = QStringLiteral("C:\\mis Documentos\\");

} // namespace

void BaseFile::click()
{
    MainState &st = w.state();
    for (QPushButton *button : {w.ui().Command43, w.ui().Command33, w.ui().Command13, w.ui().Command2,
                                w.ui().Command3, w.ui().configuracion, w.ui().Command4})
        button->setEnabled(false);

    const QString name = w.platform().dialogs->openFile(kFilter, kFolder);
    if (name.isEmpty())
        return fail();
    // Only the rows the image can fill are read, so a file of any size costs no more than that.
    QString error;
    std::optional<QByteArray> content = w.platform().files->readPrefix(name, kBaseFileBytes, &error);
    if (!content)
        return fail();
    st.contador = 1;
    st.baseText = std::move(*content);

    st.conti = 0;
    st.contj = 0;
    // From here memoria is being replaced: a copy that fails leaves no image to chart.
    w.setRecordsReady(false);
    st.memoria(0, 0) = 0;
    w.ui().Command1->setEnabled(false);

    ProgressView &p = w.progressView();
    p.showBar(st.memo);
    p.setCancelVisible(false);
    p.setTitle(QStringLiteral("Procesando Archivo"));
    p.showWindow();

    copyBaseFile(st.memoria, st.baseText, st.memo, [&](int r) {
        st.conti = r;
        p.setBar(r);
    });
    const int rowsWalked = std::clamp(st.memo + 1, 0, int(Memoria::Rows));
    st.contj = Memoria::Cols - 1;
    st.contador = rowsWalked * Memoria::Cols + 1;
    // Rows past the end of the image cannot be filled: the copy fails there, with the window still shown.
    if (st.memo >= Memoria::Rows)
        return fail();

    p.hideBar();
    p.setCancelVisible(true);
    p.setTitle(QStringLiteral("Estado de Comunicacion"));
    w.ui().Command1->setEnabled(true);
    p.closeWindow();

    ArchivedDownload download;
    download.at = QDateTime(w.clock().today(), w.clock().timeOfDay());
    download.rgtFile = name;
    if (std::optional<ArchiveJob> job = archiveJob(w, download))
        w.session().post([job = std::move(*job)](LoggerSession &s) { s.archive(job); });

    w.messages().show(QStringLiteral("El archivo se proceso con exito"));

    w.ui().Command33->setEnabled(true);
    w.setRecordsReady(true);
    w.enableOperations();
}

void BaseFile::fail()
{
    w.enableOperations();
}
