// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// The splash window: one picture, no controls.
class presenta : public QWidget
{
    Q_OBJECT
public:
    explicit presenta(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
