// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A browser driven as a person would use it: chromedriver started by the test on a loopback port, one
// headless Chromium session over WebDriver's HTTP and JSON, its pages opened, clicked and read back.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

// A free TCP port on 127.0.0.1 at the time of the call.
quint16 freeLoopbackPort();

// A plain HTTP answer on loopback, for the pages' own links.
struct HttpAnswer
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};
HttpAnswer httpGet(QNetworkAccessManager &network, const QUrl &url, int timeoutMs = 10000);

class WebDriver
{
public:
    WebDriver() = default;
    ~WebDriver();
    WebDriver(const WebDriver &) = delete;
    WebDriver &operator=(const WebDriver &) = delete;

    static QString chromiumPath();
    static QString chromedriverPath();

    // Starts chromedriver and opens a session: a desktop window of that size, or with phone set, Chromium's
    // emulation of a phone whose screen is that size. False with the reason in error.
    bool start(QSize window, bool phone, QString *error);

    // WebDriver's commands; each returns the command's value, or nullopt with the failure in lastError().
    std::optional<QJsonValue> navigate(const QUrl &url);
    std::optional<QJsonValue> execute(const QString &script, const QJsonArray &args = {});
    std::optional<QString> findElement(const QString &css);
    std::optional<QJsonValue> click(const QString &element);
    std::optional<QJsonValue> perform(const QJsonArray &actions);
    std::optional<QJsonValue> setWindowSize(QSize size);
    // The browser's console since the last call: {level, message, timestamp} entries.
    std::optional<QJsonArray> browserLog();

    // An element reference as a script argument or an action's origin.
    static QJsonObject elementRef(const QString &element);

    const QString &lastError() const { return m_error; }

private:
    std::optional<QJsonValue> command(const QByteArray &method, const QString &path,
                                      const QJsonObject &body = {}, int timeoutMs = 30000);

    QTemporaryDir m_profile;
    QProcess m_driver;
    QNetworkAccessManager m_network;
    QUrl m_base;
    QString m_session;
    QString m_error;
};
