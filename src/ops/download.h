// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class OperatorWindow;

// "Importar datos desde equipo y exportar a excell (csv)": the operator's side of the memory download on
// channel 4.
class Download
{
public:
    explicit Download(OperatorWindow &w);
    void click();
    void cancel(); // the progress window's cancel button

private:
    // What every end of the block exchange does before it reports.
    void endOfExchange();

    OperatorWindow &w;
    enum class Stage
    {
        Idle,
        // Asked for; the session's events of an earlier download given up may still come, and are passed
        // over until this one's channel opens.
        Asked,
        Running,
    };
    Stage m_stage = Stage::Idle;
    bool m_holdsWait = false;
};
