// SPDX-License-Identifier: GPL-3.0-or-later
#include "operatorwindow.h"

#include "data/numberformat.h"

#include <QLineEdit>
#include <QPushButton>

void OperatorWindow::offerReconnect()
{
    ui().Command1->setEnabled(true);
    ui().Command1->setText(QStringLiteral(" Conectar con Registrador ? "));
}

void OperatorWindow::enableOperations()
{
    for (QPushButton *button :
         {ui().Command43, ui().Command13, ui().Command2, ui().configuracion, ui().Command4})
        button->setEnabled(true);
}

void OperatorWindow::showHora()
{
    ui().MaskEdBox2->setText(timeText(timeOfDay(state().hora)));
}

void OperatorWindow::showFecha(const QDate &date)
{
    ui().fecha1->setText(dateText(date));
}
