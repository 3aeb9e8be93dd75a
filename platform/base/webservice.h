// Fetching a web page as a replaceable service: the program asks for a page
// by its address and hears back on the GUI thread, while the screen goes on
// being served. Only http and https addresses are fetched; a page is read to
// at most kWebPageLimit bytes. Tests put a loopback server or a stand-in
// behind it.
#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

#include "platform/base/service.h"

class QObject;

namespace kelvor::platform {

inline constexpr qint64 kWebPageLimit = 1 << 20;

struct TWebRequest {
  QString Url;
  QString Agent;     // the user agent the server sees
  int TimeoutMs = 0;  // 0: no time limit of our own
};

struct TWebReply {
  bool Ok = false;
  QByteArray Body;  // the page when Ok
  QString Error;    // why not, otherwise
};

class TWebService {
 public:
  using TDone = std::function<void(const TWebReply& Reply)>;
  virtual ~TWebService() = default;
  // Starts fetching the page. `Done` runs once, later, on the calling
  // thread, unless `Context` is destroyed first (the fetch then ends).
  virtual void Get(const TWebRequest& Request, QObject* Context, TDone Done) = 0;

  static TWebService& System();
};

using TWebServiceScope = TServiceScope<TWebService>;

inline TWebService& WebService() { return TWebServiceScope::Current(); }

}  // namespace kelvor::platform
