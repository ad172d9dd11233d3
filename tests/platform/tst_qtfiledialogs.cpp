// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtfiledialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

class TestQtFileDialogs : public QObject
{
    Q_OBJECT
private slots:
    void qtFilter_data();
    void qtFilter();
    void resolveInitialFolder_data();
    void resolveInitialFolder();
    void withDefaultSuffix_data();
    void withDefaultSuffix();
    void saveAsksAboutTheNameWritten_data();
    void saveAsksAboutTheNameWritten();
};

namespace {

// Plays the operator at every modal dialog or box that opens: the dialog's name field as it opened, then the
// step the test scripts for it.
class Operator : public QObject
{
public:
    std::function<void(QFileDialog *, int)> atDialog;
    std::function<void(QMessageBox *)> atBox;
    QStringList namesOffered;
    int dialogs = 0;

    Operator()
    {
        connect(&timer, &QTimer::timeout, this, [this] { look(); });
        timer.start(20);
    }

private:
    void look()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == handled)
            return;
        handled = modal;
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            namesOffered.append(QDir(dialog->directory()).filePath(name ? name->text() : QString()));
            atDialog(dialog, dialogs++);
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            atBox(box);
        }
    }

    QTimer timer;
    QPointer<QWidget> handled;
};

} // namespace

void TestQtFileDialogs::qtFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("qt");

    QTest::newRow("pattern already in the description") << "datos excel (*.CSV)|*.CSV"
                                                        << "datos excel (*.CSV)";
    QTest::newRow("base file") << "datos base (*.rgt)|*.rgt"
                               << "datos base (*.rgt)";
    QTest::newRow("description without pattern") << "Tabla|*.xls"
                                                 << "Tabla (*.xls)";
    QTest::newRow("two filters") << "datos excel (*.CSV)|*.CSV|Todos|*.*"
                                 << "datos excel (*.CSV);;Todos (*.*)";
    QTest::newRow("no bar") << "*.rgt"
                            << "*.rgt";
}

void TestQtFileDialogs::qtFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, qt);
    QCOMPARE(QtFileDialogs::qtFilter(filter), qt);
}

void TestQtFileDialogs::resolveInitialFolder_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("documentsExists");
    QTest::addColumn<QString>("expected");

    QTest::newRow("existing folder") << "<home>/datos/" << true << "<home>/datos";
    QTest::newRow("missing folder, documents there") << "C:\\Mis Documentos\\" << true << "<home>/Documents";
    QTest::newRow("missing folder, no documents") << "C:\\Mis Documentos\\" << false << "<home>";
    QTest::newRow("nothing asked") << "" << true << "<home>/Documents";
    QTest::newRow("a file is no folder") << "<home>/datos/file.csv" << false << "<home>";
}

void TestQtFileDialogs::resolveInitialFolder()
{
    QFETCH(QString, asked);
    QFETCH(bool, documentsExists);
    QFETCH(QString, expected);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString homePath = QDir(home.path()).canonicalPath();
    qputenv("HOME", homePath.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (homePath + "/.config").toLocal8Bit());
    QVERIFY(QDir(homePath).mkpath(QStringLiteral("datos")));
    QFile file(homePath + "/datos/file.csv");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    if (documentsExists)
        QVERIFY(QDir(homePath).mkpath(QStringLiteral("Documents")));

    asked.replace(QLatin1String("<home>"), homePath);
    expected.replace(QLatin1String("<home>"), homePath);
    QCOMPARE(QtFileDialogs::resolveInitialFolder(asked), expected);
}

