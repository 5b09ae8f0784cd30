#include "HttpSocket.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <optional>
#include <set>
#include <zlib.h>

namespace platform {

namespace {

std::chrono::milliseconds requestTimeout{30000};

QString Decode(const QByteArray& body) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(body);
    return utf8.hasError() ? QString::fromLatin1(body) : text;
}

// Qt's verdict on a reply it finished: either none, or one that only restates the error status (404, 500)
// of a page the server sent. Every other error means that no whole reply came: the connection, the name
// lookup, a proxy or the redirects failed, the request was aborted, or the reply broke off.
bool ReplyCame(QNetworkReply::NetworkError error, int status) {
    return error == QNetworkReply::NoError || (status >= 400 && error >= QNetworkReply::ContentAccessDenied);
}

// The one gzip member of a coded body, checked to its end (CRC and length); nothing when it is damaged,
// cut short, followed by anything, or larger than HttpSocket::kMaxReply once decoded.
std::optional<QByteArray> Gunzip(const QByteArray& coded) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    QByteArray plain(HttpSocket::kMaxReply, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(coded.constData()));
    stream.avail_in = uInt(coded.size());
    stream.next_out = reinterpret_cast<Bytef*>(plain.data());
    stream.avail_out = uInt(plain.size());
    const bool whole = inflate(&stream, Z_FINISH) == Z_STREAM_END && stream.avail_in == 0;
    plain.truncate(qsizetype(stream.total_out));
    inflateEnd(&stream);
    if (!whole) return std::nullopt;
    return plain;
}

// The body as sent, decoded by its Content-Encoding; nothing when it was cut short or cannot be decoded.
std::optional<QByteArray> Content(const QNetworkReply& reply, const QByteArray& body) {
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != body.size()) return std::nullopt;
    const QByteArray coding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (coding.isEmpty() || coding == "identity") return body;
    if (coding == "gzip" || coding == "x-gzip") return Gunzip(body);
    return std::nullopt;
}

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
    // Asked for by name, a coding is left to this socket to decode: Qt's own decoding passes a body that it
    // could not decode as an empty or partial page.
    request.setRawHeader("Accept-Encoding", "gzip");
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
        received->body += reply->readAll();
        // A redirect still here is one that was not followed (to another scheme than http or https).
        const bool replied = !received->dropped && status.isValid() && status.toInt() / 100 != 3 &&
                             ReplyCame(reply->error(), status.toInt()) && received->body.size() <= kMaxReply;
        const std::optional<QByteArray> content = replied ? Content(*reply, received->body) : std::nullopt;
        if (content)
            emit PageReceived(url, status.toInt(), Decode(*content));
        else
            emit RequestFailed(url);
    });
}

}  // namespace platform
