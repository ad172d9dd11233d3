// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

class QKeyEvent;
class QObject;
class OperatorWindow;

// Writing the serial number typed into Text10 on channel 3.
class SerialProgramming
{
public:
    explicit SerialProgramming(OperatorWindow &w);
    ~SerialProgramming();
    // Installs the key filter on Text10.
    void attach();

    // The key handler of Text10; true when the key is discarded (it never reaches the text).
    bool keyPress(const QKeyEvent &event);

private:
    void send();

    OperatorWindow &w;
    std::unique_ptr<QObject> m_filter;
    bool m_active = false;
    bool m_holdsWait = false;
};
