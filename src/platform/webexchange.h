// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// One request of the web service as its handler sees it: nothing of the socket, so that a handler runs on any
// thread and a test calls it directly.
struct WebRequest
{
    QByteArray method; // "GET", "HEAD", ...
    // The path and the query as the client sent them, percent-encoding kept: a route matches the encoded
    // text, so "%2e%2e%2f" never turns into a path of its own.
    QByteArray path;
    QByteArray query;
    QByteArray ifNoneMatch;
};

struct WebResponse
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    // Beyond those every answer carries (length, security policy, content sniffing).
    QList<QPair<QByteArray, QByteArray>> headers;
    // Added to the request's line in the log: why an answer is 503, never a query's values.
    QString logNote;
};

// Answers requests on one worker thread; each worker has a handler of its own.
class WebHandler
{
public:
    virtual ~WebHandler() = default;
    virtual WebResponse handle(const WebRequest &request) = 0;
};
