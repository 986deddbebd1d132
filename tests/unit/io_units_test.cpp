// The I/O unit layer driven directly: record reading (record lengths, CR LF, binary blocks,
// chains of files), writing, options strings, io_printf, positioning, rewind, end of file,
// free-unit search, INCLUDE lookup and the special file names.  Files live in a private
// directory under /tmp that is removed afterwards.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/arena.h"
#include "core/resident.h"
#include "core/symtab.h"
#include "io/io.h"
#include "io/io_internal.h"

namespace {

// A unit no standard unit or other test uses.
constexpr int kUnit = 40;
constexpr int kOtherUnit = 41;

// Resident scratch for the StringSpecs the tests pass (names, options, texts) and for the
// read buffer.  Allocated once: the resident area is never given back.
constexpr uint32_t kScratchBytes = 8192;
constexpr uint32_t kReadBytes = 2048;
uint32_t g_scratch = 0;
uint32_t g_scratch_used = 0;
uint32_t g_read_buffer = 0;

void ensure_resident() {
  if (g_cells == nullptr) init_data();
  if (g_scratch == 0) g_scratch = resident_bytes(kScratchBytes);
  if (g_read_buffer == 0) g_read_buffer = resident_bytes(kReadBytes);
}

StringSpec spec(std::string_view s) {
  EXPECT_LE(g_scratch_used + s.size(), kScratchBytes);
  uint32_t at = g_scratch + g_scratch_used;
  std::memcpy(arena_bytes(at), s.data(), s.size());
  g_scratch_used += static_cast<uint32_t>(s.size());
  return spec_at(at, static_cast<uint32_t>(s.size()));
}

std::string text_of(const StringSpec& s) { return std::string(spec_chars(s), s.len); }

// Reads one record of at most n characters: the io_read result and the record.
int read_record(int unit, uint32_t n, std::string* record) {
  StringSpec buf = spec_at(g_read_buffer, n);
  int rc = io_read(unit, &buf);
  if (rc == IO_RECORD) *record = text_of(buf);
  return rc;
}

// Every record up to the end of data (an error ends the list with "<error>").
std::vector<std::string> read_all(int unit, uint32_t n) {
  std::vector<std::string> out;
  std::string r;
  for (int i = 0; i < 100; i++) {
    int rc = read_record(unit, n, &r);
    if (rc == IO_EOF) return out;
    if (rc == IO_ERROR) {
      out.push_back("<error>");
      return out;
    }
    out.push_back(r);
  }
  out.push_back("<no end>");
  return out;
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/quillo-io-XXXXXX";
    const char* made = mkdtemp(tmpl);
    EXPECT_NE(made, nullptr);
    dir_ = made ? made : "/tmp";
  }
  ~TempDir() {
    for (const std::string& p : paths_) unlink(p.c_str());
    rmdir(dir_.c_str());
  }
  const std::string& dir() const { return dir_; }
  // Creates (or replaces) a file with the given bytes and returns its path.
  std::string file(const std::string& name, std::string_view bytes) {
    std::string path = dir_ + "/" + name;
    FILE* fp = fopen(path.c_str(), "wb");
    EXPECT_NE(fp, nullptr);
    if (fp) {
      fwrite(bytes.data(), 1, bytes.size(), fp);
      fclose(fp);
    }
    paths_.push_back(path);
    return path;
  }
  std::string path(const std::string& name) {
    paths_.push_back(dir_ + "/" + name);
    return paths_.back();
  }

 private:
  std::string dir_;
  std::vector<std::string> paths_;
};

std::string contents(const std::string& path) {
  std::string out;
  FILE* fp = fopen(path.c_str(), "rb");
  if (!fp) return "<missing>";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
  fclose(fp);
  return out;
}

