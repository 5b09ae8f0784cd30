#pragma once
// The HTTP client socket: an asynchronous GET whose reply arrives later as events on the GUI thread.
// ReceiveProgress follows every part of the reply body that arrives; PageReceived gives the whole body
// once it is complete. A reply counts only when it arrived whole (as long as its Content-Length says)
// and decoded (sent as it is, or gzip-coded and checked to its end): anything else is a failed request,
// and so is a request refused, a host not found, no answer within the time-out, too many redirects or
// one to another scheme, a reply larger than kMaxReply (before or after decoding). A failed request
// gives RequestFailed and nothing else. Error pages are replies like any other: their status is not
// looked at. Requests still under way end silently with the socket, or when the application object goes
// away (Qt's network thread must not outlive it). GUI thread only.
#include <QObject>
#include <QString>
#include <chrono>

class QNetworkAccessManager;

namespace platform {

class HttpSocket : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxReply = 1 << 20;  // bytes; a notice is a few lines
    static constexpr int kMaxRedirects = 5;

    explicit HttpSocket(QObject* parent = nullptr);
    ~HttpSocket() override;

    // Sends a GET of `url` (http or https only) and returns at once. Several requests may be under way.
    void Get(const QString& url);
    // Whether a request is still under way.
    bool Busy() const { return pending_ > 0; }

    // How long a request may take in all before it is dropped, for requests sent from now on (30 s at
    // start; tests shorten it).
    static void SetTimeout(std::chrono::milliseconds timeout);

signals:
    // The body received so far of one request, in bytes, and the announced length (-1 when unknown).
    void ReceiveProgress(qint64 bytesReceived, qint64 totalBytes);
    // The whole reply to the request of `url`: its HTTP status and its body as text (UTF-8, or Latin-1
    // when the bytes are not UTF-8).
    void PageReceived(const QString& url, int httpStatus, const QString& content);
    // The request of `url` ended without a reply that counts.
    void RequestFailed(const QString& url);

private:
    friend void EndRequestsAtExit();
    // Ends every request under way and every request to come (the application is going away).
    void EndRequests();

    QNetworkAccessManager* manager_;
    int pending_ = 0;
};

}  // namespace platform
