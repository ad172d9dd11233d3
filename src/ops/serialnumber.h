#pragma once

#include <memory>

class QKeyEvent;
class QObject;
class inicio;

// Writing the serial number typed into Text10 on channel 3.
class SerialNumber
{
public:
    explicit SerialNumber(inicio &w);
    ~SerialNumber();
    // Installs the key filter on Text10.
    void attach();
    void receive(); // receive handler of channel 3

    // The key handler of Text10; true when the key is discarded (it never reaches the text).
    bool keyPress(const QKeyEvent &event);

private:
    void send();

    inicio &w;
    std::unique_ptr<QObject> m_filter;
};
