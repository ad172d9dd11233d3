#include "coef.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

namespace {

QFont headingFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setBold(true);
    return font;
}

// A limit on typing only, as a design-time text may be longer: the box takes no character that would make its
// text longer than both the limit and what it holds already. A maximum length would cut "Text18" to "Text".
class TypingLimit : public QValidator
{
public:
    TypingLimit(int limit, const QString &text, QObject *parent)
        : QValidator(parent), limit(limit), accepted(text.size())
    {}

    State validate(QString &input, int &) const override
    {
        if (input.size() > limit && input.size() > accepted)
            return Invalid;
        accepted = input.size();
        return Acceptable;
    }

private:
    const int limit;
    mutable qsizetype accepted;
};

QLineEdit *box(QWidget *parent, int n, int x, int y, int width, int typingLimit = 0)
{
    auto *edit = new QLineEdit(QStringLiteral("Text%1").arg(n), parent);
    edit->setObjectName(QStringLiteral("Text%1").arg(n));
    edit->setAccessibleName(edit->objectName());
    if (typingLimit > 0)
        edit->setValidator(new TypingLimit(typingLimit, edit->text(), edit));
    edit->setGeometry(x, y, width, 22);
    return edit;
}

} // namespace

// Client area 8115 x 7950 twips.
coef::coef(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("coef"));
    setWindowTitle(QStringLiteral("coeficientes"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(541, 530);

    auto *label1 = new QLabel(QStringLiteral("Sensores  Vintor"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setFont(headingFont());
    label1->setGeometry(12, 10, 250, 22);

    auto *label2 = new QLabel(QStringLiteral("Entradas Auxiliares"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setFont(headingFont());
    label2->setGeometry(282, 10, 250, 22);

    auto *divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("Line1"));
    divider->setFrameShape(QFrame::VLine);
    divider->setGeometry(268, 8, 4, 470);

    const char *sensors[] = {"humedad", "Temperatura", "P. Atm",  "Rad.",
                             "Ane.",    "Pluvio.",     "humedad", "humedad"};
    const char *aux[] = {"aux00", "aux10", "aux01", "aux11", "aux02", "aux12", "aux03", "aux13"};
    for (int row = 0; row < 8; ++row) {
        const int y = 44 + row * 52;
        auto *sensor = new QLabel(QString::fromLatin1(sensors[row]), this);
        sensor->setObjectName(QStringLiteral("Label4_%1").arg(row));
        sensor->setGeometry(12, y, 80, 22);
        auto *left = box(this, 2 * row + 1, 94, y, 80);
        box(this, 2 * row + 2, 180, y, 80);
        sensor->setBuddy(left);

        auto *input = new QLabel(QString::fromLatin1(aux[row]), this);
        input->setObjectName(QStringLiteral("Label3_%1").arg(row));
        input->setGeometry(282, y, 50, 22);
        auto *auxLeft = box(this, 17 + 2 * row, 334, y, 56);
        box(this, 18 + 2 * row, 450, y, 70, 4);
        input->setBuddy(auxLeft);
    }

    auto *vo = new QLabel(QStringLiteral("* Vo +"), this);
    vo->setObjectName(QStringLiteral("Label6"));
    vo->setFont(headingFont());
    vo->setGeometry(392, 44, 56, 22);

    auto *equals = new QLabel(QStringLiteral("="), this);
    equals->setObjectName(QStringLiteral("Label5"));
    equals->setFont(headingFont());
    equals->setGeometry(524, 44, 14, 22);

    auto *command3 = new QPushButton(QStringLiteral("Command3"), this);
    command3->setObjectName(QStringLiteral("Command3"));
    command3->setGeometry(12, 490, 100, 28);
    auto *command2 = new QPushButton(QStringLiteral("Command2"), this);
    command2->setObjectName(QStringLiteral("Command2"));
    command2->setGeometry(120, 490, 100, 28);
    auto *command1 = new QPushButton(QStringLiteral("Salir "), this);
    command1->setObjectName(QStringLiteral("Command1"));
    command1->setGeometry(429, 490, 100, 28);
    connect(command1, &QPushButton::clicked, this, &QWidget::close);
}
