// The external-function layer driven directly: handle tables, the loaded-function table and
// its stale handles, LOAD's prototypes and LNKFNC's conversions (through hand-made code), and
// the linked-in functions (LOGIC, ORD, HOST, the math and file functions, SSET, the DBM
// functions) called with descriptor arrays as LNKFNC calls them.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/arena.h"
#include "core/proctab.h"
#include "core/resident.h"
#include "core/stack.h"
#include "core/storage.h"
#include "core/symtab.h"
#include "ext/ext.h"
#include "ext/handles.h"
#include "io/io.h"
#include "machine.h"

void load_builtin_externals();

namespace {

// ---- Handle tables.

TEST(HandleTable, RegisteredHandlesOnly) {
  HandleTable* t = nullptr;
  EXPECT_EQ(lookup_handle(t, 1), nullptr);  // no table yet
  int a = 0, b = 0;
  const int32_t ha = new_handle(&t, &a), hb = new_handle(&t, &b);
  ASSERT_GT(ha, 0);
  ASSERT_GT(hb, 0);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(new_handle(&t, &a), 0);  // already registered
  EXPECT_EQ(new_handle(&t, nullptr), 0);
  EXPECT_EQ(lookup_handle(t, ha), &a);
  EXPECT_EQ(lookup_handle(t, hb), &b);
  EXPECT_EQ(lookup_handle(t, 0), nullptr);
  EXPECT_EQ(lookup_handle(t, -ha), nullptr);
  remove_handle(t, ha);
  remove_handle(t, ha);  // absent: no effect
  EXPECT_EQ(lookup_handle(t, ha), nullptr);
  // A new registration of the same object gets a new number: the closed one stays stale.
  const int32_t again = new_handle(&t, &a);
  EXPECT_GT(again, 0);
  EXPECT_NE(again, ha);
  EXPECT_EQ(lookup_handle(t, ha), nullptr);
  // Handles in one bucket (256 apart) are told apart.
  int objs[300];
  int32_t hs[300];
  for (int i = 0; i < 300; i++) hs[i] = new_handle(&t, &objs[i]);
  for (int i = 0; i < 300; i++) EXPECT_EQ(lookup_handle(t, hs[i]), &objs[i]);
}

// ---- Calling linked-in functions as LNKFNC does.

class ExtTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_machine();
    static bool loaded = false;
    if (!loaded) {
      load_builtin_externals();
      loaded = true;
    }
  }
  void SetUp() override {
    kw(KW_ERRLIMIT) = int_descr(100);
    kw(KW_CASE) = int_descr(1);
  }
};

// An argument written as text: "i:5" INTEGER, "r:2.5" REAL, "s:..." STRING, "" null.
void put(Descriptor* slot, std::string_view text) {
  if (text.empty()) *slot = NULL_STRING;
  else if (text.substr(0, 2) == "i:") *slot = int_descr(std::stoi(std::string(text.substr(2))));
  else if (text.substr(0, 2) == "r:") *slot = real_descr(std::stof(std::string(text.substr(2))));
  else *slot = make_string(text.substr(2));
}

// Calls fn with the arguments (kept on the SystemStack, as LNKFNC keeps them) and renders the
// outcome: "fail", "i:N", "r:X" or "s:TEXT" (a linked string).
std::string call(ExternalFn fn, std::initializer_list<std::string_view> args) {
  StackFrame f(static_cast<uint32_t>(args.size()) + 1);
  uint32_t n = 0;
  for (std::string_view a : args) put(&f[n++], a);
  Descriptor r = NULL_STRING;
  if (!fn(&r, n, &f[0])) return "fail";
  switch (r.v()) {
    case TYPE_INTEGER: return "i:" + std::to_string(r.i());
    case TYPE_REAL: {
      char buf[32];
      snprintf(buf, sizeof buf, "r:%g", static_cast<double>(r.r()));
      return buf;
    }
    case TYPE_LINKED_STRING:
      return r.a == linked_token() ? "s:" + std::string(linked_text()) : "bad token";
    case TYPE_STRING: return r.a == 0 ? "null" : "s?";
    default: return "type " + std::to_string(r.v());
  }
}

