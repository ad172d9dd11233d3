// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a base file into memoria from the main window, over fake seams.

#include "data/basefilecopy.h"
#include "platform/hostfiles.h"
#include "opstest.h"
#include "windows/progress.h"

#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kPath = QStringLiteral("/base/equipo.rgt");
constexpr quint8 kBefore = 0xA5; // what memoria held before the read

// Bytes that change from cell to cell and never equal kBefore, so a misplaced byte shows.
QByteArray pattern(qsizetype n)
{
    QByteArray bytes(n, '\0');
    // Values lie in 0..250 and repeat every 251 bytes, which is no multiple of the 64-byte row, so
    // a shift by a whole row shows too. At k = 131 the formula gives 918 % 251 = 165, which is
    // kBefore, and 0x5A takes its place.
    for (qsizetype k = 0; k < n; ++k)
        bytes[k] = char((k * 7 + 1) % 251 == kBefore ? 0x5A : (k * 7 + 1) % 251);
    return bytes;
}

// Files that remember how much the program asked to read.
class RecordingFiles : public MemoryFiles
{
public:
    // One entry per call, in order, so the list also tells how many reads were made.
    QList<qint64> asked;
    // Notes the limit and leaves the reading to MemoryFiles, so the result is that of the plain
    // fake.
    std::optional<QByteArray> readPrefix(const QString &path, qint64 maxBytes, QString *error) override
    {
        asked.append(maxBytes);
        return MemoryFiles::readPrefix(path, maxBytes, error);
    }
};

// What the progress window looked like when it was shown, and every bar position it took.
struct ProgressWatch : QObject
{
    // Held by reference: the window must outlive the watch.
    progress &p;
    bool shown = false;
    QString title;
    bool cancelHidden = false;
    // Stays at -1 if the window is never shown, which cannot be mistaken for a real maximum.
    int maximum = -1;
    QList<int> positions;

    // Has to be built before the click under test, because the events and signals arrive while the
    // click is being handled. Passing this as context ends the connection along with the watch.
    explicit ProgressWatch(progress &window) : p(window)
    {
        p.installEventFilter(this);
        connect(p.ProgressBar1, &QProgressBar::valueChanged, this, [this](int v) { positions.append(v); });
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The state is taken at the first Show, since the title and the cancel button are put back
        // once the copy succeeds and could not be checked afterwards.
        if (watched == &p && event->type() == QEvent::Show && !shown) {
            shown = true;
            title = p.windowTitle();
            cancelHidden = p.Command45->isHidden();
            maximum = p.ProgressBar1->maximum();
        }
        // False lets the event go on to the window; true would swallow it.
        return false;
    }
};

struct BaseFileTest : OpsTest
{
    // With every cell at kBefore, a cell that the copy did not touch can be told from one that it
    // wrote.
    BaseFileTest()
    {
        st().memo = kMemo;
        st().memoria.fill(kBefore);
    }
    // Stores the content in the fake files and makes its path the answer to the next file dialog.
    void offer(const QByteArray &content, const QString &path = kPath)
    {
        fake.files.files.insert(path, content);
        fake.dialogs.replies = {path};
    }
    QList<QPushButton *> buttons(std::initializer_list<const char *> names) const
    {
        QList<QPushButton *> out;
        for (const char *name : names)
            out.append(button(name));
        return out;
    }
};

} // namespace

// Every test clicks Command43 and then checks what the read left behind in memoria, the buttons,
// the messages or the progress window.
class TestBaseFileOp : public QObject
{
    Q_OBJECT
private slots:
    void copiesTheFileIntoMemoria_data();
    void copiesTheFileIntoMemoria();
    void asksForABaseFile();
    void showsTheProgressWithoutCancel();
    void failureBeforeTheCopyIsSilent_data();
    void failureBeforeTheCopyIsSilent();
    void failureDuringTheCopyLeavesTheWindowShown();
    void readsNoMoreThanTheImageTakes();
    void aGigabyteFileCostsOnlyTheImage();
};

void TestBaseFileOp::copiesTheFileIntoMemoria_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("100 bytes: row 0 and columns 0..35 of row 1") << pattern(100);
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("one complete download") << pattern(262144);
    // The image takes rows 0 to kMemo, that is 4099 * 64 = 262,336 bytes, which leaves 64 over.
    QTest::newRow("262,400 bytes: last 64 ignored") << pattern(262400);
    // The explicit length of 18 is needed because the data holds NUL bytes. Any text conversion or
    // line-end translation on the way would change it.
    QTest::newRow("raw bytes: NUL, CR LF, 0x80..0xFF")
        << QByteArray("\x7F\x00\r\n\x0D\x0A\x80\x81\x8D\x9F\xA0\xBA\xFE\xFF\x1A\x00\n\r", 18);
}

