// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"
#include "apptest.h"
#include "platform/hostplatform.h"
#include "windows/coef.h"
#include "windows/presenta.h"
#include "windows/progress.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>

// The titles the window system shows (the X11 _NET_WM_NAME of each window, read back from the X server under
// Xvfb): exactly the described title of every window, box and dialog, with nothing of the program's name
// appended.
class TestWindowTitles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void mainWindow();
    void progressWindow_data();
    void progressWindow();
    void splashAndCoefficients();
    void messageBox();
    void fileDialogs_data();
    void fileDialogs();
};

namespace {

const QString MainTitle = QStringLiteral("TeleLog de VINTOR v1.10");

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// The title the window manager is given for the widget's window.
QString systemTitle(QWidget *widget)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return QStringLiteral("<no X11 connection>");
    xcb_connection_t *connection = x11->connection();
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, xcb_window_t(widget->window()->winId()),
                         atom(connection, "_NET_WM_NAME"), atom(connection, "UTF8_STRING"), 0, 1024);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply)
        return QStringLiteral("<no reply>");
    const QString title = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)),
                                            xcb_get_property_value_length(reply));
    std::free(reply);
    return title;
}

// Acts on the next modal window of type T that opens, from inside its modal loop.
template <typename T> void whenModalOpens(const std::function<void(T *)> &act)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        auto *modal = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(modal);
    });
    poll->start();
}

} // namespace

void TestWindowTitles::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    setUpApplication(*qApp);
}

void TestWindowTitles::mainWindow()
{
    AppTest t;
    t.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.w.get()));
    QCOMPARE(systemTitle(t.w.get()), MainTitle);
}

void TestWindowTitles::progressWindow_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("design title") << QString();
    QTest::newRow("file generation") << QStringLiteral("Generacion de Archivo");
    QTest::newRow("base file") << QStringLiteral("Procesando Archivo");
}

void TestWindowTitles::progressWindow()
{
    QFETCH(QString, title);
    AppTest t;
    progress &window = t.w->progressWindow();
    window.showWindow();
    if (!title.isEmpty())
        window.setTitle(title);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(systemTitle(&window), title.isEmpty() ? QStringLiteral("Estado de Comunicacion") : title);
    window.closeWindow();
}

void TestWindowTitles::splashAndCoefficients()
{
    AppTest t;
    t.fake.messages.answers = {MessageBoxes::Answer::Cancel};
    QVERIFY(t.w->startUp());
    // Cancelled at the question: the splash stays open.
    QVERIFY(t.w->splash());
    QVERIFY(QTest::qWaitForWindowExposed(t.w->splash()));
    QCOMPARE(systemTitle(t.w->splash()), MainTitle);

    coef coefficients;
    coefficients.show();
    QVERIFY(QTest::qWaitForWindowExposed(&coefficients));
    QCOMPARE(systemTitle(&coefficients), QStringLiteral("coeficientes"));
}

void TestWindowTitles::messageBox()
{
    HostPlatform host;
    host.setDialogTitle(MainTitle);
    QString title;
    whenModalOpens<QMessageBox>([&](QMessageBox *box) {
        title = systemTitle(box);
        box->button(QMessageBox::Ok)->click();
    });
    host.platform().messages->show(QStringLiteral("Quiere conectarse con Registrador Vintor"),
                                   MessageBoxes::Buttons::OkCancel);
    QCOMPARE(title, MainTitle);
}

void TestWindowTitles::fileDialogs_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("save") << true;
    QTest::newRow("open") << false;
}

void TestWindowTitles::fileDialogs()
{
    QFETCH(bool, save);
    HostPlatform host;
    host.setDialogTitle(MainTitle);
    QString title;
    whenModalOpens<QFileDialog>([&](QFileDialog *dialog) {
        title = systemTitle(dialog);
        dialog->reject();
    });
    if (save)
        host.platform().dialogs->saveFile(QStringLiteral("datos excel (*.CSV)|*.CSV"),
                                          QStringLiteral("C:\\Mis Documentos\\"), QStringLiteral("datos"));
    else
        host.platform().dialogs->openFile(QStringLiteral("datos base (*.rgt)|*.rgt"),
                                          QStringLiteral("C:\\Mis Documentos\\"));
    QCOMPARE(title, MainTitle);
}

QTEST_MAIN(TestWindowTitles)
#include "tst_windowtitles.moc"
