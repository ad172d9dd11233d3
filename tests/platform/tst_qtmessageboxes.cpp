// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtmessageboxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

// The host's message boxes offscreen, without Qt's translation loaded: Spanish button texts of their own, the
// answer of each button, and the main window's title.
class TestQtMessageBoxes : public QObject
{
    Q_OBJECT
private slots:
    void spanishButtons_data();
    void spanishButtons();
    void titledWithTheMainWindow();
};

namespace {

// Acts on the next message box that opens, from inside its modal loop.
void whenBoxOpens(const std::function<void(QMessageBox *)> &act)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(box);
    });
    poll->start();
}

QStringList buttonTexts(const QMessageBox *box)
{
    QStringList texts;
    for (const QAbstractButton *button : box->buttons())
        texts.append(button->text());
    std::sort(texts.begin(), texts.end());
    return texts;
}

} // namespace

void TestQtMessageBoxes::spanishButtons_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<int>("answer");

    const auto ok = int(MessageBoxes::Buttons::Ok);
    const auto okCancel = int(MessageBoxes::Buttons::OkCancel);
    const auto yesNo = int(MessageBoxes::Buttons::YesNo);
    QTest::newRow("OK") << ok << QStringList{"Aceptar"} << "Aceptar" << int(MessageBoxes::Answer::Ok);
    QTest::newRow("OK of OK-Cancel") << okCancel << QStringList{"Aceptar", "Cancelar"} << "Aceptar"
                                     << int(MessageBoxes::Answer::Ok);
    QTest::newRow("Cancel of OK-Cancel")
        << okCancel << QStringList{"Aceptar", "Cancelar"} << "Cancelar" << int(MessageBoxes::Answer::Cancel);
    QTest::newRow("Yes of Yes-No") << yesNo << QStringList{"No", QStringLiteral(u"Sí")}
                                   << QStringLiteral(u"Sí") << int(MessageBoxes::Answer::Yes);
    QTest::newRow("No of Yes-No") << yesNo << QStringList{"No", QStringLiteral(u"Sí")} << "No"
                                  << int(MessageBoxes::Answer::No);
}

void TestQtMessageBoxes::spanishButtons()
{
    QFETCH(int, buttons);
    QFETCH(QStringList, texts);
    QFETCH(QString, clicked);
    QFETCH(int, answer);

    QtMessageBoxes boxes;
    QStringList seen;
    whenBoxOpens([&](QMessageBox *box) {
        seen = buttonTexts(box);
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == clicked)
                button->click();
        }
    });
    const MessageBoxes::Answer given = boxes.show(QStringLiteral("Si decide Cancelar el Sistema se Cerrará"),
                                                  MessageBoxes::Buttons(buttons));
    QCOMPARE(seen, texts);
    QCOMPARE(int(given), answer);
}

void TestQtMessageBoxes::titledWithTheMainWindow()
{
    QtMessageBoxes boxes;
    boxes.setTitle(QStringLiteral("TeleLog de VINTOR v1.10"));
    QString title;
    whenBoxOpens([&](QMessageBox *box) {
        title = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    boxes.show(QStringLiteral("Desea Abrir Archivo"));
    QCOMPARE(title, QStringLiteral("TeleLog de VINTOR v1.10"));
}

QTEST_MAIN(TestQtMessageBoxes)
#include "tst_qtmessageboxes.moc"
