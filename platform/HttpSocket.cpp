#include "HttpSocket.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <set>

namespace platform {

namespace {

std::chrono::milliseconds requestTimeout{30000};

QString Decode(const QByteArray& body) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(body);
    return utf8.hasError() ? QString::fromLatin1(body) : text;
}

// The server never answered with a reply of its own: the connection, the name lookup, a proxy or the
// redirects failed, or the request was aborted. Content and server errors (404, 500) are replies.
bool NoReply(QNetworkReply::NetworkError error) { return error > QNetworkReply::NoError && error < 200; }

std::set<HttpSocket*>& LiveSockets() {
    static std::set<HttpSocket*> sockets;
    return sockets;
}

}  // namespace

// Run when the application object is destroyed: a manager's network thread may still be connecting for
// a request under way, and would otherwise run on while the program's static objects are torn down.
// Deleting the managers ends their requests and waits for their threads.
void EndRequestsAtExit() {
    for (HttpSocket* socket : LiveSockets()) socket->EndRequests();
}

HttpSocket::HttpSocket(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {
    static const bool registered = (qAddPostRoutine(EndRequestsAtExit), true);
    Q_UNUSED(registered);
    LiveSockets().insert(this);
}

HttpSocket::~HttpSocket() { LiveSockets().erase(this); }

void HttpSocket::EndRequests() {
    delete manager_;
    manager_ = nullptr;
}

void HttpSocket::SetTimeout(std::chrono::milliseconds timeout) { requestTimeout = timeout; }

void HttpSocket::Get(const QString& url) {
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (!manager_ || !address.isValid() || (scheme != "http" && scheme != "https")) return;

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    QNetworkReply* reply = manager_->get(request);
    ++pending_;

    struct Received {
        QByteArray body;
        bool dropped = false;  // too large or too late
    };
    auto received = std::make_shared<Received>();
    const auto drop = [reply, received] {
        received->dropped = true;
        reply->abort();
    };
    QTimer::singleShot(requestTimeout, reply, drop);
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, drop] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxReply) drop();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, received, drop] {
        received->body += reply->readAll();
        if (received->body.size() > kMaxReply) {
            drop();
            return;
        }
        const QVariant total = reply->header(QNetworkRequest::ContentLengthHeader);
        emit ReceiveProgress(received->body.size(), total.isValid() ? total.toLongLong() : -1);
    });
    connect(reply, &QNetworkReply::finished, this, [this, url, reply, received] {
        --pending_;
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A redirect still here is one that was not followed (to another scheme than http or https).
        if (received->dropped || NoReply(reply->error()) || !status.isValid() || status.toInt() / 100 == 3) return;
        received->body += reply->readAll();
        if (received->body.size() > kMaxReply) return;
        emit PageReceived(url, status.toInt(), Decode(received->body));
    });
}

}  // namespace platform