class IoUnits : public testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_resident(); }
  void SetUp() override {
    g_scratch_used = 0;
    saved_compiling_ = R().compiling_flag.a;
    saved_rflag_ = g_run.rflag;
    R().compiling_flag.a = 0;  // run-time behaviour unless a test says otherwise
  }
  void TearDown() override {
    R().compiling_flag.a = saved_compiling_;
    g_run.rflag = saved_rflag_;
    for (int unit : {5, kUnit, kOtherUnit}) io_endfile(unit);
    io_forget_includes();
  }
  void compiling(bool on) { R().compiling_flag.a = on ? 1 : 0; }

  // Opens path on kUnit for input with the options; returns the record length (1024 when the
  // options give none, as INPUT does).
  uint32_t open_input(const std::string& path, std::string_view options, int unit = kUnit) {
    StringSpec name = spec(path), opts = spec(options);
    Descriptor length{};
    EXPECT_EQ(io_openi(unit, &name, &opts, &length), 1) << path;
    return length.i() > 0 ? static_cast<uint32_t>(length.i()) : 1024;
  }
  int open_output(const std::string& path, std::string_view options, int unit = kUnit) {
    StringSpec name = spec(path), opts = spec(options);
    return io_openo(unit, &name, &opts);
  }
  int print(int unit, std::string_view text) {
    StringSpec s = spec(text);
    int ok = -1;
    io_print(&ok, unit, &s);
    return ok;
  }

  TempDir tmp_;

 private:
  uint32_t saved_compiling_ = 0;
  int saved_rflag_ = 0;
};

struct ReadCase {
  const char* what;
  std::string_view bytes;
  const char* options;
  std::vector<std::string> records;
};

