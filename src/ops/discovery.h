// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class OperatorWindow;

// Discovery of the logger's port, on channel 1.
class Discovery
{
public:
    explicit Discovery(OperatorWindow &w);

    // Asks the operator, then probes ports 1 to 12 in order; the first that answers wins. done(true) when
    // the logger answered: numpuerto holds its port and Command1 shows it; the caller then starts the
    // configuration read. done(false) when the operator declined or no port answered.
    void puerto(std::function<void(bool)> done);

private:
    OperatorWindow &w;
    std::function<void(bool)> m_done;
};
