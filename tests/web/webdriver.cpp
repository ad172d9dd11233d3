// SPDX-License-Identifier: GPL-3.0-or-later
#include "webdriver.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <signal.h>
#include <unistd.h>

namespace {

// The key under which WebDriver names an element in JSON.
const QString kElementKey = QStringLiteral("element-6066-11e4-a52e-4f735466cecf");

// The reply, finished within timeoutMs, or nullptr after aborting it.
QNetworkReply *finished(QNetworkReply *reply, int timeoutMs)
{
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !done.wait(timeoutMs)) {
        reply->abort();
        reply->deleteLater();
        return nullptr;
    }
    return reply;
}

} // namespace

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

HttpAnswer httpGet(QNetworkAccessManager &network, const QUrl &url, int timeoutMs)
{
    HttpAnswer answer;
    QNetworkReply *reply = finished(network.get(QNetworkRequest(url)), timeoutMs);
    if (!reply)
        return answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    answer.body = reply->readAll();
    reply->deleteLater();
    return answer;
}

WebDriver::~WebDriver()
{
    if (!m_session.isEmpty())
        command("DELETE", QStringLiteral("/session/%1").arg(m_session), {}, 10000);
    const qint64 group = m_driver.processId();
    if (m_driver.state() != QProcess::NotRunning) {
        m_driver.terminate();
        if (!m_driver.waitForFinished(5000)) {
            m_driver.kill();
            m_driver.waitForFinished(5000);
        }
    }
    // A browser that its driver left behind (a session that never closed) goes with the driver's group.
    if (group > 0)
        ::kill(-pid_t(group), SIGKILL);
}

QString WebDriver::chromiumPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

QString WebDriver::chromedriverPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("chromedriver"));
}

bool WebDriver::start(QSize window, bool phone, QString *error)
{
    const quint16 port = freeLoopbackPort();
    if (!port || !m_profile.isValid()) {
        *error = QStringLiteral("no free loopback port or temporary folder for chromedriver");
        return false;
    }
    m_base = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    m_driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_driver.setStandardOutputFile(QProcess::nullDevice());
    // chromedriver and the browsers it starts in a process group of their own, which the test ends whole.
    m_driver.setChildProcessModifier([] { ::setpgid(0, 0); });
    m_driver.start(chromedriverPath(), {QStringLiteral("--port=%1").arg(port)});
    if (!m_driver.waitForStarted(5000)) {
        *error = QStringLiteral("chromedriver did not start: ") + m_driver.errorString();
        return false;
    }
    const bool ready = QTest::qWaitFor(
        [&] {
            return command("GET", QStringLiteral("/status"), {}, 1000)
                .value_or(QJsonValue())
                .toObject()
                .value(QStringLiteral("ready"))
                .toBool();
        },
        10000);
    if (!ready) {
        *error = QStringLiteral("chromedriver did not answer on port %1: %2").arg(port).arg(m_error);
        return false;
    }

    QJsonArray args{QStringLiteral("--headless=new"),
                    QStringLiteral("--no-sandbox"),
                    QStringLiteral("--disable-gpu"),
                    QStringLiteral("--no-first-run"),
                    QStringLiteral("--disable-extensions"),
                    QStringLiteral("--disable-background-networking"),
                    QStringLiteral("--user-data-dir=") + m_profile.path()};
    QJsonObject chrome{{QStringLiteral("binary"), chromiumPath()}};
    if (phone) {
        chrome.insert(QStringLiteral("mobileEmulation"),
                      QJsonObject{{QStringLiteral("deviceMetrics"),
                                   QJsonObject{{QStringLiteral("width"), window.width()},
                                               {QStringLiteral("height"), window.height()},
                                               {QStringLiteral("pixelRatio"), 2},
                                               {QStringLiteral("touch"), false}}}});
    } else {
        args.append(QStringLiteral("--window-size=%1,%2").arg(window.width()).arg(window.height()));
    }
    chrome.insert(QStringLiteral("args"), args);
    const QJsonObject capabilities{
        {QStringLiteral("browserName"), QStringLiteral("chrome")},
        {QStringLiteral("goog:chromeOptions"), chrome},
        {QStringLiteral("goog:loggingPrefs"),
         QJsonObject{{QStringLiteral("browser"), QStringLiteral("ALL")}}},
    };
    const std::optional<QJsonValue> session =
        command("POST", QStringLiteral("/session"),
                QJsonObject{{QStringLiteral("capabilities"),
                             QJsonObject{{QStringLiteral("alwaysMatch"), capabilities}}}},
                60000);
    if (!session) {
        *error = QStringLiteral("Chromium did not open a session: ") + m_error;
        return false;
    }
    m_session = session->toObject().value(QStringLiteral("sessionId")).toString();
    return !m_session.isEmpty();
}

