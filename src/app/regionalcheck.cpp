// SPDX-License-Identifier: GPL-3.0-or-later
#include "regionalcheck.h"

#include "platform/messagebox.h"
#include "platform/regionalstore.h"

#include <QChar>
#include <QString>

namespace {

struct Setting
{
    const char *name;
    const char *required;
    const char *label;
};

// In the order they are compared.
constexpr Setting Settings[] = {
    {"iDigits", "2", "Numero de Digitos Decimales: "},
    {"sThousand", ",", "Separador de miles: "},
    {"sDecimal", ".", "Separador Decimal: "},
    {"sShortDate", "dd/MM/yyyy", "Formato de Fecha: "},
    {"sTimeFormat", "HH:mm:ss", "Formato de Hora: "},
    {"sList", ",", "Separador de Lista: "},
    {"sMonDecimalSep", ".", "Separador Decimal Monetario: "},
    {"sMonThousandSep", ",", "Separador de Miles Monetario: "},
};

// In the order they are written.
constexpr const char *WriteOrder[] = {"sList",     "sTimeFormat", "sShortDate",     "sDecimal",
                                      "sThousand", "iDigits",     "sMonDecimalSep", "sMonThousandSep"};

const char *required(const char *name)
{
    for (const Setting &s : Settings)
        if (qstrcmp(s.name, name) == 0)
            return s.required;
    return "";
}

} // namespace

bool checkRegionalSettings(RegionalStore &store, MessageBoxes &messages)
{
    const QChar cr(13);
    QString text = QStringLiteral("Su Configuracion Regional no es la apropiada para este sistema.") + cr +
                   QStringLiteral("Desea cambiar estos valores?") + cr;
    bool right = true;
    for (const Setting &s : Settings) {
        const QString value = store.read(QString::fromLatin1(s.name));
        if (value.compare(QString::fromLatin1(s.required), Qt::CaseSensitive) != 0) {
            text += cr + QString::fromUtf8(s.label) + value;
            right = false;
        }
    }
    if (right)
        return true;

    text += cr + QString(cr) + QStringLiteral(" Si decide Cancelar  el Sistema se Cerrará");
    if (messages.show(text, MessageBoxes::Buttons::OkCancel, MessageBoxes::Icon::Exclamation) !=
        MessageBoxes::Answer::Ok)
        return false;
    for (const char *name : WriteOrder)
        store.write(QString::fromLatin1(name), QString::fromLatin1(required(name)));
    return true;
}
