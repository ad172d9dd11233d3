// SPDX-License-Identifier: GPL-3.0-or-later
#include "qttranslation.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// Qt's own texts in Spanish once the host's translation of Qt is installed: standard buttons and the file
// dialog's labels.
class TestQtTranslation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void standardButtons_data();
    void standardButtons();
    void saveDialog_data();
    void saveDialog();
};

void TestQtTranslation::initTestCase()
{
    QVERIFY2(installQtSpanish(*qApp),
             "qtbase_es.qm not found: install the Debian package qt6-translations-l10n");
}

void TestQtTranslation::standardButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("OK") << int(QDialogButtonBox::Ok) << QStringLiteral("Aceptar");
    QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << QStringLiteral("Cancelar");
    QTest::newRow("Yes") << int(QDialogButtonBox::Yes) << QStringLiteral(u"&Sí");
    QTest::newRow("No") << int(QDialogButtonBox::No) << QStringLiteral("&No");
    QTest::newRow("Save") << int(QDialogButtonBox::Save) << QStringLiteral("Guardar");
}

void TestQtTranslation::standardButtons()
{
    QFETCH(int, button);
    QFETCH(QString, text);
    const auto standard = QDialogButtonBox::StandardButton(button);
    QDialogButtonBox box(standard);
    QCOMPARE(box.button(standard)->text(), text);
}

void TestQtTranslation::saveDialog_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::newRow("Look in") << QStringLiteral("lookInLabel") << QStringLiteral("Ver en:");
    QTest::newRow("File name") << QStringLiteral("fileNameLabel") << QStringLiteral("&Nombre de fichero:");
    QTest::newRow("Files of type") << QStringLiteral("fileTypeLabel") << QStringLiteral("Ficheros de tipo:");
}

void TestQtTranslation::saveDialog()
{
    QFETCH(QString, label);
    QFETCH(QString, text);
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const auto *shown = dialog.findChild<QLabel *>(label);
    QVERIFY2(shown, qPrintable(label));
    QCOMPARE(shown->text(), text);
}

QTEST_MAIN(TestQtTranslation)
#include "tst_qttranslation.moc"