std::optional<QJsonValue> WebDriver::navigate(const QUrl &url)
{
    return command("POST", QStringLiteral("/session/%1/url").arg(m_session),
                   QJsonObject{{QStringLiteral("url"), url.toString()}});
}

std::optional<QJsonValue> WebDriver::execute(const QString &script, const QJsonArray &args)
{
    return command("POST", QStringLiteral("/session/%1/execute/sync").arg(m_session),
                   QJsonObject{{QStringLiteral("script"), script}, {QStringLiteral("args"), args}});
}

std::optional<QString> WebDriver::findElement(const QString &css)
{
    const std::optional<QJsonValue> v =
        command("POST", QStringLiteral("/session/%1/element").arg(m_session),
                QJsonObject{{QStringLiteral("using"), QStringLiteral("css selector")},
                            {QStringLiteral("value"), css}});
    if (!v)
        return std::nullopt;
    return v->toObject().value(kElementKey).toString();
}

std::optional<QJsonValue> WebDriver::click(const QString &element)
{
    return command("POST", QStringLiteral("/session/%1/element/%2/click").arg(m_session, element));
}

std::optional<QJsonValue> WebDriver::perform(const QJsonArray &actions)
{
    return command("POST", QStringLiteral("/session/%1/actions").arg(m_session),
                   QJsonObject{{QStringLiteral("actions"), actions}});
}

std::optional<QJsonValue> WebDriver::setWindowSize(QSize size)
{
    return command(
        "POST", QStringLiteral("/session/%1/window/rect").arg(m_session),
        QJsonObject{{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}});
}

std::optional<QJsonArray> WebDriver::browserLog()
{
    const std::optional<QJsonValue> v =
        command("POST", QStringLiteral("/session/%1/se/log").arg(m_session),
                QJsonObject{{QStringLiteral("type"), QStringLiteral("browser")}});
    if (!v)
        return std::nullopt;
    return v->toArray();
}

QJsonObject WebDriver::elementRef(const QString &element)
{
    return QJsonObject{{kElementKey, element}};
}

std::optional<QJsonValue> WebDriver::command(const QByteArray &method, const QString &path,
                                             const QJsonObject &body, int timeoutMs)
{
    QUrl url = m_base;
    url.setPath(path);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray payload = method == "GET" || method == "DELETE"
                                   ? QByteArray()
                                   : QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkReply *reply = finished(m_network.sendCustomRequest(request, method, payload), timeoutMs);
    if (!reply) {
        m_error = QStringLiteral("%1 %2: no answer within %3 ms")
                      .arg(QString::fromLatin1(method), path)
                      .arg(timeoutMs);
        return std::nullopt;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray text = reply->readAll();
    reply->deleteLater();
    QJsonParseError parse;
    const QJsonValue value = QJsonDocument::fromJson(text, &parse).object().value(QStringLiteral("value"));
    if (status != 200 || parse.error != QJsonParseError::NoError) {
        m_error = QStringLiteral("%1 %2: %3 %4")
                      .arg(QString::fromLatin1(method), path)
                      .arg(status)
                      .arg(QString::fromUtf8(text.left(2000)));
        return std::nullopt;
    }
    return value;
}
