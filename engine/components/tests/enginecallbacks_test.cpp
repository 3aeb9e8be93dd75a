// The engine's callbacks as the engine component's events, on real tables:
// the error notification answered with fail, abort and retry; a compression
// and a cipher of the program's own that the tables are written and read
// with (and the engine's own back once the events are cleared); the
// full-text filter's text crossing to UTF-16 and back; the server events
// stored; the server log record's layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "componenttest.h"
#include "components/engine/enginecallbacks.h"
#include "components/base/remotetypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"

namespace kelvor::components::testing {
namespace enginecallbacks_test {
namespace {

using platform::TDataAction;

// Sets handlers on the engine component and runs real SQL, then checks what the handlers saw, what
// the caller got back and which bytes reached the table files. Handlers count calls or record
// values in locals of the test body, so each test compares those with its query results. The
// events live on the shared engine instance, not on the component that set them. Two tests skip
// SQL and drive the text filter hook or the trigger rethrow directly, and the last one checks the
// raw bytes of a log record.
class TEngineCallbacksTest : public TComponentTest {
 protected:
  // The handlers capture locals of the test body by reference, and those are gone by now, so the
  // events have to be cleared before another test uses the same instance.
  void TearDown() override {
    StopEngine();
    Instance().ResetToDefaults();
    TComponentTest::TearDown();
  }

