// SPDX-License-Identifier: GPL-3.0-or-later
#include "pgsession.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <memory>

#if defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

namespace {

// libpq's own types, opaque to this program.
struct PGconn;
struct PGcancel;
using NoticeProcessor = void (*)(void *arg, const char *message);

// The libpq entry points, filled in by libpq(). A pointer stays null when its lookup fails, so it
// must be tested before a call. The signatures must match libpq's own, because the casts from
// dlsym leave the compiler nothing to check.
struct Libpq
{
    PGcancel *(*getCancel)(PGconn *) = nullptr;
    int (*cancel)(PGcancel *, char *errbuf, int errbufsize) = nullptr;
    void (*freeCancel)(PGcancel *) = nullptr;
    NoticeProcessor (*setNoticeProcessor)(PGconn *, NoticeProcessor, void *) = nullptr;
};

// The lookup runs once, on the first call, and its outcome is kept: the driver must have loaded
// libpq by then, or the pointers stay null for the rest of the run.
const Libpq &libpq()
{
    static const Libpq functions = [] {
        Libpq f;
#if defined(Q_OS_UNIX)
        // The library the driver already loaded, not a second copy.
        void *library = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            return f;
        f.getCancel = reinterpret_cast<decltype(f.getCancel)>(::dlsym(library, "PQgetCancel"));
        f.cancel = reinterpret_cast<decltype(f.cancel)>(::dlsym(library, "PQcancel"));
        f.freeCancel = reinterpret_cast<decltype(f.freeCancel)>(::dlsym(library, "PQfreeCancel"));
        f.setNoticeProcessor =
            reinterpret_cast<decltype(f.setNoticeProcessor)>(::dlsym(library, "PQsetNoticeProcessor"));
#endif
        return f;
    }();
    return functions;
}

PGconn *connectionOf(const QSqlDatabase &db)
{
    const QSqlDriver *driver = db.driver();
    if (!driver)
        return nullptr;
    // The type name is checked before the cast below, so another driver's handle gives null
    // instead of being read as a PGconn.
    const QVariant handle = driver->handle();
    // PGconn is libpq's name for its struct pg_conn; Qt's type name may be either.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    // The variant holds the pointer itself, so its data is the address of a PGconn* and takes one
    // dereference.
    return *static_cast<PGconn *const *>(handle.constData());
}

void ignoreNotice(void *, const char *) {}

} // namespace

std::function<void()> pgCanceller(const QSqlDatabase &db)
{
    const Libpq &f = libpq();
    PGconn *conn = connectionOf(db);
    if (!conn || !f.getCancel || !f.cancel || !f.freeCancel)
        return {};
    PGcancel *handle = f.getCancel(conn);
    if (!handle)
        return {};
    // Copies of the returned function share this handle, and PQfreeCancel runs when the last of
    // them goes.
    const std::shared_ptr<PGcancel> cancel(handle, f.freeCancel);
    return [cancel, send = f.cancel] {
        // PQcancel writes its error text here; neither the text nor the result is passed on.
        char reason[256];
        send(cancel.get(), reason, int(sizeof reason));
    };
}

void pgSilenceNotices(const QSqlDatabase &db)
{
    const Libpq &f = libpq();
    if (PGconn *conn = connectionOf(db); conn && f.setNoticeProcessor)
        f.setNoticeProcessor(conn, ignoreNotice, nullptr);
}
