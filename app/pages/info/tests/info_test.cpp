// The info page: the version texts, and the latest version fetched from the
// configured page through the web service, against a loopback HTTP server
// that answers with the markers, with garbage, with markup, or not at all.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QDir>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "app/common/appglobals.h"
#include "app/controls/hllabel.h"
#include "app/pages/info/info.h"
#include "app/pages/info/version.h"
#include "platform/base/inifile.h"
#include "platform/base/shell.h"
#include "platform/base/webdata.h"
#include "platform/base/webservice.h"

namespace quib::testing {
namespace info_test {
namespace {

namespace kp = kelvor::platform;

// Answers each request with a fixed page, or never (Silent).
class TPageServer {
 public:
  explicit TPageServer(QByteArray Body, bool Silent = false) : FBody(std::move(Body)), FSilent(Silent) {
    EXPECT_TRUE(FServer.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&FServer, &QTcpServer::newConnection, &FServer, [this] {
      while (QTcpSocket* socket = FServer.nextPendingConnection()) {
        FSockets.push_back(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          FRequest += socket->readAll();
          if (FSilent || !FRequest.contains("\r\n\r\n")) return;
          socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                        QByteArray::number(FBody.size()) + "\r\nConnection: close\r\n\r\n" + FBody);
          socket->disconnectFromHost();
        });
      }
    });
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/version.html").arg(FServer.serverPort()); }
  const QByteArray& Request() const { return FRequest; }

 private:
  QTcpServer FServer;
  QByteArray FBody;
  bool FSilent;
  QByteArray FRequest;
  std::vector<QTcpSocket*> FSockets;
};

class TRecordingUrls : public kp::TShell {
 public:
  bool OpenDocument(const QString&) override { return false; }
  bool OpenUrl(const QString& Url) override {
    Opened << Url;
    return true;
  }
  QStringList Opened;
};

class TInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FHome.isValid());
    FSaved = AppGlobals;
    InitAppGlobals(AppGlobals);
    AppGlobals.IFiles.QuibIni = FHome.filePath(QStringLiteral("Quib.prm"));
  }
  void TearDown() override { AppGlobals = FSaved; }
  void Configure(const QString& VersionUrl) {
    kp::TIniFile ini(AppGlobals.IFiles.QuibIni);
    ini.WriteString(kInfoSection, kVersionUrlKey, VersionUrl);
    ini.WriteString(kInfoSection, kHomepageUrlKey, QStringLiteral("https://quib.example/"));
  }
  // The page shown, its query run to the end (or until the time-out).
  std::unique_ptr<TfrmInfo> ShownPage(int TimeoutMs = 5000) {
    auto page = std::make_unique<TfrmInfo>();
    page->WebData1->TimeOut = TimeoutMs;
    page->resize(800, 500);
    page->show();
    bool done = false;
    page->WebData1->OnCollectDone = [&done, raw = page.get()](kp::TWebData*) {
      raw->WebData1CollectDone();
      done = true;
    };
    // The query starts half a second after the page was made.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->Timer1.isActive(); }, 5000));
    if (page->WebData1->Count() > 0) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, TimeoutMs + 3000));
    }
    return page;
  }

  QTemporaryDir FHome;
  TAppGlobals FSaved;
};

TEST(VersionText, FourNumbersAndTheMarks) {
  EXPECT_EQ(FileVersionText(TFileVersion{3, 1, 4, 27, 0}), QStringLiteral("3.1.4.27"));
  EXPECT_EQ(FileVersionText(TFileVersion{3, 1, 4, 27, vfDebug | vfPreRelease}), QStringLiteral("3.1.4.27 debug beta"));
  EXPECT_EQ(FileVersionText(TFileVersion{1, 0, 0, 65535, vfSpecialBuild | vfPrivateBuild | vfDebug}),
            QStringLiteral("1.0.0.65535 debug private special"));
  EXPECT_EQ(FileVersionText(std::nullopt), QStringLiteral("Keine VersionsInfo"));
}

TEST(WebData, ScanFindsThePieceAfterTheMarker) {
  struct TCase {
    const char* Page;
    const char* Expected;
  };
  const TCase cases[] = {
      {"<p>#0.9#</p><p>quib#2.5.1.7#</p>", "2.5.1.7"},
      {"quib quib#1#", "1"},
      {"quib#2.0", ""},
      {"no marker #1.0#", ""},
      {"quib##", ""},
  };
  for (const TCase& test : cases)
    EXPECT_EQ(kp::ScanPage(QString::fromUtf8(test.Page), QStringLiteral("quib"), QStringLiteral("#"),
                           QStringLiteral("#")),
              QString::fromUtf8(test.Expected))
        << test.Page;
}