void TestQtFileDialogs::withDefaultSuffix_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("written");
    auto row = [](const char *name, const char *chosen, const char *suffix, const char *written) {
        QTest::newRow(name) << QString::fromUtf8(chosen) << QString::fromUtf8(suffix)
                            << QString::fromUtf8(written);
    };
    row("proposed name", "/home/ana/Estacion Norte 18_12_2026", "CSV",
        "/home/ana/Estacion Norte 18_12_2026.CSV");
    row("typed with .CSV", "/home/ana/datos.CSV", "CSV", "/home/ana/datos.CSV");
    row("typed in lower case", "/home/ana/datos.csv", "CSV", "/home/ana/datos.csv");
    row("another extension kept", "/home/ana/datos.txt", "CSV", "/home/ana/datos.txt");
    row("dot in the location", "/home/ana/Sta. Rosa 18_12_2026", "CSV", "/home/ana/Sta. Rosa 18_12_2026.CSV");
    row("dot in a folder only", "/home/ana/v1.2/datos", "CSV", "/home/ana/v1.2/datos.CSV");
    row("trailing dot", "/home/ana/datos.", "CSV", "/home/ana/datos.CSV");
    row("accented name", "/home/ana/Peñón 7_9_2016", "CSV", "/home/ana/Peñón 7_9_2016.CSV");
    row("cancelled dialog", "", "CSV", "");
    row("no suffix asked", "/home/ana/datos", "", "/home/ana/datos");
    row("another suffix", "/home/ana/graficos", "png", "/home/ana/graficos.png");
}

void TestQtFileDialogs::withDefaultSuffix()
{
    QFETCH(QString, chosen);
    QFETCH(QString, suffix);
    QFETCH(QString, written);
    QCOMPARE(FileDialogs::withDefaultSuffix(chosen, suffix), written);
}

void TestQtFileDialogs::saveAsksAboutTheNameWritten_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("returned");

    // The location holds a dot: the host's own rule would add no suffix, and would ask about no file.
    QTest::newRow("existing file, replaced")
        << "Sta. Rosa 7_9_2016" << true << true << "Sta. Rosa 7_9_2016.CSV";
    QTest::newRow("existing file, kept: asked again on that name, then cancelled")
        << "Sta. Rosa 7_9_2016" << true << false << "";
    QTest::newRow("new name: nothing asked")
        << "Sta. Rosa 7_9_2016" << false << false << "Sta. Rosa 7_9_2016.CSV";
    QTest::newRow("extension typed") << "norte.csv" << false << false << "norte.csv";
}

void TestQtFileDialogs::saveAsksAboutTheNameWritten()
{
    QFETCH(QString, typed);
    QFETCH(bool, exists);
    QFETCH(bool, replace);
    QFETCH(QString, returned);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString written = FileDialogs::withDefaultSuffix(folder.filePath(typed), QStringLiteral("CSV"));
    if (exists) {
        QFile older(written);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older download\r\n");
    }

    Operator person;
    QStringList questions;
    person.atDialog = [&](QFileDialog *dialog, int opened) {
        if (opened > 0) {
            dialog->reject();
            return;
        }
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(typed);
        QMetaObject::invokeMethod(dialog, "accept");
    };
    person.atBox = [&](QMessageBox *box) {
        questions.append(box->text());
        box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
    };
    QtFileDialogs dialogs;
    const QString name = dialogs.saveFile(QStringLiteral("datos excel (*.CSV)|*.CSV"), folder.path(),
                                          QStringLiteral("Sta. Rosa 7_9_2016"), QStringLiteral("CSV"));

    QCOMPARE(name, returned.isEmpty() ? QString() : folder.filePath(returned));
    QCOMPARE(person.namesOffered.first(), folder.filePath(QStringLiteral("Sta. Rosa 7_9_2016")));
    if (exists) {
        // Asked about the file that would be written, by its whole name.
        QCOMPARE(questions, QStringList{QtFileDialogs::replaceQuestion(QFileInfo(written).fileName())});
        QVERIFY(questions.first().startsWith(QStringLiteral("Sta. Rosa 7_9_2016.CSV ya existe.")));
    } else {
        QVERIFY(questions.isEmpty());
    }
    // Kept: the dialog opened again on the name asked about.
    QCOMPARE(person.namesOffered.size(), exists && !replace ? 2 : 1);
    if (exists && !replace)
        QCOMPARE(person.namesOffered.at(1), written);
    QFile older(written);
    if (exists) {
        QVERIFY(older.open(QIODevice::ReadOnly));
        QCOMPARE(older.readAll(), QByteArray("older download\r\n"));
    }
}

QTEST_MAIN(TestQtFileDialogs)
#include "tst_qtfiledialogs.moc"