TEST_F(IoUnits, ReadsRecords) {
  using namespace std::string_view_literals;
  const ReadCase cases[] = {
      {"lines", "abc\nde\n", "", {"abc", "de"}},
      // fgets-style: n - 1 characters, then one more; the rest of the line is skipped.
      {"long line cut at the record length", "abc\ndefgh\nij\n", "4", {"abc", "defg", "ij"}},
      {"line of exactly n - 1 characters", "abc\nxyz\n", "4", {"abc", "xyz"}},
      {"line of exactly n characters", "abcd\nxyz\n", "4", {"abcd", "xyz"}},
      {"last line without newline", "ab\ncd", "", {"ab", "cd"}},
      {"empty lines", "\n\nx\n", "", {"", "", "x"}},
      {"CR LF in line mode", "ab\r\ncd\r\n", "", {"ab", "cd"}},
      {"CR LF with T becomes one newline", "ab\r\ncd\r\n", "T", {"ab\n", "cd\n"}},
      {"CR LF straddling the record length", "ab\r\ncd\r\n", "3", {"ab", "cd"}},
      {"CR LF straddling the record length with T", "ab\r\ncd\r\n", "3T", {"ab\n", "cd\n"}},
      {"record length 1", "x\n\nyz\n", "1", {"x", "", "y"}},
      {"NUL is data", "a\0b\n"sv, "", {std::string("a\0b", 3)}},
      {"binary blocks, the last shorter", "abcdefghijk\n", "B,5", {"abcde", "fghij", "k\n"}},
      {"C reads single characters", "ab\n", "C", {"a", "b", "\n"}},
      {"digits after C override the 1", "abcdef", "C3", {"abc", "def"}},
      {"unbuffered binary reads", "abcdefghij", "B4W", {"abcd", "efgh", "ij"}},
      {"empty file", "", "", {}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = tmp_.file("read", c.bytes);
    uint32_t n = open_input(path, c.options);
    EXPECT_EQ(read_all(kUnit, n), c.records);
    EXPECT_EQ(io_attached(kUnit), 0);  // the end of data passed the only file
  }
}

TEST_F(IoUnits, ReadsThroughAChainOfFiles) {
  std::string a = tmp_.file("a", "a1\na2");
  std::string b = tmp_.file("b", "b1\n");
  open_input(a, "");
  IoFile* second = io_newfile(b.c_str());
  ASSERT_NE(second, nullptr);
  io_addfile(kUnit - 1, second, 1);
  EXPECT_EQ(read_all(kUnit, 1024), (std::vector<std::string>{"a1", "a2", "b1"}));
  EXPECT_EQ(read_all(kUnit, 1024), std::vector<std::string>{});  // stays at the end
}

TEST_F(IoUnits, SourceUnitDuringCompilation) {
  std::string a = tmp_.file("one.sno", "L1\n" + std::string(20, 'x') + "\n");
  std::string b = tmp_.file("two.sno", "M1\n");
  ASSERT_EQ(io_input_file(a.c_str()), 1);
  ASSERT_EQ(io_input_file(b.c_str()), 1);
  ASSERT_EQ(io_skip(5), 1);
  compiling(true);

  // A source record gets one blank appended, and never more than n + 1 bytes are written.
  uint8_t* guard = arena_bytes(g_read_buffer + 9);
  *guard = 0xA5;
  std::string r;
  ASSERT_EQ(read_record(5, 8, &r), IO_RECORD);
  EXPECT_EQ(r, "L1 ");
  ASSERT_EQ(read_record(5, 8, &r), IO_RECORD);
  EXPECT_EQ(r, "xxxxxxxx ");
  EXPECT_EQ(*guard, 0xA5);

  // Each file's end is an end of file, with the next file already open and named.
  EXPECT_EQ(read_record(5, 8, &r), IO_EOF);
  StringSpec name{};
  ASSERT_EQ(io_file(5, &name), 1);
  EXPECT_EQ(text_of(name), b);
  ASSERT_EQ(read_record(5, 8, &r), IO_RECORD);
  EXPECT_EQ(r, "M1 ");
  EXPECT_EQ(read_record(5, 8, &r), IO_EOF);
  // With nothing left the compiler's source unit reports an error.
  EXPECT_EQ(read_record(5, 8, &r), IO_ERROR);
  EXPECT_EQ(io_file(5, &name), 0);
}

TEST_F(IoUnits, ReadAfterEndContinuesAndRewindsThere) {
  std::string a = tmp_.file("prog.sno", " OUTPUT = 1\nEND\nD1\nD2\n");
  std::string b = tmp_.file("more", "E1\n");
  io_input_file(a.c_str());
  io_input_file(b.c_str());
  ASSERT_EQ(io_skip(5), 1);
  compiling(true);
  std::string r;
  ASSERT_EQ(read_record(5, 1024, &r), IO_RECORD);
  ASSERT_EQ(read_record(5, 1024, &r), IO_RECORD);
  EXPECT_EQ(r, "END ");

  g_run.rflag = 1;
  io_ecomp();
  compiling(false);
  EXPECT_EQ(read_all(5, 1024), (std::vector<std::string>{"D1", "D2", "E1"}));
  io_rewind(5);
  EXPECT_EQ(read_all(5, 1024), (std::vector<std::string>{"D1", "D2", "E1"}));
}

TEST_F(IoUnits, EndOfCompilationWithoutReadAfterEndGivesStandardInput) {
  std::string a = tmp_.file("prog.sno", "END\nDATA\n");
  io_input_file(a.c_str());
  ASSERT_EQ(io_skip(5), 1);
  g_run.rflag = 0;
  io_ecomp();
  ASSERT_NE(io_fname(5), nullptr);
  EXPECT_STREQ(io_fname(5), "stdin");
  EXPECT_EQ(io_getfp(5), stdin);
  EXPECT_EQ(iov[4].current->flags, IO_LINE | IO_NOCLOSE);
}

struct OptionCase {
  const char* options;
  int result;
  uint32_t flags;  // starting from a new record's IO_LINE
  int32_t length;
};

TEST_F(IoUnits, OptionStrings) {
  const OptionCase cases[] = {
      {"", 1, IO_LINE, 0},
      {"80", 1, IO_LINE, 80},
      {"12,b,40", 1, IO_BINARY, 40},  // the last number wins
      {"C", 1, IO_BINARY, 1},
      {"5C", 1, IO_BINARY, 1},
      {"C5", 1, IO_BINARY, 5},
      {"a,u", 1, IO_LINE | IO_APPEND | IO_UPDATE, 0},
      {"T", 1, IO_UNBUFFERED, 0},
      {"wq", 1, IO_LINE | IO_UNBUFFERED | IO_NOECHO, 0},
      {"x y,z", 1, IO_LINE, 0},        // other characters are ignored
      {"99999999999", 1, IO_LINE, INT32_MAX},
      {"B-", 0, IO_LINE, -7},          // fails whole: nothing changes
      {"-80", 0, IO_LINE, -7},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.options);
    IoFile* f = io_newfile("x");
    ASSERT_NE(f, nullptr);
    int32_t length = -7;
    EXPECT_EQ(io_options(f, c.options, &length), c.result);
    EXPECT_EQ(f->flags, c.flags);
    EXPECT_EQ(length, c.length);
    io_free_record(f);
  }
}