  // Binary mode keeps the bytes as stored, with no line-end translation. A file that cannot be
  // opened yields an empty string.
  std::string FileBytes(const std::string& Name) {
    std::ifstream file(FFolder + Name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
};

// ---- The error notification ---------------------------------------------------------------------

TEST_F(TEngineCallbacksTest, AnInsertErrorAnsweredWithRetryThenFailReachesTheCaller) {
  Run("CREATE TABLE Nutzer (Nr INTEGER, Name VARCHAR(20), PRIMARY KEY (Nr))");
  // Every later insert of key 1 collides with this row.
  Run("INSERT INTO Nutzer VALUES (1, 'Abel')");
  // Answers per call; the rest of the calls fail.
  std::vector<TDataAction> answers;
  std::vector<uint16_t> codes;
  // Captures answers and codes by reference, so the loop below can refill them for each case
  // without setting the event again.
  Engine().SetOnInsertError([&](QObject* Sender, TKELVORSession*, TKELVORDatabase*, const QString& TableName,
                                TKELVORRecord*, const std::exception& E, TDataAction& Action) {
    EXPECT_EQ(Sender, &Instance());
    EXPECT_EQ(TableName, "Nutzer");
    EXPECT_EQ(Action, TDataAction::daFail);  // afresh on every call
    const auto* error = dynamic_cast<const EKELVOREngineError*>(&E);
    // 0 stands for an exception that is not the engine's and would fail the comparison of codes in
    // the loop.
    codes.push_back(error != nullptr ? error->ErrorCode() : 0);
    // The code is pushed first, so call n takes answers[n - 1]. With {daRetry}, call 1 retries; on
    // call 2 the size 2 exceeds the one answer, Action stays daFail and the insert ends after two
    // calls.
    if (codes.size() <= answers.size()) Action = answers[codes.size() - 1];
  });

  const struct {
    std::vector<TDataAction> Answers;
    size_t Calls;
    bool Silent;  // ended by the abort, without a message
  } cases[] = {
      {{}, 1, false},
      {{TDataAction::daRetry}, 2, false},
      {{TDataAction::daRetry, TDataAction::daRetry, TDataAction::daFail}, 3, false},
      {{TDataAction::daAbort}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Calls);
    answers = c.Answers;
    // The size of codes is also the call counter, so it has to start at 0 for each case.
    codes.clear();
    if (c.Silent) {
      EXPECT_THROW(Run("INSERT INTO Nutzer VALUES (1, 'Bauer')"), EKELVORAbort);
    } else {
      try {
        Run("INSERT INTO Nutzer VALUES (1, 'Bauer')");
        ADD_FAILURE() << "the duplicate key was taken";
      } catch (const EKELVOREngineError& E) {
        EXPECT_EQ(E.ErrorCode(), KELVOR_KEYVIOL);
      }
    }
    // One comparison covers both the number of calls and the code of each: for Calls = 3 it
    // expects three times KELVOR_KEYVIOL.
    EXPECT_EQ(codes, std::vector<uint16_t>(c.Calls, KELVOR_KEYVIOL));
    EXPECT_EQ(Select("SELECT Name FROM Nutzer"), (std::vector<TRow>{{"Abel"}}));
  }

  // Update and delete errors go to their own events only.
  Engine().SetOnInsertError(nullptr);
  int updateErrors = 0;
  Engine().SetOnUpdateError([&](QObject*, TKELVORSession*, TKELVORDatabase*, const QString&, TKELVORRecord*,
                                const std::exception&, TDataAction&) { ++updateErrors; });
  // Key 2 is still free, so this succeeds and supplies the row for the failing insert and the
  // failing update that follow.
  Run("INSERT INTO Nutzer VALUES (2, 'Bauer')");
  EXPECT_THROW(Run("INSERT INTO Nutzer VALUES (2, 'Bauer')"), EKELVOREngineError);
  EXPECT_EQ(updateErrors, 0);
  // Moving key 2 onto Abel's key 1 is the duplicate. The handler leaves Action alone, so the error
  // still reaches the caller after a single call.
  EXPECT_THROW(Run("UPDATE Nutzer SET Nr = 1 WHERE Nr = 2"), EKELVOREngineError);
  EXPECT_EQ(updateErrors, 1);
}

// ---- Compression --------------------------------------------------------------------------------

// The program's own "compression": a marker, then the bytes reversed.
constexpr char kMarker[] = "KVTEST";
// Without the terminating zero: sizeof gives 7, the marker is 6 bytes.
constexpr size_t kMarkerSize = sizeof kMarker - 1;

TEST_F(TEngineCallbacksTest, ACompressionOfTheProgramsOwnWritesAndReadsBlobs) {
  int compressed = 0;
  int decompressed = 0;
  Engine().SetOnCompress([&](QObject* Sender, const void* InBuffer, int32_t InBytes, uint8_t Level,
                             void*& OutBuffer, int32_t& OutBytes) {
    EXPECT_EQ(Sender, &Instance());
    // The 6 comes from COMPRESS 6 in the table definition below.
    EXPECT_EQ(Level, 6);
    ++compressed;
    // Room for the marker plus the input. The handler does not free the buffer but hands it over
    // through OutBuffer.
    auto* out = static_cast<char*>(std::malloc(kMarkerSize + static_cast<size_t>(InBytes)));
    std::memcpy(out, kMarker, kMarkerSize);
    std::reverse_copy(static_cast<const char*>(InBuffer), static_cast<const char*>(InBuffer) + InBytes,
                      out + kMarkerSize);
    OutBuffer = out;
    OutBytes = static_cast<int32_t>(kMarkerSize) + InBytes;
  });
  Engine().SetOnDecompress(
      [&](QObject*, const void* InBuffer, int32_t InBytes, void*& OutBuffer, int32_t& OutBytes) {
        ++decompressed;
        const auto* in = static_cast<const char*>(InBuffer);
        // The length is tested first so that memcmp cannot read past an input shorter than the
        // marker.
        if (InBytes < static_cast<int32_t>(kMarkerSize) || std::memcmp(in, kMarker, kMarkerSize) != 0)
          throw std::runtime_error("not ours");
        OutBytes = InBytes - static_cast<int32_t>(kMarkerSize);
        // Input that is only the marker gives OutBytes 0; asking for at least 1 byte avoids
        // malloc(0), which may return null.
        auto* out = static_cast<char*>(std::malloc(static_cast<size_t>(std::max(OutBytes, 1))));
        // Reversing twice restores the original order, so the same copy undoes the compression
        // once the marker is skipped.
        std::reverse_copy(in + kMarkerSize, in + InBytes, out);
        OutBuffer = out;
      });

  const std::string text = "Raum 4.12, Beamer und Tafel. " + std::string(3000, 'x') + " Ende";
  Run("CREATE TABLE Notizen (Nr INTEGER, Inhalt MEMO COMPRESS 6, PRIMARY KEY (Nr))");
  Run("INSERT INTO Notizen VALUES (1, '" + text + "')");
  EXPECT_GT(compressed, 0);
  // Stored as the program made it: the marker and the text reversed.
  const std::string blob = FileBytes("Notizen.blb");
  EXPECT_NE(blob.find(kMarker), std::string::npos);
  // The text ends in "xxx Ende", so reversed it starts with "ednE xxx". The searched piece lies
  // inside that and does not occur in the text as written.
  EXPECT_NE(blob.find("dnE " + std::string(20, 'x')), std::string::npos);
  EXPECT_EQ(Select("SELECT Inhalt FROM Notizen"), (std::vector<TRow>{{text}}));
  EXPECT_GT(decompressed, 0);

  // Cleared: the engine's zlib at once, for new values...
  Engine().SetOnCompress(nullptr);
  Engine().SetOnDecompress(nullptr);
  // Taken after both events are cleared; an unchanged sum after the next insert and select shows
  // that neither handler ran again.
  const int calls = compressed + decompressed;
  Run("INSERT INTO Notizen VALUES (2, '" + text + "')");
  EXPECT_EQ(Select("SELECT Inhalt FROM Notizen WHERE Nr = 2"), (std::vector<TRow>{{text}}));
  EXPECT_EQ(compressed + decompressed, calls);
  // ...so a value the program compressed no longer reads.
  StopEngine();
  // Row 1 still starts with the program's marker, which is no zlib data, so the engine has to
  // report an error rather than return the reversed text.
  try {
    Select("SELECT Inhalt FROM Notizen WHERE Nr = 1");
    ADD_FAILURE() << "read without its decompression";
  } catch (const EKELVOREngineError& E) {
    EXPECT_EQ(E.ErrorCode(), KELVOR_UNCOMPRESS);
  }
}

// ---- Cipher -------------------------------------------------------------------------------------

// The program's own cipher: each block XORed with the key and a running
// block counter that a reset returns to 0.
struct TToyCipher {
  uint8_t Key[16];
  // Both directions have to start from the same count, or the key bytes no longer match.
  uint32_t Block;
};

TEST_F(TEngineCallbacksTest, ATableEncipheredWithTheProgramsOwnCipherReadsBackOnlyWithIt) {
  int inits = 0;
  int encrypted = 0;
  int decrypted = 0;
  // Serves both directions, since XOR with the same bytes undoes itself, provided Block has the
  // same value as when the block was enciphered.
  auto cipher = [](void* Data, void* Block) {
    auto& state = *static_cast<TToyCipher*>(Data);
    auto* bytes = static_cast<uint8_t*>(Block);
    // An 8-byte block uses half of the 16-byte key. For Block = 3 and i = 2 the index is (24 + 2)
    // % 16 = 10, so the byte is XORed with Key[10] + 3, cut to 8 bits. Adding Block makes blocks 0
    // and 2 differ although they use the same half.
    for (int i = 0; i < 8; ++i) bytes[i] ^= static_cast<uint8_t>(state.Key[(state.Block * 8 + i) % 16] + state.Block);
    ++state.Block;
  };
  Engine().SetOnCryptoInit([&](QObject* Sender, const void* Key, int32_t KeyLen, void*& OutData, int32_t& OutBytes) {
    EXPECT_EQ(Sender, &Instance());
    // ASSERT_EQ returns from this lambda alone, before the copy below could read past a shorter
    // key.
    ASSERT_EQ(KeyLen, 16);
    ++inits;
    // calloc leaves Block at 0, the same state a reset produces.
    auto* state = static_cast<TToyCipher*>(std::calloc(1, sizeof(TToyCipher)));
    std::memcpy(state->Key, Key, 16);
    OutData = state;
    OutBytes = sizeof(TToyCipher);
  });
  Engine().SetOnEncryptBlock([&](QObject*, void* Data, void* Block) {
    ++encrypted;
    cipher(Data, Block);
  });
  Engine().SetOnDecryptBlock([&](QObject*, void* Data, void* Block) {
    ++decrypted;
    cipher(Data, Block);
  });
  Engine().SetOnCryptoReset([&](QObject*, void* Data) { static_cast<TToyCipher*>(Data)->Block = 0; });

  // The password the table is encrypted with; it is added again after each StopEngine below.
  GetDefaultSession()->Handle().AddPassword("geheim");
  Run("CREATE TABLE Tresor (Nr INTEGER, Inhalt VARCHAR(40), PRIMARY KEY (Nr) ENCRYPTED WITH 'geheim')");
  Run("INSERT INTO Tresor VALUES (1, 'Schluessel zum Serverraum')");
  Run("INSERT INTO Tresor VALUES (2, 'Zahlenschloss 4711')");
  EXPECT_EQ(Select("SELECT Nr, Inhalt FROM Tresor ORDER BY Nr"),
            (std::vector<TRow>{{"1", "Schluessel zum Serverraum"}, {"2", "Zahlenschloss 4711"}}));
  EXPECT_GT(inits, 0);
  EXPECT_GT(encrypted, 0);
  EXPECT_GT(decrypted, 0);
  // The plain text must not show up in the table file.
  EXPECT_EQ(FileBytes("Tresor.dat").find("Serverraum"), std::string::npos);

  // Read again by a fresh engine with the same cipher...
  StopEngine();
  GetDefaultSession()->Handle().AddPassword("geheim");
  EXPECT_EQ(Select("SELECT Inhalt FROM Tresor WHERE Nr = 2"), (std::vector<TRow>{{"Zahlenschloss 4711"}}));
  // ...but not with the engine's own.
  StopEngine();
  // The four events are cleared together, because the block and reset handlers cast Data to the
  // TToyCipher that only this init handler creates.
  Engine().SetOnCryptoInit(nullptr);
  Engine().SetOnEncryptBlock(nullptr);
  Engine().SetOnDecryptBlock(nullptr);
  Engine().SetOnCryptoReset(nullptr);
  GetDefaultSession()->Handle().AddPassword("geheim");
  // Stays empty if the Select throws. An error and unreadable rows are both accepted; only the
  // correct text fails the test.
  std::vector<TRow> rows;
  try {
    rows = Select("SELECT Inhalt FROM Tresor WHERE Nr = 2");
  } catch (const EKELVOREngineError&) {
  }
  EXPECT_NE(rows, (std::vector<TRow>{{"Zahlenschloss 4711"}}));
}

// ---- Full-text filter -------------------------------------------------------------------------------

TEST_F(TEngineCallbacksTest, TheTextFilterSeesUtf16AndHandsBackWindows1252) {
  Engine().SetActive(true);
  // The hook is called directly, without a table or index, so only the text conversion is under
  // test. The reference is kept while the event is set and later cleared.
  const TEngineHooks& hooks = Instance().Handle().Hooks();
  Engine().SetOnTextIndexFilter([&](QObject* Sender, const QString& TableName, const QString& FieldName,
                                    QString& TextToIndex) {
    EXPECT_EQ(Sender, &Instance());
    EXPECT_EQ(TableName, QString::fromUtf8("Räume"));
    EXPECT_EQ(FieldName, "Notiz");
    if (TextToIndex == "Fehler") throw std::runtime_error("kaputt");
    TextToIndex.replace(QString::fromUtf8("ß"), "ss");
    TextToIndex += QString::fromUtf8(" €");
  });
  const AnsiString table = "R\xE4ume";
  // "Grüße" becomes "Grüsse €", where \xFC is ü and \x80 the euro sign in Windows-1252. The
  // literal is split before the e, because e is a hex digit and would be read as part of \xDF.
  EXPECT_EQ(hooks.TextIndexFilter(table, "Notiz", "Gr\xFC\xDF" "e").Text(), "Gr\xFCsse \x80");
  // A handler that raises leaves the text as it was.
  const auto kept = hooks.TextIndexFilter(table, "Notiz", "Fehler");
  EXPECT_EQ(kept.Text(), "Fehler");

  Engine().SetOnTextIndexFilter(nullptr);
  // With no handler set, the result reports itself as the input instead of a changed text.
  EXPECT_TRUE(hooks.TextIndexFilter(table, "Notiz", "Gr\xFC\xDF" "e").IsInput());
}

TEST_F(TEngineCallbacksTest, TheFiltersDecideWhatTheTextIndexHolds) {
  // Umlauts indexed in their spelled-out form; the word "intern" never indexed.
  Engine().SetOnTextIndexFilter([](QObject*, const QString&, const QString&, QString& TextToIndex) {
    TextToIndex.replace(QString::fromUtf8("ü"), "ue").replace(QString::fromUtf8("ß"), "ss");
  });
  // compare returns 0 for a match in whatever case, so "Intern" is refused as well and all other
  // words are taken.
  Engine().SetOnTextIndexTokenFilter([](QObject*, const QString&, const QString&, const QString& Token,
                                        bool& Include) { Include = Token.compare("intern", Qt::CaseInsensitive) != 0; });
  Run("CREATE TABLE Raeume (Nr INTEGER, Notiz MEMO, PRIMARY KEY (Nr) TEXT INDEX (Notiz))");
  Run("INSERT INTO Raeume VALUES (1, 'Gr\xFC\xDF" "e aus Raum 4, intern')");  // Windows-1252
  Run("INSERT INTO Raeume VALUES (2, 'Beamer defekt')");
  // Row 1 was written as "Grüße"; it is found under this spelling because the filter changed the
  // text before it was indexed.
  EXPECT_EQ(Select("SELECT Nr FROM Raeume WHERE TEXTSEARCH('Gruesse' IN Notiz)"), (std::vector<TRow>{{"1"}}));
  EXPECT_EQ(Select("SELECT Nr FROM Raeume WHERE TEXTSEARCH('Beamer' IN Notiz)"), (std::vector<TRow>{{"2"}}));
  // Row 1 does contain the word, so an empty result shows that the token filter kept it out of the
  // index.
  EXPECT_TRUE(Select("SELECT Nr FROM Raeume WHERE TEXTSEARCH('intern' IN Notiz)").empty());
}

// ---- Trigger errors -----------------------------------------------------------------------------------

TEST_F(TEngineCallbacksTest, AForeignExceptionInATriggerBecomesTheTriggerErrorOthersGoOn) {
  TDataEngine& engine = Instance().Handle();
  // RethrowAsTriggerError gets no exception argument, so it has to be called inside the catch
  // block, while the raised exception is still the current one.
  auto rethrown = [&](const std::function<void()>& Raise) {
    try {
      Raise();
    } catch (...) {
      RethrowAsTriggerError(engine, "Buchungen");
    }
  };
  const struct {
    std::function<void()> Raise;
    const char* Message;
  } foreign[] = {
      {[] { throw std::runtime_error("kaputt"); }, "kaputt"},
      {[] { throw platform::EDatabaseError(QString::fromUtf8("Nur der Besitzer darf ändern")); },
       "Nur der Besitzer darf ändern"},
  };
  for (const auto& f : foreign) {
    SCOPED_TRACE(f.Message);
    try {
      rethrown(f.Raise);
      ADD_FAILURE() << "nothing raised";
    } catch (const EKELVOREngineError& E) {
      EXPECT_EQ(E.ErrorCode(), KELVOR_TRIGGERERROR);
      EXPECT_EQ(E.Message(), QString::fromUtf8("KELVOR Engine Error # 11314 An error occurred during a trigger on the "
                                               "table 'Buchungen' - ") +
                                 QString::fromUtf8(f.Message));
    }
  }
  // The engine's own error keeps its code; a thrown value that is no exception goes on as it is.
  try {
    rethrown([&] { engine.RaiseError(KELVOR_KEYVIOL, TErrorContext().WithTable("Buchungen")); });
  } catch (const EKELVOREngineError& E) {
    EXPECT_EQ(E.ErrorCode(), KELVOR_KEYVIOL);
  }
  // An int carries no message to wrap, so it has to arrive with its own type.
  EXPECT_THROW(rethrown([] { throw 42; }), int);
  // The abort must stay an abort and not turn into a trigger error with a message.
  EXPECT_THROW(rethrown([&] { ThrowComponentAbort(); }), EKELVORAbort);
}

// ---- Server events and the log record ----------------------------------------------------------

TEST_F(TEngineCallbacksTest, ServerEventsAreStoredOnTheInstanceAndClearedWithTheDefaults) {
  int starts = 0;
  Engine().SetOnServerStart([&](QObject*) { ++starts; });
  Engine().SetOnServerLogEvent([](QObject*, TLogRecord&) {});
  Engine().SetOnServerProcedure([](QObject*, TKELVORSession*, const QString&) {});
  // A second component, on which no event was set, returns the same handler, because the events
  // are kept on the instance.
  TKELVOREngine second(nullptr);
  ASSERT_TRUE(second.OnServerStart());
  second.OnServerStart()(&Instance());
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(Instance().OnServerLogEvent());
  Instance().ResetToDefaults();
  EXPECT_FALSE(Engine().OnServerStart());
  EXPECT_FALSE(Engine().OnServerLogEvent());
  EXPECT_FALSE(Engine().OnServerProcedure());
}

TEST(TLogRecordTest, TheLayoutIsTheServers) {
  TLogRecord record;
  // Zeroes the unused tails of the text fields, so that the zeros expected below are certain.
  std::memset(&record, 0, sizeof record);
  record.DateTime = 45356.5;
  record.Category = TLogCategory::lcError;
  record.EventType = TLogEventType::leVersionMismatch;
  // Texts are stored as a length byte followed by the characters, with no terminator needed: 3,
  // then "abc".
  record.Text[0] = 3;
  std::memcpy(record.Text + 1, "abc", 3);
  record.ServerVersion = 43100;
  record.ClientVersion = 0x0102030405060708;
  record.ClientAddress[0] = 9;
  std::memcpy(record.ClientAddress + 1, "127.0.0.1", 9);
  record.ClientEncrypted = 1;
  record.ClientUser[0] = 4;
  std::memcpy(record.ClientUser + 1, "Anna", 4);
  record.ClientRequest = 0x0438;
  record.ClientRequestName[0] = 1;
  record.ClientRequestName[1] = 'X';
  record.ClientThread = 0xA1B2C3D4;
  record.ClientSession = -2;

  // Exactly up to the end of ClientSession: the last expected entry starts at 407 and has 9
  // values, 407 + 9 = 416.
  uint8_t bytes[416];
  std::memcpy(bytes, &record, sizeof bytes);
  const double dateTime = 45356.5;
  EXPECT_EQ(std::memcmp(bytes, &dateTime, 8), 0);
  // Pairs of offset and bytes. Some entries start one byte early, on the last byte before a field,
  // which pins where the field begins: ServerVersion starts at 266, not a multiple of 8, so the
  // fields are packed without alignment gaps. Numbers are little-endian: 43100 is 0xA85C and gives
  // 5C A8, and the session -2 gives FE FF FF FF.
  const std::vector<std::pair<size_t, std::vector<uint8_t>>> expected = {
      {8, {2, 17}},
      {10, {3, 'a', 'b', 'c', 0}},
      {265, {0, 0x5C, 0xA8, 0, 0, 0, 0, 0, 0}},  // 43100, little-endian
      {274, {8, 7, 6, 5, 4, 3, 2, 1}},
      {282, {9, '1', '2', '7', '.', '0', '.', '0', '.', '1', 0}},
      {342, {0, 1, 4, 'A', 'n', 'n', 'a', 0}},
      {374, {0, 0x38, 0x04, 1, 'X', 0}},
      {407, {0, 0xD4, 0xC3, 0xB2, 0xA1, 0xFE, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& [offset, values] : expected) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(std::vector<uint8_t>(bytes + offset, bytes + offset + values.size()), values);
  }
}

}  // namespace
}  // namespace enginecallbacks_test
}  // namespace kelvor::components::testing