struct Case {
  ExternalFn fn;
  std::initializer_list<std::string_view> args;
  std::string_view want;
};

void run_cases(const Case* cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    EXPECT_EQ(call(cases[i].fn, cases[i].args), cases[i].want);
  }
}

TEST_F(ExtTest, LogicAndOrd) {
  const Case cases[] = {
      {pml::LOGIC, {"i:17", "i:-1", "i:16"}, "s:FFFFFFFF"},
      {pml::LOGIC, {"i:17", "i:255", "i:2"}, "s:11111111"},
      {pml::LOGIC, {"i:17", "i:0", "i:36"}, "s:0"},
      {pml::LOGIC, {"i:17", "i:35", "s:x"}, "s:23"},  // a string base means 16
      {pml::LOGIC, {"i:17", "i:10", "i:37"}, "fail"},
      {pml::LOGIC, {"i:17", "i:10", "i:1"}, "fail"},
      {pml::LOGIC, {"i:17", "s:10", "i:10"}, "fail"},
      {pml::LOGIC, {"i:16", "s:ff", "i:16"}, "i:255"},
      {pml::LOGIC, {"i:16", "s:FF", "i:0"}, "i:255"},
      {pml::LOGIC, {"i:16", "s:1G", "i:16"}, "fail"},
      {pml::LOGIC, {"i:16", "s:z", "i:36"}, "i:35"},
      {pml::LOGIC, {"i:16", "", "i:2"}, "i:0"},
      {pml::LOGIC, {"i:16", "s:100000000", "i:16"}, "i:0"},  // modulo 2^32
      {pml::LOGIC, {"i:1", "i:0"}, "i:-1"},
      {pml::LOGIC, {"i:1", "s:\xff\x0f"}, std::string_view("s:\x00\xf0", 4)},
      {pml::LOGIC, {"i:2", "i:12", "i:10"}, "i:8"},
      {pml::LOGIC, {"i:3", "i:12", "i:10"}, "i:14"},
      {pml::LOGIC, {"i:4", "i:12", "i:10"}, "i:6"},
      {pml::LOGIC, {"i:5", "i:12", "i:10"}, "i:-9"},
      {pml::LOGIC, {"i:6", "i:12", "i:10"}, "i:-15"},
      {pml::LOGIC, {"i:7", "i:2147483647", "i:1"}, "i:-2147483648"},
      {pml::LOGIC, {"i:8", "i:0", "i:1"}, "i:-1"},
      {pml::LOGIC, {"i:9", "i:65536", "i:65536"}, "i:0"},
      {pml::LOGIC, {"i:10", "i:-1", "i:2"}, "i:2147483647"},  // unsigned
      {pml::LOGIC, {"i:10", "i:7", "i:0"}, "fail"},
      {pml::LOGIC, {"i:11", "i:1", "i:33"}, "i:2"},
      {pml::LOGIC, {"i:12", "i:-1", "i:28"}, "i:15"},
      {pml::LOGIC, {"i:13", "i:-16", "i:2"}, "i:-4"},
      {pml::LOGIC, {"i:14", "i:1", "i:33"}, "i:2"},
      {pml::LOGIC, {"i:14", "i:-2147483648", "i:1"}, "i:1"},
      {pml::LOGIC, {"i:15", "i:1", "i:1"}, "i:-2147483648"},
      {pml::LOGIC, {"i:15", "i:5", "i:0"}, "i:5"},
      {pml::LOGIC, {"i:4", "s:AB", "s:AB"}, std::string_view("s:\0\0", 4)},
      {pml::LOGIC, {"i:2", "s:ABC", "s:AB"}, "fail"},
      {pml::LOGIC, {"i:2", "s:AB", ""}, "fail"},
      {pml::LOGIC, {"i:2", "", ""}, "s:"},  // an empty linked string: LNKFNC makes it null
      {pml::LOGIC, {"i:3", "s:AB", "i:32"}, "s:ab"},
      {pml::LOGIC, {"i:4", "i:32", "s:ab"}, "s:AB"},
      {pml::LOGIC, {"i:7", "s:\xff", "i:2"}, "s:\x01"},
      {pml::LOGIC, {"i:10", "s:d", "i:2"}, "s:2"},
      {pml::LOGIC, {"i:10", "s:d", "i:256"}, "fail"},  // the byte of 256 is 0
      {pml::LOGIC, {"i:10", "s:AB", std::string_view("s:\x01\x00", 4)}, "fail"},
      {pml::LOGIC, {"i:13", "s:\x80", "i:1"}, "s:@"},  // byte shifts are logical
      {pml::LOGIC, {"i:14", "s:\x81", "i:1"}, "s:\x03"},
      {pml::LOGIC, {"i:15", "s:\x81", "i:1"}, "s:\xc0"},
      {pml::LOGIC, {"i:14", "s:A", "i:8"}, "s:A"},
      {pml::LOGIC, {"i:11", "s:A", "i:8"}, std::string_view("s:\0", 3)},
      {pml::LOGIC, {"i:18", "i:1", "i:1"}, "fail"},
      {pml::LOGIC, {"i:0", "i:1", "i:1"}, "fail"},
      {pml::LOGIC, {"i:2", "r:1.5", "i:1"}, "fail"},
      {pml::LOGIC, {"s:3", "i:12", "i:3"}, "i:15"},
      {pml::ORD, {"s:A"}, "i:65"},
      {pml::ORD, {"s:\xe9t"}, "i:233"},
      {pml::ORD, {""}, "fail"},
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
  // Strings of more than 512 characters are refused.
  std::string big = "s:" + std::string(513, 'a');
  EXPECT_EQ(call(pml::LOGIC, {"i:1", big}), "fail");
  EXPECT_EQ(call(pml::LOGIC, {"i:1", big.substr(0, 514)}).size(), 514u);
}

TEST_F(ExtTest, Math) {
  const Case cases[] = {
      {pml::SQRT, {"r:4"}, "r:2"},      {pml::SQRT, {"r:-1"}, "fail"},
      {pml::SQRT, {"r:0"}, "r:0"},      {pml::CHOP, {"r:-2.7"}, "r:-2"},
      {pml::CHOP, {"r:2.7"}, "r:2"},    {pml::EXP, {"r:0"}, "r:1"},
      {pml::EXP, {"r:1000"}, "fail"},   {pml::EXP, {"r:88"}, "r:1.65164e+38"},
      {pml::EXP, {"r:89"}, "fail"},     {pml::LOG, {"r:1"}, "r:0"},
      {pml::LOG, {"r:0"}, "r:-inf"},    {pml::SIN, {"r:0"}, "r:0"},
      {pml::COS, {"r:0"}, "r:1"},       {pml::TAN, {"r:0"}, "r:0"},
      {pml::SQRT, {"s:4"}, "fail"},     // unconverted arguments are refused, not misread
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(ExtTest, Host) {
  // The host description: machine:system release:VELLUM version.
  std::string d = call(pml::HOST, {""});
  ASSERT_EQ(d.substr(0, 2), "s:");
  EXPECT_EQ(std::count(d.begin(), d.end(), ':'), 3) << d;
  EXPECT_NE(d.find(":VELLUM "), std::string::npos) << d;
  setenv("QUILLO_EXT_TEST", "value 1", 1);
  unsetenv("QUILLO_NO_SUCH_VAR");
  const Case cases[] = {
      {pml::HOST, {"i:4", "s:QUILLO_EXT_TEST"}, "s:value 1"},
      {pml::HOST, {"s:4", "s:QUILLO_EXT_TEST"}, "s:value 1"},
      {pml::HOST, {"r:4.9", "s:QUILLO_EXT_TEST"}, "s:value 1"},
      {pml::HOST, {"i:4", "s:QUILLO_NO_SUCH_VAR"}, "fail"},
      {pml::HOST, {"i:4", std::string_view("s:QUILLO_EXT_TEST\0X", 19)}, "fail"},
      {pml::HOST, {"i:4", "i:7"}, "fail"},
      {pml::HOST, {"s:x"}, "fail"},
      {pml::HOST, {"s:4x"}, "fail"},
      {pml::HOST, {"s:-4"}, "fail"},
      {pml::HOST, {"i:1"}, "i:0"},
      {pml::HOST, {"i:1", "s:exit 3"}, "i:768"},
      {pml::HOST, {"i:1", "i:5"}, "i:0"},
      {pml::HOST, {"i:1", std::string_view("s:true\0echo x", 13)}, "fail"},
      {pml::HOST, {"i:2", "i:-1"}, "fail"},
      {pml::HOST, {"i:2", "i:100000"}, "fail"},
      {pml::HOST, {"i:2001"}, "s:quillo developers"},
      {pml::HOST, {"i:2200"}, "s:/usr/local/lib/quillo"},
      {pml::HOST, {"i:2201"}, "s:snolib.so"},
      {pml::HOST, {"i:2205"}, "s:-fpic"},
      {pml::HOST, {"i:2213"}, "s::"},
      {pml::HOST, {"i:2303"}, "i:32"},
      {pml::HOST, {"i:2305"}, "i:128"},
      {pml::HOST, {"i:2306"}, "i:8"},
      {pml::HOST, {"i:5"}, "fail"},
      {pml::HOST, {"i:2214"}, "fail"},
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
  EXPECT_EQ(call(pml::HOST, {"i:2400"}), "i:" + std::to_string(g_run.ndynamic));
  EXPECT_EQ(call(pml::HOST, {"i:2401"}), "i:" + std::to_string(g_run.pmstack));
  EXPECT_EQ(call(pml::HOST, {"i:2402"}), "i:" + std::to_string(g_run.istack));
  // A command of 511 characters runs; one more character is refused, never cut.
  std::string cmd = "s:exit 4" + std::string(505, ' ');
  EXPECT_EQ(call(pml::HOST, {"i:1", cmd}), "i:1024");
  EXPECT_EQ(call(pml::HOST, {"i:1", cmd + " "}), "fail");
  EXPECT_EQ(call(pml::EXIT, {"i:1"}), "fail");
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/quillo-ext-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST_F(ExtTest, Files) {
  TempDir dir;
  const std::string a = dir / "a.txt", b = dir / "b.txt";
  FILE* f = fopen(a.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("x\n", f);
  fclose(f);
  EXPECT_EQ(call(pml::FILE2, {"s:" + a}), "null");
  EXPECT_EQ(call(pml::FILE2, {"s:" + b}), "fail");
  EXPECT_EQ(call(pml::FILE2, {""}), "fail");
  EXPECT_EQ(call(pml::RENAME, {"s:" + b, "s:" + a}), "null");
  EXPECT_FALSE(exists(a));
  EXPECT_TRUE(exists(b));
  EXPECT_EQ(call(pml::RENAME, {"s:" + b, "s:" + a}), "fail");
  // A NUL byte would cut the name to another file's: refused, nothing touched.
  EXPECT_EQ(call(pml::DELETE, {"s:" + b + std::string("\0.bak", 5)}), "fail");
  EXPECT_TRUE(exists(b));
  // Too long for DELETE's 255 characters: refused rather than shortened.
  EXPECT_EQ(call(pml::DELETE, {"s:" + b + std::string(300, '/')}), "fail");
  EXPECT_TRUE(exists(b));
  EXPECT_EQ(call(pml::DELETE, {"s:" + b}), "null");
  EXPECT_FALSE(exists(b));
  EXPECT_EQ(call(pml::DELETE, {"s:" + b}), "fail");
}

TEST_F(ExtTest, SsetAndFindunit) {
  TempDir dir;
  const std::string path = dir / "data";
  FILE* f = fopen(path.c_str(), "w+");
  ASSERT_NE(f, nullptr);
  fputs(std::string(100, 'x').c_str(), f);
  fflush(f);
  constexpr int kUnit = 60;
  ASSERT_EQ(io_mkfile(kUnit, f, "data"), 1);
  EXPECT_EQ(call(pml::SSET, {"i:60", "i:0", "i:2", "i:0"}), "i:100");
  EXPECT_EQ(call(pml::SSET, {"i:60", "i:2", "i:0", "i:10"}), "i:2");
  EXPECT_EQ(ftell(f), 20);
  EXPECT_EQ(call(pml::SSET, {"i:60", "i:0", "i:7", "i:1"}), "fail");
  EXPECT_EQ(call(pml::SSET, {"i:61", "i:0", "i:0", "i:1"}), "fail");
  EXPECT_EQ(io_endfile(kUnit), 1);
  const std::string u = call(pml::IO_FINDUNIT, {""});
  ASSERT_EQ(u.substr(0, 2), "i:");
  const int unit = std::stoi(u.substr(2));
  EXPECT_GE(unit, 20);
  EXPECT_LE(unit, 256);
}

#ifdef QUILLO_HAVE_NDBM
TEST_F(ExtTest, Dbm) {
  TempDir dir;
  const std::string db = "s:" + (dir / "db");
  EXPECT_EQ(call(pml::DBM_OPEN, {db, "s:x", ""}), "fail");
  EXPECT_EQ(call(pml::DBM_OPEN, {db, "s:wc", "s:abc"}), "fail");
  EXPECT_EQ(call(pml::DBM_OPEN, {db, "s:r", ""}), "fail");  // does not exist yet
  const std::string h = call(pml::DBM_OPEN, {db, "s:wc", ""});
  ASSERT_EQ(h.substr(0, 2), "i:");
  struct stat st;
  ASSERT_EQ(stat((dir / "db.pag").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0660u & ~mask);
  const Case cases[] = {
      {pml::DBM_STORE, {h, "s:k", "s:v", "i:0"}, "i:0"},
      {pml::DBM_STORE, {h, "s:k", "s:w", "i:0"}, "i:1"},  // present, not replaced
      {pml::DBM_FETCH, {h, "s:k"}, "s:v"},
      {pml::DBM_STORE, {h, "s:k", "s:w", "i:1"}, "i:0"},
      {pml::DBM_STORE, {h, "s:k", "s:x", "i:1"}, "i:0"},
      {pml::DBM_FETCH, {h, "s:k"}, "s:x"},
      {pml::DBM_STORE, {h, "i:12", "s:twelve", "i:0"}, "i:0"},
      {pml::DBM_FETCH, {h, "s:12"}, "s:twelve"},
      {pml::DBM_STORE, {h, std::string_view("s:a\0b", 5), "s:nul", "i:0"}, "i:0"},
      {pml::DBM_FETCH, {h, "s:a"}, "fail"},  // keys keep their NUL bytes
      {pml::DBM_FETCH, {h, "s:none"}, "fail"},
      {pml::DBM_DELETE, {h, "s:none"}, "fail"},
      {pml::DBM_DELETE, {h, "s:12"}, "i:0"},
      {pml::DBM_FETCH, {h, "s:12"}, "fail"},
      {pml::DBM_ERROR, {h}, "fail"},
      {pml::DBM_CLEARERR, {h}, "null"},
      {pml::DBM_CLEARERR, {"i:999999"}, "fail"},
      {pml::DBM_FETCH, {"s:nonsense", "s:k"}, "fail"},
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
  EXPECT_EQ(call(pml::DBM_CLOSE, {h}), "null");
  // Every function on a closed handle fails.
  const Case closed[] = {
      {pml::DBM_CLOSE, {h}, "fail"},        {pml::DBM_FETCH, {h, "s:k"}, "fail"},
      {pml::DBM_STORE, {h, "s:k", "s:v", "i:1"}, "fail"},
      {pml::DBM_FIRSTKEY, {h}, "fail"},     {pml::DBM_NEXTKEY, {h}, "fail"},
      {pml::DBM_DELETE, {h, "s:k"}, "fail"}, {pml::DBM_CLEARERR, {h}, "fail"},
  };
  run_cases(closed, sizeof closed / sizeof closed[0]);
  // Reopened read-only: the data is there, the keys can be walked, nothing can be stored.
  const std::string r = call(pml::DBM_OPEN, {db, "s:R", "i:0"});
  ASSERT_EQ(r.substr(0, 2), "i:");
  EXPECT_NE(r, h);
  EXPECT_EQ(call(pml::DBM_FETCH, {r, "s:k"}), "s:x");
  EXPECT_EQ(call(pml::DBM_STORE, {r, "s:n", "s:v", "i:0"}), "fail");
  std::vector<std::string> keys;
  for (std::string k = call(pml::DBM_FIRSTKEY, {r}); k != "fail"; k = call(pml::DBM_NEXTKEY, {r}))
    keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"s:" + std::string("a\0b", 3), "s:k"}));
  EXPECT_EQ(call(pml::DBM_CLOSE, {r}), "null");
  // An empty database has no first key.
  const std::string e = call(pml::DBM_OPEN, {"s:" + (dir / "empty"), "s:WC", "s:0x1b6"});
  EXPECT_EQ(call(pml::DBM_FIRSTKEY, {e}), "fail");
  EXPECT_EQ(call(pml::DBM_CLOSE, {e}), "null");
}
#endif

// ---- The loaded-function table.

TEST_F(ExtTest, StaleHandlesFail) {
  uint32_t h1 = 0, h2 = 0;
  ASSERT_EQ(load(&h1, "ORD", nullptr), 1);
  StackFrame f(1);
  f[0] = make_string("A");
  Descriptor r;
  EXPECT_EQ(callx(&r, &f[0], 1, h1), 1);
  EXPECT_EQ(r.i(), 65);
  // Two records of one name: UNLOAD forgets the newest; the older stays callable.
  ASSERT_EQ(load(&h2, "ORD", nullptr), 1);
  unload("ORD");
  EXPECT_EQ(callx(&r, &f[0], 1, h2), 0);
  EXPECT_EQ(callx(&r, &f[0], 1, h1), 1);
  unload("ORD");
  EXPECT_EQ(callx(&r, &f[0], 1, h1), 0);
  // The freed slot is used again under a new generation: the old handles stay stale.
  uint32_t h3 = 0;
  ASSERT_EQ(load(&h3, "ORD", nullptr), 1);
  EXPECT_NE(h3, h1);
  EXPECT_NE(h3, h2);
  EXPECT_EQ(callx(&r, &f[0], 1, h1), 0);
  EXPECT_EQ(callx(&r, &f[0], 1, h3), 1);
  unload("ORD");  // the start-up record of ORD is older than all of these and stays
  EXPECT_EQ(callx(&r, &f[0], 1, 0), 0);
  EXPECT_EQ(callx(&r, &f[0], 1, 0xFFFFFFFF), 0);
}

TEST_F(ExtTest, LibrariesThatCannotBeLoaded) {
  TempDir dir;
  const std::string junk = dir / "junk.so";
  FILE* f = fopen(junk.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("not a shared object\n", f);
  fclose(f);
  uint32_t h = 0;
  EXPECT_EQ(load(&h, "F", junk.c_str()), 0);
  EXPECT_EQ(load(&h, "F", (dir / "missing.so").c_str()), 0);
  // A bare name is looked for in SNOLIB.
  setenv("SNOLIB", (dir / "").c_str(), 1);
  EXPECT_EQ(load(&h, "F", "junk.so"), 0);
  EXPECT_EQ(load(&h, "F", nullptr), 0);
  unsetenv("SNOLIB");
}

// ---- LOAD and LNKFNC through hand-made code: each operand is a variable holding a value.

class CallTest : public ExtTest {
 protected:
  // Lays out operands for the evaluators: each value goes into its own variable, and a code
  // block (kept alive and relocated through exec_base) names the variables in order.
  void operands(std::initializer_list<std::string_view> values) {
    R().exec_base = block_new(8 * static_cast<uint32_t>(values.size() + 1), TYPE_CODE);
    R().exec_offset = int_descr(0);
    StackFrame f(1);
    uint32_t k = 1;
    for (std::string_view v : values) {
      put(&f[0], v);
      const Descriptor var = make_string("QX_ARG" + std::to_string(k));
      *D(var.a, SB_VALUE) = f[0];
      *D(R().exec_base.a, 8 * k) = var;
      k++;
    }
  }
  // LOAD(prototype, library): its exit.
  int load_call(std::string_view proto, std::string_view library = "") {
    operands({"s:" + std::string(proto), library.empty() ? "" : "s:" + std::string(library)});
    Descriptor r;
    return LOAD(&r);
  }
  // Calls the named function as compiled code would with the written arguments.
  std::string invoke(std::string_view fname, std::initializer_list<std::string_view> args) {
    operands(args);
    Descriptor fn;
    if (!find_function(make_string(fname), &fn)) return "no function";
    R().current_call = Descriptor::make(fn.a, fn.f(), static_cast<uint32_t>(args.size()));
    const Descriptor proc = *D(fn.a);
    Descriptor r;
    const int rc = g_proc_table[proc.a](&r);
    if (rc == EXIT_FAIL) return "fail";
    switch (r.v()) {
      case TYPE_INTEGER: return "i:" + std::to_string(r.i());
      case TYPE_REAL: {
        char buf[32];
        snprintf(buf, sizeof buf, "r:%g", static_cast<double>(r.r()));
        return buf;
      }
      case TYPE_STRING: return "s:" + std::string(string_view_of(r));
      default: return "type " + std::to_string(r.v());
    }
  }
  // The ExternalDefinition of a loaded name: the argument and result type codes.
  std::vector<uint32_t> definition(std::string_view fname) {
    Descriptor fn;
    if (!find_function(make_string(fname), &fn)) return {};
    const Descriptor def = *D(fn.a, 8);
    std::vector<uint32_t> types;
    for (uint32_t at = 16; at < D(def.a)->v() + 8; at += 8) types.push_back(D(def.a, at)->v());
    types.push_back(D(fn.a)->v());  // the declared count last
    return types;
  }
};

TEST_F(CallTest, StartupFunctionsConvertTheirArguments) {
  const struct {
    std::string_view fn;
    std::initializer_list<std::string_view> args;
    std::string_view want;
  } cases[] = {
      {"SQRT", {"s:4"}, "r:2"},       {"SQRT", {"i:9"}, "r:3"},
      {"SQRT", {"s:6.25"}, "r:2.5"},  {"CHOP", {"s:-2.7"}, "r:-2"},
      {"ORD", {"i:7"}, "i:55"},       {"ORD", {"r:1.5"}, "i:49"},
      {"ORD", {""}, "fail"},          {"HOST", {"i:2213"}, "s::"},
      {"HOST", {}, "s:"},             // one untyped argument: the null string
      {"SSET", {"i:255", "s:0", "r:0.5", ""}, "fail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fn);
    std::string got = invoke(c.fn, c.args);
    if (c.fn == "HOST" && c.args.size() == 0) EXPECT_NE(got.find(":VELLUM "), std::string::npos);
    else EXPECT_EQ(got, c.want);
  }
  // A string that is no number for a REAL argument is error 1.
  kw(KW_ERRTYPE) = int_descr(0);
  EXPECT_EQ(invoke("SQRT", {"s:four"}), "fail");
  EXPECT_EQ(kwi(KW_ERRTYPE), 1);
}

TEST_F(CallTest, Prototypes) {
  // None of these is linked in nor in a library: each LOAD fails, but the name is defined
  // with its types, and calling it fails (its handle is invalid).
  unsetenv("SNOLIB");
  EXPECT_EQ(load_call("QXA(INTEGER,,STRING)REAL"), EXIT_FAIL);
  EXPECT_EQ(definition("QXA"), (std::vector<uint32_t>{6, 0, 1, 7, 3}));
  EXPECT_EQ(load_call("QXB()"), EXIT_FAIL);  // one argument of no type
  EXPECT_EQ(definition("QXB"), (std::vector<uint32_t>{0, 0, 1}));
  EXPECT_EQ(load_call("QXC(,)NOSUCHTYPE"), EXIT_FAIL);
  EXPECT_EQ(definition("QXC"), (std::vector<uint32_t>{0, 0, 0, 2}));
  EXPECT_EQ(load_call("QXD(INT-EGER,REAL)"), EXIT_FAIL);  // junk counts as no type
  EXPECT_EQ(definition("QXD"), (std::vector<uint32_t>{0, 7, 0, 2}));
  kw(KW_ERRTYPE) = int_descr(0);
  EXPECT_EQ(invoke("QXA", {"i:1"}), "fail");
  EXPECT_EQ(kwi(KW_ERRTYPE), 0);
  const std::string_view bad[] = {"F(INTEGER", "F", "(X)", "F,X", "", "F(A(B))", "F((",
                                  "1F(X)", "F X(Y)"};
  for (std::string_view p : bad) {
    SCOPED_TRACE(p);
    kw(KW_ERRTYPE) = int_descr(0);
    EXPECT_EQ(load_call(p), EXIT_FAIL);
    EXPECT_EQ(kwi(KW_ERRTYPE), 6);
  }
}

TEST_F(CallTest, CaseFoldingWorksOnACopy) {
  EXPECT_EQ(load_call("ord(string)integer"), EXIT_VALUE);
  EXPECT_EQ(definition("ORD"), (std::vector<uint32_t>{1, 6, 1}));
  const Descriptor arg = *D(R().exec_base.a, 8);
  EXPECT_EQ(std::string(string_view_of(*D(arg.a, SB_VALUE))), "ord(string)integer");
  EXPECT_EQ(invoke("ORD", {"s:B"}), "i:66");
  kw(KW_CASE) = int_descr(0);
  EXPECT_EQ(load_call("ord(STRING)INTEGER"), EXIT_FAIL);  // no linked-in "ord"
}

TEST_F(CallTest, UnloadAndStaleCopies) {
  ASSERT_EQ(load_call("CHOP(REAL)REAL"), EXIT_VALUE);
  // What OPSYN does: copy the procedure and data descriptors to another name.
  Descriptor from, to;
  ASSERT_TRUE(find_function(make_string("CHOP"), &from));
  to = findex(make_string("QXCOPY"));
  *D(to.a) = *D(from.a);
  *D(to.a, 8) = *D(from.a, 8);
  EXPECT_EQ(invoke("QXCOPY", {"r:3.5"}), "r:3");
  operands({"s:chop"});
  Descriptor r;
  EXPECT_EQ(UNLOAD(&r), EXIT_VALUE);
  kw(KW_ERRTYPE) = int_descr(0);
  EXPECT_EQ(invoke("CHOP", {"r:3.5"}), "fail");
  EXPECT_EQ(kwi(KW_ERRTYPE), 5);  // undefined now
  kw(KW_ERRTYPE) = int_descr(0);
  EXPECT_EQ(invoke("QXCOPY", {"r:3.5"}), "fail");  // the copy fails cleanly, with no error
  EXPECT_EQ(kwi(KW_ERRTYPE), 0);
  // Reloading gives a new record; the stale copy stays stale.
  ASSERT_EQ(load_call("CHOP(REAL)REAL"), EXIT_VALUE);
  EXPECT_EQ(invoke("CHOP", {"r:-3.5"}), "r:-3");
  EXPECT_EQ(invoke("QXCOPY", {"r:3.5"}), "fail");
  // Unloading a name never loaded only makes it undefined.
  operands({"s:QXNEVER"});
  EXPECT_EQ(UNLOAD(&r), EXIT_VALUE);
}

}  // namespace
