/*
 * Walks the bytes of an encoded protobuf message alongside its descriptor and reports the first
 * fault found. wire_decode_error starts check_message at depth 0; that reads key after key and
 * hands each value to check_field when the descriptor knows the number, or to skip_value when it
 * does not. For an embedded message check_field calls check_message again, over just that
 * message's bytes. One Reader per message holds the position, so a helper that succeeds must leave
 * it right behind the value it consumed.
 */
#include "grpc/wire_check.h"

#include <cstdint>
#include <vector>

#include "common/utf8.h"

namespace penlark::rpc {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

// The outermost message is depth 0, so an embedded message may sit at depth 99 at most. Groups
// skipped by skip_value count against the same limit.
constexpr int kRecursionLimit = 100;
// Indexed by the wire type number, 0 to 5, so the order is fixed. check_message refuses larger
// numbers before check_field looks a name up.
const char* const kWireTypeNames[] = {"Varint",     "SixtyFourBit", "LengthDelimited",
                                      "StartGroup", "EndGroup",     "ThirtyTwoBit"};

struct Fault {
  std::vector<std::string> path;  // innermost first
  std::string cause;
};

class Reader {
 public:
  Reader(std::string_view bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  bool done() const { return p_ == end_; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }

  // Reads seven bits a byte, lowest group first: 0xAC 0x02 gives 44 + (2 << 7) = 300. Returns
  // nothing when the bytes run out or the tenth byte still asks for another.
  std::optional<uint64_t> varint() {
    uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
      if (p_ == end_) return std::nullopt;
      auto b = static_cast<uint8_t>(*p_++);
      v |= static_cast<uint64_t>(b & 0x7f) << (7 * i);
      if (!(b & 0x80)) return v;
    }
    return std::nullopt;
  }
  // Does no bounds check of its own: the caller must have compared n with left() first.
  std::string_view take(size_t n) {
    std::string_view s(p_, n);
    p_ += n;
    return s;
  }