// The page shows the running version and, from the page with the markers,
// the latest official one; the link opens the product's page.
TEST_F(TInfoTest, ShowsTheVersionsAndTheLatestFromThePage) {
  TPageServer server("<html><body>Neueste Ausgabe: quib#2.5.1.7#</body></html>");
  Configure(server.Url());
  TRecordingUrls urls;
  kp::TShellScope scope(urls);
  std::unique_ptr<TfrmInfo> page = ShownPage();
  const QString version = FileVersionText(ProgramVersion());
  EXPECT_EQ(page->lBuild->text(), QStringLiteral("Ausgabe: ") + version);
  EXPECT_EQ(page->Label3->text(), QStringLiteral("Version: ") + version.left(3));
  EXPECT_EQ(page->Label1->text(), QStringLiteral("Über vintera:Quib"));
  EXPECT_EQ(page->Label4->text(), QStringLiteral("Letzte offizielle Ausgabe: 2.5.1.7"));
  EXPECT_TRUE(server.Request().startsWith("GET /version.html HTTP/1.1\r\n"));
  EXPECT_TRUE(server.Request().contains("User-Agent: WebData\r\n"));
  QTest::mouseClick(page->lbURL, Qt::LeftButton);
  EXPECT_EQ(urls.Opened, QStringList{QStringLiteral("https://quib.example/")});
  EXPECT_EQ(page->Panel1->pos(), QPoint((800 - page->Panel1->width()) / 2, (500 - page->Panel1->height()) / 2));
  ASSERT_TRUE(page->grab().save(QDir(QStringLiteral(KELVOR_TEST_BIN_DIR)).filePath(QStringLiteral("info-page.png"))));
}

// Garbage without markers leaves the latest version empty; markup between
// the markers shows as plain text, never as markup.
TEST_F(TInfoTest, GarbageAndMarkupShowAsPlainText) {
  {
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919) % 251);
    TPageServer server(garbage.replace("quib", "xxxx"));
    Configure(server.Url());
    std::unique_ptr<TfrmInfo> page = ShownPage();
    EXPECT_EQ(page->Label4->text(), QStringLiteral("Letzte offizielle Ausgabe: "));
  }
  TPageServer server("quib#<b>9.9</b><img src=x>#");
  Configure(server.Url());
  std::unique_ptr<TfrmInfo> page = ShownPage();
  EXPECT_EQ(page->Label4->text(), QStringLiteral("Letzte offizielle Ausgabe: <b>9.9</b><img src=x>"));
  EXPECT_EQ(page->Label4->textFormat(), Qt::PlainText);
}

// A server that never answers: the query gives up after its time-out and
// the latest version stays empty; with no page configured nothing is asked.
TEST_F(TInfoTest, NoAnswerLeavesTheLatestVersionEmpty) {
  {
    TPageServer server("", true);
    Configure(server.Url());
    std::unique_ptr<TfrmInfo> page = ShownPage(300);
    ASSERT_EQ(page->WebData1->Count(), 1);
    EXPECT_TRUE(page->WebData1->Items(0).Done);
    EXPECT_FALSE(page->WebData1->Items(0).Error.isEmpty());
    EXPECT_EQ(page->Label4->text(), QStringLiteral("Letzte offizielle Ausgabe: "));
  }
  Configure(QString());
  std::unique_ptr<TfrmInfo> page = ShownPage();
  EXPECT_EQ(page->WebData1->Count(), 0);
  EXPECT_EQ(page->Label4->text(), QStringLiteral("Letzte offizielle Ausgabe: "));
}

// Only web addresses are fetched: a file address fails without reading anything.
TEST_F(TInfoTest, OnlyWebAddressesAreFetched) {
  QObject context;
  bool done = false;
  kp::TWebReply reply;
  kp::WebService().Get({QStringLiteral("file:///etc/hostname"), QString(), 0}, &context,
                       [&](const kp::TWebReply& Reply) {
                         reply = Reply;
                         done = true;
                       });
  EXPECT_FALSE(done);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
  EXPECT_FALSE(reply.Ok);
  EXPECT_TRUE(reply.Body.isEmpty());
}

}  // namespace
}  // namespace info_test
}  // namespace quib::testing
