#include "HttpSocket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <optional>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace platform {

namespace {

std::chrono::milliseconds requestTimeout{30000};

QString Decode(const QByteArray& body) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(body);
    return utf8.hasError() ? QString::fromLatin1(body) : text;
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

// The body decoded by its Content-Encoding; nothing when it cannot be decoded.
std::optional<QByteArray> Decoded(const QByteArray& coding, const QByteArray& body) {
    if (coding.isEmpty() || coding == "identity") return body;
    if (coding == "gzip" || coding == "x-gzip") return Gunzip(body);
    return std::nullopt;
}

bool IsWebScheme(const QString& scheme) { return scheme == "http" || scheme == "https"; }

// A second descriptor of one connection, kept so that the connection's TCP state can still be read after
// Qt has closed its own: Qt reports a reset as RemoteHostClosedError, the same as an orderly close, and
// closes its descriptor before anyone can ask. Holding it keeps our side of the connection open (no FIN
// of ours) until Release. Owned by one Transfer on the network thread.
class ConnectionWatch {
public:
    ConnectionWatch() = default;
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;
    ~ConnectionWatch() { Release(); }

    void Watch(qintptr descriptor) {
        Release();
        descriptor_ = fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
    }
    void Release() {
        if (descriptor_ >= 0) close(descriptor_);
        descriptor_ = -1;
    }
    // Whether the peer ended the connection with its FIN, as opposed to a reset (or nothing watched).
    bool ClosedInOrder() const {
        tcp_info info{};
        socklen_t size = sizeof info;
        return descriptor_ >= 0 && getsockopt(descriptor_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
               info.tcpi_state == TCP_CLOSE_WAIT;
    }

private:
    int descriptor_ = -1;
};

// One request, from its GET to its end, on the network thread: made on the GUI thread and moved there
// before it starts. It speaks HTTP/1.1 over a socket of its own whose read buffer holds at most
// kMaxReply bytes, so nothing reads further ahead of it than that, whatever the server sends; it drops
// the reply once its head or body passes kMaxReply or the time-out passes, follows redirects, decodes
// the body, and says how it ended through its signals, which reach the GUI thread as queued calls. Once
// it has ended it deletes itself; the network's end deletes it too.
class Transfer : public QObject {
    Q_OBJECT
public:
    Transfer(const QString& url, std::chrono::milliseconds timeout) : url_(url), timeout_(timeout) {}

    void Start() {
        QTimer::singleShot(timeout_, this, [this] { Fail(); });
        Request();
    }

    // Drops the request (its socket went away): it ends as a failed one.
    void Abort() { Fail(); }

signals:
    void Progress(qint64 bytesReceived, qint64 totalBytes);
    void Replied(int httpStatus, const QString& content);
    void Failed();

private:
    enum class Part { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer };

