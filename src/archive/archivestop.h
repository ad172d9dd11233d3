// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// A request that the archive stop what it is doing, made from any thread while the archive works on its own.
// The archive looks at it between statements and, on PostgreSQL, a request also cancels the statement the
// server is running. A request never waits: the caller may give up on the archive's thread at once (a server
// that no longer answers keeps that thread waiting), and nothing here is held while anything blocks.
class ArchiveStop
{
public:
    // Returns at once; the cancel, when there is one, goes out from a thread of its own.
    void request();
    bool requested() const { return m_requested.load(); }

    // The archive's side: how a request cuts a running statement short (empty: it does not). One archive at a
    // time uses a stop.
    void setCanceller(std::function<void()> cancel);

private:
    std::atomic<bool> m_requested{false};
    std::mutex m_mutex; // guards only the copy of m_cancel
    std::shared_ptr<const std::function<void()>> m_cancel;
};