TEST_F(IoUnits, OpenFailuresLeaveTheUnitAlone) {
  std::string kept = tmp_.file("kept", "k1\n");
  open_input(kept, "");
  const std::string missing = tmp_.dir() + "/no/such/file";
  const struct {
    const char* name;
    const char* options;
  } cases[] = {
      {missing.c_str(), ""},
      {"/tcp/localhost", ""},  // a host with no service after it
      {"/udp/localhost", ""},
      {"|cat", "B"},           // the pipe opener refuses a binary mode
      {"/dev/fd/x", ""},
      {"/dev/fd/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringSpec n = spec(c.name), o = spec(c.options);
    Descriptor length{};
    EXPECT_EQ(io_openi(kUnit, &n, &o, &length), 0);
  }
  StringSpec n = spec(kept), bad = spec("B-");
  Descriptor length{};
  EXPECT_EQ(io_openi(kUnit, &n, &bad, &length), 0);
  EXPECT_EQ(io_openi(0, &n, &bad, &length), 0);
  EXPECT_EQ(io_openi(257, &n, &bad, &length), 0);
  EXPECT_EQ(read_all(kUnit, 1024), std::vector<std::string>{"k1"});
}

TEST_F(IoUnits, EmptyNameAppliesOptionsToTheCurrentFile) {
  StringSpec none = spec(""), opts = spec("B,3");
  Descriptor length{};
  EXPECT_EQ(io_openi(kUnit, &none, &opts, &length), 0);  // nothing attached
  std::string path = tmp_.file("f", "abcdefg");
  open_input(path, "");
  EXPECT_EQ(io_openi(kUnit, &none, &opts, &length), 1);
  EXPECT_EQ(length.i(), 3);
  EXPECT_EQ(read_all(kUnit, 3), (std::vector<std::string>{"abc", "def", "g"}));
}

TEST_F(IoUnits, PrintsRecords) {
  std::string path = tmp_.path("out");
  ASSERT_EQ(open_output(path, ""), 1);
  EXPECT_EQ(print(kUnit, "one"), 1);
  EXPECT_EQ(print(kUnit, ""), 1);
  ASSERT_EQ(io_endfile(kUnit), 1);
  EXPECT_EQ(contents(path), "one\n\n");

  // T: no newline; A: appended.
  ASSERT_EQ(open_output(path, "A,T"), 1);
  EXPECT_EQ(print(kUnit, "two"), 1);
  EXPECT_EQ(print(kUnit, "three"), 1);
  ASSERT_EQ(io_endfile(kUnit), 1);
  EXPECT_EQ(contents(path), "one\n\ntwothree");

  // During compilation listing lines lose trailing blanks and NULs; inner NULs print as
  // blanks, and the text itself is left as it was.
  ASSERT_EQ(open_output(path, ""), 1);
  compiling(true);
  StringSpec text = spec(std::string_view("a\0b  \0 ", 7));
  int ok = 0;
  io_print(&ok, kUnit, &text);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(text_of(text), std::string("a\0b  \0 ", 7));
  compiling(false);
  ASSERT_EQ(io_endfile(kUnit), 1);
  EXPECT_EQ(contents(path), "a b\n");

  for (int unit : {0, 257, kOtherUnit}) EXPECT_EQ(print(unit, "x"), 0) << unit;
}

TEST_F(IoUnits, FormatsDirectives) {
  std::string path = tmp_.path("printf");
  ASSERT_EQ(open_output(path, ""), 1);
  int32_t seven = 7, minus = -42;
  float real = 2.5f, pi = 3.14159f;
  const uint32_t block = resident_bytes(48);
  *D(block) = Descriptor::make(block, FLAG_TITLE | FLAG_STRING_TITLE, 5);
  std::memcpy(arena_bytes(block + SB_CHARS), "hello", 5);
  Descriptor str = Descriptor::make(block, FLAG_PTR, TYPE_STRING);
  Descriptor null_str = NULL_STRING;
  StringSpec s = spec("spec");
  io_printf(kUnit, "%d|%D|%F|%G|%g|%s|%S|%v|%v|100%%|%q|", &minus, &seven, &real, &pi,
            &real, "text", &s, &str, &null_str);
  io_printf(kUnit, "end%");
  io_printf(kUnit, "%s", std::string(2000, 'y').c_str());
  ASSERT_EQ(io_endfile(kUnit), 1);
  // %D, %F and %G are 15 columns wide.
  EXPECT_EQ(contents(path), "-42|" + std::string(14, ' ') + "7|" + std::string(10, ' ') +
                                "2.500|" + std::string(11, ' ') +
                                "3.14|2.5|text|spec|hello||100%|q|end" + std::string(1023, 'y'));
  io_printf(kUnit, "not attached");  // no file: nothing happens
  io_printf(0, "bad unit");
}

TEST_F(IoUnits, SeeksWithLargeOffsets) {
  std::string path = tmp_.file("seek", "0123456789");
  ASSERT_EQ(open_output(path, "U,A"), 1);  // "a+": reads and writes, nothing truncated

  int whence = 2;
  int64_t offset = 0;
  ASSERT_EQ(io_seek(kUnit, &offset, &whence), 1);
  EXPECT_EQ(offset, 10);
  whence = 0;
  offset = 3;
  ASSERT_EQ(io_seek(kUnit, &offset, &whence), 1);
  EXPECT_EQ(offset, 3);
  std::string r;
  ASSERT_EQ(read_record(kUnit, 1024, &r), IO_RECORD);
  EXPECT_EQ(r, "3456789");

  // Beyond 4 GiB (a sparse position: nothing is written there).
  offset = (int64_t{5} << 30) + 7;
  ASSERT_EQ(io_seek(kUnit, &offset, &whence), 1);
  EXPECT_EQ(offset, (int64_t{1} << 30) + 7);  // the reported position is cut to 32 bits
  EXPECT_EQ(ftello(io_getfp(kUnit)), (int64_t{5} << 30) + 7);

  int64_t result = 0;
  offset = 5;
  ASSERT_EQ(io_sseek(kUnit, &offset, &whence, int64_t{1} << 30, &result), 1);
  EXPECT_EQ(result, 5);
  EXPECT_EQ(ftello(io_getfp(kUnit)), int64_t{5} << 30);
  whence = 1;
  offset = -2;
  ASSERT_EQ(io_sseek(kUnit, &offset, &whence, 1000, &result), 1);
  EXPECT_EQ(result, ((int64_t{5} << 30) - 2000) / 1000);

  for (int bad : {-1, 3, 7}) {
    whence = bad;
    offset = 0;
    EXPECT_EQ(io_seek(kUnit, &offset, &whence), 0) << bad;
  }
  whence = 0;
  offset = -1;
  EXPECT_EQ(io_seek(kUnit, &offset, &whence), 0);  // the system refuses
  offset = 0;
  EXPECT_EQ(io_seek(kOtherUnit, &offset, &whence), 0);
  EXPECT_EQ(io_seek(0, &offset, &whence), 0);
  EXPECT_EQ(io_sseek(kUnit, &offset, &whence, 0, &result), 0);
}

TEST_F(IoUnits, RewindReturnsToTheFirstFile) {
  std::string a = tmp_.file("a", "a1\na2\n");
  std::string b = tmp_.file("b", "b1\n");
  open_input(a, "");
  io_addfile(kUnit - 1, io_newfile(b.c_str()), 1);
  std::string r;
  ASSERT_EQ(read_record(kUnit, 1024, &r), IO_RECORD);
  io_rewind(kUnit);  // within the first file
  EXPECT_EQ(read_all(kUnit, 1024), (std::vector<std::string>{"a1", "a2", "b1"}));
  io_rewind(kUnit);  // after the end of data: reopens the first file
  EXPECT_EQ(read_all(kUnit, 1024), (std::vector<std::string>{"a1", "a2", "b1"}));
  io_rewind(0);
  io_rewind(300);
}

TEST_F(IoUnits, EndfileClosesEverything) {
  EXPECT_EQ(io_endfile(kOtherUnit), 1);  // never used
  EXPECT_EQ(io_endfile(0), 1);
  EXPECT_EQ(io_endfile(1000), 1);

  std::string path = tmp_.file("e", "x\n");
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 3);
  std::string name = "/dev/fd/" + std::to_string(fd);
  open_input(name, "");
  EXPECT_EQ(iov[kUnit - 1].current->flags & IO_NOCLOSE, 0u);
  EXPECT_EQ(read_all(kUnit, 1024), std::vector<std::string>{"x"});
  {
    // The end of data closed the stream and with it the descriptor.
    StringSpec n = spec(name), o = spec("");
    Descriptor length{};
    EXPECT_EQ(io_openi(kUnit, &n, &o, &length), 0);
  }

  fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 3);
  name = "/dev/fd/" + std::to_string(fd);
  open_input(name, "");
  EXPECT_EQ(io_endfile(kUnit), 1);
  EXPECT_EQ(io_attached(kUnit), 0);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed with the unit
}

