/*
 * Serves canned HTTP replies on the loopback address, on ports that the system picks. The first
 * server lives in the Qt event loop: its routes map a path to a reply, and each connection gets
 * one reply, sent whole, in paced parts, held half-way until released, or not at all. The second
 * works with plain sockets on its own thread and repeats a piece of body until the client leaves
 * or it is stopped. It polls in short waits, so that its stop flag is noticed soon.
 */
#include "HttpTestServer.h"

#include <QFile>
#include <QTimer>
#include <QUrl>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Each line in headers must bring its own line end, as the one added here makes the blank line
// before the body. The connection closes after the reply, so a body without a length still has an
// end.
QByteArray Head(int status, const QByteArray& headers) {
    return "HTTP/1.1 " + QByteArray::number(status) + " Test\r\nConnection: close\r\n" + headers + "\r\n";
}

// Whether `descriptor` becomes ready for `events` within a short while (so that a stop is seen soon).
bool Ready(int descriptor, short events) {
    pollfd watched{descriptor, events, 0};
    // A timeout (0) and an error (-1) both count as not ready. A hang-up counts as ready even when
    // not asked for, so the caller's next recv or send finds it.
    return poll(&watched, 1, 20) > 0;
}

// An address of 127.0.0.1 as /proc/net/tcp writes it.
QByteArray Loopback(quint16 port) {
    // The address is a 32-bit number printed from little-endian memory, hence the reversed bytes;
    // the port is plain hex, so 80 becomes 0050.
    return "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
}

// The bytes that the connection's client (this process) has received and not yet read, or -1 when the
// system lists no such connection.
qint64 UnreadByClient(quint16 clientPort, quint16 serverPort) {
    QFile table("/proc/net/tcp");
    if (!table.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& row : table.readAll().split('\n')) {
        // sl local_address rem_address st tx_queue:rx_queue ...
        const QList<QByteArray> fields = row.simplified().split(' ');
        // Both ends of a loopback connection have a row; the client's is the one with the client's
        // port as local address. The title row fails the same comparison.
        if (fields.size() < 5 || fields[1] != Loopback(clientPort) || fields[2] != Loopback(serverPort)) continue;
        // The second half is the receive queue: "00000000:0000001A" gives 26.
        return fields[4].split(':').value(1).toLongLong(nullptr, 16);
    }
    return -1;
}

// Whether the client has read everything written to `socket`: nothing is left in Qt's buffer, the
// system's send queue is empty (all acknowledged), and the client's receive queue too.
bool ReadByClient(QTcpSocket& socket) {
    int unsent = 0;
    // Checked in the direction in which bytes travel, so data that moves on between two checks is
    // still met at the next. A missing row gives -1 and counts as not read.
    return socket.bytesToWrite() == 0 && ioctl(int(socket.socketDescriptor()), SIOCOUTQ, &unsent) == 0 &&
           unsent == 0 && UnreadByClient(socket.peerPort(), socket.localPort()) == 0;
}

}  // namespace

HttpTestServer::HttpTestServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    port_ = server_.serverPort();
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, hence the loop.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Answer(socket); });
            // The sockets are children of the server and would otherwise pile up until it is
            // destroyed.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void HttpTestServer::Serve(const QString& path, const QByteArray& body, int status, bool withLength) {
    const QByteArray length = withLength ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n" : "";
    routes_[path] = {Head(status, "Content-Type: text/plain\r\n" + length), body};
}

// Only the given headers are sent, with no length added, so a test can announce one that does not
// match the body.
void HttpTestServer::ServeAsIs(const QString& path, const QByteArray& headers, const QByteArray& body,
                               const QList<qsizetype>& cuts, Ending ending) {
    routes_[path] = {Head(200, headers), body, -1, true, cuts, ending};
}

void HttpTestServer::Redirect(const QString& path, const QString& location) {
    routes_[path] = {Head(302, "Location: " + location.toUtf8() + "\r\nContent-Length: 5\r\n"), "moved"};
}

void HttpTestServer::NeverAnswer(const QString& path) { routes_[path] = {{}, {}, -1, false}; }

// The length announces the whole body though only the first bytes go out: with 10 and 4, the
// client waits for 6 more until Release.
void HttpTestServer::Hold(const QString& path, const QByteArray& body, int bytes) {
    routes_[path] = {Head(200, "Content-Length: " + QByteArray::number(body.size()) + "\r\n"), body, bytes};
}

void HttpTestServer::Release() {
    if (!held_) return;
    held_->write(heldRest_);
    held_->disconnectFromHost();
}

