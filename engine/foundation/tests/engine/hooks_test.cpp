// The engine's hooks: the built-in cipher and compression and their
// replacement by hooks, the full-text filters, the custom function table and
// the InsideEngine handling of the record-change notifications.
#include "foundation/engine/hooks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base/blowfish.h"
#include "foundation/base/md5.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "testsupport.h"

namespace kelvor {
namespace hooks_test {
namespace {

// Drives the hook object of one engine instance through its built-in behaviour, then through a
// replacement, a failing replacement and, in places, the way back. A fake passes its own address
// as client data; its static callbacks cast that pointer back to count calls, record arguments or
// throw on request. The fakes live on the test's stack, so a registered one must outlive every
// call that can reach it. Failure is handled per hook: cipher and notification errors reach the
// caller, compression errors become engine error codes, and filter errors fall back to a default.
class HooksTest : public ::testing::Test {
 protected:
  // Declaration order matters: FEngine is initialised from FUser and FHooks from FEngine, so
  // moving one above its source would read a member that does not exist yet.
  TEngineInstanceUser FUser;
  TDataEngine& FEngine = FUser.Engine();
  TEngineHooks& FHooks = FEngine.Hooks();
};

// The ciphers below are keyed with the digest's bytes, not with the password text, so callers pass
// the digest's address and sizeof.
TMD5Digest DigestOf(const char* Password) {
  TMD5Digest digest;
  MD5String(Password, digest);
  return digest;
}

// The step 7 is odd, so the values repeat only after 256 bytes and neighbouring blocks differ.
// Pattern(3) gives 3, 10, 17; index 37 wraps, as 262 becomes 6.
std::vector<uint8_t> Pattern(size_t Count) {
  std::vector<uint8_t> bytes(Count);
  for (size_t i = 0; i < Count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// ---- Cipher ----------------------------------------------------------------------

TEST_F(HooksTest, BuiltInCipherIsTheKeyedBlowfishContextAndMatchesTheBufferCipher) {
  const TMD5Digest key = DigestOf("geheim");
  TCipherState state = FHooks.CryptoInit(&key, sizeof(key));
  ASSERT_TRUE(state.BuiltIn());
  ASSERT_EQ(state.Size(), 4184);
  // Zeroed first because the memcmp below compares raw bytes: a byte that BlowfishInit leaves
  // alone would otherwise be indeterminate.
  TBlowfishContext expected{};
  BlowfishInit(expected, &key, sizeof(key));
  EXPECT_EQ(std::memcmp(state.Data(), &expected, sizeof(expected)), 0);

  // 20 bytes: the two whole blocks change, the 4 trailing bytes stay; the
  // result is the engine's buffer cipher for the same password.
  const std::vector<uint8_t> plain = Pattern(20);
  std::vector<uint8_t> data = plain;
  FHooks.Encrypt(state, data.data(), data.size());
  for (size_t block = 0; block < 16; block += 8)
    EXPECT_NE(std::memcmp(data.data() + block, plain.data() + block, 8), 0) << block;
  EXPECT_EQ(std::memcmp(data.data() + 16, plain.data() + 16, 4), 0);
  std::vector<uint8_t> viaCipher = plain;
  // This cipher takes the password itself, so equal output also shows that it derives the same key
  // as the digest passed to CryptoInit.
  TBlowfishCipher("geheim").EncipherBuffer(viaCipher.data(), viaCipher.size());
  EXPECT_EQ(data, viaCipher);

  // Decrypting with the same state works only because Encrypt leaves the chain at its start; a
  // chain still advanced by two blocks would garble the result.
  FHooks.Decrypt(state, data.data(), data.size());
  EXPECT_EQ(data, plain);
}

TEST_F(HooksTest, EveryBufferStartsFromTheInitialVector) {
  const TMD5Digest key = DigestOf("x");
  TCipherState state = FHooks.CryptoInit(&key, sizeof(key));
  const std::vector<uint8_t> plain = Pattern(16);

  std::vector<uint8_t> first = plain;
  FHooks.Encrypt(state, first.data(), first.size());
  // The same plain text through the same state: a chain carried over from the first buffer would
  // make the second one differ.
  std::vector<uint8_t> second = plain;
  FHooks.Encrypt(state, second.data(), second.size());
  EXPECT_EQ(first, second);

  // A single block step advances the chain; 7 bytes change nothing but reset it.
  uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  FHooks.EncryptBlock(state, block);
  // 7 / 8 gives no whole block, so the bytes stay as they are, yet the call must still undo the
  // chain step made by EncryptBlock.
  std::vector<uint8_t> seven = Pattern(7);
  FHooks.Encrypt(state, seven.data(), seven.size());
  EXPECT_EQ(seven, Pattern(7));
  // An early return for short buffers that skipped the reset would show up here, as the third
  // buffer would start from the advanced chain.
  std::vector<uint8_t> third = plain;
  FHooks.Encrypt(state, third.data(), third.size());
  EXPECT_EQ(third, first);
}

TEST_F(HooksTest, MovedCipherStateKeepsOneOwner) {
  const TMD5Digest key = DigestOf("x");
  TCipherState state = FHooks.CryptoInit(&key, sizeof(key));
  // Taken before the move, to show that the new owner holds the very same block and not a copy.
  void* data = state.Data();
  TCipherState moved = std::move(state);
  // Reading the moved-from state is intended: it must test as empty, or two objects would claim
  // the same block.
  EXPECT_FALSE(state);
  EXPECT_EQ(moved.Data(), data);
  moved = TCipherState();
  EXPECT_FALSE(moved);
}

// A cipher of the host: XOR with the state's byte, chained by nothing; counts
// its calls through the client data.
struct TFakeCipher {
  int Inits = 0;
  int Blocks = 0;
  int Resets = 0;
  // Compared with the running total in Blocks, not with a count per buffer. Blocks is at least 1
  // when compared, which is why 0 never matches.
  int FailAtBlock = 0;  // 0: never

  // The state is a single byte, the first of the key, or 0 for an empty key, which makes the XOR
  // change nothing. The block passes to the caller through OutData; the fake keeps no pointer to
  // it.
  static void Init(void* ClientData, const void* Key, int32_t KeyLen, void*& OutData, int32_t& OutDataBytes) {
    ++static_cast<TFakeCipher*>(ClientData)->Inits;
    OutData = std::malloc(1);
    *static_cast<uint8_t*>(OutData) = KeyLen > 0 ? *static_cast<const uint8_t*>(Key) : 0;
    OutDataBytes = 1;
  }
  // XOR undoes itself, so Install can register this one function for both directions. The call is
  // counted before it may throw, so a failing block is part of Blocks.
  static void Block(void* ClientData, void* Data, void* BlockBuffer) {
    auto& self = *static_cast<TFakeCipher*>(ClientData);
    if (++self.Blocks == self.FailAtBlock) throw std::runtime_error("cipher failed");
    auto* bytes = static_cast<uint8_t*>(BlockBuffer);
    for (int i = 0; i < 8; ++i) bytes[i] ^= *static_cast<uint8_t*>(Data);
  }
  // The state argument is ignored because the fake has no chain to rewind; only the number of
  // calls matters.
  static void Reset(void* ClientData, void*) { ++static_cast<TFakeCipher*>(ClientData)->Resets; }

  // All four callbacks go in together, since a state made by Init fits only Block and Reset of the
  // same cipher. The hooks receive this object's address.
  void Install(TEngineHooks& Hooks) {
    Hooks.SetCryptoInitCallback(this, &Init);
    Hooks.SetEncryptBlockCallback(this, &Block);
    Hooks.SetDecryptBlockCallback(this, &Block);
    Hooks.SetCryptoResetCallback(this, &Reset);
  }
  // A null callback selects the built-in cipher again. States created earlier keep their own
  // format and are not converted.
  static void Remove(TEngineHooks& Hooks) {
    Hooks.SetCryptoInitCallback(nullptr, nullptr);
    Hooks.SetEncryptBlockCallback(nullptr, nullptr);
    Hooks.SetDecryptBlockCallback(nullptr, nullptr);
    Hooks.SetCryptoResetCallback(nullptr, nullptr);
  }
};

TEST_F(HooksTest, CipherHooksReplaceBlowfishAndClearingThemBringsItBack) {
  TFakeCipher fake;
  fake.Install(FHooks);
  const uint8_t key[1] = {0x5A};
  TCipherState state = FHooks.CryptoInit(key, 1);
  EXPECT_FALSE(state.BuiltIn());
  EXPECT_EQ(fake.Inits, 1);

  // 20 bytes are two whole blocks and a tail of 4, hence two block calls and one reset for the
  // whole buffer.
  std::vector<uint8_t> data = Pattern(20);
  FHooks.Encrypt(state, data.data(), data.size());
  EXPECT_EQ(fake.Blocks, 2);
  EXPECT_EQ(fake.Resets, 1);
  // The first byte is 0x03 and becomes 0x03 ^ 0x5A = 0x59; from index 16 on the tail keeps its
  // pattern.
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(data[i], i < 16 ? (Pattern(20)[i] ^ 0x5A) : Pattern(20)[i]) << i;

  // The reset runs also when a block call raises, and the error passes on.
  fake.FailAtBlock = fake.Blocks + 2;
  EXPECT_THROW(FHooks.Decrypt(state, data.data(), data.size()), std::runtime_error);
  EXPECT_EQ(fake.Resets, 2);

  // Without the hooks a state of the host cannot be taken for a Blowfish context.
  TFakeCipher::Remove(FHooks);
  // The state holds 1 byte where the built-in cipher works on 4184, so using it would read far
  // past the block. The BuiltIn mark lets the call refuse instead.
  EXPECT_THROW(FHooks.Encrypt(state, data.data(), data.size()), std::logic_error);

  const TMD5Digest digest = DigestOf("x");
  // Only a state created after the removal is a Blowfish one; Inits staying at 1 shows that the
  // fake was not asked again.
  TCipherState builtIn = FHooks.CryptoInit(&digest, sizeof(digest));
  EXPECT_TRUE(builtIn.BuiltIn());
  EXPECT_EQ(fake.Inits, 1);
}

// ---- Compression ------------------------------------------------------------------

TEST_F(HooksTest, CompressionRoundTrips) {
  std::vector<uint8_t> repetitive(100000);
  // The text has 8 characters with its trailing space, so i % 8 repeats it without a gap or a
  // terminating zero.
  for (size_t i = 0; i < repetitive.size(); ++i) repetitive[i] = static_cast<uint8_t>("booking "[i % 8]);
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Input;
    uint8_t Level;
  };
  // Level 0 is zlib's stored mode, which still needs a valid header and checksum. The empty case
  // passes a length of 0 with a data pointer that may be null.
  const TCase cases[] = {
      {"empty at 6", {}, 6},
      {"pattern at 0", Pattern(5000), 0},
      {"pattern at 1", Pattern(5000), 1},
      {"repetitive at 9", repetitive, 9},
  };
  for (const TCase& c : cases) {
    const std::vector<uint8_t> packed =
        FHooks.Compress(c.Input.data(), static_cast<int32_t>(c.Input.size()), c.Level);
    // Even empty input yields a header and a checksum; the assertion stops the test before the
    // next checks index a shorter result.
    ASSERT_GE(packed.size(), 2u) << c.Name;
    // An RFC 1950 header: deflate method, header check a multiple of 31.
    EXPECT_EQ(packed[0] & 0x0F, 8) << c.Name;
    // For instance 0x78 0x9C: 120 * 256 + 156 = 30876 = 31 * 996.
    EXPECT_EQ((packed[0] * 256 + packed[1]) % 31, 0) << c.Name;
    // The limit is exactly the input's size, so output that just fills it must be accepted; for
    // the empty case that is a limit of 0.
    const std::vector<uint8_t> unpacked = FHooks.Decompress(
        packed.data(), static_cast<int32_t>(packed.size()), static_cast<int32_t>(c.Input.size()));
    EXPECT_EQ(unpacked, c.Input) << c.Name;
  }
  // The round trips alone would also pass with stored data; 100000 bytes shrinking below 2000
  // proves that level 9 really compresses.
  const std::vector<uint8_t> packed = FHooks.Compress(repetitive.data(), 100000, 9);
  EXPECT_LT(packed.size(), 2000u);
}

TEST_F(HooksTest, DecompressRefusesDamagedStreamsAndOversizedOutput) {
  const std::vector<uint8_t> input = Pattern(3000);
  const std::vector<uint8_t> packed = FHooks.Compress(input.data(), 3000, 6);
  const auto size = static_cast<int32_t>(packed.size());

  std::vector<uint8_t> badChecksum = packed;
  // The last byte belongs to the checksum at the end of a zlib stream. The data before it inflates
  // without error, so only the final check can catch this.
  badChecksum.back() ^= 0xFF;
  std::vector<uint8_t> badHeader = packed;
  // The low four bits name the method and must be 8; here they are 0.
  badHeader[0] = 0x00;
  const std::vector<uint8_t> truncated(packed.begin(), packed.begin() + size / 2);
  // Starts with 3 and 10: the method bits are 3 instead of 8, and 3 * 256 + 10 = 778 is no
  // multiple of 31.
  const std::vector<uint8_t> garbage = Pattern(64);
  struct TCase {
    const char* Name;
    // A reference, so the streams declared above must outlive the table.
    const std::vector<uint8_t>& Stream;
    int32_t MaxOutBytes;
  };
  // The last three cases use the intact stream and vary only the limit. The stream yields 3000
  // bytes, so 2999 is already too small, and a negative limit is refused rather than taken as
  // unlimited.
  const TCase cases[] = {
      {"checksum", badChecksum, 3000}, {"header", badHeader, 3000},    {"truncated", truncated, 3000},
      {"garbage", garbage, 3000},      {"one byte too big", packed, 2999}, {"nothing expected", packed, 0},
      {"negative limit", packed, -1},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ErrorOf([&] {
                FHooks.Decompress(c.Stream.data(), static_cast<int32_t>(c.Stream.size()), c.MaxOutBytes);
              }),
              KELVOR_UNCOMPRESS)
        << c.Name;
  // The intact stream with a sufficient limit still works after all the failures, so the refusals
  // above come from the damage and the limits.
  EXPECT_EQ(FHooks.Decompress(packed.data(), size, 3000), input);
  EXPECT_EQ(FEngine.GetErrorString(KELVOR_UNCOMPRESS), "Error uncompressing data");

  // A stream that inflates far beyond the limit stops at the limit.
  const std::vector<uint8_t> zeros(8 << 20);
  const std::vector<uint8_t> bomb = FHooks.Compress(zeros.data(), static_cast<int32_t>(zeros.size()), 9);
  EXPECT_EQ(ErrorOf([&] { FHooks.Decompress(bomb.data(), static_cast<int32_t>(bomb.size()), 4096); }),
            KELVOR_UNCOMPRESS);
}

TEST_F(HooksTest, CompressRefusesLevelsAboveNine) {
  const std::vector<uint8_t> input = Pattern(100);
  // zlib's explicit levels end at 9; a higher one is reported as an error and not reduced to 9.
  EXPECT_EQ(ErrorOf([&] { FHooks.Compress(input.data(), 100, 10); }), KELVOR_COMPRESS);
  EXPECT_EQ(FEngine.GetErrorString(KELVOR_COMPRESS), "Error compressing data");
}

// A compression of the host: "H" followed by the input; fails on request.
struct TFakeCompression {
  int Calls = 0;
  bool Fail = false;
  // Zero bytes added behind the copied input, to make the result longer than the caller allows.
  int32_t ExtraOutput = 0;

  // Adapts Copy to the compress signature, which has an additional level parameter that this fake
  // ignores.
  static void Pack(void* ClientData, const void* InBuffer, int32_t InBytes, uint8_t, void*& OutBuffer,
                   int32_t& OutBytes) {
    Copy(ClientData, InBuffer, InBytes, OutBuffer, OutBytes);
  }
  // Hands back the input unchanged, plus ExtraOutput zero bytes. A call counts even when it then
  // fails. The buffer passes to the caller.
  static void Copy(void* ClientData, const void* InBuffer, int32_t InBytes, void*& OutBuffer, int32_t& OutBytes) {
    auto& self = *static_cast<TFakeCompression*>(ClientData);
    ++self.Calls;
    if (self.Fail) throw std::runtime_error("compression failed");
    OutBytes = InBytes + self.ExtraOutput;
    // The additional byte keeps the request above zero, as calloc(1, 0) may return null; calloc
    // also zeroes the extra output.
    OutBuffer = std::calloc(1, static_cast<size_t>(OutBytes) + 1);
    std::memcpy(OutBuffer, InBuffer, static_cast<size_t>(InBytes));
  }
};

TEST_F(HooksTest, CompressionHooksReplaceZlibAndClearingThemBringsItBack) {
  TFakeCompression fake;
  FHooks.SetCompressCallback(&fake, &TFakeCompression::Pack);
  FHooks.SetDecompressCallback(&fake, &TFakeCompression::Copy);
  const std::vector<uint8_t> input = Pattern(40);
  EXPECT_EQ(FHooks.Compress(input.data(), 40, 6), input);
  EXPECT_EQ(FHooks.Decompress(input.data(), 40, 40), input);
  EXPECT_EQ(fake.Calls, 2);

  // A hook's output beyond the expected size is refused like zlib's.
  fake.ExtraOutput = 1;
  EXPECT_EQ(ErrorOf([&] { FHooks.Decompress(input.data(), 40, 40); }), KELVOR_UNCOMPRESS);
  // The hook's own runtime_error does not get through: both directions turn it into their engine
  // error code.
  fake.Fail = true;
  EXPECT_EQ(ErrorOf([&] { FHooks.Compress(input.data(), 40, 6); }), KELVOR_COMPRESS);
  EXPECT_EQ(ErrorOf([&] { FHooks.Decompress(input.data(), 40, 40); }), KELVOR_UNCOMPRESS);

  FHooks.SetCompressCallback(nullptr, nullptr);
  FHooks.SetDecompressCallback(nullptr, nullptr);
  const std::vector<uint8_t> packed = FHooks.Compress(input.data(), 40, 6);
  // 0x78 is zlib's usual first byte, deflate with a 32 KB window; the fake would have returned the
  // pattern's 3.
  EXPECT_EQ(packed[0], 0x78);
  EXPECT_EQ(FHooks.Decompress(packed.data(), static_cast<int32_t>(packed.size()), 40), input);
  // Two successful calls, one with oversized output and two failing ones make 5; the zlib round
  // trip adds none.
  EXPECT_EQ(fake.Calls, 5);
}

// ---- Full-text filters ------------------------------------------------------------

struct TFakeTextFilters {
  bool Fail = false;
  AnsiString SeenTable;
  // Edits the text in place through the reference. On failure it throws before touching the text
  // or SeenTable.
  static void Text(void* ClientData, const AnsiString& TableName, const AnsiString&, AnsiString& TextToIndex) {
    auto& self = *static_cast<TFakeTextFilters*>(ClientData);
    if (self.Fail) throw std::runtime_error("filter failed");
    self.SeenTable = TableName;
    TextToIndex = "<" + TextToIndex + ">";
  }
  // Only ever clears Include and never sets it, so for other tokens the value that arrived stays
  // visible to the caller.
  static void Token(void* ClientData, const AnsiString&, const AnsiString&, const AnsiString& Token,
                    bool& Include) {
    if (static_cast<TFakeTextFilters*>(ClientData)->Fail) throw std::runtime_error("filter failed");
    if (Token == "der") Include = false;
  }
};

TEST_F(HooksTest, TextIndexFilterPassesTheInputUnlessAHookChangesIt) {
  const AnsiString input = "Raum 12";
  TTextIndexFilterResult plain = FHooks.TextIndexFilter("Buchungen", "Text", input);
  EXPECT_TRUE(plain.IsInput());
  // Equal addresses, not just equal text: without a hook the result refers to the caller's string,
  // which must therefore outlive it.
  EXPECT_EQ(plain.Text().data(), input.data());

  TFakeTextFilters fake;
  FHooks.SetTextIndexFilterCallback(&fake, &TFakeTextFilters::Text);
  const TTextIndexFilterResult filtered = FHooks.TextIndexFilter("Buchungen", "Text", input);
  EXPECT_FALSE(filtered.IsInput());
  EXPECT_EQ(filtered.Text(), "<Raum 12>");
  EXPECT_EQ(fake.SeenTable, "Buchungen");

  // A failing filter raises nothing to the caller; indexing goes on with the unfiltered input,
  // again without a copy.
  fake.Fail = true;
  const TTextIndexFilterResult failed = FHooks.TextIndexFilter("Buchungen", "Text", input);
  EXPECT_EQ(failed.Text().data(), input.data());
}

TEST_F(HooksTest, TextIndexTokenFilterDecidesInclusion) {
  TFakeTextFilters fake;
  struct TCase {
    const char* Name;
    bool Hook;
    bool Fail;
    const char* Token;
    bool Preset;
    bool Expected;
  };
  // Without a hook, or when it raises, the token is included even though the preset was false. The
  // third case shows that a hook sees the caller's preset: false stays false because the fake
  // leaves "Raum" alone.
  const TCase cases[] = {
      {"no hook", false, false, "der", false, true},
      {"hook drops", true, false, "der", true, false},
      {"hook keeps the caller's value", true, false, "Raum", false, false},
      {"hook raises", true, true, "der", false, true},
  };
  for (const TCase& c : cases) {
    fake.Fail = c.Fail;
    // Registered anew for each case; a null callback counts as no hook although the client data is
    // set.
    FHooks.SetTextIndexTokenFilterCallback(&fake, c.Hook ? &TFakeTextFilters::Token : nullptr);
    bool include = c.Preset;
    FHooks.TextIndexTokenFilter("Buchungen", "Text", c.Token, include);
    EXPECT_EQ(include, c.Expected) << c.Name;
  }
}

// ---- Custom functions -------------------------------------------------------------

struct TFakeFunctions {
  std::vector<std::string> Names;
  // Lets the fake report a count that differs from the number of definitions it filled in.
  uint16_t ClaimedCount = 0;  // 0: the number of names
  int32_t SeenMaxCount = 0;

  // Fills at most MaxCount entries whatever count it reports afterwards. ParamCount is the entry's
  // index, so the entries differ in more than their name.
  static void Get(void* ClientData, uint16_t& FunctionCount, TFunctionDefinition* Definitions, int32_t MaxCount) {
    auto& self = *static_cast<TFakeFunctions*>(ClientData);
    self.SeenMaxCount = MaxCount;
    for (size_t i = 0; i < self.Names.size() && i < static_cast<size_t>(MaxCount); ++i) {
      Definitions[i].SetName(self.Names[i]);
      Definitions[i].ResultType = 6;
      Definitions[i].ParamCount = static_cast<uint8_t>(i);
    }
    FunctionCount = self.ClaimedCount != 0 ? self.ClaimedCount : static_cast<uint16_t>(self.Names.size());
  }
};

TEST_F(HooksTest, FunctionTableLoadsOnInitializeAndIsEmptyAfterReset) {
  TFakeFunctions fake;
  // The literal is split because a hex escape takes every hex digit that follows, and the "e"
  // would become part of it. "ALTER" repeats "Alter" in another case for the lookup by name below.
  fake.Names = {"Alter", "Gr\xF6\xDF" "e", "ALTER"};
  FHooks.SetGetCustomFunctionsCallback(&fake, &TFakeFunctions::Get);
  // Setting the callback does not call it; the table stays empty until Initialize.
  EXPECT_EQ(FHooks.FunctionCount(), 0);

  FEngine.Initialize("kelvor.lck");
  EXPECT_EQ(fake.SeenMaxCount, 1023);
  ASSERT_EQ(FHooks.FunctionCount(), 3);
  // Positions run from 1 to FunctionCount, so 0, a negative number and 4 all give null.
  EXPECT_EQ(FHooks.GetFunctionDefinitionByPos(0), nullptr);
  EXPECT_EQ(FHooks.GetFunctionDefinitionByPos(-1), nullptr);
  EXPECT_EQ(FHooks.GetFunctionDefinitionByPos(4), nullptr);
  ASSERT_NE(FHooks.GetFunctionDefinitionByPos(2), nullptr);
  EXPECT_EQ(FHooks.GetFunctionDefinitionByPos(2)->Name(), "Gr\xF6\xDF" "e");

  // By name without regard to case, ANSI letters included; the first match wins.
  EXPECT_EQ(FHooks.GetFunctionDefinitionByName("alter"), FHooks.GetFunctionDefinitionByPos(1));
  // \xD6 is the capital of \xF6, while \xDF has no capital in the ANSI code page and stays the
  // same.
  EXPECT_EQ(FHooks.GetFunctionDefinitionByName("GR\xD6\xDF" "E"), FHooks.GetFunctionDefinitionByPos(2));
  EXPECT_EQ(FHooks.GetFunctionDefinitionByName("Alt"), nullptr);

  // Reset drops the table but not the callback, so the next Initialize fills it again without a
  // new registration.
  FEngine.Reset();
  EXPECT_EQ(FHooks.FunctionCount(), 0);
  EXPECT_EQ(FHooks.GetFunctionDefinitionByPos(1), nullptr);
  EXPECT_EQ(FHooks.GetFunctionDefinitionByName("Alter"), nullptr);

  FEngine.Initialize("kelvor.lck");
  EXPECT_EQ(FHooks.FunctionCount(), 3);
  FEngine.Reset();
}

TEST_F(HooksTest, FunctionTableBoundsWhatTheHookClaims) {
  TFakeFunctions fake;
  // More names than the 1023 entries the hook is offered, and a claimed count higher still: the
  // fake stops filling at 1023, and the claim of 2000 is cut to the same number.
  fake.Names.assign(1100, "f");
  fake.ClaimedCount = 2000;
  FHooks.SetGetCustomFunctionsCallback(&fake, &TFakeFunctions::Get);
  // Loads the table directly, without initialising the engine, so the test also has to free it
  // itself at the end.
  FHooks.LoadFunctionDefinitions();
  EXPECT_EQ(FHooks.FunctionCount(), 1023);
  EXPECT_NE(FHooks.GetFunctionDefinitionByPos(1023), nullptr);
  EXPECT_EQ(FHooks.GetFunctionDefinitionByPos(1024), nullptr);

  // A definition whose length byte and parameter count exceed their fields.
  static const auto get = [](void*, uint16_t& Count, TFunctionDefinition* Definitions, int32_t) {
    // Without a terminator anywhere in the record, the name's end depends on the length byte
    // alone. Its 255 is cut to 128 characters, and the parameter count of 255 to 64.
    std::memset(&Definitions[0], 'x', sizeof(TFunctionDefinition));
    Definitions[0].FunctionName[0] = 255;
    Definitions[0].ParamCount = 255;
    Count = 1;
  };
  // The unary plus turns the lambda, which captures nothing, into the plain function pointer the
  // hook takes. Client data may be null because the lambda ignores it.
  FHooks.SetGetCustomFunctionsCallback(nullptr, +get);
  // A new load replaces the old table: the count falls from 1023 to 1 instead of growing.
  FHooks.LoadFunctionDefinitions();
  ASSERT_EQ(FHooks.FunctionCount(), 1);
  EXPECT_EQ(FHooks.GetFunctionDefinitionByPos(1)->Name(), std::string(128, 'x'));
  EXPECT_EQ(FHooks.GetFunctionDefinitionByPos(1)->ParamCount, 64);
  FHooks.FreeFunctionDefinitions();
}

TEST_F(HooksTest, CustomFunctionHandsArgumentsToTheHookAndOwnsItsResult) {
  int32_t size = 0;
  // Starts with a block of its own, to show that a call without a hook clears an earlier result
  // and does not leave a stale one.
  THookResult result(std::malloc(4));
  FHooks.CustomFunction("DOPPELT", 0, nullptr, 1023, nullptr, 6, 0, size, result);
  EXPECT_EQ(result, nullptr);  // without the hook: no value

  static const auto call = [](void* ClientData, const AnsiString& Name, int32_t ParamCount,
                              TFieldDefinition* const*, int32_t MaxParams, uint8_t* ParamValues, uint8_t ResultType,
                              uint8_t, int32_t& ResultSize, void*& Result) {
    *static_cast<AnsiString*>(ClientData) = Name + "/" + std::to_string(ParamCount) + "/" +
                                            std::to_string(MaxParams) + "/" + std::to_string(ResultType);
    int32_t value = 0;
    // Copied instead of cast, because the value starts one byte into the buffer and need not be
    // aligned for an int32_t.
    std::memcpy(&value, ParamValues + 1, 4);
    value *= 2;
    // Ownership passes to the caller: the engine puts this block into the THookResult, which frees
    // it, so the hook must not keep or free it.
    Result = std::malloc(4);
    std::memcpy(Result, &value, 4);
    ResultSize = 4;
  };
  AnsiString seen;
  FHooks.SetCustomFunctionCallback(&seen, +call);
  // After the leading byte come 21, 0, 0, 0, which is 21 in little-endian order; the hook doubles
  // it to 42.
  uint8_t params[5] = {1, 21, 0, 0, 0};
  FHooks.CustomFunction("DOPPELT", 1, nullptr, 1023, params, 6, 0, size, result);
  EXPECT_EQ(seen, "DOPPELT/1/1023/6");
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(size, 4);
  int32_t value = 0;
  std::memcpy(&value, result.get(), 4);
  EXPECT_EQ(value, 42);
}

// ---- Record-change notifications ----------------------------------------------

class TFakeSession final : public TInsideEngineSession {
 public:
  bool InsideEngine() const override { return FInside; }
  // Counts every call, even one that sets the value already present, so FChanges at 0 proves that
  // the session was not touched at all.
  void SetInsideEngine(bool Value) override {
    FInside = Value;
    ++FChanges;
  }
  bool FInside = false;
  int FChanges = 0;
};

struct TFakeNotifications {
  bool Fail = false;
  bool InsideSeen = false;
  uint8_t SeenType = 0xFF;
  int32_t SeenRecord = 0;

  // Records what it sees before it may throw, so a test can check the session's state during a
  // failing call too.
  static void Trigger(void* ClientData, uint8_t TriggerType, TInsideEngineSession* Session, TDataDirectory*,
                      TDataCursor*, int32_t RecordNumber, uint8_t*, const uint8_t*) {
    auto& self = *static_cast<TFakeNotifications*>(ClientData);
    self.InsideSeen = Session->InsideEngine();
    self.SeenType = TriggerType;
    self.SeenRecord = RecordNumber;
    if (self.Fail) throw std::runtime_error("trigger failed");
  }
  // Response is written only when the handler succeeds; a throwing handler leaves it as it came
  // in.
  static void Error(void* ClientData, uint8_t ErrorType, TInsideEngineSession* Session, TDataDirectory*,
                    TDataCursor*, int32_t RecordNumber, uint8_t*, const std::exception&, uint8_t& Response) {
    auto& self = *static_cast<TFakeNotifications*>(ClientData);
    self.InsideSeen = Session->InsideEngine();
    self.SeenType = ErrorType;
    self.SeenRecord = RecordNumber;
    if (self.Fail) throw std::runtime_error("error handler failed");
    Response = erRetry;
  }
};

TEST_F(HooksTest, TriggerRunsInsideTheEngineAndLeavesItAfterARaise) {
  TFakeSession session;
  TFakeNotifications fake;
  FHooks.Trigger(ttBeforeInsert, &session, nullptr, nullptr, 7, nullptr, nullptr);
  EXPECT_EQ(session.FChanges, 0);  // no hook: nothing happens

  FHooks.SetTriggerCallback(&fake, &TFakeNotifications::Trigger);
  FHooks.Trigger(ttAfterUpdate, &session, nullptr, nullptr, 7, nullptr, nullptr);
  EXPECT_TRUE(fake.InsideSeen);
  EXPECT_EQ(fake.SeenType, ttAfterUpdate);
  EXPECT_EQ(fake.SeenRecord, 7);
  EXPECT_FALSE(session.FInside);

  fake.Fail = true;
  // Cleared so that the true left by the previous call cannot satisfy the check below.
  fake.InsideSeen = false;
  EXPECT_THROW(FHooks.Trigger(ttBeforeDelete, &session, nullptr, nullptr, 7, nullptr, nullptr), std::runtime_error);
  EXPECT_TRUE(fake.InsideSeen);
  EXPECT_FALSE(session.FInside);

  // Already inside (a trigger raised from within a hook): stays inside.
  session.FInside = true;
  EXPECT_THROW(FHooks.Trigger(ttBeforeDelete, &session, nullptr, nullptr, 7, nullptr, nullptr), std::runtime_error);
  EXPECT_TRUE(session.FInside);
}

TEST_F(HooksTest, ErrorNotificationAnswersTheResponse) {
  TFakeSession session;
  TFakeNotifications fake;
  const std::runtime_error failure("key violation");
  // The parameter carries the answer in both directions: the caller's preset goes in and holds
  // unless a handler overwrites it.
  uint8_t response = erAbort;
  FHooks.Error(etInsert, &session, nullptr, nullptr, -1, nullptr, failure, response);
  EXPECT_EQ(response, erAbort);  // no hook: the preset stays

  FHooks.SetErrorCallback(&fake, &TFakeNotifications::Error);
  FHooks.Error(etInsert, &session, nullptr, nullptr, -1, nullptr, failure, response);
  EXPECT_EQ(response, erRetry);
  EXPECT_TRUE(fake.InsideSeen);
  EXPECT_EQ(fake.SeenRecord, -1);
  EXPECT_FALSE(session.FInside);

  // An exception from the handler itself reaches the caller in place of a response, and the
  // session is still taken out of the engine.
  fake.Fail = true;
  EXPECT_THROW(FHooks.Error(etDelete, &session, nullptr, nullptr, 3, nullptr, failure, response),
               std::runtime_error);
  EXPECT_FALSE(session.FInside);
}

}  // namespace
}  // namespace hooks_test
}  // namespace kelvor
