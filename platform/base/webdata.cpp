// The page fetcher: items, the fetches and the scan of each page.
#include "platform/base/webdata.h"

#include "platform/base/webservice.h"
#include "platform/data/core/ansitext.h"

namespace kelvor::platform {

namespace {

// Pages in UTF-8 read as such; anything else as Windows-1252.
QString PageText(const QByteArray& Body) {
  // Decoding puts a replacement character where bytes are not valid UTF-8, such as a lone 0xFC. A
  // single one makes the whole body be read again as Windows-1252.
  QString text = QString::fromUtf8(Body);
  if (text.contains(QChar::ReplacementCharacter)) text = BytesToQString(Body);
  return text;
}

}  // namespace

QString ScanPage(const QString& Page, const QString& Marker, const QString& Start, const QString& End) {
  const qsizetype at = Page.indexOf(Marker);
  if (at < 0) return {};
  // The search starts behind the marker, so earlier delimiters do not count. In "Kurs: [42]" with
  // marker "Kurs" and brackets as delimiters, from is 6, begin 7 and to 9, which gives "42".
  const qsizetype from = Page.indexOf(Start, at + Marker.size());
  if (from < 0) return {};
  const qsizetype begin = from + Start.size();
  const qsizetype to = Page.indexOf(End, begin);
  if (to < 0) return {};
  return Page.mid(begin, to - begin);
}

void TWebData::Execute() {
  // All items are counted before the first fetch, so no early reply can bring the counter to zero.
  FPending += Count();
  for (size_t i = 0; i < FItems.size(); ++i) {
    FItems[i].Done = false;
    FItems[i].Data.clear();
    FItems[i].Error.clear();
    TWebRequest request{FItems[i].URL, Agent, TimeOut};
    WebService().Get(request, this, [this, i](const TWebReply& Reply) {
      // The list may have been cleared since; such a reply still counts down below.
      if (i < FItems.size()) {
        TWebDataItem& item = FItems[i];
        item.Done = true;
        if (Reply.Ok)
          item.Data = ScanPage(PageText(Reply.Body), item.Scan1, item.StartDelimiter, item.EndDelimiter);
        else
          item.Error = Reply.Error;
      }
      if (--FPending == 0 && OnCollectDone) OnCollectDone(this);
    });
  }
}

}  // namespace kelvor::platform
