// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/codepage.h"

#include <QTest>

class TestCodePage : public QObject
{
    Q_OBJECT

private slots:
    void everyByteRoundTrips();
    void knownCharacters_data();
    void knownCharacters();
    void oneBytePerCharacter_data();
    void oneBytePerCharacter();
};

void TestCodePage::everyByteRoundTrips()
{
    QByteArray all(256, '\0');
    for (int b = 0; b < 256; ++b) {
        all[b] = char(b);
        QCOMPARE(int(charToCp1252(cp1252ToChar(quint8(b)))), b);
    }
    const QString text = cp1252ToString(all);
    QCOMPARE(text.size(), 256);
    QCOMPARE(stringToCp1252(text), all);
}

void TestCodePage::knownCharacters_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("unicode");

    QTest::newRow("A") << 0x41 << 0x41;
    QTest::newRow("euro") << 0x80 << 0x20AC;
    QTest::newRow("undefined 0x81") << 0x81 << 0x81;
    QTest::newRow("undefined 0x8D") << 0x8D << 0x8D;
    QTest::newRow("undefined 0x8F") << 0x8F << 0x8F;
    QTest::newRow("undefined 0x90") << 0x90 << 0x90;
    QTest::newRow("undefined 0x9D") << 0x9D << 0x9D;
    QTest::newRow("OE") << 0x8C << 0x152;
    QTest::newRow("right quote") << 0x92 << 0x2019;
    QTest::newRow("Y diaeresis") << 0x9F << 0x178;
    QTest::newRow("no-break space") << 0xA0 << 0xA0;
    QTest::newRow("degree sign") << 0xBA << 0xBA;
    QTest::newRow("n tilde") << 0xF1 << 0xF1;
    QTest::newRow("y diaeresis") << 0xFF << 0xFF;
}

void TestCodePage::knownCharacters()
{
    QFETCH(int, byte);
    QFETCH(int, unicode);
    QCOMPARE(int(cp1252ToChar(quint8(byte)).unicode()), unicode);
    QCOMPARE(int(charToCp1252(QChar(char16_t(unicode)))), byte);
}

void TestCodePage::oneBytePerCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("plain") << QStringLiteral("Finca") << QByteArray("Finca");
    QTest::newRow("accents") << QStringLiteral(u"Peñón º€") << QByteArray("Pe\xF1\xF3n \xBA\x80");
    QTest::newRow("C1 control not in the code page") << QString(QChar(0x85)) << QByteArray("?");
    QTest::newRow("Latin Extended") << QStringLiteral(u"Ā") << QByteArray("?");
    QTest::newRow("CJK") << QStringLiteral(u"中文") << QByteArray("??");
    QTest::newRow("surrogate pair") << QStringLiteral(u"a\U0001F600b") << QByteArray("a?b");
    QTest::newRow("two surrogate pairs") << QStringLiteral(u"\U0001F600\U0001F601") << QByteArray("??");
    QTest::newRow("lone high surrogate")
        << (QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")) << QByteArray("a?b");
    QTest::newRow("lone low surrogate") << (QStringLiteral("a") + QChar(0xDC00)) << QByteArray("a?");
    QTest::newRow("high surrogate at end") << (QStringLiteral("a") + QChar(0xD83D)) << QByteArray("a?");
}

void TestCodePage::oneBytePerCharacter()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(stringToCp1252(text), bytes);
}

QTEST_APPLESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