 private:
  const char* p_;
  const char* end_;
};

int expected_wire_type(const FieldDescriptor* f) {
  switch (f->type()) {
    case FieldDescriptor::TYPE_DOUBLE:
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64:
      return 1;
    case FieldDescriptor::TYPE_FLOAT:
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32:
      return 5;
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
    case FieldDescriptor::TYPE_MESSAGE:
      return 2;
    case FieldDescriptor::TYPE_GROUP:
      return 3;
    default:
      // The types left are the varint ones, such as integers, bool and enums; packed, their values
      // travel together in one length-delimited run.
      return f->is_packed() ? 2 : 0;
  }
}

// Declared ahead because check_field and check_message call each other.
std::optional<Fault> check_message(const Descriptor* type, std::string_view bytes, int depth,
                                   bool nested);

// Skips one value of an undefined field; groups are skipped up to their matching end.
std::optional<std::string> skip_value(Reader& in, int wire_type, uint32_t tag, int depth,
                                      bool nested) {
  // The same shortage has two names: inside an embedded message the length given for it is
  // overrun, at the top level the buffer itself ends.
  const char* underflow = nested ? "delimited length exceeded" : "buffer underflow";
  switch (wire_type) {
    case 0:
      if (!in.varint()) return "invalid varint";
      return std::nullopt;
    case 1:
    case 5: {
      size_t n = wire_type == 1 ? 8 : 4;
      if (in.left() < n) return underflow;
      in.take(n);
      return std::nullopt;
    }
    case 2: {
      auto len = in.varint();
      if (!len) return "invalid varint";
      // Compared as 64 bits before take moves the pointer, so a huge claimed length is refused and
      // never added to it.
      if (*len > in.left()) return underflow;
      in.take(*len);
      return std::nullopt;
    }
    case 3: {
      if (depth >= kRecursionLimit) return "recursion limit reached";
      while (true) {
        if (in.done()) return underflow;
        auto key = in.varint();
        if (!key) return "invalid varint";
        int wt = static_cast<int>(*key & 7);
        auto inner_tag = static_cast<uint32_t>(*key >> 3);
        if (wt > 5) return "invalid wire type value: " + std::to_string(wt);
        // The end key must carry the number of the start key: a group begun by 0x1B (field 3, type
        // 3) closes with 0x1C (field 3, type 4).
        if (wt == 4) {
          if (inner_tag != tag) return "unexpected end group tag";
          return std::nullopt;
        }
        // An inner group gets its own number to match and one more level of depth, which bounds
        // the recursion on deeply nested input.
        if (auto e = skip_value(in, wt, inner_tag, depth + 1, nested)) return e;
      }
    }
    default:  // 4: an end without a start
      return "unexpected end group tag";
  }
}

std::optional<Fault> check_field(Reader& in, const Descriptor* type, const FieldDescriptor* f,
                                 int wire_type, int depth, bool nested) {
  auto fault = [&](std::string cause) {
    return Fault{{type->name() + "." + f->name()}, std::move(cause)};
  };
  int want = expected_wire_type(f);
  if (wire_type != want)
    return fault(std::string("invalid wire type: ") + kWireTypeNames[wire_type] + " (expected " +
                 kWireTypeNames[want] + ")");
  // The field number goes along as the tag so that a group's end key can be matched against it.
  if (wire_type != 2) {
    if (auto e = skip_value(in, wire_type, static_cast<uint32_t>(f->number()), depth, nested))
      return fault(*e);
    return std::nullopt;
  }
  auto len = in.varint();
  if (!len) return fault("invalid varint");
  if (*len > in.left()) return fault(nested ? "delimited length exceeded" : "buffer underflow");
  auto value = in.take(*len);
  if (f->type() == FieldDescriptor::TYPE_STRING) {
    if (!is_valid_utf8(value)) return fault("invalid string value: data is not UTF-8 encoded");
  } else if (f->type() == FieldDescriptor::TYPE_MESSAGE) {
    if (depth + 1 >= kRecursionLimit) return fault("recursion limit reached");
    if (auto inner = check_message(f->message_type(), value, depth + 1, true)) {
      // Added while the calls return, after the inner message has put in its own step, which is
      // what makes the path run from innermost to outermost.
      inner->path.push_back(type->name() + "." + f->name());
      return inner;
    }
  }
  return std::nullopt;
}

std::optional<Fault> check_message(const Descriptor* type, std::string_view bytes, int depth,
                                   bool nested) {
  Reader in(bytes);
  while (!in.done()) {
    auto key = in.varint();
    if (!key) return Fault{{}, "invalid varint"};
    // A key is a field number of up to 29 bits above three bits of wire type. The bound keeps the
    // number at 536870911 or less, so the casts below lose nothing.
    if (*key > 0xFFFFFFFFull) return Fault{{}, "invalid key value: " + std::to_string(*key)};
    int wire_type = static_cast<int>(*key & 7);
    auto tag = static_cast<uint32_t>(*key >> 3);
    if (wire_type > 5) return Fault{{}, "invalid wire type value: " + std::to_string(wire_type)};
    if (tag == 0) return Fault{{}, "invalid tag value: 0"};
    if (const auto* f = type->FindFieldByNumber(static_cast<int>(tag))) {
      if (auto e = check_field(in, type, f, wire_type, depth, nested)) return e;
    } else if (auto e = skip_value(in, wire_type, tag, depth, nested)) {
      // An undefined field has no name to report, so the path starts empty and only enclosing
      // messages add steps to it.
      return Fault{{}, *e};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> wire_decode_error(const Descriptor* type, std::string_view bytes) {
  auto fault = check_message(type, bytes, 0, false);
  if (!fault) return std::nullopt;
  std::string out;
  for (const auto& step : fault->path) out += step + ": ";
  return out + fault->cause;
}

}  // namespace penlark::rpc