void HttpTestServer::Answer(QTcpSocket* socket) {
    // Data may arrive in several pieces. Until a full line is there nothing is marked, and once
    // answered, later header data must not start a second reply.
    if (!socket->canReadLine() || socket->property("answered").toBool()) return;
    socket->setProperty("answered", true);
    const QList<QByteArray> requestLine = socket->readLine().split(' ');
    const QString target = requestLine.value(1);
    // Logged with its query, while the route is looked up without it: "/a?b=1" is recorded as such
    // and served from "/a".
    requests << target;
    const QString path = QUrl(target).path();
    const auto found = routes_.constFind(path);
    const Route route = found != routes_.cend() ? *found : Route{Head(404, "Content-Length: 9\r\n"), "Not Found"};
    if (!route.answer) {
        connect(socket, &QTcpSocket::disconnected, this, [this] { ++closedByClient; });
        return;
    }
    // A reset takes this way even without cuts, because the client must have read everything
    // before the connection is broken.
    if (!route.cuts.isEmpty() || route.ending == Ending::Reset) return SendInParts(socket, route);
    // Zero also holds: the head goes out alone and the whole body waits.
    if (route.sendFirst >= 0) {
        socket->write(route.head + route.body.left(route.sendFirst));
        held_ = socket;
        heldRest_ = route.body.mid(route.sendFirst);
        return;
    }
    socket->write(route.head + route.body);
    socket->disconnectFromHost();
}

void HttpTestServer::SendInParts(QTcpSocket* socket, const Route& route) {
    const QByteArray reply = route.head + route.body;
    QByteArrayList parts;
    qsizetype from = 0;
    // Cuts are rising offsets into head and body together, so one may fall inside the headers. For
    // 100 bytes, cuts at 40 and 60 give parts of 40, 20 and 40 bytes.
    for (const qsizetype cut : route.cuts) {
        parts << reply.mid(from, cut - from);
        from = cut;
    }
    parts << reply.mid(from);
    // Polls, as nothing signals that the peer has read: the timer goes with the socket.
    auto* pacer = new QTimer(socket);
    // Sends at most one part per tick, and only after the last was read, so that parts do not
    // merge in the client's buffer. The lambda keeps its own list and uses it up; the ending comes
    // on a later tick than the last part.
    connect(pacer, &QTimer::timeout, socket, [socket, pacer, parts, ending = route.ending]() mutable {
        if (!ReadByClient(*socket)) return;
        if (!parts.isEmpty()) {
            socket->write(parts.takeFirst());
            return;
        }
        pacer->stop();
        if (ending == Ending::Reset) {
            // Lingering for zero seconds turns the close into a reset, so it must be set before
            // the abort.
            const linger abortive{1, 0};
            setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            socket->abort();
        } else {
            socket->disconnectFromHost();
        }
    });
    pacer->start(1);
}

EndlessServer::EndlessServer(const QByteArray& head, const QByteArray& piece) : head_(head), piece_(piece) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the system choose, and getsockname then tells which. Listening starts before the
    // thread does, so an early client simply queues. On failure no thread is started.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
        while (!stop_) {
            if (!Ready(listener_, POLLIN)) continue;
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0) continue;
            // Connections are served one at a time; others wait in the listen queue.
            Serve(connection);
            close(connection);
        }
    });
}

EndlessServer::~EndlessServer() {
    // The thread still uses the listener, so it has to end before the descriptor is closed.
    Stop();
    close(listener_);
}

void EndlessServer::Stop() {
    stop_ = true;
    // The check allows a second call, such as the destructor's after a test's own, and a thread
    // that never started.
    if (thread_.joinable()) thread_.join();
}

void EndlessServer::Serve(int connection) {
    while (!stop_ && !Ready(connection, POLLIN)) {
    }
    char request[4096];
    // The request is read once and not looked at: any path gets the same reply.
    if (stop_ || recv(connection, request, sizeof request, 0) <= 0) return;
    const QByteArray* out = &head_;
    qsizetype at = 0;
    while (!stop_) {
        if (!Ready(connection, POLLOUT)) continue;
        // Without these flags, a client that has left would raise SIGPIPE and end the test
        // process, and a full send buffer could block the thread past a stop.
        const ssize_t sent =
            send(connection, out->constData() + at, size_t(out->size() - at), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EAGAIN) continue;
        if (sent < 0) return;
        // Counts head and body bytes that the system accepted, which the client need not have read
        // yet.
        sent_ += sent;
        at += sent;
        // A send may take only part: after 600 of 1000 bytes the next starts at 600. Only a
        // finished buffer moves on to the piece, from its start.
        if (at == out->size()) {
            out = &piece_;
            at = 0;
        }
    }
}