void TestBaseFileOp::copiesTheFileIntoMemoria()
{
    QFETCH(QByteArray, content);
    BaseFileTest t;
    t.offer(content);

    // click() works on a hidden button as long as it is enabled, and returns after the whole read
    // is done.
    t.button("Command43")->click();

    const qsizetype reached = qMin<qsizetype>(content.size(), kBaseFileBytes);
    for (int r = 0; r < Memoria::Rows; ++r) {
        for (int c = 0; c < Memoria::Cols; ++c) {
            // Cells are filled row by row: offset 99 is row 1, column 35.
            const qsizetype k = qsizetype(r) * Memoria::Cols + c;
            // Three cases: a cell within the file holds its byte, cell (0, 0) becomes 0 when the
            // file is empty, and the rest keep their old value.
            const quint8 expected = k < reached ? quint8(content[k]) : k == 0 ? 0 : kBefore;
            // A plain comparison with QFAIL on a mismatch reports the exact cell, without a
            // QCOMPARE for each of the many thousands of cells.
            if (t.st().memoria(r, c) != expected)
                QFAIL(qPrintable(QStringLiteral("memoria(%1, %2) = %3, expected %4")
                                     .arg(r)
                                     .arg(c)
                                     .arg(t.st().memoria(r, c))
                                     .arg(expected)));
        }
    }
    QCOMPARE(t.fake.messages.texts(), QStringList{QStringLiteral("El archivo se proceso con exito")});
    QCOMPARE(t.fake.messages.shown.first().buttons, MessageBoxes::Buttons::Ok);
    for (QPushButton *b : t.buttons(
             {"Command33", "Command43", "Command13", "Command2", "configuracion", "Command4", "Command1"}))
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    QVERIFY(!t.button("Command3")->isEnabled());
    // The hidden buttons stay hidden: only their state changes.
    QVERIFY(t.button("Command33")->isHidden());
    QVERIFY(t.button("Command43")->isHidden());
    progress &p = t.w->progressWindow();
    QVERIFY(!p.isVisible());
    QCOMPARE(p.windowTitle(), QStringLiteral("Estado de Comunicacion"));
    // isHidden() tells whether the button itself was hidden. isVisible() would be false here
    // anyway, as its window is closed.
    QVERIFY(!p.Command45->isHidden());
}

void TestBaseFileOp::asksForABaseFile()
{
    BaseFileTest t;
    t.offer(pattern(10));
    t.button("Command43")->click();
    QCOMPARE(t.fake.dialogs.asked.size(), 1);
    const FakeFileDialogs::Asked asked = t.fake.dialogs.asked.first();
    QVERIFY(!asked.save);
    QCOMPARE(asked.filter, QStringLiteral("datos base (*.rgt)|*.rgt"));
    QCOMPARE(asked.folder, QStringLiteral("C:\\mis Documentos\\"));
}

void TestBaseFileOp::showsTheProgressWithoutCancel()
{
    BaseFileTest t;
    t.offer(pattern(262144));
    // Created before the click, as the window is shown and closed again within it.
    ProgressWatch watch(t.w->progressWindow());
    t.button("Command43")->click();
    QVERIFY(watch.shown);
    QCOMPARE(watch.title, QStringLiteral("Procesando Archivo"));
    QVERIFY(watch.cancelHidden);
    QCOMPARE(watch.maximum, kMemo);
    // The bar moves row by row up to memo; closing the window then puts it back to 0.
    QList<int> rows;
    // The file ends with row 4095, yet the bar must go on to kMemo = 4098: it follows the rows of
    // the image and not the length of the file.
    for (int r = 1; r <= kMemo; ++r)
        rows.append(r);
    QCOMPARE(watch.positions.mid(0, kMemo), rows);
}

void TestBaseFileOp::failureBeforeTheCopyIsSilent_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("command1Before");
    QTest::addColumn<bool>("command33Before");
    QTest::newRow("dialog cancelled") << true << true << true;
    QTest::newRow("dialog cancelled, not connected") << true << false << false;
    QTest::newRow("file unreadable") << false << true << true;
}

