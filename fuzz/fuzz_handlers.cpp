// SPDX-License-Identifier: GPL-3.0-or-later
// Every receive handler and button of the main window, driven by an arbitrary stream of operations: the
// logger sends arbitrary bytes in arbitrary chunks, raises line events or is unplugged, and the operator
// clicks, types, answers message boxes and names files in between. Whatever arrives, nothing crashes, memoria
// is never touched past the rows an image can hold, and its row and column counters stay inside it.

#include "app/inicio.h"
#include "fakeplatform.h"
#include "fuzzapp.h"
#include "link/serialchannel.h"
#include "windows/progress.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kLoggerPort = 2;
constexpr quint8 kUntouched = 0x5A;
// Rows no download or base file fills: they must keep what they held.
constexpr int kFirstSpareRow = kMemo + 1;

struct Input
{
    const uint8_t *data;
    size_t size;
    size_t pos = 0;

    bool atEnd() const { return pos >= size; }
    quint8 next() { return pos < size ? data[pos++] : 0; }
    QByteArray take(size_t n)
    {
        n = std::min(n, size - pos);
        QByteArray bytes(reinterpret_cast<const char *>(data + pos), qsizetype(n));
        pos += n;
        return bytes;
    }
};

// What the logger does with each byte the program writes.
enum class Script
{
    Silent,
    FromInput,
    Echo,
    Download,
    Probe,
    Count
};

struct Logger
{
    FakeLine *line = nullptr;
    // What the logger says in turn to the program's bytes, loaded from the input.
    QByteArray tape;
    qsizetype played = 0;
    Script script = Script::Silent;
    int replyLength = 1;
    int stage = 0;
    int block = 0;
    quint8 seed = 0;
    // Answers left for this input: enough for a whole download and its handshake.
    int budget = 5000;

    void onByte(quint8 byte)
    {
        // A logger that answers in no time would keep live mode going for ever within one input.
        if (script != Script::Silent && --budget < 0)
            return;
        switch (script) {
        case Script::Silent:
        case Script::Count:
            return;
        case Script::FromInput:
            play();
            return;
        case Script::Echo:
            line->send(QByteArray(1, char(byte)));
            return;
        case Script::Probe:
            if (byte == 0xBE)
                line->send(QByteArray(31, char(seed)));
            else
                play();
            return;
        case Script::Download:
            if (stage == 0 && byte == 0x55) {
                stage = 1;
                line->send("\x55");
            } else if (stage == 1 && byte == 0xAA) {
                stage = 2;
                line->send("\xAA");
            } else if (stage == 2 && byte == 0x55) {
                QByteArray bytes(64, '\0');
                for (int j = 0; j < 64; ++j)
                    bytes[j] = char((block * 7 + j * 3 + seed) & 0xFF);
                ++block;
                line->send(bytes);
            }
            return;
        }
    }

    void play()
    {
        line->send(tape.mid(played, replyLength));
        played += replyLength;
    }
};

const int kLineEvents[] = {0, 1, 2, 3, 4, 5, 6, 7, 1001, 1002, 1004, 1006, 1008, 1009, 1010, 1011, 9999};
const char *const kButtons[] = {"configuracion", "Command2",  "Command3",  "Command1", "Command4",
                                "Command13",     "Command43", "Command33", "Command5", "salir"};
const char *const kEdits[] = {"Text10", "MaskEdBox2", "fecha1", "Text2", "Text3", "Text4", "Text5", "Text7"};
const int kKeys[] = {Qt::Key_Backspace, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape,
                     Qt::Key_Delete,    Qt::Key_Left,   Qt::Key_Tab};

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

void checkState(inicio &w)
{
    MainState &st = w.state();
    check(st.memo == kMemo);
    check(st.conti >= 0 && st.conti <= kMemo + 1);
    check(st.contj >= 0 && st.contj < Memoria::Cols);
    check(st.trama.isEmpty() || st.trama.size() == 107);
    // The serial-number box takes digits only, however they came, and never more than eight characters: what
    // is not a digit can only be left of its design text "Text10".
    const QString serial = w.Text10->text();
    check(serial.size() <= 8);
    const QString design = QStringLiteral("Text");
    qsizetype kept = 0;
    for (const QChar c : serial) {
        if (c.isDigit())
            continue;
        while (kept < design.size() && design.at(kept) != c)
            ++kept;
        check(kept < design.size());
        ++kept;
    }
}

