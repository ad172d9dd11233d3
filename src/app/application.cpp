// SPDX-License-Identifier: GPL-3.0-or-later
#include "application.h"

#include "platform/qttranslation.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#ifndef TELELOG_VERSION
#define TELELOG_VERSION "0"
#endif

void setUpApplication(QCoreApplication &app)
{
    QCoreApplication::setApplicationName(QStringLiteral("TeleLog"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TELELOG_VERSION));
    installQtSpanish(app);
}

CommandLineAnswer readCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Comunicación con el Equipo Registrador VINTOR de una estación meteorológica: "
                       "configuración, descarga de datos y datos en línea."));
    // Spanish help texts of its own: Qt's translation lacks some, and its --help-all lists options that the
    // program does not take.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Muestra esta ayuda."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Muestra la versión del programa."));
    parser.addOptions({help, version});

    CommandLineAnswer answer;
    const QString program = QStringLiteral("telelog");
    if (!parser.parse(arguments)) {
        answer = {false, 2, {}, program + QStringLiteral(": ") + parser.errorText() + u'\n'};
    } else if (parser.isSet(help)) {
        answer = {false, 0, parser.helpText(), {}};
    } else if (parser.isSet(version)) {
        answer = {false,
                  0,
                  QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n',
                  {}};
    } else if (!parser.positionalArguments().isEmpty()) {
        // Nothing the program does takes an argument: a port name or a file given here would be lost unseen.
        answer = {false,
                  2,
                  {},
                  program + QStringLiteral(": argumento inesperado «") +
                      parser.positionalArguments().first() +
                      QStringLiteral("»; telelog --help muestra las opciones\n")};
    }
    return answer;
}
