// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivestop.h"

#include <system_error>
#include <thread>

void ArchiveStop::request()
{
    m_requested = true;
    std::shared_ptr<const std::function<void()>> cancel;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        cancel = m_cancel;
    }
    if (!cancel)
        return;
    // Detached: a cancel sent to a server that no longer answers waits as long as it does, and that must keep
    // nobody waiting. It holds its own reference to what it needs.
    try {
        std::thread([cancel] { (*cancel)(); }).detach();
    } catch (const std::system_error &) {
        // No thread to spare: the archive still sees the request between statements.
    }
}

void ArchiveStop::setCanceller(std::function<void()> cancel)
{
    auto shared = cancel ? std::make_shared<const std::function<void()>>(std::move(cancel)) : nullptr;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_cancel = std::move(shared);
}
