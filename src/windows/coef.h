// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// The sensor-coefficients form: two boxes per sensor row and per auxiliary-input row. Nothing fills or reads
// them; closing the window discards what was typed.
class coef : public QWidget
{
    Q_OBJECT
public:
    explicit coef(QWidget *parent = nullptr);
};
