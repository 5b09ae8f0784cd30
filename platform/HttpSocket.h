#pragma once
// The HTTP client socket: an asynchronous GET whose reply arrives later as events on the GUI thread.
// ReceiveProgress follows every part of the reply body that arrives; PageReceived gives the whole body
// once it is complete. A reply counts only when it arrived whole (as long as its Content-Length says,
// or to the last chunk, or to the orderly close, not a reset, of a connection that announced no length)
// and decoded (sent as it is or chunked, and its content as it is or gzip-coded and checked to its end):
// anything else is a failed request, and so is a request refused, a host not found, no answer within
// the time-out, too many redirects or one to another scheme or from https to http, a reply head or body
// larger than kMaxReply (before or after decoding), however it arrives. A failed request gives
// RequestFailed and nothing else. Error pages are replies like any other: their status is not looked at,
// and a redirect status without a Location is a reply too.
// Every request of the program is carried by one network thread, which speaks HTTP/1.1 itself over
// sockets that read no more than kMaxReply ahead: the GUI thread gets only what counts, and never waits
// for the network. Requests still under way end silently with their socket. GUI thread only.
#include <QObject>
#include <QString>
#include <chrono>

namespace platform {

class HttpSocket : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxReply = 64 << 10;  // bytes; a notice is a few lines
    static constexpr int kMaxRedirects = 5;

    using QObject::QObject;

    // Sends a GET of `url` (http or https only) and returns at once. Several requests may be under way.
    void Get(const QString& url);
    // Whether a request is still under way.
    bool Busy() const { return pending_ > 0; }

    // How long a request may take in all before it is dropped, for requests sent from now on (30 s at
    // start; tests shorten it).
    static void SetTimeout(std::chrono::milliseconds timeout);

    // Ends every request and the network thread: run when the application object goes away, so that no
    // network thread runs on into the program's exit. Waits at most 50 ms and returns whether the thread
    // has ended (it may still be in a name lookup, which Qt cannot break into). A later call waits again,
    // for every thread ended so far; a request after the end, whatever it returned, starts a new network
    // thread.
    static bool EndNetwork();

signals:
    // The body received so far of one request, in bytes, and the announced length (-1 when unknown).
    void ReceiveProgress(qint64 bytesReceived, qint64 totalBytes);
    // The whole reply to the request of `url`: its HTTP status and its body as text (UTF-8, or Latin-1
    // when the bytes are not UTF-8).
    void PageReceived(const QString& url, int httpStatus, const QString& content);
    // The request of `url` ended without a reply that counts.
    void RequestFailed(const QString& url);

private:
    int pending_ = 0;
};

}  // namespace platform