TEST_F(IoUnits, StandardStreamNamesAreNeverClosed) {
  const struct {
    const char* name;
    const char* mode;
    FILE* stream;
  } cases[] = {
      {"-", "w", stdout}, {"-", "r", stdin}, {"/dev/stdout", "r", stdout},
      {"/dev/stderr", "w", stderr}, {"/dev/stdin", "w", stdin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.mode);
    StringSpec n = spec(c.name), o = spec("");
    Descriptor length{};
    ASSERT_EQ(c.mode[0] == 'r' ? io_openi(kUnit, &n, &o, &length) : io_openo(kUnit, &n, &o), 1);
    EXPECT_EQ(io_getfp(kUnit), c.stream);
    EXPECT_NE(iov[kUnit - 1].current->flags & IO_NOCLOSE, 0u);
    EXPECT_EQ(io_endfile(kUnit), 1);
    EXPECT_NE(fcntl(fileno(c.stream), F_GETFD), -1);
  }

  // Descriptors 0..2 named through /dev/fd/ get a stream of their own, also never closed.
  int saved = dup(2);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(open_output("/dev/fd/2", ""), 1);
  FILE* fp = io_getfp(kUnit);
  ASSERT_NE(fp, nullptr);
  EXPECT_NE(fp, stderr);
  EXPECT_NE(iov[kUnit - 1].current->flags & IO_NOCLOSE, 0u);
  EXPECT_EQ(io_endfile(kUnit), 1);
  EXPECT_NE(fcntl(2, F_GETFD), -1);
  fclose(fp);  // the test's own clean-up; then put descriptor 2 back
  dup2(saved, 2);
  close(saved);
}

