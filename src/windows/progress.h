// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// Shows how far a long operation has come: a bar, the time elapsed since a download started, and a cancel
// button that only the download leaves visible. Closing it brings back its design state for the next time it
// is shown.
class progress : public QWidget
{
    Q_OBJECT
public:
    explicit progress(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void showWindow();
    void showBar(int maximum);
    void setBar(int value);
    void hideBar();
    void setCancelVisible(bool visible);
    void closeWindow();
    void setElapsed(const QString &text);

    QProgressBar *ProgressBar1;
    QLabel *Label1;
    QPushButton *Command45;

signals:
    void cancelClicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void restoreDesign();
};
