// SPDX-License-Identifier: GPL-3.0-or-later
// The program's tie to its installed desktop entry: the desktop file name and the window icon.
#include "app/desktopidentity.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QTest>
#include <QWidget>

namespace {

// The value of KEY in the main group of a desktop entry, empty when absent.
QString desktopEntryValue(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        else if (inMainGroup && line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return {};
}

QString desktopEntryPath()
{
    return QStringLiteral(TELELOG_DATA_DIR "/") + desktopId() + QStringLiteral(".desktop");
}

} // namespace

class TestDesktopIdentity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Nothing names the desktop entry or gives an icon before the program does.
        QVERIFY(QGuiApplication::desktopFileName().isEmpty());
        QVERIFY(QGuiApplication::windowIcon().availableSizes().isEmpty());
        applyDesktopIdentity();
    }

    void desktopFileNameIsTheEntryId()
    {
        QCOMPARE(QGuiApplication::desktopFileName(), desktopId());
        QVERIFY2(QFile::exists(desktopEntryPath()), qPrintable(desktopEntryPath()));
        QCOMPARE(desktopEntryValue(desktopEntryPath(), QStringLiteral("Icon")), desktopId());
        QCOMPARE(desktopEntryValue(desktopEntryPath(), QStringLiteral("Exec")), QStringLiteral("telelog"));
    }

    void windowIconHasEverySize_data()
    {
        QTest::addColumn<int>("size");
        for (const int size : {48, 64, 128, 256})
            QTest::newRow(qPrintable(QStringLiteral("%1 px").arg(size))) << size;
    }

    void windowIconHasEverySize()
    {
        QFETCH(int, size);
        const QIcon icon = QGuiApplication::windowIcon();
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        // The drawn icon, neither an empty nor a filled canvas: rounded corners, an opaque middle.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
    }

    void newWindowsTakeTheIcon()
    {
        QWidget window;
        QCOMPARE(window.windowIcon().cacheKey(), QGuiApplication::windowIcon().cacheKey());
    }
};

QTEST_MAIN(TestDesktopIdentity)
#include "tst_desktopidentity.moc"
