#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the tests, in the test's own thread: it answers while the test
// runs the event loop (WaitUntil). Each path (without its query) has one way of answering; an unknown
// path gets a 404 page. Every connection is closed after its reply, or reset where a reply asks for it.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <thread>

class HttpTestServer : public QObject {
public:
    HttpTestServer();

    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    // Stops listening (the port refuses connections) and listens again on the same port.
    void Stop() { server_.close(); }
    bool Restart() { return server_.listen(QHostAddress::LocalHost, port_); }

    // A reply with `status`, `body` and a Content-Length header unless `withLength` is false (then the
    // end of the connection ends the body).
    void Serve(const QString& path, const QByteArray& body, int status = 200, bool withLength = true);
    enum class Ending { Close, Reset };
    // A reply with status 200, the header lines `headers` (each ending in CR LF) as they are, and `body`.
    // With `cuts` (offsets into the whole reply, rising), it goes in parts, each sent only once the client
    // has read all before it. The connection then ends as `ending` says, a reset only once the client has
    // read the whole reply.
    void ServeAsIs(const QString& path, const QByteArray& headers, const QByteArray& body,
                   const QList<qsizetype>& cuts = {}, Ending ending = Ending::Close);
    void Redirect(const QString& path, const QString& location);
    // Accepts the request and never answers.
    void NeverAnswer(const QString& path);
    // Sends the head and the first `bytes` bytes of the body, the rest only at Release().
    void Hold(const QString& path, const QByteArray& body, int bytes);
    void Release();

    QStringList requests;       // path and query of every request, in order
    int closedByClient = 0;     // connections the client closed before the server did

private:
    struct Route {
        QByteArray head;   // status line and headers, with the blank line
        QByteArray body;
        int sendFirst = -1;  // -1: all at once
        bool answer = true;
        QList<qsizetype> cuts = {};  // where head and body are cut into parts
        Ending ending = Ending::Close;
    };
    void Answer(QTcpSocket* socket);
    void SendInParts(QTcpSocket* socket, const Route& route);

    QTcpServer server_;
    quint16 port_ = 0;
    QHash<QString, Route> routes_;
    QPointer<QTcpSocket> held_;
    QByteArray heldRest_;
};

// A server on a thread of its own, so that it goes on sending while the test's thread is held up: it
// answers each connection with `head` and then `piece` over and over, as fast as the client takes them,
// until the client closes the connection or the server is destroyed.
class EndlessServer {
public:
    EndlessServer(const QByteArray& head, const QByteArray& piece);
    ~EndlessServer();

    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    // Bytes handed to the system, over every connection: once stopped, all that any client can have read.
    qint64 Sent() const { return sent_; }
    // Ends the sending and closes the connection; destruction does too.
    void Stop();

private:
    void Serve(int connection);

    const QByteArray head_, piece_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> sent_{0};
    std::thread thread_;
};