void key(QWidget *target, quint8 code)
{
    int k;
    QString text;
    if (code < 0xC0) {
        const char c = char(0x20 + code % 0x5F);
        k = QChar::fromLatin1(c).toUpper().unicode();
        text = QString(QLatin1Char(c));
    } else {
        k = kKeys[code % std::size(kKeys)];
        if (k == Qt::Key_Return || k == Qt::Key_Enter)
            text = QStringLiteral("\r");
        else if (k == Qt::Key_Backspace)
            text = QStringLiteral("\b");
    }
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzApplication("fuzz_handlers");
    Input in{data, size};

    FakePlatform fake;
    // A nested pass of event processing inside a box would depend on what the host queued meanwhile.
    fake.messages.processEvents = false;
    Logger logger;
    logger.line = fake.bus.addLine(kLoggerPort);
    logger.line->onByte = [&logger](quint8 byte) { logger.onByte(byte); };

    inicio w(fake.platform(), SessionThreading::CallerThread);
    w.setExitHandler([] {});
    MainState &st = w.state();
    st.memo = kMemo;
    for (int r = kFirstSpareRow; r < Memoria::Rows; ++r)
        std::memset(st.memoria.row(r), kUntouched, Memoria::Cols);

    // Half of the runs start as after a successful discovery, the others as after a failed one.
    if (in.next() & 1) {
        st.numpuerto = kLoggerPort;
        st.conectado = true;
        for (int c = 1; c <= 6; ++c) {
            w.channel(c).setPort(kLoggerPort);
            w.channel(c).configure(c == 6 ? 31 : c == 1 ? 21 : 1);
        }
    }

    while (!in.atEnd()) {
        const quint8 op = in.next();
        switch (op % 12) {
        case 0:
            logger.line->send(in.take(in.next() % 80));
            break;
        case 1:
            logger.line->sendLineEvent(kLineEvents[in.next() % std::size(kLineEvents)]);
            break;
        case 2:
            logger.line->unplug();
            break;
        case 3:
        case 4:
            w.findChild<QPushButton *>(QString::fromLatin1(kButtons[in.next() % std::size(kButtons)]))
                ->click();
            break;
        case 5:
            logger.script = Script(in.next() % int(Script::Count));
            logger.replyLength = 1 + in.next() % 4;
            logger.seed = in.next();
            logger.stage = 0;
            logger.block = 0;
            logger.tape = in.take(in.next() * 2u);
            logger.played = 0;
            break;
        case 6: {
            static const MessageBoxes::Answer answers[] = {
                MessageBoxes::Answer::Ok, MessageBoxes::Answer::Cancel, MessageBoxes::Answer::Yes,
                MessageBoxes::Answer::No};
            if (fake.messages.answers.size() < 8)
                fake.messages.answers.append(answers[in.next() % 4]);
            break;
        }
        case 7: {
            const quint8 which = in.next();
            if (fake.dialogs.replies.size() < 8) {
                static const char *const names[] = {"", "/datos/descarga.CSV", "/base.rgt", "/no/existe.rgt"};
                fake.dialogs.replies.append(QString::fromLatin1(names[which % 4]));
            }
            if (which & 0x10)
                fake.files.files.insert(QStringLiteral("/base.rgt"), in.take(in.next() * 16u));
            fake.files.failRead = which & 0x20;
            fake.files.failWrite = which & 0x40;
            break;
        }
        case 8: {
            auto *edit = w.findChild<QLineEdit *>(QString::fromLatin1(kEdits[in.next() % std::size(kEdits)]));
            const quint8 mode = in.next();
            if (mode < 0xF0)
                key(edit, mode);
            else
                edit->insert(QString::fromLatin1(in.take(mode % 16)));
            break;
        }
        case 9: {
            const quint8 which = in.next() % 8;
            if (which < 6)
                w.option(which + 1)->click();
            else
                w.Check1->click();
            break;
        }
        case 10:
            switch (in.next() % 3) {
            case 0:
                QMetaObject::invokeMethod(w.Timer1, "timeout");
                break;
            case 1:
                QMetaObject::invokeMethod(w.Timer4, "timeout");
                break;
            default:
                w.progressWindow().Command45->click();
                break;
            }
            break;
        case 11: {
            // Long enough for a whole download and its export to run through.
            const int rounds = 1 + in.next() * 20;
            fake.clock.advance(in.next() * 100);
            for (int i = 0; i < rounds; ++i)
                QCoreApplication::processEvents();
            break;
        }
        }
        QCoreApplication::processEvents();
        checkState(w);
    }

    for (int r = kFirstSpareRow; r < Memoria::Rows; ++r)
        check(std::all_of(st.memoria.row(r), st.memoria.row(r) + Memoria::Cols,
                          [](quint8 b) { return b == kUntouched; }));
    return 0;
}