    void Request() {
        if (socket_) {  // a redirect's: this may run inside one of its signals
            socket_->disconnect(this);
            socket_->abort();
            socket_->deleteLater();
            watch_.Release();
        }
        const bool secure = url_.scheme().toLower() == "https";
        socket_ = secure ? new QSslSocket(this) : new QTcpSocket(this);
        socket_->setReadBufferSize(HttpSocket::kMaxReply);
        connect(socket_, &QAbstractSocket::connected, this, [this, secure] {
            watch_.Watch(socket_->socketDescriptor());
            if (!secure) Send();
        });
        if (secure) connect(static_cast<QSslSocket*>(socket_), &QSslSocket::encrypted, this, &Transfer::Send);
        connect(socket_, &QIODevice::readyRead, this, &Transfer::Read);
        connect(socket_, &QAbstractSocket::disconnected, this, &Transfer::Closed);
        connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError) Fail();
        });
        in_.clear();
        body_.clear();
        part_ = Part::Head;
        const quint16 port = quint16(url_.port(secure ? 443 : 80));
        if (secure)
            static_cast<QSslSocket*>(socket_)->connectToHostEncrypted(url_.host(), port);
        else
            socket_->connectToHost(url_.host(), port);
    }

    void Send() {
        QByteArray host = url_.host(QUrl::FullyEncoded).toUtf8();
        if (host.contains(':')) host = '[' + host + ']';
        if (url_.port() != -1) host += ':' + QByteArray::number(url_.port());
        QByteArray target = url_.path(QUrl::FullyEncoded).toUtf8();
        if (target.isEmpty()) target = "/";
        if (url_.hasQuery()) target += '?' + url_.query(QUrl::FullyEncoded).toUtf8();
        socket_->write("GET " + target + " HTTP/1.1\r\nHost: " + host +
                       "\r\nAccept-Encoding: gzip\r\nConnection: close\r\nUser-Agent: Mozilla/5.0\r\n\r\n");
    }

    void Read() {
        if (ended_) return;
        in_ += socket_->readAll();
        while (!ended_ && Parse()) {
        }
        if (!ended_ && part_ != Part::Body && in_.size() > HttpSocket::kMaxReply) Fail();  // a head or a line without end
    }

    // The server closed the connection: in order, the end of a body of unknown length; else, or by a reset,
    // a reply cut short. What was left to read may still redirect the request to a new connection.
    void Closed() {
        if (ended_) return;
        const QTcpSocket* closed = socket_;
        Read();
        if (ended_ || socket_ != closed) return;
        if (part_ == Part::Body && length_ < 0 && watch_.ClosedInOrder())
            Finish();
        else
            Fail();
    }

    // Takes what it can from in_; true when it took something and more may follow.
    bool Parse() {
        switch (part_) {
        case Part::Head: return ParseHead();
        case Part::Body: {
            Take(length_ < 0 ? in_.size() : std::min<qint64>(in_.size(), length_ - body_.size()));
            if (!ended_ && length_ >= 0 && body_.size() == length_) Finish();
            return false;
        }
        case Part::ChunkSize: {
            const qsizetype end = in_.indexOf("\r\n");
            if (end < 0) return false;
            bool ok = false;
            chunkLeft_ = in_.left(end).split(';').first().trimmed().toLongLong(&ok, 16);
            in_.remove(0, end + 2);
            if (!ok || chunkLeft_ < 0) return Fail(), false;
            part_ = chunkLeft_ == 0 ? Part::Trailer : Part::ChunkData;
            return true;
        }
        case Part::ChunkData: {
            const qint64 take = std::min<qint64>(in_.size(), chunkLeft_);
            Take(take);
            chunkLeft_ -= take;
            if (ended_ || chunkLeft_ > 0) return false;
            part_ = Part::ChunkEnd;
            return true;
        }
        case Part::ChunkEnd:
            if (in_.size() < 2) return false;
            if (!in_.startsWith("\r\n")) return Fail(), false;
            in_.remove(0, 2);
            part_ = Part::ChunkSize;
            return true;
        case Part::Trailer: {
            const qsizetype end = in_.indexOf("\r\n");
            if (end < 0) return false;
            in_.remove(0, end + 2);
            if (end == 0) Finish();
            return end != 0;
        }
        }
        return false;
    }

    // Moves `count` bytes of in_ to the body.
    void Take(qint64 count) {
        if (count <= 0) return;
        body_ += in_.left(count);
        in_.remove(0, count);
        if (body_.size() > HttpSocket::kMaxReply) return Fail();
        emit Progress(body_.size(), length_);
    }

    bool ParseHead() {
        const qsizetype end = in_.indexOf("\r\n\r\n");
        if (end < 0) return false;
        if (end + 4 > HttpSocket::kMaxReply) return Fail(), false;
        const QList<QByteArray> lines = in_.left(end).split('\n');
        in_.remove(0, end + 4);
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        bool ok = false;
        status_ = statusLine.value(1).toInt(&ok);
        if (!statusLine.first().startsWith("HTTP/1.") || !ok) return Fail(), false;
        if (status_ / 100 == 1) return true;  // an interim reply: the real one follows
        QByteArray location, transferCoding;
        coding_.clear();
        length_ = -1;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0) continue;
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            if (name == "content-length") {
                length_ = value.toLongLong(&ok);
                if (!ok || length_ < 0) return Fail(), false;
            } else if (name == "transfer-encoding") {  // one list over every line that names it
                transferCoding += (transferCoding.isEmpty() ? "" : ",") + value.toLower();
            } else if (name == "content-encoding") {
                coding_ = value.toLower();
            } else if (name == "location") {
                location = value;
            }
        }
        if (status_ / 100 == 3 && !location.isEmpty()) return Redirect(location), false;
        if (length_ > HttpSocket::kMaxReply) return Fail(), false;
        if (status_ == 204 || status_ == 304) return Finish(), false;
        if (transferCoding == "chunked") {
            length_ = -1;
            part_ = Part::ChunkSize;
        } else if (!transferCoding.isEmpty() && transferCoding != "identity") {
            return Fail(), false;
        } else {
            part_ = Part::Body;
            if (length_ == 0) return Finish(), false;
        }
        return true;
    }

    // Follows a redirect to http or https, never from https to http, at most kMaxRedirects times.
    void Redirect(const QByteArray& location) {
        const QUrl next = url_.resolved(QUrl::fromEncoded(location));
        const QString scheme = next.scheme().toLower();
        if (++redirects_ > HttpSocket::kMaxRedirects || !next.isValid() || !IsWebScheme(scheme) ||
            (url_.scheme().toLower() == "https" && scheme != "https"))
            return Fail();
        url_ = next;
        Request();
    }

    void Finish() {
        if (ended_) return;
        const std::optional<QByteArray> content = Decoded(coding_, body_);
        End();
        if (content)
            emit Replied(status_, Decode(*content));
        else
            emit Failed();
    }

    void Fail() {
        if (ended_) return;
        End();
        emit Failed();
    }

    void End() {
        ended_ = true;
        if (socket_) {
            socket_->disconnect(this);
            socket_->abort();
        }
        watch_.Release();
        deleteLater();
    }

    QUrl url_;
    const std::chrono::milliseconds timeout_;
    QTcpSocket* socket_ = nullptr;
    ConnectionWatch watch_;  // of socket_'s connection
    int redirects_ = 0;
    QByteArray in_;  // received and not yet taken
    Part part_ = Part::Head;
    int status_ = 0;
    qint64 length_ = -1;  // of the body as sent, -1 while unknown
    qint64 chunkLeft_ = 0;
    QByteArray coding_;
    QByteArray body_;
    bool ended_ = false;
};

