#include "HttpSocket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <optional>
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

// One request, from its GET to its end, on the network thread: made on the GUI thread and moved there
// before it starts, it reads the reply, drops it once it is too large or too late, decodes it, and says
// how it ended through its signals, which reach the GUI thread as queued calls. Once it has ended it
// deletes itself; the network's end deletes it with the manager.
class Transfer : public QObject {
    Q_OBJECT
public:
    Transfer(const QString& url, std::chrono::milliseconds timeout) : url_(url), timeout_(timeout) {}

    // Sends the request through `manager`, which takes it as a child.
    void Start(QNetworkAccessManager& manager) {
        setParent(&manager);
        QNetworkRequest request{QUrl(url_)};
        // Asked for by name, a coding is left to this socket to decode: Qt's own decoding passes a body
        // that it could not decode as an empty or partial page.
        request.setRawHeader("Accept-Encoding", "gzip");
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(HttpSocket::kMaxRedirects);
        reply_ = manager.get(request);
        // Qt's network thread reads no further ahead of this transfer than this, whatever the server sends;
        // once the transfer stops reading, it stops too.
        reply_->setReadBufferSize(HttpSocket::kMaxReply);
        QTimer::singleShot(timeout_, reply_, [this] { Abort(); });
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
            if (reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong() > HttpSocket::kMaxReply) Abort();
        });
        connect(reply_, &QNetworkReply::readyRead, this, [this] {
            body_ += reply_->readAll();
            if (body_.size() > HttpSocket::kMaxReply) {
                Abort();
                return;
            }
            const QVariant total = reply_->header(QNetworkRequest::ContentLengthHeader);
            emit Progress(body_.size(), total.isValid() ? total.toLongLong() : -1);
        });
        connect(reply_, &QNetworkReply::finished, this, &Transfer::End);
    }

    // Drops the request (too large, too late, or its socket went away): it ends as a failed one.
    void Abort() {
        if (!reply_) return;
        dropped_ = true;
        reply_->abort();
    }

signals:
    void Progress(qint64 bytesReceived, qint64 totalBytes);
    void Replied(int httpStatus, const QString& content);
    void Failed();

private:
    void End() {
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!dropped_) body_ += reply_->readAll();
        // A redirect still here is one that was not followed (to another scheme than http or https).
        const bool replied = !dropped_ && status.isValid() && status.toInt() / 100 != 3 &&
                             ReplyCame(reply_->error(), status.toInt()) && body_.size() <= HttpSocket::kMaxReply;
        const std::optional<QByteArray> content = replied ? Content(*reply_, body_) : std::nullopt;
        reply_->deleteLater();
        reply_ = nullptr;
        deleteLater();
        if (content)
            emit Replied(status.toInt(), Decode(*content));
        else
            emit Failed();
    }

    const QString url_;
    const std::chrono::milliseconds timeout_;
    QNetworkReply* reply_ = nullptr;  // until it has finished
    QByteArray body_;
    bool dropped_ = false;
};

// The thread that carries every request of the program, with its one manager. Qt asks that a manager be
// made, used and deleted on one thread, and deleting one waits up to 5 s for Qt's own network thread:
// here that is never the GUI thread.
struct Network {
    QThread thread;
    QObject* home = new QObject;  // lives on `thread`: what runs there runs as its queued calls
    QNetworkAccessManager* manager = nullptr;  // made at the first request, on `thread`
    bool ending = false;

    Network() {
        home->moveToThread(&thread);
        thread.start();
    }
    // Runs `work` on the network thread, after everything handed over before it.
    template <class Work>
    void Run(Work work) {
        QMetaObject::invokeMethod(home, std::move(work), Qt::QueuedConnection);
    }
};

Network* network = nullptr;  // GUI thread; kept, never deleted, when its thread cannot end at quit

}  // namespace

void HttpSocket::SetTimeout(std::chrono::milliseconds timeout) { requestTimeout = timeout; }

void HttpSocket::Get(const QString& url) {
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != "http" && scheme != "https")) return;
    if (!network) {
        static const bool registered = (qAddPostRoutine([] { EndNetwork(); }), true);
        Q_UNUSED(registered);
        network = new Network;
    }
    if (network->ending) return;

    auto* transfer = new Transfer(url, requestTimeout);
    transfer->moveToThread(&network->thread);
    connect(transfer, &Transfer::Progress, this, &HttpSocket::ReceiveProgress);
    connect(transfer, &Transfer::Replied, this, [this, url](int status, const QString& content) {
        --pending_;
        emit PageReceived(url, status, content);
    });
    connect(transfer, &Transfer::Failed, this, [this, url] {
        --pending_;
        emit RequestFailed(url);
    });
    connect(this, &QObject::destroyed, transfer, &Transfer::Abort);
    ++pending_;
    network->Run([net = network, transfer] {
        if (!net->manager) net->manager = new QNetworkAccessManager(net->home);
        transfer->Start(*net->manager);
    });
}

bool HttpSocket::EndNetwork() {
    if (!network) return true;
    if (!network->ending) {
        network->ending = true;
        network->Run([net = network] {
            delete net->manager;
            net->home->deleteLater();
            net->thread.quit();
        });
    }
    if (!network->thread.wait(QDeadlineTimer(50))) return false;
    delete network;
    network = nullptr;
    return true;
}

}  // namespace platform

#include "HttpSocket.moc"
