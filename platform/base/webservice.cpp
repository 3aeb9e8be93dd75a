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

// Runs `Done` on the next turn of the event loop, while `Context` lives.
void Later(QObject* Context, TWebService::TDone Done, TWebReply Reply) {
  QTimer::singleShot(0, Context, [done = std::move(Done), reply = std::move(Reply)] { done(reply); });
}

class TSystemWebService final : public TWebService {
 public:
  void Get(const TWebRequest& Request, QObject* Context, TDone Done) override {
    const QUrl url(Request.Url);
    if (!url.isValid() || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https"))) {
      Later(Context, std::move(Done), {false, {}, QStringLiteral("Keine gültige Web-Adresse: ") + Request.Url});
      return;
    }
    QNetworkRequest get(url);
    if (!Request.Agent.isEmpty()) get.setHeader(QNetworkRequest::UserAgentHeader, Request.Agent);
    if (Request.TimeoutMs > 0) get.setTransferTimeout(Request.TimeoutMs);
    get.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = Manager().get(get);
    // The reply goes with the context: a page closed mid-fetch ends it.
    reply->setParent(Context);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 Received, qint64) {
      if (Received > kWebPageLimit) reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, Context, [reply, done = std::move(Done)] {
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