// A thread that carries requests of the program. Its sockets are its own, so ending it waits for nothing
// but the requests' own sockets, which it aborts.
struct Network {
    QThread thread;
    QObject* home = new QObject;  // lives on `thread`: the requests are its children

    Network() {
        home->moveToThread(&thread);
        thread.start();
    }
    // Runs `work` on the network thread, after everything handed over before it.
    template <class Work>
    void Run(Work work) {
        QMetaObject::invokeMethod(home, std::move(work), Qt::QueuedConnection);
    }
    // Drops its requests and lets its thread finish, after everything handed over before.
    void End() {
        Run([this] {
            delete home;
            thread.quit();
        });
    }
};

// GUI thread. The network that carries new requests, made by the first request after the start or an end.
Network* network = nullptr;
// GUI thread. Networks told to end whose threads have not finished yet; kept, never deleted, when a thread
// cannot end at quit.
QList<Network*> ending;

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
        transfer->setParent(net->home);
        transfer->Start();
    });
}

bool HttpSocket::EndNetwork() {
    if (network) {
        network->End();
        ending << std::exchange(network, nullptr);
    }
    const QDeadlineTimer deadline(50);
    ending.removeIf([&](Network* net) {
        if (!net->thread.wait(deadline)) return false;
        delete net;
        return true;
    });
    return ending.isEmpty();
}

}  // namespace platform

#include "HttpSocket.moc"
