// ORD and LOGIC: character codes, bit operations on 32-bit integers and on strings byte by
// byte, and conversions between integers and digit strings in bases 2 to 36.
// Tested by tests/unit/ext_test.cpp and tests/programs/ext/.
//
// Shift and rotation counts are taken modulo 32 in every form, also for bytes, so a byte
// shifted by 8 or more is 0 and a byte rotated by 8 is unchanged.  A quotient with a zero
// divisor (integer or byte) fails the call.
#include <cstdint>
#include <string>

#include "ext/ext.h"

namespace {

enum Op : int32_t {
  NOT = 1, AND, OR, XOR, NAND, NOR, SUM, DIFFERENCE, PRODUCT, QUOTIENT, SHIFT_LEFT,
  SHIFT_RIGHT, ARITH_SHIFT_RIGHT, ROTATE_LEFT, ROTATE_RIGHT, FROM_BASE, TO_BASE
};

constexpr size_t kMaxString = 512;
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A 32-bit operation: false when it has no result (a zero divisor).
bool word_op(int32_t op, uint32_t x, uint32_t y, uint32_t* r) {
  const uint32_t k = y & 31;
  switch (op) {
    case AND: *r = x & y; break;
    case OR: *r = x | y; break;
    case XOR: *r = x ^ y; break;
    case NAND: *r = ~(x & y); break;
    case NOR: *r = ~(x | y); break;
    case SUM: *r = x + y; break;
    case DIFFERENCE: *r = x - y; break;
    case PRODUCT: *r = x * y; break;
    case QUOTIENT:
      if (y == 0) return false;
      *r = x / y;
      break;
    case SHIFT_LEFT: *r = x << k; break;
    case SHIFT_RIGHT: *r = x >> k; break;
    case ARITH_SHIFT_RIGHT:
      *r = static_cast<uint32_t>(static_cast<int32_t>(x) >> k);
      break;
    case ROTATE_LEFT: *r = k == 0 ? x : (x << k) | (x >> (32 - k)); break;
    case ROTATE_RIGHT: *r = k == 0 ? x : (x >> k) | (x << (32 - k)); break;
    default: return false;
  }
  return true;
}

// The same on bytes: both shifts are logical, and a rotation by c combines shifts by c and by
// 8 - c, each count modulo 32.
bool byte_op(int32_t op, uint8_t x, uint8_t y, uint8_t* r) {
  const uint32_t b = x, c = y & 31u, back = (8u - c) & 31u;
  uint32_t v;
  switch (op) {
    case SHIFT_RIGHT:
    case ARITH_SHIFT_RIGHT: v = b >> c; break;
    case ROTATE_LEFT: v = (b << c) | (b >> back); break;
    case ROTATE_RIGHT: v = (b >> c) | (b << back); break;
    default:
      if (!word_op(op, b, y, &v)) return false;
      break;
  }
  *r = static_cast<uint8_t>(v);
  return true;
}

int complement(Descriptor* result, const Descriptor& x) {
  if (x.v() == TYPE_INTEGER) return ext_return_int(result, ~x.i());
  std::string_view s;
  if (!ext_string(x, &s) || s.size() > kMaxString) return 0;
  std::string out(s);
  for (char& ch : out) ch = static_cast<char>(~static_cast<uint8_t>(ch));
  return ext_return_string(result, out);
}

int binary(Descriptor* result, int32_t op, const Descriptor& x, const Descriptor& y) {
  const bool xi = x.v() == TYPE_INTEGER, yi = y.v() == TYPE_INTEGER;
  const bool xs = x.v() == TYPE_STRING, ys = y.v() == TYPE_STRING;
  if (xi && yi) {
    uint32_t r;
    if (!word_op(op, x.a, y.a, &r)) return 0;
    return ext_return_int(result, static_cast<int32_t>(r));
  }
  std::string_view sx, sy;
  if (xs) (void)ext_string(x, &sx);
  if (ys) (void)ext_string(y, &sy);
  std::string out;
  if (xs && ys) {
    if (sx.size() != sy.size() || sx.size() > kMaxString) return 0;
    out.resize(sx.size());
    for (size_t i = 0; i < sx.size(); i++) {
      uint8_t r;
      if (!byte_op(op, static_cast<uint8_t>(sx[i]), static_cast<uint8_t>(sy[i]), &r)) return 0;
      out[i] = static_cast<char>(r);
    }
  } else if (xs && yi) {
    if (sx.size() > kMaxString) return 0;
    out.resize(sx.size());
    for (size_t i = 0; i < sx.size(); i++) {
      uint8_t r;
      if (!byte_op(op, static_cast<uint8_t>(sx[i]), static_cast<uint8_t>(y.a), &r)) return 0;
      out[i] = static_cast<char>(r);
    }
  } else if (xi && ys) {
    if (sy.size() > kMaxString) return 0;
    out.resize(sy.size());
    for (size_t i = 0; i < sy.size(); i++) {
      uint8_t r;
      if (!byte_op(op, static_cast<uint8_t>(x.a), static_cast<uint8_t>(sy[i]), &r)) return 0;
      out[i] = static_cast<char>(r);
    }
  } else {
    return 0;
  }
  return ext_return_string(result, out);
}

// The base of ops 16 and 17: 2..36, 0 meaning 16; any string means 16.
bool base_of(const Descriptor& y, uint32_t* base) {
  if (y.v() == TYPE_STRING) {
    *base = 16;
    return true;
  }
  if (y.v() != TYPE_INTEGER) return false;
  const int32_t b = y.i();
  if (b == 0) *base = 16;
  else if (b >= 2 && b <= 36) *base = static_cast<uint32_t>(b);
  else return false;
  return true;
}

int from_base(Descriptor* result, const Descriptor& x, uint32_t base) {
  std::string_view s;
  if (!ext_string(x, &s)) return 0;
  uint32_t v = 0;
  for (char ch : s) {
    uint32_t d;
    if (ch >= '0' && ch <= '9') d = static_cast<uint32_t>(ch - '0');
    else if (ch >= 'A' && ch <= 'Z') d = static_cast<uint32_t>(ch - 'A' + 10);
    else if (ch >= 'a' && ch <= 'z') d = static_cast<uint32_t>(ch - 'a' + 10);
    else return 0;
    if (d >= base) return 0;
    v = v * base + d;  // modulo 2^32
  }
  return ext_return_int(result, static_cast<int32_t>(v));
}

int to_base(Descriptor* result, const Descriptor& x, uint32_t base) {
  if (x.v() != TYPE_INTEGER) return 0;
  uint32_t v = x.a;
  char buf[33];
  int i = 33;
  do buf[--i] = kDigits[v % base]; while ((v /= base) != 0);
  return ext_return_string(result, std::string_view(buf + i, static_cast<size_t>(33 - i)));
}

}  // namespace

namespace pml {

int ORD(Descriptor* result, unsigned nargs, Descriptor* args) {
  std::string_view s;
  if (!ext_string(ext_arg(args, nargs, 0), &s) || s.empty()) return 0;
  return ext_return_int(result, static_cast<uint8_t>(s[0]));
}

int LOGIC(Descriptor* result, unsigned nargs, Descriptor* args) {
  int32_t op;
  if (!ext_int(ext_arg(args, nargs, 0), &op)) return 0;
  const Descriptor x = ext_arg(args, nargs, 1), y = ext_arg(args, nargs, 2);
  if (op == NOT) return complement(result, x);
  if (op >= AND && op <= ROTATE_RIGHT) return binary(result, op, x, y);
  uint32_t base;
  if ((op == FROM_BASE || op == TO_BASE) && base_of(y, &base))
    return op == FROM_BASE ? from_base(result, x, base) : to_base(result, x, base);
  return 0;
}

}  // namespace pml