TEST_F(IoUnits, TemporaryFile) {
  ASSERT_EQ(open_output("/dev/tmpfile", ""), 1);
  EXPECT_EQ(print(kUnit, "kept"), 1);
  io_rewind(kUnit);
  EXPECT_EQ(read_all(kUnit, 1024), std::vector<std::string>{"kept"});
}

TEST_F(IoUnits, FindsFreeUnitsDownward) {
  // Units 256 and 255 taken (as by OUTPUT): the search hands out 254, then keeps going down.
  for (int unit : {256, 255}) io_setfile(unit, io_newfile("taken"));
  EXPECT_EQ(io_findunit(), 254);
  io_setfile(254, io_newfile("taken"));
  io_endfile(256);
  EXPECT_EQ(io_findunit(), 253);  // not 256: the search continues below the last one found
  // With everything from 253 down to 20 taken, the search starts again from the top.
  for (int unit = 253; unit >= 20; unit--)
    if (!io_attached(unit)) io_setfile(unit, io_newfile("taken"));
  EXPECT_EQ(io_findunit(), 256);
  io_setfile(256, io_newfile("taken"));
  EXPECT_EQ(io_findunit(), -1);  // units below 20 are never handed out
  for (int unit = 20; unit <= 256; unit++) io_endfile(unit);
}

