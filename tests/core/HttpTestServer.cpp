#include "HttpTestServer.h"

#include <QUrl>

namespace {

QByteArray Head(int status, const QByteArray& headers) {
    return "HTTP/1.1 " + QByteArray::number(status) + " Test\r\nConnection: close\r\n" + headers + "\r\n";
}

}  // namespace

HttpTestServer::HttpTestServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    port_ = server_.serverPort();
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void HttpTestServer::Serve(const QString& path, const QByteArray& body, int status, bool withLength) {
    const QByteArray length = withLength ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n" : "";
    routes_[path] = {Head(status, "Content-Type: text/plain\r\n" + length), body};
}

void HttpTestServer::ServeAsIs(const QString& path, const QByteArray& headers, const QByteArray& body) {
    routes_[path] = {Head(200, headers), body};
}

void HttpTestServer::Redirect(const QString& path, const QString& location) {
    routes_[path] = {Head(302, "Location: " + location.toUtf8() + "\r\nContent-Length: 5\r\n"), "moved"};
}

void HttpTestServer::NeverAnswer(const QString& path) { routes_[path] = {{}, {}, -1, false}; }

void HttpTestServer::Hold(const QString& path, const QByteArray& body, int bytes) {
    routes_[path] = {Head(200, "Content-Length: " + QByteArray::number(body.size()) + "\r\n"), body, bytes};
}

void HttpTestServer::Release() {
    if (!held_) return;
    held_->write(heldRest_);
    held_->disconnectFromHost();
}

void HttpTestServer::Answer(QTcpSocket* socket) {
    if (!socket->canReadLine() || socket->property("answered").toBool()) return;
    socket->setProperty("answered", true);
    const QList<QByteArray> requestLine = socket->readLine().split(' ');
    const QString target = requestLine.value(1);
    requests << target;
    const QString path = QUrl(target).path();
    const auto found = routes_.constFind(path);
    const Route route = found != routes_.cend() ? *found : Route{Head(404, "Content-Length: 9\r\n"), "Not Found"};
    if (!route.answer) {
        connect(socket, &QTcpSocket::disconnected, this, [this] { ++closedByClient; });
        return;
    }
    if (route.sendFirst >= 0) {
        socket->write(route.head + route.body.left(route.sendFirst));
        held_ = socket;
        heldRest_ = route.body.mid(route.sendFirst);
        return;
    }
    socket->write(route.head + route.body);
    socket->disconnectFromHost();
}
