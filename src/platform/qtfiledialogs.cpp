// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtfiledialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

QString QtFileDialogs::openFile(const QString &filter, const QString &initialFolder)
{
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), m_title,
                                        resolveInitialFolder(initialFolder), qtFilter(filter));
}

QString QtFileDialogs::saveFile(const QString &filter, const QString &initialFolder,
                                const QString &proposedName, const QString &defaultSuffix)
{
    QString start = QDir(resolveInitialFolder(initialFolder)).filePath(proposedName);
    QWidget *parent = QApplication::activeWindow();
    for (;;) {
        // The dialog's own question would be about the name before the suffix is added: the one asked here
        // is about the file that will be written.
        QFileDialog dialog(parent, m_title, start, qtFilter(filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setDefaultSuffix(defaultSuffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        const QString name = withDefaultSuffix(dialog.selectedFiles().constFirst(), defaultSuffix);
        const QFileInfo info(name);
        if (!info.exists() ||
            QMessageBox::question(parent, m_title, replaceQuestion(info.fileName()),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
            return name;
        start = name;
    }
}

QString QtFileDialogs::replaceQuestion(const QString &fileName)
{
    return QStringLiteral("%1 ya existe.\n¿Desea reemplazarlo?").arg(fileName);
}

QString QtFileDialogs::qtFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts.at(i).trimmed();
        const QString pattern = parts.at(i + 1).trimmed();
        if (description.contains(QLatin1Char('(')))
            filters.append(description);
        else
            filters.append(QStringLiteral("%1 (%2)").arg(description, pattern));
    }
    if (filters.isEmpty())
        return filter;
    return filters.join(QLatin1String(";;"));
}

QString QtFileDialogs::resolveInitialFolder(const QString &asked)
{
    if (!asked.isEmpty() && QFileInfo(asked).isDir())
        return QDir::cleanPath(QDir::fromNativeSeparators(asked));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}