TEST_F(IoUnits, IncludeSearchesTheLibraryOnce) {
  TempDir lib;
  lib.file("quillo_io_test_lib.sno", "I1\n");
  std::string main_file = tmp_.file("main.sno", "M1\nM2\n");
  struct EnvGuard {
    const char* old = getenv("SNOLIB");
    std::string saved = old ? old : "";
    ~EnvGuard() {
      if (old) setenv("SNOLIB", saved.c_str(), 1); else unsetenv("SNOLIB");
    }
  } env_guard;
  setenv("SNOLIB", lib.dir().c_str(), 1);

  open_input(main_file, "");
  std::string r;
  ASSERT_EQ(read_record(kUnit, 1024, &r), IO_RECORD);
  StringSpec name = spec("quillo_io_test_lib.sno");
  ASSERT_EQ(io_include(kUnit, &name), 2);
  EXPECT_EQ(std::string(io_fname(kUnit)), lib.dir() + "/quillo_io_test_lib.sno");
  // At run time the end of the included file simply continues the including one.
  EXPECT_EQ(read_all(kUnit, 1024), (std::vector<std::string>{"I1", "M2"}));

  EXPECT_EQ(io_include(kUnit, &name), 1);  // already included: nothing opened
  EXPECT_EQ(io_attached(kUnit), 0);
  // Trailing blanks never match an earlier name, so the file is read again.
  StringSpec blanks = spec("quillo_io_test_lib.sno  ");
  ASSERT_EQ(io_include(kUnit, &blanks), 2);
  EXPECT_EQ(read_all(kUnit, 1024), std::vector<std::string>{"I1"});
  StringSpec missing = spec("quillo_io_test_missing.sno"), empty = spec("   ");
  EXPECT_EQ(io_include(kUnit, &missing), 0);
  EXPECT_EQ(io_include(kUnit, &empty), 0);

  // During compilation the included file's end is an end of file, and the including file
  // carries on where it stopped.
  io_forget_includes();
  open_input(main_file, "", 5);
  compiling(true);
  ASSERT_EQ(read_record(5, 1024, &r), IO_RECORD);
  ASSERT_EQ(io_include(5, &name), 2);
  ASSERT_EQ(read_record(5, 1024, &r), IO_RECORD);
  EXPECT_EQ(r, "I1 ");
  EXPECT_EQ(read_record(5, 1024, &r), IO_EOF);
  EXPECT_EQ(std::string(io_fname(5)), main_file);
  ASSERT_EQ(read_record(5, 1024, &r), IO_RECORD);
  EXPECT_EQ(r, "M2 ");
}

TEST_F(IoUnits, PadsListingLines) {
  StringSpec s = spec("abc      ");
  s.len = 3;
  io_pad(&s, 7);
  EXPECT_EQ(text_of(s), "abc    ");
  io_pad(&s, 2);
  EXPECT_EQ(text_of(s), "ab");
}

}  // namespace
