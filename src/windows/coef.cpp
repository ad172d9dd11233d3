// SPDX-License-Identifier: GPL-3.0-or-later
#include "coef.h"

#include "ui_coef.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

namespace {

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

} // namespace

coef::coef(QWidget *parent) : QWidget(parent, Qt::Window)
{
    // The form: client area 8115 x 7950 twips at 15 twips per pixel, the sensor rows left and the
    // auxiliary-input rows right.
    Ui::coef form;
    form.setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);

    // A fixed-pitch font wherever "Courier New" is missing.
    for (QLabel *label : {form.Label1, form.Label2, form.Label6, form.Label5}) {
        QFont font = label->font();
        font.setStyleHint(QFont::TypeWriter);
        label->setFont(font);
    }
    // The right box of each auxiliary-input row.
    for (QLineEdit *edit : {form.Text18, form.Text20, form.Text22, form.Text24, form.Text26, form.Text28,
                            form.Text30, form.Text32})
        edit->setValidator(new TypingLimit(4, edit->text(), edit));
    connect(form.Command1, &QPushButton::clicked, this, &QWidget::close);
}
