// Web pages fetched through Qt's network access, on the GUI thread's event
// loop.
#include "platform/base/webservice.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace kelvor::platform {

namespace {

// Runs `done` on the next turn of the event loop, while `context` lives.
void Later(QObject* context, TWebService::TDone done, TWebReply reply) {
  QTimer::singleShot(0, context, [done = std::move(done), reply = std::move(reply)] { done(reply); });
}

class TSystemWebService final : public TWebService {
 public:
  void Get(const TWebRequest& request, QObject* context, TDone done) override {
    const QUrl url(request.Url);
    if (!url.isValid() || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https"))) {
      Later(context, std::move(done), {false, {}, QStringLiteral("Keine gültige Web-Adresse: ") + request.Url});
      return;
    }
    QNetworkRequest get(url);
    if (!request.Agent.isEmpty()) get.setHeader(QNetworkRequest::UserAgentHeader, request.Agent);
    if (request.TimeoutMs > 0) get.setTransferTimeout(request.TimeoutMs);
    get.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = Manager().get(get);
    // The reply goes with the context: a page closed mid-fetch ends it.
    reply->setParent(context);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
      if (received > kWebPageLimit) reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done = std::move(done)] {
      reply->deleteLater();
      TWebReply result;
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (reply->error() != QNetworkReply::NoError) {
        result.Error = reply->errorString();
      } else if (status != 200) {
        result.Error = QStringLiteral("HTTP %1").arg(status);
      } else {
        result.Body = reply->read(kWebPageLimit);
        result.Ok = true;
      }
      done(result);
    });
  }

 private:
  // One manager for the program, owned by the application object.
  static QNetworkAccessManager& Manager() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
  }
};

}  // namespace

TWebService& TWebService::System() {
  static TSystemWebService service;
  return service;
}

}  // namespace kelvor::platform