void TestBaseFileOp::failureBeforeTheCopyIsSilent()
{
    QFETCH(bool, cancel);
    QFETCH(bool, command1Before);
    QFETCH(bool, command33Before);
    BaseFileTest t;
    if (cancel) {
        // With no reply queued, the fake dialog acts as cancelled.
        t.fake.dialogs.replies.clear();
    } else {
        t.offer(pattern(100));
        t.fake.files.failRead = true;
    }
    t.button("Command1")->setEnabled(command1Before);
    t.button("Command33")->setEnabled(command33Before);
    // Enabled beforehand, so that finding it disabled later is the effect of the click.
    t.button("Command3")->setEnabled(true);

    t.button("Command43")->click();

    QVERIFY(t.fake.messages.shown.isEmpty());
    // Nothing was copied, not even cell (0, 0).
    QCOMPARE(t.st().memoria(0, 0), kBefore);
    // Cell (1, 35) is where the last of the 100 bytes would have gone.
    QCOMPARE(t.st().memoria(1, 35), kBefore);
    for (QPushButton *b : t.buttons({"Command43", "Command13", "Command2", "configuracion", "Command4"}))
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    QVERIFY(!t.button("Command33")->isEnabled());
    QVERIFY(!t.button("Command3")->isEnabled());
    // Command1 keeps whatever state it had, while Command33 ends up disabled in every case.
    QCOMPARE(t.button("Command1")->isEnabled(), command1Before);
    QVERIFY(!t.w->progressWindow().isVisible());
}

void TestBaseFileOp::failureDuringTheCopyLeavesTheWindowShown()
{
    // A last row beyond the image: the copy fails once it has filled every row there is.
    BaseFileTest t;
    t.st().memo = Memoria::Rows;
    t.offer(pattern(300));
    t.button("Command1")->setEnabled(true);

    t.button("Command43")->click();

    QVERIFY(t.fake.messages.shown.isEmpty());
    // 300 bytes are four full rows and 44 bytes more, so the last one lands at (4, 43) and the
    // next cell is untouched.
    QCOMPARE(t.st().memoria(4, 43), quint8(pattern(300)[299]));
    QCOMPARE(t.st().memoria(4, 44), kBefore);
    // It was enabled before the click. A failure during the copy leaves it disabled, unlike a
    // failure before the copy.
    QVERIFY(!t.button("Command1")->isEnabled());
    QVERIFY(!t.button("Command33")->isEnabled());
    for (QPushButton *b : t.buttons({"Command43", "Command13", "Command2", "configuracion", "Command4"}))
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    progress &p = t.w->progressWindow();
    // The window stays as the copy had set it up, with its working title and without the cancel
    // button.
    QVERIFY(p.isVisible());
    QCOMPARE(p.windowTitle(), QStringLiteral("Procesando Archivo"));
    QVERIFY(p.Command45->isHidden());
}

void TestBaseFileOp::readsNoMoreThanTheImageTakes()
{
    RecordingFiles files;
    FakePlatform fake;
    Platform platform = fake.platform();
    platform.files = &files;
    OperatorWindowDouble w(platform);
    w.state().memo = kMemo;
    // Three times the image, so a read of the whole file would ask for more than the limit checked
    // below.
    files.files.insert(kPath, pattern(3 * kBaseFileBytes));
    fake.dialogs.replies = {kPath};

    w.Command43->click();

    QCOMPARE(files.asked.size(), 1);
    QVERIFY(files.asked.first() <= kBaseFileBytes);
    // A byte of the pattern depends on its offset alone, so the shorter pattern can stand for the
    // start of the longer one.
    QCOMPARE(w.state().memoria(kMemo, 63), quint8(pattern(kBaseFileBytes)[kBaseFileBytes - 1]));
    QCOMPARE(fake.messages.texts(), QStringList{QStringLiteral("El archivo se proceso con exito")});
}

void TestBaseFileOp::aGigabyteFileCostsOnlyTheImage()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("grande.rgt"));
    {
        // The inner scope closes the file, so its content is on disk before the window reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("\x31\x32") == 2);
        // Grows the file to 1,073,741,824 bytes; what follows the first two reads as zeros.
        QVERIFY(file.resize(qint64(1) << 30));
    }
    HostFiles files;
    FakePlatform fake;
    Platform platform = fake.platform();
    platform.files = &files;
    OperatorWindowDouble w(platform);
    w.state().memo = kMemo;
    w.state().memoria.fill(kBefore);
    fake.dialogs.replies = {path};

    w.Command43->click();

    // The text kept in memory is as long as the image, however large the file is.
    QCOMPARE(w.state().baseText.size(), kBaseFileBytes);
    QCOMPARE(w.state().memoria(0, 0), quint8(0x31));
    QCOMPARE(w.state().memoria(0, 1), quint8(0x32));
    // Memoria held kBefore, so a zero in the image's last cell was really copied from the file.
    // The row after it keeps the old value.
    QCOMPARE(w.state().memoria(kMemo, 63), quint8(0));
    QCOMPARE(w.state().memoria(kMemo + 1, 0), kBefore);
    QVERIFY(w.Command33->isEnabled());
}

QTEST_MAIN(TestBaseFileOp)
#include "tst_basefile_op.moc"
